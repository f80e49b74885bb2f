// Hostile sites against the real program, as a user meets them: a flood of numbers fills the list up
// to its bound, which the program says once and then stops; Stop ends the transfers of the search it
// stops, so quick Stop / Extract cycles never add up; and a link store the system will not grow
// still lets every page give its number. Memory is read from the program's /proc entry; the long
// runs (a two-minute flood at the default bound, 16 MiB pages) are in bench/hostile_memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/acceptance/HostileSites.h"

namespace acceptance {
namespace {

using testkit::LoopbackServer;

constexpr long kBodyCapBytes = 16 * kMiB;
constexpr long kLinkBudgetBytes = 64 * kMiB;
constexpr int kCrawlWorkers = 15;

class MemoryBoundsTest : public AcceptanceFixture<> {
  protected:
    void SetUp() override {
        AcceptanceFixture<>::SetUp();
        ASSERT_TRUE(site.Running());
    }
    // A run whose settings are the world's with `search` added to [Search], and the page log kept.
    std::unique_ptr<ProgramRun> StartWith(const std::string& caseName,
                                          const std::map<std::string, std::string>& search) {
        auto run = std::make_unique<ProgramRun>(caseName, home);
        guitest::SettingsValues settings = world.Settings(run->MessageLogPath(), kBlueTheme);
        for (const auto& [key, value] : search) settings["Search"][key] = value;
        settings["UI"]["pageLog"] = PageLog();
        EXPECT_TRUE(guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home), settings));
        EXPECT_TRUE(run->StartAgain());
        EXPECT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput();
        return run;
    }
    std::string PageLog() const { return home + "/page.log"; }

    // The program's threads between searches: the search machinery's long-lived threads run once the
    // engines' definitions were asked for; a count that holds for a second is taken.
    int IdleThreads(pid_t pid) {
        EXPECT_TRUE(world.WaitForDefinitions());
        int last = -1, count = ThreadCount(pid);
        guitest::WaitUntil(
            [&] {
                last = count;
                ::usleep(1000 * 1000);
                count = ThreadCount(pid);
                return count == last;
            },
            30000, false);
        return count;
    }

    LoopbackServer site{LoopbackServer::Scheme::Http, 32};
};

