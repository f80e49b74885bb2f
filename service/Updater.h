#pragma once
// The update check at start-up and the start of the external updater program.
#include <atomic>
#include <string>

class CSettingsFile;

// The updater's file name; by default it is looked for in the program folder.
inline constexpr const char* kUpdaterFileName = "Vantiro Update.exe";
// Settings key (in the "Service" section) naming the updater by an absolute path.
inline constexpr const char* kUpdaterPathKey = "updaterPath";

// Absolute path of the updater; "" restores the default (program folder + kUpdaterFileName).
// A relative path is refused (false) and changes nothing.
bool SetUpdaterPath(std::string absolutePath);
// The path LaunchUpdater starts; "" when the program folder is unknown and no path was set.
std::string GetUpdaterPath();
// Takes the updater path from the settings, when one is given there.
void ApplyUpdaterSettings(const CSettingsFile& settings);

// The check runs before the main window exists: whatever the vendor service does, its transfer
// (connecting included) ends within this bound, and start-up goes on as for any failed check.
inline constexpr long kUpdateCheckBoundMs = 5000;
// The bound the check keeps: kUpdateCheckBoundMs, unless a test sets another before the check (a
// handshake under a sanitizer on a loaded machine may need longer; a test of the bound, less).
inline std::atomic<long> g_UpdateCheckBoundMs{kUpdateCheckBoundMs};

// Asks the vendor service whether a newer version exists. True exactly when the service offered an
// https update address and the descriptor "update.utmp" was written in full; in every other case
// false, and start-up goes on.
bool CheckForUpdate();

// Starts the updater (absolute path, no shell) when the descriptor can be read. True only when the
// updater really started; the caller then ends start-up.
bool LaunchUpdater();

enum class StartupUpdateResult {
    NoUpdate,           // nothing offered, or the check failed: start-up goes on
    UpdaterStarted,     // the updater runs with the descriptor: start-up ends without a window
    UpdaterNotStarted,  // an update is offered but no updater could be started: start-up goes on
};
// CheckForUpdate, then LaunchUpdater when an update was offered.
StartupUpdateResult RunStartupUpdateCheck();
