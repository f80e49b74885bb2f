// Failing and hostile web servers against the URL workers, and the close in the middle of a search.
// Every fault must cost at most the fetch it hit: the workers go on, the time-outs hold, and every
// number found before it stays found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/AloneRun.h"
#include "tests/support/HostilePages.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawServer.h"
#include "tests/support/SearchTestKit.h"
#include "tests/support/TestNet.h"

#if defined(__SANITIZE_ADDRESS__)
#define TELV_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELV_HAS_ASAN 1
#endif
#endif
#ifndef TELV_HAS_ASAN
#define TELV_HAS_ASAN 0
#endif
#if TELV_HAS_ASAN
// Declared here: g++ ships the sanitizer runtime without this header.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using testkit::BinaryNoise;
using testkit::LoopbackServer;
using testkit::Trickle;
using testkit::Utf16Le;
using testkit::WaitUntil;

constexpr int kWorkers = 15;
constexpr size_t kBodyCap = 1024 * 1024;
// How long the close may take to end every thread once the search is shut down.
constexpr int kCloseJoinBoundMs = 2500;

// Client limits well below the faults, which last a minute, so a fault that holds a worker costs
// seconds; and well above what a plain page takes on a loaded two-core machine under
// ThreadSanitizer, where four seconds sometimes did not fetch a 50-byte page.
void ShortenFetchLimits() {
    testkit::ShortenSearchTimes();
    g_SearchConfig.urlWorkerCount = kWorkers;
    g_SearchConfig.httpConnectTimeoutMs = 10000;
    g_SearchConfig.httpTimeoutMs = 15000;
    g_SearchConfig.httpMaxBodyBytes = kBodyCap;
}

std::string NumberPage(const std::string& number) { return "<html><p>Call <b>" + number + "</b></p></html>"; }


struct HostileCase {
    const char* name;
    // Builds the hostile handler; `self` is the hostile page's own address, `resetter` one that
    // sends part of a body and then resets the connection.
    std::function<LoopbackServer::Handler(LoopbackServer& server, const std::string& self, const std::string& resetter)>
        make;
    // A number the hostile page itself carries where the page does arrive whole; "" for none.
    std::string ownNumber;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::string kHostileNumber = "+49 30 7000 0007";

std::vector<HostileCase> HostileCases() {
    using H = LoopbackServer::Handler;
    return {
        {"StallBeforeHeaders", [](LoopbackServer& s, const std::string&, const std::string&) { return s.Stall(60000, "", 0); }, ""},
        {"StallDuringBody",
         [](LoopbackServer& s, const std::string&, const std::string&) {
             return s.Stall(0, NumberPage("+49 30 6000 0006"), 60000, std::string(100, 'x'));
         },
         ""},
        {"ResetMidBody",
         [](LoopbackServer&, const std::string&, const std::string& resetter) {
             return LoopbackServer::Redirect(resetter);
         },
         ""},
        {"RedirectLoop",
         [](LoopbackServer&, const std::string& self, const std::string&) { return LoopbackServer::Redirect(self); },
         ""},
        {"BodyFarOverTheCap", [](LoopbackServer& s, const std::string&, const std::string&) { return s.Huge(kBodyCap * 8); }, ""},
        // A 20 MiB page is cut at the cap; the numbers in its first part are still found.
        {"TwentyMebibytePageWithNumbersFirst",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             std::string page = NumberPage(kHostileNumber) + std::string(kBodyCap / 2, ' ') + NumberPage("+49 30 8000 0008");
             page.resize(20u * 1024u * 1024u, 'x');
             return LoopbackServer::LargeText(page);
         },
         "+49 30 8000 0008"},
        {"GzipBomb",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Encoded(std::string(64u * 1024u * 1024u, '0'), "gzip");
         },
         ""},
        {"BinaryContent",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Text(BinaryNoise(256 * 1024, 7), 200, "application/octet-stream");
         },
         ""},
        {"InvalidUtf8",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Text("\xff\xfe\xc3<p>\xe2\x82 " + kHostileNumber + " \xf4\x90\x80\x80</p>\xc3");
         },
         kHostileNumber},
        {"Utf16Page",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Text(Utf16Le(NumberPage("+49 30 5000 0005")), 200, "text/html; charset=utf-16");
         },
         ""},
        {"VeryLongLine",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Text("<p>" + std::string(600 * 1024, 'a') + " " + kHostileNumber + "</p>");
         },
         kHostileNumber},
        {"VeryLongLink",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             return LoopbackServer::Text("<a href=\"/" + std::string(500 * 1024, 'l') + "\">x</a><<<a href=\"" +
                                         std::string(100 * 1024, '<') + " " + kHostileNumber);
         },
         kHostileNumber},
        {"ThousandsOfLinks",
         [](LoopbackServer&, const std::string&, const std::string&) -> H {
             std::string page;
             for (int i = 0; i < 5000; ++i) page += "<a href=\"/l/" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
             return LoopbackServer::Text(page + NumberPage(kHostileNumber));
         },
         kHostileNumber},
        {"LinksOnlyToItself",
         [](LoopbackServer&, const std::string& self, const std::string&) -> H {
             std::string page;
             for (int i = 0; i < 1000; ++i) page += "<a href=\"" + self + "\">again</a>";
             return LoopbackServer::Text(page);
         },
         ""},
        {"SlowTrickle", [](LoopbackServer& s, const std::string&, const std::string&) { return Trickle(s); }, ""},
        {"NotFound", [](LoopbackServer&, const std::string&, const std::string&) { return LoopbackServer::Text("gone", 404); }, ""},
        {"Forbidden", [](LoopbackServer&, const std::string&, const std::string&) { return LoopbackServer::Text("", 403); }, ""},
        {"ServerError",
         [](LoopbackServer&, const std::string&, const std::string&) { return LoopbackServer::Text("<h1>oops</h1>", 500); }, ""},
        {"Unavailable",
         [](LoopbackServer&, const std::string&, const std::string&) { return LoopbackServer::Text("busy", 503); }, ""},
    };
}

