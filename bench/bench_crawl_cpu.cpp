// CPU time a site crawl spends per page over a site without end (every page links to 2,000 new
// pages), before its link store fills and after, with short links ("p?n=123") and with links of
// about 1,900 bytes. The crawl runs as the user would run it, at the program's own pace, for
// --seconds (default 60) per case; the figure is the process's CPU time less what the loopback
// site's own threads used, per page the site served. --bytes=N sets the link budget ([Search]
// crawlLinkBytes), so that a build whose store has no budget can be compared at the same link bound.
// Only the program's public search interface is used, so the same file builds against an earlier
// commit for figures taken in the same minutes.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/CrawlProgram.h"
#include "foundation/Settings.h"
#include "search/EngineBase.h"
#include "search/Engines.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/EndlessSite.h"

namespace {

constexpr const char* kServerThreadName = "site server";

// CPU time in user and in system mode. The system share moves most with the machine's load: on a
// busy virtual machine each page fault and wake-up costs many times what it does on an idle one.
struct Cpu {
    double user = 0, system = 0;
    double All() const { return user + system; }
    Cpu operator-(const Cpu& o) const { return {user - o.user, system - o.system}; }
    Cpu operator*(double f) const { return {user * f, system * f}; }
};

Cpu ProcessCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

// CPU time of the loopback site's threads (they live as long as the server).
Cpu ServerCpu() {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    Cpu cpu;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != kServerThreadName) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Fields after the name: state is the 3rd field; utime and stime are the 14th and 15th.
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < line.size()) {
            const size_t end = line.find(' ', at);
            fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (fields.size() > 12) {
            cpu.user += std::stod(fields[11]) / tick;
            cpu.system += std::stod(fields[12]) / tick;
        }
    }
    return cpu;
}

Cpu CrawlCpu() { return ProcessCpu() - ServerCpu(); }

// True once the crawl logged that its store is full.
bool DrainQueues() {
    g_pDlgMailList->phoneQueue.RemoveAll();
    bool full = false;
    STRUCT_PRINT line;
    while (g_pDlgMailList->logQueue.PopFront(&line))
        full = full || line.text.find("reached: no further links are queued") != std::string::npos;
    return full;
}

struct Phase {
    Cpu cpu;
    uint64_t pages = 0;
    Cpu MsPerPage() const { return pages ? cpu * (1000.0 / static_cast<double>(pages)) : Cpu{}; }
};

struct Result {
    Phase before, after;
    double seconds = 0, fullAt = -1;
    Cpu idle;  // share of a core the idle program's threads use
};

Result Crawl(size_t linkBytes, int seconds) {
    std::atomic<uint64_t> next{0}, served{0};
    testkit::LoopbackServer server(testkit::LoopbackServer::Scheme::Http, 4);
    const testkit::LoopbackServer::Handler pages = testkit::EndlessPages(next, 2000, linkBytes);
    server.Route("/p", [&pages, &served](const httplib::Request& req, httplib::Response& res) {
        ::pthread_setname_np(::pthread_self(), kServerThreadName);
        pages(req, res);
        ++served;
    });
    CSearchController& c = g_SearchController;
    // What the idle program's threads use, taken off the crawl's figures.
    const Cpu idleFrom = CrawlCpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Cpu idleRate = (CrawlCpu() - idleFrom) * 0.5;

    Result r;
    c.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", server.Url("/p?n=start")});
    const auto start = std::chrono::steady_clock::now();
    const Cpu cpuStart = CrawlCpu();
    Cpu cpuAtFull;
    uint64_t pagesAtFull = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (DrainQueues() && r.fullAt < 0) {
            r.fullAt = elapsed;
            cpuAtFull = CrawlCpu();
            pagesAtFull = served.load();
        }
    }
    const Cpu cpuEnd = CrawlCpu();
    const uint64_t pagesEnd = served.load();
    c.StopSearchSession();
    DrainQueues();
    if (r.fullAt < 0) {
        r.fullAt = elapsed;
        cpuAtFull = cpuEnd;
        pagesAtFull = pagesEnd;
    }
    r.seconds = elapsed;
    r.before = {cpuAtFull - cpuStart - idleRate * r.fullAt, pagesAtFull};
    r.after = {cpuEnd - cpuAtFull - idleRate * (elapsed - r.fullAt), pagesEnd - pagesAtFull};
    r.idle = idleRate;
    // The workers finish the pages they hold, and the server is stopped with them.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    DrainQueues();
    return r;
}

void Print(const char* name, const Result& r) {
    const Cpu before = r.before.MsPerPage(), after = r.after.MsPerPage();
    std::printf(
        "%-26s full after %5.1f s | before: %4llu pages, %6.2f ms CPU a page (user %6.2f, system %6.2f) | "
        "after: %4llu pages, %6.2f ms (user %6.2f, system %6.2f) | %5.1f%% of a core (idle %.1f%% taken "
        "off)\n",
        name, r.fullAt, static_cast<unsigned long long>(r.before.pages), before.All(), before.user,
        before.system, static_cast<unsigned long long>(r.after.pages), after.All(), after.user, after.system,
        100.0 * (r.before.cpu.All() + r.after.cpu.All()) / r.seconds, 100.0 * r.idle.All());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool shortLinks = true, longLinks = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atoi(argv[i] + 10);
        if (std::strcmp(argv[i], "--short") == 0) longLinks = false;
        if (std::strcmp(argv[i], "--long") == 0) shortLinks = false;
        if (std::strncmp(argv[i], "--bytes=", 8) == 0)
            g_Settings.SetString(kEngineSettingsSection, "crawlLinkBytes", argv[i] + 8);
    }
    if (!bench::StartProgramThreads()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    if (shortLinks) Print("short links", Crawl(0, seconds));
    if (longLinks) Print("links of about 1,900 bytes", Crawl(1900, seconds));
    g_SearchController.ShutdownSearch();
    return 0;
}
