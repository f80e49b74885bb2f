#pragma once
// Small pieces every network test needs. The loopback servers call PrepareNetworkTests() themselves.
#include <functional>
#include <string>

namespace testkit {

// Once per process: libcurl's global set-up, SIGPIPE ignored (a peer's reset must not kill the
// test), and the proxy variables removed so requests to 127.0.0.1 go straight to our servers.
void PrepareNetworkTests();
void ClearProxyEnvironment();

// The deadline of a wait for something the program does: it only cuts a true hang, far above what
// any loaded machine takes under a sanitizer, and below ctest's limit for a whole case.
inline constexpr int kHangMs = 120000;

// Polls `done` every few milliseconds until it holds or `timeoutMs` real milliseconds pass.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kHangMs);

// Waits until the peer has acknowledged everything sent on socket `fd` (before a deliberate reset,
// which would drop data still queued).
bool WaitUntilSent(int fd, int timeoutMs = kHangMs);

// A 127.0.0.1 port bound but not listening while the object lives, so every connect is refused
// and no other test can take the port meanwhile.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A private temporary folder, removed with everything in it at destruction.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole content of a file, or "" when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace testkit
