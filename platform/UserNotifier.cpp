/*
 * Holds one process-wide notifier behind a mutex, and GetUserNotifier falls back to a
 * StderrNotifier created on demand. After SetUserNotifier(nullptr), the next call therefore
 * installs a fresh standard-error notifier. Callers get a shared_ptr, which keeps their notifier
 * alive even if another is set meanwhile.
 */
#include "platform/UserNotifier.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

class StderrNotifier : public IUserNotifier {
public:
    void ShowPlainMessage(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    }
    void ShowStyledMessage(const std::string& text) override {
        std::fprintf(stderr, "[%s] %s\n", kAppCaption, text.c_str());
    }
    void RequestQuit() override { std::fprintf(stderr, "quit requested\n"); }
};

std::mutex g_mutex;
std::shared_ptr<IUserNotifier> g_notifier;  // guarded by g_mutex
}  // namespace

void SetUserNotifier(std::shared_ptr<IUserNotifier> notifier) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_notifier = std::move(notifier);
}

std::shared_ptr<IUserNotifier> GetUserNotifier() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (!g_notifier) g_notifier = std::make_shared<StderrNotifier>();
    return g_notifier;
}

}  // namespace platform
