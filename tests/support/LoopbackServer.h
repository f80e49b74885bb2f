#pragma once
// An HTTP or HTTPS server on 127.0.0.1 (a free port) for tests, running on its own threads from
// construction to destruction.
//
//   testkit::LoopbackServer server;                       // or LoopbackServer(Scheme::Https)
//   server.Route("/page", LoopbackServer::Text("<html>..</html>"));
//   server.Route("/moved", LoopbackServer::Redirect("/page"));
//   server.Route("POST", "/api", [](const httplib::Request& req, httplib::Response& res) { ... });
//   client.Request(..., server.Url("/page"), ...);
//   server.LastRequest().Header("Referer");
//
// Routes match the path exactly (query ignored); a route without a method takes every method, one
// with a method is preferred for it. Routes may be added or replaced while the server runs. An
// unrouted path answers 404 "not found". Every request is recorded (method, path, query, headers,
// body) before its handler runs. Handlers run on a pool of many threads, so concurrent clients are
// served at once; InFlight()/MaxInFlight() count requests from the handler's start until their
// response has been written. Stalls inside handlers end early when the server is being destroyed.
// The HTTPS variant serves a certificate for 127.0.0.1, "localhost" and two names under it signed by
// TestCa::Shared(); its CA file is CaFile().
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestNet.h"

namespace testkit {

struct RecordedRequest {
    std::string method;
    std::string path;          // decoded path, without the query
    std::string query;         // raw text after '?', "" when none
    std::string target;        // request target exactly as sent
    httplib::Headers headers;  // names compare case-insensitively
    std::string body;

    bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
    size_t HeaderCount(const std::string& name) const { return headers.count(name); }
    std::string Header(const std::string& name) const;  // first value, "" when absent
};

class LoopbackServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    enum class Scheme { Http, Https };

    explicit LoopbackServer(Scheme scheme = Scheme::Http, int threads = 64);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Running() const;  // false when the server could not start (the test should fail)
    int Port() const { return port_; }
    std::string BaseUrl() const;                             // "http://127.0.0.1:<port>"
    std::string Url(const std::string& pathAndQuery) const;  // BaseUrl() + pathAndQuery
    static const std::string& CaFile();                      // PEM of the CA behind the HTTPS variant

    void Route(const std::string& path, Handler handler);
    void Route(const std::string& method, const std::string& path, Handler handler);

    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount() const;
    RecordedRequest LastRequest() const;  // empty record when there is none
    bool WaitForRequests(size_t count, int timeoutMs = kHangMs) const;
    void ClearRequests();

    int InFlight() const { return inFlight_.load(); }
    int MaxInFlight() const { return maxInFlight_.load(); }

    // For handlers: waits up to `ms`, returning false early when the server is stopping.
    bool Pause(int ms) const;
    bool Stopping() const { return stopping_.load(); }

    // Ready-made handlers.
    static Handler Text(std::string body, int status = 200, std::string contentType = "text/html");
    // A large page sent as it is, with its length: `Text` would compress all of it for each request
    // before the first byte, which on a loaded machine outlasts a short client time-out.
    static Handler LargeText(std::string body);
    // Answers with the request as text: "<METHOD> <target>\n", one "<Name>: <value>\n" per header,
    // a blank line, then the request body.
    static Handler Echo();
    static Handler Redirect(std::string location, int status = 302);
    // One Set-Cookie header per entry, e.g. "sid=1; Path=/".
    static Handler SetCookie(std::vector<std::string> setCookies, std::string body = "cookie set");
    // `body` compressed with "gzip" or "deflate" and labelled so in Content-Encoding.
    static Handler Encoded(std::string body, std::string encoding = "gzip");
    // Waits `beforeMs`, sends the headers (Content-Length covers both parts) and `firstPart`, waits
    // `duringMs` (only when there is a body), then sends `rest`. Both waits end when the server stops,
    // and the answer is then cut short.
    Handler Stall(int beforeMs, std::string firstPart, int duringMs, std::string rest = "");
    // `bytes` bytes of `fill`, with a Content-Length, sent in 64 KiB pieces.
    Handler Huge(size_t bytes, char fill = 'x');
    // Announces more than it sends, sends `firstPart`, then resets the TCP connection.
    Handler Reset(std::string firstPart);

  private:
    void Dispatch(const httplib::Request& req, httplib::Response& res);
    bool ResetConnection(int peerPort) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = -1;
    std::string scheme_;

    mutable std::mutex mutex_;
    mutable std::condition_variable stopSignal_;
    std::atomic<bool> stopping_{false};
    std::map<std::pair<std::string, std::string>, Handler>
        routes_;                             // (method or "", path); guarded by mutex_
    std::vector<RecordedRequest> requests_;  // guarded by mutex_
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

}  // namespace testkit