class HostileServerTest : public testkit::SearchRuntimeTest, public ::testing::WithParamInterface<HostileCase> {
  protected:
    void SetUp() override {
        SearchRuntimeTest::SetUp();
        ShortenFetchLimits();
        ASSERT_TRUE(server.Running());
        g_SearchController.sessionRunning = true;
        g_SearchController.StartSearchThreads();
    }

    void Queue(const std::string& path) {
        const std::string url = server.Url(path);
        g_UrlQueue.AddTail(STRUCT_URL{1, url, url});
    }

    // Collects records until `number` is among them or the deadline passes.
    bool WaitForNumber(const std::string& number, int timeoutMs) {
        return WaitUntil(
            [&] {
                for (auto& r : testkit::DrainPhones()) phones.insert(r.phone);
                return phones.count(number) != 0;
            },
            timeoutMs);
    }

    LoopbackServer server;
    // One connection at a time: a reset from the raw socket, not from a pool thread of the server.
    testkit::RawServer resetter{testkit::RawServer::Reply{
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: text/html\r\n\r\n<html><p>partial", 0, true}};
    std::multiset<std::string> phones;
};

TEST_P(HostileServerTest, WorkersGoOnAndKeepWhatTheyFound) {
    const HostileCase& c = GetParam();
    server.Route("/before", LoopbackServer::Text(NumberPage("+49 30 1000 0001")));
    server.Route("/after", LoopbackServer::Text(NumberPage("+49 30 2000 0002")));
    server.Route("/hostile", c.make(server, server.Url("/hostile"), resetter.Url("/reset")));

    Queue("/before");
    ASSERT_TRUE(WaitForNumber("+49 30 1000 0001", testkit::kHangMs));

    // One hostile link per worker, so every worker meets the fault at the same time; the page after
    // them can only be fetched once some worker got free again, so its number proves the time-outs.
    for (int i = 0; i < kWorkers; ++i) Queue("/hostile?copy=" + std::to_string(i));
    ASSERT_TRUE(server.WaitForRequests(1 + kWorkers, testkit::kHangMs));
    Queue("/after");
    EXPECT_TRUE(WaitForNumber("+49 30 2000 0002", testkit::kHangMs)) << c.name;

    // Every worker scans its own copy of a large page at once: under the thread sanitizer on a
    // loaded two-core machine that took over 30 s.
    if (!c.ownNumber.empty()) {
        EXPECT_TRUE(WaitForNumber(c.ownNumber, testkit::kHangMs)) << c.name;
    }
    EXPECT_EQ(phones.count("+49 30 1000 0001"), 1u) << "found before the fault, and still there";
    for (const char* partial : {"+49 30 6000 0006", "+49 30 5000 0005"})
        EXPECT_EQ(phones.count(partial), 0u) << "only whole pages are scanned";

    // And the workers still take new work after the fault.
    server.Route("/later", LoopbackServer::Text(NumberPage("+49 30 3000 0003")));
    Queue("/later");
    EXPECT_TRUE(WaitForNumber("+49 30 3000 0003", testkit::kHangMs)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileServerTest, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Set in the environment of a run's child: "<pipe descriptor>,<seed>".
constexpr const char* kShutdownRunVariable = "TELV_SHUTDOWN_RUN";

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// One run in a child process: a search against slow fakes, a random wait, then the close as the
// program does it. The child writes one byte to `closing` as the close starts, and the close's own
// figure (its milliseconds on the program clock, as text) as it ends. Exit code 0 only when stopping
// the search waited for no transfer (2 otherwise) and every thread ended within the close's join
// bound (1 otherwise), so nothing can be written after the close. The test servers go after that:
// their teardown, and the sanitizer's process exit, are no part of the program's close.
[[noreturn]] void ShutdownRunChild(int closing, unsigned seed) {
    testkit::ResetSearchRuntime();
    ShortenFetchLimits();
    g_SearchConfig.httpTimeoutMs = 25000;  // the production limit: the close must not wait for it
    int code = 0;
    {
        LoopbackServer server;
        server.Route("/stall", server.Stall(0, NumberPage("+49 30 4000 0004"), 60000, "rest"));
        server.Route("/head", server.Stall(60000, "", 0));
        server.Route("/trickle", Trickle(server));
        server.Route("/page", LoopbackServer::Text(NumberPage("+49 30 1000 0001")));
        server.Route("/huge", server.Huge(kBodyCap * 4));
        const char* paths[] = {"/stall", "/head", "/trickle", "/page", "/huge"};
        g_SearchController.sessionRunning = true;
        g_SearchController.StartSearchThreads();
        std::mt19937 random(seed);
        for (int i = 0; i < 60; ++i) {
            const std::string url = server.Url(std::string(paths[random() % 5]) + "?n=" + std::to_string(i));
            g_UrlQueue.AddTail(STRUCT_URL{1, url, url});
        }
        platform::Sleep(static_cast<int>(random() % 400), nullptr);

        const char mark = 'c';
        if (write(closing, &mark, 1) != 1) code = 3;
        const uint32_t closeStart = platform::GetTickCount();
        g_SearchController.ShutdownSearch();
        // Stopping the search waits for no transfer: one would hold it for a client limit (10 s to
        // connect at the least) or a minute's stall.
        if (platform::GetTickCount() - closeStart >=
            static_cast<uint32_t>(g_SearchConfig.httpConnectTimeoutMs))
            code = 2;
        if (!platform::JoinAllThreads(kCloseJoinBoundMs)) code = 1;
        const std::string figure = std::to_string(platform::GetTickCount() - closeStart);
        if (write(closing, figure.data(), figure.size()) != static_cast<ssize_t>(figure.size())) code = 3;
        close(closing);
    }
    std::fflush(nullptr);
    _exit(code);
}

// Reads what the child writes to the pipe until it closes its end or `deadline` passes; false on
// the deadline.
bool ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string* text) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return true;
        text->append(buffer, static_cast<size_t>(n));
    }
}

// TELV_SHUTDOWN_RUNS sets the number of runs (100 for the full check; CI runs 10). The close itself
// must end every thread within its join bound; the deadlines here only catch a close that never
// ends, and are generous, since a sanitizer's process exit on a loaded machine takes seconds.
TEST(ShutdownUnderLoad, EveryRunExitsCleanlyWithinThreeSeconds) {
    // Beside other tests, a run's child is this test program started again for this test alone, not
    // a fork: a fork would copy the thread reaper's waiting condition variable, on which the child's
    // close hangs.
    if (const char* run = std::getenv(kShutdownRunVariable)) {
        unsigned fd = 0, seed = 0;
        if (std::sscanf(run, "%u,%u", &fd, &seed) != 2) _exit(4);
        ShutdownRunChild(static_cast<int>(fd), seed);
    }
    const int runs = EnvInt("TELV_SHUTDOWN_RUNS", 10);
    std::random_device seeds;
    for (int run = 0; run < runs; ++run) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
        const unsigned seed = seeds();
        // A fork is safe, and cheaper, while this process has no other thread (as when ctest runs
        // this case alone).
        pid_t child = -1;
        if (testkit::ThreadsOfThisProcess() == 1) {
            child = fork();
            if (child == 0) {
                close(pipeFds[0]);
                ShutdownRunChild(pipeFds[1], seed);
            }
        } else {
            child = testkit::StartAlone({std::string(kShutdownRunVariable) + "=" +
                                         std::to_string(pipeFds[1]) + "," + std::to_string(seed)},
                                        true);
        }
        close(pipeFds[1]);
        ASSERT_GT(child, 0);
        // The close starts when the first byte arrives (or the child died before it).
        pollfd p{pipeFds[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, testkit::kHangMs), 1) << "run " << run << " never reached the close";
        std::string report;
        const bool ended =
            ReadUntilClosed(pipeFds[0], std::chrono::steady_clock::now() + std::chrono::seconds(60), &report);
        close(pipeFds[0]);
        int status = 0;
        if (!ended || !testkit::WaitForChild(child, 60000, &status)) {
            if (!ended) testkit::WaitForChild(child, 0, &status);
            FAIL() << "run " << run << " (seed " << seed << ") still running a minute after the close "
                   << (report.size() > 1 ? "ended" : "began");
        }
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " (seed " << seed << ") died, status " << status;
        ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run << " (seed " << seed << "), close took "
                                          << (report.size() > 1 ? report.substr(1) : "?") << " ms";
    }
}

