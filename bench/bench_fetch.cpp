// The URL workers against a loopback server of 50 KB contact pages, one connection per request, beside
// a bare libcurl loop on as many threads that only fetches. Both run in the same process against the
// same server; the summary at the end gives the ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/SitePages.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "foundation/TextUtil.h"
#include "platform/Memory.h"
#include "platform/Threads.h"
#include "search/EngineBase.h"
#include "search/Engines.h"
#include "search/PageQueues.h"
#include "search/PhoneExtractor.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"

namespace {

constexpr std::size_t kPageBytes = 50 * 1000;
constexpr int kVariants = 32;  // distinct pages, served by the request's ?n= modulo this
constexpr int kPagesPerRound = 8000;

using Clock = std::chrono::steady_clock;

// Accept threads on one listening socket: read the request head, send the whole canned reply, close.
class PageServer {
  public:
    explicit PageServer(int threads) {
        for (int i = 0; i < kVariants; ++i) {
            const std::string body = site_pages::MakeSitePage(kPageBytes, 1000 + static_cast<unsigned>(i));
            replies_.push_back("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            bodies_.push_back(body);
        }
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listenFd_, 4096) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~PageServer() {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& t : threads_) t.join();
        ::close(listenFd_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    bool Running() const { return port_ > 0; }
    std::string Url(int n) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/page?n=" + std::to_string(n);
    }
    const std::string& Body(int n) const { return bodies_[static_cast<std::size_t>(n % kVariants)]; }

  private:
    void Serve() {
        std::vector<char> buffer(8192);
        while (!stopping_) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) break;
                head.append(buffer.data(), static_cast<std::size_t>(got));
            }
            const std::size_t at = head.find("?n=");
            const int n = at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 3);
            const std::string& reply = replies_[static_cast<std::size_t>(n % kVariants)];
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t put = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            ::close(fd);
        }
    }

    std::vector<std::string> replies_, bodies_;
    int listenFd_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

struct Shared {
    Shared() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        curl_global_init(CURL_GLOBAL_ALL);
        server = std::make_unique<PageServer>(8);
        // What one page gives a worker while the phone list is empty.
        for (int i = 0; i < kVariants; ++i) {
            std::string body = server->Body(i);
            ReplaceAtMarks(body);
            std::size_t count = 0;
            ExtractPhoneRecords(
                body, "", [] { return true; }, [](const std::string&) { return false; },
                [&](STRUCT_PHONE_ADD&&) { ++count; });
            recordsPerVariant.push_back(count);
        }
    }
    std::unique_ptr<PageServer> server;
    std::vector<std::size_t> recordsPerVariant;
    double barePagesPerSecond = 0;
    double workerPagesPerSecond = 0;
    double drainedPagesPerSecond = 0;
    int nextPage = 0;  // pages are numbered across rounds so every request is new
};

Shared& Get() {
    static Shared& shared = *new Shared;  // never destroyed: workers may still hold its pages at exit
    return shared;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void* bytes) {
    *static_cast<std::size_t*>(bytes) += size * count;
    return size * count;
}

// One round after another of kPagesPerRound pages fetched by the workers' number of threads, each
// thread calling fetch(url) until the round's pages are taken; fetch returns false on a failure.
// Returns the last round's pages per second.
template <typename MakeFetcher>
double RunFetchRounds(benchmark::State& state, MakeFetcher makeFetcher) {
    Shared& shared = Get();
    if (!shared.server->Running()) {
        state.SkipWithError("no loopback server");
        return 0;
    }
    const int threads = g_SearchConfig.urlWorkerCount;
    double pagesPerSecond = 0;
    for (auto _ : state) {
        const int first = shared.nextPage;
        shared.nextPage += kPagesPerRound;
        std::atomic<int> taken{0};
        std::atomic<std::size_t> failures{0};
        const auto begin = Clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                auto fetch = makeFetcher();
                for (int i = taken++; i < kPagesPerRound; i = taken++)
                    if (!fetch(shared.server->Url(first + i))) ++failures;
            });
        }
        for (auto& t : pool) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        pagesPerSecond = kPagesPerRound / seconds;
        state.counters["pages/s"] = pagesPerSecond;
        state.counters["failures"] = static_cast<double>(failures.load());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPagesPerRound *
                            static_cast<std::int64_t>(kPageBytes));
    return pagesPerSecond;
}

// A bare libcurl handle per thread, reused for every page of the round, the body discarded.
class BareFetcher {
public:
    BareFetcher() : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, static_cast<void*>(&bytes_));
    }
    ~BareFetcher() { curl_easy_cleanup(curl_); }
    // Made in place (guaranteed elision): the handle points at this object's byte count.
    BareFetcher(const BareFetcher&) = delete;
    BareFetcher& operator=(const BareFetcher&) = delete;

    bool operator()(const std::string& url) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        return curl_easy_perform(curl_) == CURLE_OK;
    }

private:
    CURL* curl_;
    std::size_t bytes_ = 0;
};

void BM_Fetch_BareLibcurl(benchmark::State& state) {
    const double rate = RunFetchRounds(state, [] { return BareFetcher(); });
    if (rate > 0) Get().barePagesPerSecond = rate;
}

