#pragma once
// What the lower layers show the user. The UI installs its own implementation; until then,
// and in headless runs, messages go to standard error. Tests install a recorder.
#include <memory>
#include <string>

namespace platform {

class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // The plain system message box (for example caption "Error").
    virtual void ShowPlainMessage(const std::string& text, const std::string& caption) = 0;
    // The program's styled message box, captioned with the application name "Telvanis".
    virtual void ShowStyledMessage(const std::string& text) = 0;
    // Asks the program to quit as soon as its main loop allows.
    virtual void RequestQuit() = 0;
};

void SetUserNotifier(std::shared_ptr<IUserNotifier> notifier);  // null restores standard error
std::shared_ptr<IUserNotifier> GetUserNotifier();

inline constexpr const char* kAppCaption = "Telvanis";

}  // namespace platform
