// Resident memory of a site crawl over a site without end (every page links to 2,000 new pages), as
// the user would run it: one minute of crawling, then Stop. Once with short links ("p?n=123"), once
// with links of about 1,900 bytes; prints each curve, the fall after Stop, and both side by side.
// Run one case alone (--benchmark_filter=long) for a baseline the other case has not touched.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/CrawlProgram.h"
#include "search/EngineBase.h"
#include "search/Engines.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/support/EndlessSite.h"

namespace {

// One reading, taken every five seconds of the crawl.
struct Sample {
    int second;
    double residentMB;
    // The crawl's recorded link count; 0 when no crawl object was available.
    int links;
    double linkMB;  // what the crawl's links take, by its own count
};

// beforeMB is resident memory before the start, peakMB the largest sample, and afterMB the figure
// after Stop and the wait for the workers.
struct Curve {
    double beforeMB = 0, peakMB = 0, afterMB = 0;
    std::vector<Sample> samples;
};

// A function-local static, so both cases fill one map that main prints after all runs; std::map
// orders it by name, so "links of about 1,900 bytes" comes before "short links".
std::map<std::string, Curve>& Curves() {
    static std::map<std::string, Curve> curves;
    return curves;
}

// Empties the phone and log queues, which nothing else reads in this benchmark, so their entries
// do not add to resident memory between samples.
void PlayPage() {
    g_pDlgMailList->phoneQueue.RemoveAll();
    g_pDlgMailList->logQueue.RemoveAll();
}

void BM_EndlessSiteMinute(benchmark::State& state, size_t linkBytes, const char* name) {
    // Static, so the program's threads start once per process and both cases share them; a failure
    // skips each case.
    static const bool started = bench::StartProgramThreads();
    if (!started) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::atomic<uint64_t> next{0};
    testkit::LoopbackServer server(testkit::LoopbackServer::Scheme::Http, 4);
    server.Route("/p", testkit::EndlessPages(next, 2000, linkBytes));
    CSearchController& c = g_SearchController;
    for (auto _ : state) {
        Curve curve;
        curve.beforeMB = testkit::ResidentKiB() / 1024.0;
        c.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", server.Url("/p?n=start")});
        // Held for the whole case; when it is null the samples record 0 links and 0 MB.
        const std::shared_ptr<STRUCT_SITE_CRAWL> crawl = c.crawler.CurrentCrawl();
        const auto start = std::chrono::steady_clock::now();
        std::printf("%s\n%6s %12s %10s %14s\n", name, "s", "resident MB", "links", "link text MB");
        // Twelve samples at 5, 10, … 60 s; sleep_until counts from `start`, so the time spent
        // sampling does not shift the schedule.
        for (int second = 5; second <= 60; second += 5) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second));
            PlayPage();
            const Sample s{second, testkit::ResidentKiB() / 1024.0, crawl ? crawl->links.RecordedCount() : 0,
                           crawl ? crawl->links.HeldBytes() / 1048576.0 : 0};
            curve.samples.push_back(s);
            curve.peakMB = std::max(curve.peakMB, s.residentMB);
            std::printf("%6d %12.1f %10d %14.1f\n", s.second, s.residentMB, s.links, s.linkMB);
        }
        // Afterwards the loop below waits up to 200 × 50 ms = 10 s for the crawl's use count to
        // fall to 2 or below before the after-Stop figure is taken.
        c.StopSearchSession();
        // The workers finish the pages they hold, then leave.
        for (int i = 0; i < 200 && crawl && crawl.use_count() > 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PlayPage();
        curve.afterMB = testkit::ResidentKiB() / 1024.0;
        std::printf("before %.1f MB, peak %.1f MB, after Stop %.1f MB (%.0f%% of the peak)\n\n",
                    curve.beforeMB, curve.peakMB, curve.afterMB, 100.0 * curve.afterMB / curve.peakMB);
        // Reported through the benchmark's own output beside the printed curve.
        state.counters["peak_MB"] = curve.peakMB;
        state.counters["after_stop_MB"] = curve.afterMB;
        // With Iterations(1) each name gets exactly one curve.
        Curves()[name] = curve;
    }
}
// One run lasts a minute of wall time, and the work happens on other threads, hence real time and
// a single iteration; linkBytes 0 gives the short links.
BENCHMARK_CAPTURE(BM_EndlessSiteMinute, short_links, 0, "short links")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_EndlessSiteMinute, long_links, 1900, "links of about 1,900 bytes")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The joint table takes its rows from the first map entry's samples; a curve with fewer
    // samples prints nothing in that row.
    if (!Curves().empty()) {
        std::printf("\nresident MB (links held, link text MB)\n%6s", "s");
        for (const auto& [name, curve] : Curves()) std::printf(" %34s", name.c_str());
        std::printf("\n");
        for (size_t i = 0; i < Curves().begin()->second.samples.size(); ++i) {
            std::printf("%6d", Curves().begin()->second.samples[i].second);
            for (const auto& [name, curve] : Curves()) {
                if (i >= curve.samples.size()) continue;
                const Sample& s = curve.samples[i];
                std::printf(" %12.1f (%8d, %7.1f MB)", s.residentMB, s.links, s.linkMB);
            }
            std::printf("\n");
        }
        for (const auto& [name, curve] : Curves())
            std::printf("%s: before %.1f MB, peak %.1f MB, after Stop %.1f MB\n", name.c_str(),
                        curve.beforeMB, curve.peakMB, curve.afterMB);
    }
    // The search threads are shut down once, after every case has run.
    g_SearchController.ShutdownSearch();
    benchmark::Shutdown();
    return 0;
}