// With the rows' bound at 8 MiB the flood (3,000 new numbers and 500 new long links a page) fills
// the list within seconds: the program says so once, in the log and in a box, and stops as Stop
// would; its memory stays under the ceiling the README states; the full list exports whole; after
// Stop it holds no more than before plus the rows' bound, and Clear gives that back too.
TEST_F(MemoryBoundsTest, ANumberFloodFillsTheListWhichSaysSoOnceStopsAndExports) {
    constexpr long kRowBound = 8 * kMiB;
    site.Route("/f", FloodPages("/f", 3000, 500));
    auto run = StartWith("number-flood", {{"phoneListBytes", std::to_string(kRowBound)}});
    const pid_t pid = run->Pid();
    const int idleThreads = IdleThreads(pid);
    const long before = StatusBytes(pid, "VmRSS");
    const long idlePeak = StatusBytes(pid, "VmHWM");

    ASSERT_TRUE(run->TypeKeywords(site.Url("/f?n=0")));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    const std::string full =
        "The phone list is full: its numbers take the " + std::to_string(kRowBound) +
        " bytes it may hold, so the search has stopped. Every number listed stays and can be exported. To "
        "list more, export the list and press Clear, or raise phoneListBytes in the [Search] section of " +
        guitest::SettingsFilePathFor(home) + " (at most 4294967296) and start again.";
    ASSERT_TRUE(run->AnswerBox(full, "Return", 1, 120000)) << run->ErrorOutput() << Joined(run->Messages());
    // Stopped as Stop stops: every transfer and every crawl worker gone.
    EXPECT_TRUE(guitest::WaitUntil([&] { return site.InFlight() == 0; }, 60000, false));
    EXPECT_TRUE(guitest::WaitUntil([&] { return ThreadCount(pid) == idleThreads; }, 60000, false))
        << ThreadCount(pid) << " threads, " << idleThreads << " before the search";
    const long peak = StatusBytes(pid, "VmHWM");
    const long afterStop = StatusBytes(pid, "VmRSS");
    // The stated ceiling: the program as it stood, the crawl's links, a body per worker, the rows.
    const long ceiling = idlePeak + kLinkBudgetBytes + kCrawlWorkers * kBodyCapBytes + kRowBound;
    std::printf("number flood: resident %ld MB before, peak %ld MB (ceiling %ld MB), %ld MB after Stop\n",
                before / kMiB, peak / kMiB, ceiling / kMiB, afterStop / kMiB);
    EXPECT_LT(peak, ceiling);
    EXPECT_LT(afterStop, before + kRowBound + 16 * kMiB);

    const std::string csv = home + "/flood.csv";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    const std::vector<std::string> rows = LinesOf(csv);
    std::set<std::string> numbers;
    for (const std::string& row : rows) {
        const std::string number = row.substr(0, row.find(','));
        EXPECT_EQ(number.rfind("+49 30 1", 0), 0u) << row.substr(0, 80);
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), rows.size()) << "a number exported twice";
    // Rows of about 200 bytes fill the bound; rows that each held their page's address would fill it
    // after 4,000.
    EXPECT_GT(rows.size(), static_cast<size_t>(kRowBound / 400));
    EXPECT_LT(rows.size(), static_cast<size_t>(kRowBound / 100));

    ASSERT_TRUE(run->Click(where::kClearButton));
    ASSERT_TRUE(
        guitest::WaitUntil([&] { return StatusBytes(pid, "VmRSS") < before + 16 * kMiB; }, 30000, false))
        << StatusBytes(pid, "VmRSS") / kMiB << " MB after Clear, " << before / kMiB
        << " MB before the search";
    run->Shot("cleared");
    int said = 0;
    for (const std::string& line : run->Messages()) said += line == full;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(LinesHolding(PageLog(), "Phone list memory of 8388608 bytes reached: the search is stopped."),
              1);
    CloseWithExitCodeZero(*run);
}

// Six quick Stop / Extract cycles on a site whose pages take 20 s each: after each Stop no transfer of
// that crawl runs on (the server sees each one go, and none is sent to its end), the threads are back
// at their count between searches, and the crawls never add up. Then in keyword mode, Stop while an
// engine's page is still coming and Extract again: the engine asks for the new search's page at once,
// not when the stopped one's transfer times out.
TEST_F(MemoryBoundsTest, StopEndsTheTransfersOfTheSearchItStops) {
    std::string links;
    std::atomic<int> completed{0};
    for (int i = 0; i < 30; ++i) {
        site.Route("/slow-" + std::to_string(i), SlowPage(site, 20, completed));
        links += "<a href=\"slow-" + std::to_string(i) + "\">p</a>\n";
    }
    site.Route("/index.html", LoopbackServer::Text("<html><body>" + links + "</body></html>"));
    auto run = StartWith("stop-cycles", {});
    const pid_t pid = run->Pid();
    const int idleThreads = IdleThreads(pid);
    ASSERT_TRUE(run->TypeKeywords(site.Url("/index.html")));

    long slowestMs = 0;
    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(run->Click(where::kExtractButton));
        ASSERT_TRUE(guitest::WaitUntil([&] { return site.InFlight() >= 3; }, 60000, false))
            << site.InFlight();
        ASSERT_TRUE(run->Click(where::kStopButton));
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(guitest::WaitUntil([&] { return site.InFlight() == 0; }, 60000, false))
            << site.InFlight() << " transfers still running after Stop";
        slowestMs = std::max<long>(slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - stopped)
                                                  .count());
        EXPECT_TRUE(guitest::WaitUntil([&] { return ThreadCount(pid) == idleThreads; }, 60000, false))
            << ThreadCount(pid) << " threads, " << idleThreads << " between searches";
    }
    run->Shot("after-cycles");
    std::printf("stop cycles: the last transfer went at most %ld ms after a Stop; at most %d at once\n",
                slowestMs, site.MaxInFlight());
    EXPECT_LE(site.MaxInFlight(), kCrawlWorkers) << "two crawls' transfers ran at once";
    // Each was stopped seconds into its 20 s: a page sent to its end outlived its search.
    EXPECT_EQ(completed.load(), 0);

    // Bing's answer is held back: its transfer is in flight when Stop comes.
    world.engines.Hold(testkit::EngineKind::Bing);
    ASSERT_TRUE(run->TypeKeywords(kKeywords));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    ASSERT_TRUE(world.engines.WaitForRequests(testkit::EngineKind::Bing, 1, 60000));
    ASSERT_TRUE(run->Click(where::kStopButton));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(world.engines.WaitForRequests(testkit::EngineKind::Bing, 2, 60000));
    const long askedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - again)
            .count();
    std::printf("keyword search: the new search's first request %ld ms after Extract\n", askedMs);
    // The stopped transfer held the engine until its time-out of 25 s.
    EXPECT_LT(askedMs, 15000);
    ASSERT_TRUE(run->Click(where::kStopButton));
    world.engines.Release(testkit::EngineKind::Bing);
    CloseWithExitCodeZero(*run);
}

