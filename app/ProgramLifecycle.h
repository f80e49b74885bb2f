#pragma once
// The one start-up and the one close of the program, below the windows. The desktop program calls
// them around its windows; the headless tests call the same, so a test proves what the program does.
//
// Start-up, in this order: the allocator's handling of large blocks, SIGXFSZ ignored (a write past
// the file-size limit fails and keeps the old file), the settings (and the temporary files of killed
// saves beside them), the folders and the main settings file with its schema, libcurl, the
// operating-system text, the service identity, the error-log reporter, the hooks between search and
// service, and the update check.
// Close: from here close signals are ignored; the settings this run changed and has not stored
// yet are stored; the search stops (starting the usage report a running search owes), every
// transfer but that report's is aborted at once, the report gets up to kUsageReportGraceMs, then
// the threads are joined with a bound, and a file writer cut off by it leaves no temporary file.
#include <cstdint>
#include <string>

#include "service/Updater.h"

// The settings step: reads the settings file when there is a home for it, takes the service
// addresses, keys, CA file and updater path from it, and sets the usage report's address, which is
// set also when no settings file can be found.
void LoadSettings();

// Removes the temporary files that saves killed in earlier runs left beside the settings file.
void RemoveLeftoverSettingsSaves(const std::string& settingsPath);

// Stores the bare operating-system description in the application context; start-up calls it
// before the update check, whose requests carry it.
void InitOsInfo();

// The search machinery's two hooks into the vendor-service client: engine definitions and usage
// reports.
void ConnectSearchToService();

// Every start-up step up to the update check. With `runUpdateCheck` false the check is left out
// (NoUpdate). UpdaterStarted means that start-up ends without a window.
StartupUpdateResult StartProgram(bool runUpdateCheck = true);

// The close; only the first call does anything. Returns whether every thread ended in time.
bool CloseProgram();

// Whether CloseProgram has run.
bool IsProgramClosed();

// Releases libcurl at exit, when start-up initialised it and every thread ended in time.
void ReleaseProgram();

// How long a usage report that is due may hold up the close, and the bound of the final join.
inline constexpr int64_t kUsageReportGraceMs = 1500;
inline constexpr int64_t kThreadJoinBoundMs = 1500;

// The grace the close gives a due usage report: kUsageReportGraceMs, unless a test sets another
// before the close (a report over TLS under a sanitizer on a loaded machine may need longer).
void SetUsageReportGraceMsForTests(int64_t graceMs);

// How long the close waited for due usage reports, on the program clock; -1 before the close.
int64_t CloseReportWaitMsForTests();
