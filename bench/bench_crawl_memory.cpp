// Resident memory of a site crawl over a site without end (every page links to 2,000 new pages), as
// the user would run it: one minute of crawling, then Stop. Prints the curve and the drop after Stop.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "foundation/AppContext.h"
#include "foundation/Settings.h"
#include "platform/Text.h"
#include "search/EngineBase.h"
#include "search/Engines.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/EndlessSite.h"

namespace {

void BM_EndlessSiteMinute(benchmark::State& state) {
    std::atomic<uint64_t> next{0};
    testkit::LoopbackServer server(testkit::LoopbackServer::Scheme::Http, 4);
    server.Route("/p", testkit::EndlessPages(next, 2000));
    char dir[] = "/tmp/crawl-memory-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    ::mkdir((std::string(dir) + "/tmp").c_str(), 0700);
    g_AppContext.dataDir = platform::Utf8ToWide(dir);
    // Keep the engines with built-in hosts off the internet, and the usage report at home.
    g_Settings.SetString(kEngineSettingsSection, kBingHostKey, "127.0.0.1:1");
    g_Settings.SetString(kEngineSettingsSection, kYandexHostKey, "127.0.0.1:1");
    CSearchController& c = g_SearchController;
    c.SetUsageReportHook([](int, int, const std::string&, const std::string&) {});
    c.SetDefinitionFetchHook([](int) { return false; });
    c.StartSearchThreads();

    for (auto _ : state) {
        const long before = testkit::ResidentKiB();
        c.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", server.Url("/p?n=start")});
        const auto start = std::chrono::steady_clock::now();
        long peak = 0;
        std::printf("%6s %12s %10s\n", "s", "resident MB", "links");
        for (int second = 5; second <= 60; second += 5) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second));
            STRUCT_PRINT line;
            while (g_pDlgMailList->logQueue.PopFront(&line)) {
            }
            const long now = testkit::ResidentKiB();
            peak = std::max(peak, now);
            std::printf("%6d %12.1f %10d\n", second, now / 1024.0, g_VisitedUrls.GetCount());
        }
        c.StopSearchSession();
        std::this_thread::sleep_for(std::chrono::seconds(5));  // the workers finish the pages they hold
        const long after = testkit::ResidentKiB();
        std::printf("before %.1f MB, peak %.1f MB, 5 s after Stop %.1f MB (%.0f%% of the peak)\n", before / 1024.0,
                    peak / 1024.0, after / 1024.0, 100.0 * after / peak);
        state.counters["peak_MB"] = peak / 1024.0;
        state.counters["after_stop_MB"] = after / 1024.0;
    }
    c.ShutdownSearch();
}
BENCHMARK(BM_EndlessSiteMinute)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