// Live heap in KiB: what the program holds, without the allocator's caches (or, under
// AddressSanitizer, its quarantine of freed blocks).
long HeapKiB() {
#if TELV_HAS_ASAN
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return static_cast<long>(mallinfo2().uordblks / 1024);
#endif
}

// TELV_SOAK_PAGES pages through the URL workers (100000 for the full soak; off when unset). Run it
// under AddressSanitizer with leak checking on. Memory at the end must be within 10% of the memory
// after the first tenth, the phone map excepted: the test plays the list and keeps it empty.
TEST(UrlWorkerSoak, MemoryStaysFlat) {
    const int pages = EnvInt("TELV_SOAK_PAGES", 0);
    if (pages <= 0) GTEST_SKIP() << "set TELV_SOAK_PAGES to run the soak";
    testkit::ResetSearchRuntime();
    ShortenFetchLimits();
    g_SearchConfig.httpConnectTimeoutMs = 5000;  // a busy machine must not turn into lost pages
    g_SearchConfig.httpTimeoutMs = 25000;
    {
        LoopbackServer server;
        const std::string base = "<html><body>" + std::string(4000, 'x') + "<a href=\"/x\">x</a> Tel. ";
        server.Route("/p", [base](const httplib::Request& req, httplib::Response& res) {
            res.set_content(base + "+49 30 " + req.get_param_value("n") + "</body></html>", "text/html");
        });
        server.Route("/r", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        g_SearchController.sessionRunning = true;
        g_SearchController.StartSearchThreads();
        long afterTenth = -1;
        int found = 0;
        for (int i = 0; i < pages; ++i) {
            const std::string url = server.Url((i % 10 == 9 ? "/r?n=" : "/p?n=") + std::to_string(1000000 + i));
            g_UrlQueue.AddTail(STRUCT_URL{1, url, url});
            // Keep the queue short, as the engines' back-pressure does.
            if (i % 1000 == 0) server.ClearRequests();  // the test server's own record of them
            while (g_UrlQueue.GetCount() > 200) {
                found += static_cast<int>(testkit::DrainPhones().size());
                usleep(1000);
            }
            if (i + 1 == pages / 10) {
                ASSERT_TRUE(WaitUntil([] { return g_UrlQueue.GetCount() == 0; }, testkit::kHangMs));
                found += static_cast<int>(testkit::DrainPhones().size());
                server.ClearRequests();
                afterTenth = HeapKiB();
            }
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                found += static_cast<int>(testkit::DrainPhones().size());
                return found >= pages - pages / 10;
            },
            120000))
            << found << " of " << pages - pages / 10;
        server.ClearRequests();
        const long atEnd = HeapKiB();
        std::printf("soak: %d pages, %d numbers, heap after a tenth %ld KiB, at the end %ld KiB\n", pages, found,
                    afterTenth, atEnd);
        EXPECT_LE(atEnd, afterTenth + afterTenth / 10);
        g_SearchController.ShutdownSearch();
        EXPECT_TRUE(platform::JoinAllThreads(2000));
    }
    testkit::ResetSearchRuntime();
}

}  // namespace
