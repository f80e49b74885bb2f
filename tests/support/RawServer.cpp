/*
 * Listens on loopback with one background thread that accepts connections one at a time and reads
 * each request until its head plus Content-Length body is in, 1 MiB has come, 5 s pass idle or the
 * server stops. It records the raw bytes and sends a copy of the current scripted reply. It then
 * either shuts down writing and drains until the peer closes, or aborts with a TCP reset. The
 * reply and the recorded requests are shared under mutex_, and stopping_ together with stopSignal_
 * ends the loops and cuts Pause short.
 */
#include "tests/support/RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/Text.h"
#include "tests/support/TestNet.h"

namespace testkit {
namespace {

// Reading stops at this many bytes, so a larger request is recorded cut off.
constexpr size_t kMaxRequestBytes = 1 << 20;

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// The Content-Length of a request head, 0 when there is none.
size_t ContentLength(const std::string& head) {
    // Scans the head line by line, and the first matching line wins: "POST /
    // HTTP/1.1\r\nContent-Length: 5" gives 5, and text strtoull cannot parse gives 0.
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && platform::AsciiLower(line.substr(0, colon)) == "content-length")
            return static_cast<size_t>(std::strtoull(line.c_str() + colon + 1, nullptr, 10));
        start = end + 2;
    }
    return 0;
}

}  // namespace

RawServer::Reply RawServer::Canned(const std::string& body, int status, const std::string& extraHeaderLines) {
    Reply reply;
    // The reason phrase is always "X", and Content-Length is the body's size.
    reply.bytes = "HTTP/1.1 " + std::to_string(status) +
                  " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                  extraHeaderLines + "\r\n" + body;
    return reply;
}

RawServer::RawServer(Reply reply) : reply_(std::move(reply)) {
    PrepareNetworkTests();
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure port_ stays -1, so Running() is false and no thread starts.
    if (listenFd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The zero port left by value-initialisation lets the kernel choose a free one, which
    // getsockname reads back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, SOMAXCONN) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    {
        // Set under the mutex so a Pause that is checking its predicate cannot miss the notify.
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    // Joined before the close because Serve keeps polling listenFd_.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string RawServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void RawServer::SetReply(Reply reply) {
    std::lock_guard<std::mutex> hold(mutex_);
    reply_ = std::move(reply);
}

std::vector<std::string> RawServer::Requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

bool RawServer::WaitForRequests(size_t count, int timeoutMs) const {
    return WaitUntil([&] { return Requests().size() >= count; }, timeoutMs);
}

bool RawServer::Pause(int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    // True when the whole wait passed; false when woken because the server is stopping.
    return !stopSignal_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void RawServer::Serve() {
    while (!stopping_) {
        // The 20 ms poll bounds how long the loop takes to notice stopping_.
        if (!WaitReadable(listenFd_, 20)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Handled inline, so the next connection waits in the backlog until this one ends.
        if (fd >= 0) HandleConnection(fd);
    }
}

void RawServer::HandleConnection(int fd) {
    std::string request;
    size_t wanted = std::string::npos;  // total bytes, known once the head is complete
    char buffer[16 * 1024];
    while (!stopping_ && request.size() < kMaxRequestBytes &&
           (wanted == std::string::npos || request.size() < wanted)) {
        if (!WaitReadable(fd, 5000)) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = request.find("\r\n\r\n");
        // Computed once: with the head ending at offset 40 and Content-Length 10, wanted is 40 + 4
        // + 10 = 54.
        if (wanted == std::string::npos && headEnd != std::string::npos)
            wanted = headEnd + 4 + ContentLength(request.substr(0, headEnd));
    }

    Reply reply;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        requests_.push_back(request);
        // Copied under the lock so a SetReply during sending leaves this connection's reply
        // unchanged.
        reply = reply_;
    }
    size_t sent = 0;
    while (sent < reply.bytes.size()) {
        const ssize_t n = send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (reply.stallMs > 0) Pause(reply.stallMs);
    if (reply.reset) {
        // Give the peer what was sent before aborting: a reset drops data still queued here.
        WaitUntilSent(fd);
        // A zero linger time makes the close below send a reset instead of a FIN.
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        shutdown(fd, SHUT_WR);
        // Drain until the peer closes, so our close cannot turn into a reset of unread bytes.
        while (!stopping_ && WaitReadable(fd, 1000) && recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    close(fd);
}

}  // namespace testkit