// With the links' budget at its 1 GiB maximum and the program's address space capped (prlimit, as
// `prlimit --as` does at its start), the link store meets the system's refusal long before its
// budget: it says so once and counts as full, the crawl fetches the pages it has queued and ends, and
// every page fetched gives its number. The site's pages each carry one number, two links to new pages
// and 500 long links to images, which the crawl records but never fetches.
TEST_F(MemoryBoundsTest, ALinkStoreTheSystemWillNotGrowStillListsEveryPagesNumber) {
    GrowingSite growing;
    site.Route("/g", growing.Pages("/g"));
    auto run = StartWith("link-store-cannot-grow", {{"crawlLinkBytes", "1073741824"}});
    const pid_t pid = run->Pid();
    IdleThreads(pid);
    // Room for the crawl's fifteen thread stacks and its pages, and for some 50 MB of links.
    rlimit saved{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &saved), 0);
    rlimit capped = saved;
    capped.rlim_cur = StatusBytes(pid, "VmSize") + kCrawlWorkers * 9 * kMiB + 100 * kMiB;
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &capped, nullptr), 0);

    ASSERT_TRUE(run->TypeKeywords(site.Url("/g?n=0")));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    const std::string cannotGrow = "Link memory could not grow past ";
    const bool said = guitest::WaitUntil(
        [&] { return LinesHolding(PageLog(), cannotGrow) > 0 || !run->Running(); }, 180000, false);
    // The rest of the run with the address space the program started with.
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &saved, nullptr), 0);
    ASSERT_TRUE(said && run->Running()) << run->ErrorOutput();
    ASSERT_TRUE(run->AnswerBox(kCompletedText, "Return", 1, 300000)) << run->ErrorOutput();

    const std::string csv = home + "/pages.csv";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    std::set<long> listed;
    for (const std::string& row : LinesOf(csv)) listed.insert(GrowingSite::PageOfRow(row));
    const std::set<long> fetched = growing.Fetched();
    std::printf("link store that cannot grow: %zu pages fetched, %zu numbers listed\n", fetched.size(),
                listed.size());
    EXPECT_GT(fetched.size(), 20u);
    for (long page : fetched) EXPECT_TRUE(listed.count(page)) << "page " << page << " gave no number";
    EXPECT_EQ(LinesHolding(PageLog(), cannotGrow), 1);
    CloseWithExitCodeZero(*run);
}

}  // namespace
}  // namespace acceptance
