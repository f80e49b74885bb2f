#pragma once
// A bare TCP server on 127.0.0.1 (a free port) for checks of the exact bytes on the wire.
// It serves one connection at a time: reads the request head and any Content-Length body,
// records those bytes as they came, sends the scripted reply as is, then closes (or resets).
//
//   testkit::RawServer raw;                                  // replies 200 "ok"
//   client.Request(..., raw.Url("/x"), ...);
//   raw.Requests()[0]  ->  "GET /x HTTP/1.1\r\nHost: ...\r\n...\r\n\r\n"
//   raw.SetReply({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 0, true});  // reset mid-body
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestNet.h"

namespace testkit {

class RawServer {
  public:
    struct Reply {
        std::string bytes;   // sent exactly as given
        int stallMs = 0;     // wait after sending (ends early when the server stops)
        bool reset = false;  // end with a TCP reset instead of an orderly close
    };
    // "HTTP/1.1 <status> X\r\nContent-Length: <n>\r\nConnection: close\r\n\r\n<body>"
    static Reply Canned(const std::string& body, int status = 200, const std::string& extraHeaderLines = "");

    explicit RawServer(Reply reply = Canned("ok"));
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& pathAndQuery = "/") const;
    void SetReply(Reply reply);

    std::vector<std::string> Requests() const;  // raw bytes of each request received
    bool WaitForRequests(size_t count, int timeoutMs = kHangMs) const;

  private:
    void Serve();
    void HandleConnection(int fd);
    bool Pause(int ms);

    int listenFd_ = -1;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopSignal_;
    Reply reply_;                        // guarded by mutex_
    std::vector<std::string> requests_;  // guarded by mutex_
};

}  // namespace testkit
