#include "tests/support/LoopbackServer.h"

#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestCa.h"
#include "tests/support/TestNet.h"

namespace testkit {
namespace {

// httplib adds these to a request's headers; they never were on the wire.
bool IsPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// httplib listens with a backlog of 5, too short for concurrency tests; its socket is protected.
struct ListenerAccess : httplib::Server {
    // A derived class may form a pointer to a protected base member and apply it to any base
    // object; svr_sock_ is atomic, hence load().
    static socket_t Of(httplib::Server& server) { return (server.*(&ListenerAccess::svr_sock_)).load(); }
};

// The inode of the TCP socket from 127.0.0.1:`localPort` to `peerPort`, from /proc/net/tcp; 0 if none.
unsigned long ConnectionInode(int localPort, int peerPort) {
    // Lines look like "0100007F:1F90 ..." with ports in hex, so "1F90" gives 8080. Only the IPv4
    // table is read.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        auto portOf = [](const std::string& address) {
            const size_t colon = address.find(':');
            return colon == std::string::npos
                       ? -1
                       : static_cast<int>(std::stoul(address.substr(colon + 1), nullptr, 16));
        };
        // An inode of 0 counts as no socket, and the search goes on.
        if (inode != 0 && portOf(local) == localPort && portOf(remote) == peerPort) return inode;
    }
    return 0;
}

// The descriptor of the server side of a connection. Found through the names under /proc/self/fd,
// so descriptors that other threads own are never touched.
int FindConnectionSocket(int localPort, int peerPort) {
    const unsigned long inode = ConnectionInode(localPort, peerPort);
    if (inode == 0) return -1;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    // The error_code overloads make an unreadable directory or link yield no match instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == wanted)
            return std::atoi(entry.path().filename().c_str());
    }
    return -1;
}

std::string Compress(const std::string& data, const std::string& encoding) {
    z_stream stream{};
    // Adding 16 to the window bits selects the gzip wrapper.
    const int windowBits = encoding == "gzip" ? 15 + 16 : 15;  // "deflate" in HTTP is the zlib format
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives room for the whole output, so one Z_FINISH call must end the stream. An
    // empty string means failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// libcpp-httplib is not instrumented: the thread sanitizer cannot see its synchronisation (its
// static locals, say) and would report its workers racing. Handlers stay checked.
// Likewise libboost_regex: the matcher's memory blocks pass between threads through a cache of
// atomics inside the library, so every matcher would seem to race on them.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n"
           "race:boost/regex/v4/perl_matcher\n";
}
#endif

std::string RecordedRequest::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// When the CA or server is invalid, the constructor returns before binding, so port_ stays unset
// and Running() is false.
LoopbackServer::LoopbackServer(Scheme scheme, int threads) {
    PrepareNetworkTests();
    if (scheme == Scheme::Https) {
        const TestCa& ca = TestCa::Shared();
        if (!ca.Valid()) return;
        server_ = std::make_unique<httplib::SSLServer>(ca.ServerCert(), ca.ServerKey());
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
        scheme_ = "http";
    }
    if (!server_->is_valid()) return;

    // Thread counts below 1 become 1.
    const size_t poolSize = static_cast<size_t>(std::max(1, threads));
    server_->new_task_queue = [poolSize] { return new httplib::ThreadPool(poolSize); };
    server_->set_keep_alive_timeout(1);  // bounds how long the destructor waits for idle connections
    const httplib::Server::Handler dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(req, res);
    };
    // Catch-all routes send every request through Dispatch, so recording and routing happen there
    // rather than in httplib.
    server_->Get(".*", dispatch)
        .Post(".*", dispatch)
        .Put(".*", dispatch)
        .Patch(".*", dispatch)
        .Delete(".*", dispatch)
        .Options(".*", dispatch);

    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    // Calling listen again on the already listening socket raises its backlog to SOMAXCONN.
    listen(ListenerAccess::Of(*server_), SOMAXCONN);
    port_ = port;
    // The accept loop runs on listener_. The constructor waits for it to start, for at most
    // kHangMs.
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    WaitUntil([this] { return server_->is_running(); }, testkit::kHangMs);
}

