/*
 * Tests g_SearchController, which owns the engines, the crawler, the worker threads and the life
 * of a search session. StartSearchSession arms every engine for a keyword request or hands the
 * address to the crawler for a site request. A session ends through StopSearchSession, or through
 * FinishSessionOnce, which posts a notice that StopIfCurrentSession turns into a stop only while
 * its id is still current. Each ended session sends one usage report, which UsageReportRecorder
 * captures. StartSearchThreads starts the long-lived workers once, and ShutdownSearch ends them
 * all. The fixture shortens the search's waits and installs recording events and reports before
 * each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessLimits.h"
#include "tests/support/SearchRequestCases.h"
#include "tests/support/SearchTestKit.h"
#include "tests/support/TestNet.h"

namespace {

using testkit::WaitUntil;

// Returns the engines in the order the controller arms them, which the first test pins down.
std::vector<CEngine_Base*> AllEngines() { return g_SearchController.Engines(); }

// Builds a keyword request with mode 0, as against the mode-1 site search.
STRUCT_SEARCH_REQUEST Keywords(std::string text, std::string country = "") {
    return STRUCT_SEARCH_REQUEST{0, std::move(country), std::move(text)};
}

class SearchControllerTest : public testkit::SearchRuntimeTest {
  protected:
    void SetUp() override {
        SearchRuntimeTest::SetUp();
        testkit::ShortenSearchTimes();
        SetSearchEvents(events);
        reports.Install();
    }
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::UsageReportRecorder reports;
    // A reference to the single global controller, so the tests act on the process-wide instance.
    CSearchController& controller = g_SearchController;
};

TEST_F(SearchControllerTest, EnginesAreNamedAndIndexedAtConstruction) {
    // In the order a keyword search arms them; Bing and Yandex alone have built-in addresses.
    const struct {
        CEngine_Base* engine;
        const wchar_t* name;
        int definitionIndex;
        bool hostSetting;
    } expected[] = {
        {&controller.google, L"google", 7, false}, {&controller.bing, L"bing", 5, true},
        {&controller.yahoo, L"yahoo", 8, false},   {&controller.ask, L"ask", 4, false},
        {&controller.yandex, L"yandex", 0, true},  {&controller.aol, L"aol", 3, false},
        {&controller.baidu, L"baidu", 1, false},
    };
    const auto engines = AllEngines();
    ASSERT_EQ(engines.size(), std::size(expected));
    for (size_t i = 0; i < engines.size(); ++i) {
        EXPECT_EQ(engines[i], expected[i].engine) << i;
        EXPECT_EQ(engines[i]->name, expected[i].name);
        EXPECT_EQ(engines[i]->definitionIndex, expected[i].definitionIndex);
        EXPECT_EQ(engines[i]->entry.hostSettingKey != nullptr, expected[i].hostSetting);
        // Engine(kind) must map each entry's kind back to that very engine object.
        EXPECT_EQ(&controller.Engine(engines[i]->entry.kind), engines[i]);
    }
}

// The engines' waits (pacing, block pages, a full URL queue) ask their flag afresh before each
// slice: a disarm or the close ends a long wait within a slice, not when its time is up.
TEST_F(SearchControllerTest, WaitWhileActiveEndsSoonAfterItsFlagFallsOrTheProgramCloses) {
    enum class Form { Flag, Predicate };
    const struct {
        const char* what;
        Form form;
        bool close;
    } cases[] = {
        {"flag falls", Form::Flag, false},
        {"predicate turns false", Form::Predicate, false},
        {"program closes", Form::Flag, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case because the close case lowers it.
        controller.running = true;
        std::atomic<bool> armed{true};
        std::atomic<bool> done{false};
        // Ten minutes of slices: only the live check can end it within the test's deadline.
        const uint64_t sleepsBefore = platform::SleepsBegun();
        std::thread waiter([&] {
            if (c.form == Form::Flag)
                controller.WaitWhileActive(600000, armed);
            else
                controller.WaitWhileActive(600000, [&] { return armed.load(); });
            done = true;
        });
        // Three slices begun: the flag was asked before each and still held.
        EXPECT_TRUE(WaitUntil([&] { return platform::SleepsBegun() >= sleepsBefore + 3; }, testkit::kHangMs));
        // The flag still holds here, so a wait that had already ended would not be honouring it.
        EXPECT_FALSE(done.load()) << "ended while its flag still held";
        if (c.close)
            controller.running = false;
        else
            armed = false;
        // Cuts the current slice short, so the changed flag is seen at once instead of when the
        // slice runs out.
        platform::WakeSleepers();
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, testkit::kHangMs));
        controller.running = false;  // ends the wait whatever happened, so the join cannot hang
        platform::WakeSleepers();
        waiter.join();
    }
}

TEST_F(SearchControllerTest, KeywordSearchArmsEveryEngineWithTheEncodedQuery) {
    // The expected query is the text URL-encoded with spaces as '+', then "+contact+", then the
    // country. For example, "a&b" with "de" gives "a%26b+contact+de".
    const struct {
        const char* text;
        const char* country;
        const char* query;
    } cases[] = {
        {"shoe shop", "", "shoe+shop+contact+"},
        {"caf\xC3\xA9", "", "caf%C3%A9+contact+"},
        {"a&b", "de", "a%26b+contact+de"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Set to 7 so that the reset to 0 by StartSearchSession is visible.
        controller.phoneCount = 7;
        controller.StartSearchSession(Keywords(c.text, c.country));
        ++n;
        for (CEngine_Base* engine : AllEngines()) {
            EXPECT_TRUE(engine->active.load());
            EXPECT_EQ(engine->query, c.query);
        }
        EXPECT_TRUE(controller.sessionRunning.load());
        EXPECT_FALSE(controller.reportSent.load());
        EXPECT_EQ(controller.phoneCount.load(), 0);
        EXPECT_NE(controller.startTime.load(), 0);
        // The recorder is not reset between cases, so the clear count grows with each start: 1, 2,
        // 3.
        EXPECT_EQ(events->ClearCount(), n);
        const auto log = testkit::DrainLog();
        ASSERT_EQ(log.size(), 1u);
        // The first nine characters come before the ']' and are left out of the comparison.
        EXPECT_EQ(log[0].substr(9), "] begin search...\r\n");
        controller.StopSearchSession();
    }
    // Reports arrive asynchronously, so the test waits until all three stops have reported.
    EXPECT_TRUE(WaitUntil([&] { return reports.Count() == 3; }));
}

TEST_F(SearchControllerTest, SiteSearchStartsTheCrawlAndLeavesTheEnginesIdle) {
    // The crawl really runs: a refused loopback port keeps it off the internet.
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", "http://www.example.localhost:1/"});
    EXPECT_EQ(controller.crawler.startUrl, "http://www.example.localhost:1/");
    // A site request leaves every engine inactive; only the crawler gets the start address.
    for (CEngine_Base* engine : AllEngines()) EXPECT_FALSE(engine->active.load());
    EXPECT_TRUE(controller.sessionRunning.load());
}

TEST_F(SearchControllerTest, StopReportsOnceAndEmptiesTheLinksButKeepsThePhones) {
    controller.StartSearchSession(Keywords("shoe shop", "fr"));
    // Fills every store a stop touches: a listed phone, the count, a queued link, a visited link
    // and an active crawler.
    STRUCT_PHONE_ADD listed{0, "+49 30 1234567", "", ""};
    g_PhoneMap.InsertIfNew(listed);
    controller.phoneCount = 4;
    g_UrlQueue.AddTail(STRUCT_URL{1, "http://a/", "http://a/"});
    g_VisitedUrls.SetAt("http://a/", 0);
    controller.crawler.active = true;

    controller.StopSearchSession();
    controller.StopSearchSession();  // a second Stop starts no report

    EXPECT_FALSE(controller.sessionRunning.load());
    EXPECT_TRUE(controller.AllSearchersIdle());
    EXPECT_EQ(g_UrlQueue.GetCount(), 0);
    EXPECT_EQ(g_VisitedUrls.GetCount(), 0);
    EXPECT_EQ(g_PhoneMap.Count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() >= 1; }));
    // Joining all threads first makes the single-report check below exact and not just a lower
    // bound.
    EXPECT_TRUE(platform::JoinAllThreads(2000));
    const auto calls = reports.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The report carries the count set after the start (4), not the list's size (1).
    EXPECT_EQ(calls[0].phoneCount, 4);
    EXPECT_EQ(calls[0].country, "fr");
    EXPECT_EQ(calls[0].keywords, "shoe shop");
    EXPECT_GE(calls[0].secondsUsed, 0);
    EXPECT_TRUE(events->Notices().empty());  // a stopped search posts no completion notice
}

TEST_F(SearchControllerTest, StopBeforeAnySearchStartsNoReport) {
    controller.StopSearchSession();
    // Joining first ensures that a late report thread would already have been counted.
    EXPECT_TRUE(platform::JoinAllThreads(2000));
    EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(SearchControllerTest, ClearEmptiesPhonesAndLinksWhileTheSearchRuns) {
    controller.StartSearchSession(Keywords("x"));
    g_UrlQueue.AddTail(STRUCT_URL{});
    g_VisitedUrls.SetAt("http://a/", 0);
    STRUCT_PHONE_ADD listed{0, "123456789", "", ""};
    g_PhoneMap.InsertIfNew(listed);
    g_pDlgMailList->phoneQueue.AddTail(STRUCT_PHONE_ADD{});

    controller.ClearSearchData();

    EXPECT_EQ(g_UrlQueue.GetCount(), 0);
    EXPECT_EQ(g_VisitedUrls.GetCount(), 0);
    EXPECT_EQ(g_PhoneMap.Count(), 0);
    // A record still waiting in the queue survives the clear; only the list is emptied.
    EXPECT_EQ(g_pDlgMailList->phoneQueue.GetCount(), 1);
    // Clearing leaves the session and its engines running.
    EXPECT_TRUE(controller.sessionRunning.load());
    EXPECT_TRUE(controller.google.active.load());
}

TEST_F(SearchControllerTest, FinishingReportsOnceAndNoticesWithTheSearchId) {
    controller.StartSearchSession(Keywords("x"));
    const uint64_t id = controller.sessionId.load();

    controller.FinishSessionOnce(id);
    // A second finish for the same id posts no second notice.
    controller.FinishSessionOnce(id);
    EXPECT_EQ(events->Notices(), std::vector<uint64_t>{id});

    EXPECT_TRUE(controller.StopIfCurrentSession(id));  // what the UI does with the notice
    // The second stop finds the id no longer current and does nothing.
    EXPECT_FALSE(controller.StopIfCurrentSession(id));
    EXPECT_TRUE(platform::JoinAllThreads(2000));
    EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(SearchControllerTest, StaleCompletionNeverEndsANewerSearch) {
    controller.StartSearchSession(Keywords("old"));
    const uint64_t oldId = controller.sessionId.load();
    controller.FinishSessionOnce(oldId);
    controller.StopSearchSession();
    controller.StartSearchSession(Keywords("new"));

    EXPECT_FALSE(controller.StopIfCurrentSession(oldId));  // the old notice arrives late
    controller.FinishSessionOnce(oldId);                   // a watchdog that judged the old search
    // The late calls for oldId leave the new session running and unreported.
    EXPECT_TRUE(controller.sessionRunning.load());
    EXPECT_FALSE(controller.reportSent.load());
    EXPECT_TRUE(platform::JoinAllThreads(2000));
    // Only the old session's stop has reported, because the new one is still open.
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.Calls()[0].keywords, "old");
}

TEST_F(SearchControllerTest, EachReportCarriesItsOwnSearch) {
    g_SearchConfig.reportStartDelayMs = 0;  // the next search starts while the report thread begins
    const int kSearches = 20;
    // Each search sets its own keywords, country and count, so a report built from another
    // search's state shows up as a mismatch below.
    for (int i = 0; i < kSearches; ++i) {
        controller.StartSearchSession(Keywords("k" + std::to_string(i), "c" + std::to_string(i)));
        controller.phoneCount = i;
        controller.StopSearchSession();
    }
    ASSERT_TRUE(platform::JoinAllThreads(2000));
    std::set<std::string> seen;
    for (const auto& call : reports.Calls()) {
        // The keywords "k<n>" carry n, which must match the report's country "c<n>" and its phone
        // count.
        const std::string n = call.keywords.substr(1);
        EXPECT_EQ(call.country, "c" + n);
        EXPECT_EQ(std::to_string(call.phoneCount), n);
        seen.insert(call.keywords);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kSearches));
    EXPECT_EQ(reports.Count(), static_cast<size_t>(kSearches));
}

TEST_F(SearchControllerTest, WatchdogEndsASearchOnceItsEnginesAreIdle) {
    // Links still queued do not keep a search alive; the stop discards them.
    controller.StartSearchThreads();
    controller.StartSearchSession(Keywords("x"));
    const uint64_t id = controller.sessionId.load();
    g_UrlQueue.AddTail(STRUCT_URL{1, "http://127.0.0.1:1/", "http://127.0.0.1:1/"});

    ASSERT_TRUE(WaitUntil([&] { return !events->Notices().empty(); }));
    EXPECT_EQ(events->Notices(), std::vector<uint64_t>{id});
    EXPECT_TRUE(controller.StopIfCurrentSession(id));
    EXPECT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
    EXPECT_EQ(g_UrlQueue.GetCount(), 0);
}

TEST_F(SearchControllerTest, StartSearchThreadsStartsTheWorkersOnce) {
    const int before = platform::RunningThreadCount();
    controller.StartSearchThreads();
    // The second call must add no threads, so the expected total counts one start only.
    controller.StartSearchThreads();
    // 7 engines, 15 URL workers, the watchdog, the launcher's 8 updaters (the launcher itself ends).
    EXPECT_TRUE(WaitUntil([&] { return platform::RunningThreadCount() - before == 7 + 15 + 1 + 8; }));
}

TEST_F(SearchControllerTest, DefinitionUpdatersRetryFailuresAndRestAfterSuccess) {
    // Shared with the hook: the updaters end only in TearDown, after this body's locals are gone.
    struct Calls {
        std::mutex lock;
        std::map<int, int> byIndex;  // guarded by lock
    };
    auto calls = std::make_shared<Calls>();
    controller.SetDefinitionFetchHook([calls](int index) {
        std::lock_guard<std::mutex> hold(calls->lock);
        return ++calls->byIndex[index] >= 3;  // two failures, then a definition
    });
    controller.StartSearchThreads();
    auto snapshot = [&] {
        std::lock_guard<std::mutex> hold(calls->lock);
        return calls->byIndex;
    };
    ASSERT_TRUE(WaitUntil([&] {
        auto c = snapshot();
        // All eight updaters, indices 1 to 8, must each have reached the call that succeeds.
        if (c.size() != 8) return false;
        for (auto& [index, count] : c)
            if (count < 3) return false;
        return true;
    }));
    auto c = snapshot();
    for (int index = 1; index <= 8; ++index) EXPECT_EQ(c[index], 3) << index;  // now in the long sleep
    // TearDown: the eight-hour sleeps end at the close.
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A system with no room for another thread: the threads a search needs are reported missing, so no
// search starts on them, and the next try starts those refused once there is room.
TEST_F(SearchControllerTest, ThreadsTheSystemRefusesAreReportedAndStartedAtTheNextTry) {
    // The threadsafe style re-runs the test binary in the child, so the child begins with no
    // search threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes 2 to 6 tell which step failed. The child's stderr must also contain the matcher
    // text, so the refused thread must be reported.
    EXPECT_EXIT(
        {
            bool refused = false;
            {
                testkit::ThreadRefusal noRoom;
                if (!noRoom.Active()) std::_Exit(2);
                refused = !controller.StartSearchThreads() && platform::RunningThreadCount() == 0;
            }
            if (!refused) std::_Exit(3);
            if (!controller.StartSearchThreads()) std::_Exit(4);
            // 7 engines, 15 URL workers, the watchdog and the launcher's 8 updaters.
            if (!WaitUntil([] { return platform::RunningThreadCount() == 7 + 15 + 1 + 8; })) std::_Exit(5);
            controller.ShutdownSearch();
            std::_Exit(platform::JoinAllThreads(10000) ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "thread search watchdog could not start");
}
#endif

// The close at production pacing: every wait is cut short and a transfer in progress is aborted.
TEST(SearchShutdown, StartStopStartAndCloseEndEveryThreadInTime) {
    testkit::ResetSearchRuntime();
    testkit::UsageReportRecorder reports;
    reports.Install();
    auto events = std::make_shared<testkit::RecordingSearchEvents>();
    SetSearchEvents(events);
    g_SearchController.SetDefinitionFetchHook([](int) { return true; });
    // A loopback server whose /stall route holds the request open, so a transfer is in progress
    // when the stop and the close come.
    testkit::LoopbackServer server;
    ASSERT_TRUE(server.Running());
    server.Route("/stall", server.Stall(20000, "", 0));

    CSearchController& c = g_SearchController;
    c.StartSearchThreads();
    c.StartSearchSession(Keywords("first", "de"));
    g_UrlQueue.AddTail(STRUCT_URL{1, server.Url("/stall"), server.Url("/stall")});
    // Waits until a worker has really sent the request before stopping.
    ASSERT_TRUE(server.WaitForRequests(1));
    c.StopSearchSession();
    c.StartSearchSession(Keywords("second"));
    // The close comes while the second session runs, and that session must still report.
    c.ShutdownSearch();

    EXPECT_TRUE(platform::JoinAllThreads(2000));
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    std::multiset<std::string> keywords;
    for (const auto& call : reports.Calls()) keywords.insert(call.keywords);
    // Both sessions report: the first through Stop, the second through the close.
    EXPECT_EQ(keywords, (std::multiset<std::string>{"first", "second"}));
    EXPECT_EQ(g_PhoneMap.Count(), 0);
    // After ShutdownSearch the program no longer counts as alive.
    EXPECT_FALSE(g_AppAlive.load());
    testkit::ResetSearchRuntime();
}

}  // namespace

// Mode 1 is a site search. The text passes through unchanged, and the country is always empty.
TEST(SearchRequestFor, HttpAndWwwStartASiteSearchCaseSensitively) {
    std::vector<testkit::SearchRequestCase> cases = testkit::SearchRequestCases();
    cases.push_back({"dentist berlin", 0, "dentist berlin"});
    cases.push_back({"https://x.test", 1, "https://x.test"});
    // "ww" is too short to be "www", so it stays a keyword search.
    cases.push_back({"ww", 0, "ww"});
    for (const auto& c : cases) {
        const STRUCT_SEARCH_REQUEST request = SearchRequestFor(c.typed);
        EXPECT_EQ(request.mode, c.mode) << c.typed;
        EXPECT_EQ(request.text, c.searched) << c.typed;
        EXPECT_EQ(request.country, "") << c.typed;
    }
}