// The program's HTTP client on the same threads, without extraction: what the client itself costs.
void BM_Fetch_HttpClientOnly(benchmark::State& state) {
    RunFetchRounds(state, [] {
        return [client = std::make_shared<CHttpClient>()](const std::string& url) {
            int status = -1;
            std::string header, body;
            return client->Request(&status, &header, &body, url, "", "", "", "",
                                   "application/x-www-form-urlencoded") == 0;
        };
    });
}

// The program's search threads, as its start-up and first tick make them (the allocator step of
// the start-up first): engines, definition updaters and watchdog idle, URL workers polling the queue.
// Started before any benchmark, so that the bare loop too runs in the process as the program sets it.
void StartProgramThreads() {
    static const bool started = [] {
        platform::MapLargeBlocksApart();
        g_SearchConfig.urlIdlePollMs = 1;
        // Keep the engines with built-in hosts and the definition updaters off the internet.
        g_Settings.SetString(kEngineSettingsSection, kBingHostKey, "127.0.0.1:1");
        g_Settings.SetString(kEngineSettingsSection, kYandexHostKey, "127.0.0.1:1");
        g_SearchController.SetDefinitionFetchHook([](int) { return false; });
        g_SearchController.SetUsageReportHook([](int, int, const std::string&, const std::string&) {});
        g_SearchController.sessionRunning = true;
        g_SearchController.StartSearchThreads();
        return true;
    }();
    (void)started;
}

// One round of the URL workers. With drainTicks the records are taken off the queue as the phone list
// page does, on a timer tick every 10 ms (so the round's end is seen within that), and the round ends
// with the last record; without, the records stay queued (the page's work is not the workers') and
// the round ends when the last one is queued; they are dropped after the measured time.
void RunUrlWorkerRound(benchmark::State& state, bool drainTicks) {
    Shared& shared = Get();
    if (!shared.server->Running()) {
        state.SkipWithError("no loopback server");
        return;
    }
    for (auto _ : state) {
        const int first = shared.nextPage;
        shared.nextPage += kPagesPerRound;
        std::size_t expected = 0;
        std::vector<STRUCT_URL> items;
        for (int i = 0; i < kPagesPerRound; ++i) {
            const std::string url = shared.server->Url(first + i);
            items.push_back(STRUCT_URL{1, url, url});
            expected += shared.recordsPerVariant[static_cast<std::size_t>((first + i) % kVariants)];
        }
        const auto begin = Clock::now();
        for (const STRUCT_URL& item : items) g_UrlQueue.AddTail(item);
        std::size_t records = 0;
        const auto deadline = begin + std::chrono::seconds(120);
        STRUCT_PHONE_ADD record;
        while (records < expected && Clock::now() < deadline) {
            if (drainTicks) {
                while (g_pDlgMailList->phoneQueue.PopFront(&record)) ++records;
                if (records < expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                records = static_cast<std::size_t>(g_pDlgMailList->phoneQueue.GetCount());
                if (records < expected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        g_pDlgMailList->phoneQueue.RemoveAll();
        (drainTicks ? shared.drainedPagesPerSecond : shared.workerPagesPerSecond) = kPagesPerRound / seconds;
        state.counters["pages/s"] = kPagesPerRound / seconds;
        state.counters["records/page"] = static_cast<double>(expected) / kPagesPerRound;
        state.counters["records missing"] = static_cast<double>(expected - std::min(expected, records));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPagesPerRound *
                            static_cast<std::int64_t>(kPageBytes));
}

void BM_Fetch_UrlWorkers(benchmark::State& state) { RunUrlWorkerRound(state, false); }
void BM_Fetch_UrlWorkersDrained(benchmark::State& state) { RunUrlWorkerRound(state, true); }

// Bare loop, the client alone, the workers (with and without the page's drain), and the bare loop and
// the workers again, so that a change in the machine's load shows in both.
BENCHMARK(BM_Fetch_BareLibcurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_HttpClientOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_UrlWorkers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_UrlWorkersDrained)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_BareLibcurl)
    ->Name("BM_Fetch_BareLibcurl/again")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch_UrlWorkers)
    ->Name("BM_Fetch_UrlWorkers/again")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the benchmarks, then prints the ratio of the last rounds and stops the workers.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StartProgramThreads();
    benchmark::RunSpecifiedBenchmarks();
    const Shared& shared = Get();
    if (shared.barePagesPerSecond > 0 && shared.workerPagesPerSecond > 0)
        std::printf(
            "\nURL workers %.0f pages/s, bare libcurl %.0f pages/s (last round of each): %.2f of the "
            "bare loop\nwith the page's drain every 10 ms: %.0f pages/s, %.2f of the bare loop\n",
            shared.workerPagesPerSecond, shared.barePagesPerSecond,
            shared.workerPagesPerSecond / shared.barePagesPerSecond, shared.drainedPagesPerSecond,
            shared.drainedPagesPerSecond / shared.barePagesPerSecond);
    g_SearchController.ShutdownSearch();
    platform::JoinAllThreads(5000);
    benchmark::Shutdown();
    return 0;
}