// stopping_ is set under mutex_ so a Pause between its check and its wait cannot miss the notify.
// Pauses then return false, stalled handlers finish, and stop() can end the loop.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (listener_.joinable()) {
        // stop() is a no-op until the listen loop has begun, so repeat it until that loop is gone.
        WaitUntil([this] { return server_->is_running(); }, testkit::kHangMs);
        server_->stop();
        listener_.join();
    }
}

bool LoopbackServer::Running() const { return port_ > 0 && server_ && server_->is_running(); }

std::string LoopbackServer::BaseUrl() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::Url(const std::string& pathAndQuery) const { return BaseUrl() + pathAndQuery; }

const std::string& LoopbackServer::CaFile() { return TestCa::Shared().CaFile(); }

void LoopbackServer::Route(const std::string& path, Handler handler) { Route("", path, std::move(handler)); }

// Method "" matches any method. A second Route for the same method and path replaces the first.
void LoopbackServer::Route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    routes_[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

size_t LoopbackServer::RequestCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_.size();
}

RecordedRequest LoopbackServer::LastRequest() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_.empty() ? RecordedRequest() : requests_.back();
}

bool LoopbackServer::WaitForRequests(size_t count, int timeoutMs) const {
    return WaitUntil([&] { return RequestCount() >= count; }, timeoutMs);
}

void LoopbackServer::ClearRequests() {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.clear();
}

// Returns true after the full wait and false as soon as stopping begins; negative ms count as 0.
// For example, Pause(1000) during destruction returns false at once.
bool LoopbackServer::Pause(int ms) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return !stopSignal_.wait_for(hold, std::chrono::milliseconds(std::max(0, ms)),
                                 [this] { return stopping_.load(); });
}

void LoopbackServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    struct InFlightToken {
        std::atomic<int>& count;
        ~InFlightToken() { --count; }
    };
    // The compare-exchange loop retries until maxInFlight_ holds at least `now`, even with other
    // workers racing.
    const int now = ++inFlight_;
    int seen = maxInFlight_.load();
    while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
    }
    // Held by shared_ptr so the releaser below can share it; the count drops when the last copy
    // goes.
    auto token = std::shared_ptr<InFlightToken>(new InFlightToken{inFlight_});

    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    const size_t question = req.target.find('?');
    if (question != std::string::npos) record.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers)
        if (!IsPseudoHeader(name)) record.headers.emplace(name, value);
    record.body = req.body;

    Handler handler;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        requests_.push_back(std::move(record));
        // HEAD requests use the GET route; a route registered with method "" is the fallback.
        auto it = routes_.find({req.method == "HEAD" ? "GET" : req.method, req.path});
        if (it == routes_.end()) it = routes_.find({"", req.path});
        if (it != routes_.end()) handler = it->second;
    }
    // The handler runs without mutex_, so it may call Pause, Route or Requests itself.
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
    }
    // A streamed body is written after the handler returns: stay counted until the response is gone.
    if (res.content_provider_) {
        // The previous releaser is chained so its own cleanup still runs. Without a provider, the
        // token drops when Dispatch returns.
        auto previous = std::move(res.content_provider_resource_releaser_);
        res.content_provider_resource_releaser_ = [previous, token](bool success) {
            if (previous) previous(success);
        };
    }
}

// Returns false when no matching socket is found or the disconnect fails.
bool LoopbackServer::ResetConnection(int peerPort) const {
    const int fd = FindConnectionSocket(port_, peerPort);
    if (fd < 0) return false;
    // Let what was sent reach the peer first: a reset drops unsent data.
    WaitUntilSent(fd);
    // Disconnecting a TCP socket aborts it with a reset, while httplib keeps owning (and later closes) the
    // fd.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    return connect(fd, &unspecified, sizeof unspecified) == 0;
}

LoopbackServer::Handler LoopbackServer::Text(std::string body, int status, std::string contentType) {
    return [body = std::move(body), status, contentType = std::move(contentType)](const httplib::Request&,
                                                                                  httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType);
    };
}

