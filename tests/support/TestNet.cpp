/*
 * Shared helpers for network tests. They prepare the process once (ignore SIGPIPE, drop proxy
 * variables, initialise libcurl), poll a condition against a real-time deadline, hold a loopback
 * port that refuses connections, manage a self-deleting scratch folder and read a file whole.
 */
#include "tests/support/TestNet.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace testkit {

// Each variable is unset in both its lower- and upper-case spelling.
void ClearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

// std::call_once makes the set-up run a single time even when several threads reach it together.
void PrepareNetworkTests() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        ClearProxyEnvironment();
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

// At the deadline the condition is checked once more, so a condition that became true during the
// last 2 ms sleep still counts as success.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitUntilSent(int fd, int timeoutMs) {
    return WaitUntil(
        [fd] {
            int unsent = 0;
            // SIOCOUTQ reports the bytes still in the socket's send queue. A failing ioctl also
            // counts as done, so a socket that is no longer usable ends the wait instead of
            // holding it until the deadline.
            return ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0;
        },
        timeoutMs);
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. listen is
// never called, so connects are refused. If any step fails, port_ stays 0.
RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// mkdtemp creates the folder with a unique name. On failure path_ stays empty, and the destructor
// then does nothing.
ScratchDir::ScratchDir() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/telv-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
}

// The error_code overload keeps a failed removal from throwing inside a destructor.
ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A missing or unreadable file gives an empty string.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

}  // namespace testkit
