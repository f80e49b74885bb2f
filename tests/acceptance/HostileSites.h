#pragma once
// Sites that try to make the program swell, and what the program holds, read from its /proc entry.
// Shared by the acceptance cases on memory and the hostile-site benchmark. Header-only.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TestNet.h"

namespace acceptance {

inline constexpr long kMiB = 1024 * 1024;

// The number a field of /proc/<pid>/status holds; -1 when it cannot be read.
inline long StatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// A memory field (VmRSS, VmHWM, VmSize) in bytes.
inline long StatusBytes(pid_t pid, const std::string& field) { return StatusField(pid, field) * 1024; }

// Starts the peak (VmHWM) afresh from what the program holds now.
inline bool ResetPeak(pid_t pid) {
    std::ofstream refs("/proc/" + std::to_string(pid) + "/clear_refs");
    refs << "5";
    return static_cast<bool>(refs.flush());
}

// The program's own threads: those the toolkit keeps for itself (its main loop, a pool that comes
// and goes) carry names of their own.
inline int ThreadCount(pid_t pid) {
    int n = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        n += testkit::ReadFileText(task.path().string() + "/comm") == "telvanis\n";
    return n;
}

// The lines of a file, without their line breaks.
inline std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(testkit::ReadFileText(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// How many lines of a file hold `text`.
inline int LinesHolding(const std::string& path, const std::string& text) {
    int n = 0;
    for (const std::string& line : LinesOf(path)) n += line.find(text) != std::string::npos;
    return n;
}

// "n" of a request's target ".../path?n=<number>..."; -1 when there is none.
inline long PageNumber(const std::string& target) {
    const size_t at = target.find("?n=");
    return at == std::string::npos ? -1 : std::stol(target.substr(at + 3));
}

// A link of `bytes` bytes ending in `tail`.
inline std::string PaddedLink(const std::string& head, size_t bytes, const std::string& tail = "") {
    std::string link = head;
    if (link.size() + tail.size() + 5 < bytes)
        link += "&pad=" + std::string(bytes - link.size() - tail.size() - 5, 'x');
    return link + tail;
}

// The number flood, at "<path>?n=<page>": every page carries `numbers` numbers never seen before
// ("+49 30 1..." of eight digits) and `links` new links of about 1,900 bytes to more such pages.
inline testkit::LoopbackServer::Handler FloodPages(const std::string& path, int numbers, int links) {
    auto next = std::make_shared<std::atomic<long>>(1);
    return [path, numbers, links, next](const httplib::Request& req, httplib::Response& res) {
        const long page = PageNumber(req.target);
        std::string body = "<html><body>\n";
        for (int i = 0; i < numbers; ++i)
            body += "<p>Tel: +49 30 " + std::to_string(10000000 + page * numbers + i) + "</p>\n";
        for (int i = 0; i < links; ++i)
            body += "<a href=\"" + PaddedLink(path.substr(1) + "?n=" + std::to_string((*next)++), 1900) +
                    "\">more</a>\n";
        res.set_content(body + "</body></html>", "text/html");
    };
}

// Pages that send a byte every 50 ms for `seconds` and are then done, as a slow site sends them;
// `completed` counts those sent to their end. They are sent as they are (a type the server does not
// compress, which would hold the bytes back), so the server sees at once when the program lets go.
inline testkit::LoopbackServer::Handler SlowPage(testkit::LoopbackServer& server, int seconds,
                                                 std::atomic<int>& completed) {
    return [&server, seconds, &completed](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [&server, seconds, &completed](size_t sent, httplib::DataSink& sink) {
                if (sent >= static_cast<size_t>(seconds) * 20) {
                    ++completed;
                    sink.done();
                    return true;
                }
                return server.Pause(50) && sink.write("<", 1);
            });
    };
}

// Pages of `bytes` bytes full of links to new pages at "<path>?n=<page>", sent in pieces of 64 KiB
// over about `seconds`, with their length or (`sized` false) without it.
inline testkit::LoopbackServer::Handler LinkPages(testkit::LoopbackServer& server, const std::string& path,
                                                  size_t bytes, int seconds, bool sized) {
    auto next = std::make_shared<std::atomic<long>>(1);
    return [&server, path, bytes, seconds, sized, next](const httplib::Request&, httplib::Response& res) {
        auto body = std::make_shared<std::string>();
        body->reserve(bytes + 4096);
        while (body->size() < bytes)
            *body += "<a href=\"" + PaddedLink(path.substr(1) + "?n=" + std::to_string((*next)++), 1900) +
                     "\">more</a>\n";
        body->resize(bytes);
        const int pieces = static_cast<int>((bytes + 65535) / 65536);
        const int pauseMs = std::max(1, seconds * 1000 / pieces);
        auto provider = [&server, body, pauseMs](size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return server.Pause(pauseMs) &&
                   sink.write(body->data() + offset, std::min<size_t>(65536, body->size() - offset));
        };
        if (sized)
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provider(offset, sink);
                                     });
        else
            res.set_chunked_content_provider("application/octet-stream", provider);
    };
}

// Pages at "<path>?n=<page>" with one number of their own ("+49 30 2..." of eight digits), two links
// to new pages and 500 links of about 1,900 bytes to images, which a crawl records but never fetches.
// `fetched` receives each page sent whole.
class GrowingSite {
  public:
    testkit::LoopbackServer::Handler Pages(const std::string& path) {
        return [this, path](const httplib::Request& req, httplib::Response& res) {
            const long page = PageNumber(req.target);
            auto body = std::make_shared<std::string>("<html><body><p>Tel: +49 30 " +
                                                      std::to_string(20000000 + page) + "</p>\n");
            for (int i = 0; i < 2; ++i)
                *body += "<a href=\"" + path.substr(1) + "?n=" + std::to_string(next++) + "\">next</a>\n";
            for (int i = 0; i < 500; ++i)
                *body += "<a href=\"" +
                         PaddedLink("img/" + std::to_string(page) + "-" + std::to_string(i), 1900, ".jpg") +
                         "\">image</a>\n";
            *body += "</body></html>";
            res.set_content_provider(
                body->size(), "text/html",
                [body](size_t offset, size_t length, httplib::DataSink& sink) {
                    return sink.write(body->data() + offset, length);
                },
                [this, page](bool success) {
                    std::lock_guard<std::mutex> hold(lock);
                    if (success) fetched.insert(page);
                });
        };
    }
    std::set<long> Fetched() {
        std::lock_guard<std::mutex> hold(lock);
        return fetched;
    }
    // The page whose number a row of an export is ("+49 30 2..."); -1 for another number.
    static long PageOfRow(const std::string& row) {
        return row.rfind("+49 30 2", 0) == 0 ? std::stol(row.substr(7, 8)) - 20000000 : -1;
    }

  private:
    std::atomic<long> next{1};
    std::mutex lock;
    std::set<long> fetched;  // guarded by lock
};

}  // namespace acceptance