// The page is shared, not copied per request; httplib asks for it in slices of a known total
// length.
LoopbackServer::Handler LoopbackServer::LargeText(std::string body) {
    auto page = std::make_shared<const std::string>(std::move(body));
    return [page](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(page->size(), "text/html",
                                 [page](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(page->data() + offset, length);
                                 });
    };
}

// The reply has the request line, the real headers, a blank line, then the body.
LoopbackServer::Handler LoopbackServer::Echo() {
    return [](const httplib::Request& req, httplib::Response& res) {
        std::string text = req.method + " " + req.target + "\n";
        for (const auto& [name, value] : req.headers)
            if (!IsPseudoHeader(name)) text += name + ": " + value + "\n";
        text += "\n" + req.body;
        res.set_content(text, "text/plain");
    };
}

LoopbackServer::Handler LoopbackServer::Redirect(std::string location, int status) {
    return [location = std::move(location), status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(location, status);
    };
}

// Each value becomes its own Set-Cookie header.
LoopbackServer::Handler LoopbackServer::SetCookie(std::vector<std::string> setCookies, std::string body) {
    return [setCookies = std::move(setCookies), body = std::move(body)](const httplib::Request&,
                                                                        httplib::Response& res) {
        for (const std::string& value : setCookies) res.headers.emplace("Set-Cookie", value);
        res.set_content(body, "text/html");
    };
}

LoopbackServer::Handler LoopbackServer::Encoded(std::string body, std::string encoding) {
    auto packed = std::make_shared<const std::string>(Compress(body, encoding));
    return [packed, encoding = std::move(encoding)](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", encoding);
        // Streamed with a length, so httplib does not compress it a second time.
        res.set_content_provider(packed->size(), "text/html",
                                 [packed](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(packed->data() + offset, length);
                                 });
    };
}

// Answers 503 when stopping cuts the first wait short. The declared length covers both parts; the
// first provider call writes firstPart, waits duringMs, then writes rest.
LoopbackServer::Handler LoopbackServer::Stall(int beforeMs, std::string firstPart, int duringMs,
                                              std::string rest) {
    return [this, beforeMs, firstPart = std::move(firstPart), duringMs, rest = std::move(rest)](
               const httplib::Request&, httplib::Response& res) {
        if (!Pause(beforeMs)) {
            res.status = 503;
            return;
        }
        res.set_content_provider(
            firstPart.size() + rest.size(), "text/html",
            [this, firstPart, duringMs, rest](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    if (!firstPart.empty() && !sink.write(firstPart.data(), firstPart.size())) return false;
                    if (!Pause(duringMs)) return false;
                }
                return rest.empty() || sink.write(rest.data(), rest.size());
            });
    };
}

// The reply is `bytes` long, written from one 64 KiB piece repeated in slices no longer than it.
// Writing stops once the server is stopping.
LoopbackServer::Handler LoopbackServer::Huge(size_t bytes, char fill) {
    return [this, bytes, fill](const httplib::Request&, httplib::Response& res) {
        auto piece = std::make_shared<const std::string>(64 * 1024, fill);
        res.set_content_provider(
            bytes, "application/octet-stream", [this, piece](size_t, size_t length, httplib::DataSink& sink) {
                return !Stopping() && sink.write(piece->data(), std::min(length, piece->size()));
            });
    };
}

// The declared length exceeds what is sent by 4096, so the client is still waiting for more when
// the reset arrives. Returning false ends httplib's writing. The peer's port identifies the
// connection.
LoopbackServer::Handler LoopbackServer::Reset(std::string firstPart) {
    return [this, firstPart = std::move(firstPart)](const httplib::Request& req, httplib::Response& res) {
        const int peerPort = req.remote_port;
        res.set_content_provider(firstPart.size() + 4096, "text/html",
                                 [this, firstPart, peerPort](size_t, size_t, httplib::DataSink& sink) {
                                     if (!firstPart.empty()) sink.write(firstPart.data(), firstPart.size());
                                     ResetConnection(peerPort);
                                     return false;
                                 });
    };
}

}  // namespace testkit
