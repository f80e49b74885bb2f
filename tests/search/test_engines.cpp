#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Threads.h"
#include "search/EngineText.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::EngineKind;
using testkit::EngineOf;
using testkit::PageExtras;
using testkit::PlainPage;
using testkit::ResultPage;
using testkit::WaitUntil;

const char* const kQuery = "shoe+shop+contact+";

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void TouchFile(const std::string& path) { std::ofstream(path) << "# cookies\n"; }

std::vector<std::string> Links(int page, int count = 2) {
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i)
        links.push_back("http://www.site" + std::to_string(page) + std::to_string(i) + ".com/contact");
    return links;
}

std::vector<STRUCT_URL> TakeQueue() {
    std::vector<STRUCT_URL> out;
    STRUCT_URL item;
    while (g_UrlQueue.PopFront(&item)) out.push_back(item);
    return out;
}

class EngineTest : public testkit::EngineRuntimeTest {
protected:
    // Steps `kind` on this thread (as its engine thread would) until a step returns false.
    std::vector<bool> StepUntilFalse(EngineKind kind, int most = 8) {
        std::vector<bool> results;
        CHttpClient client;
        while (static_cast<int>(results.size()) < most) {
            results.push_back(EngineOf(kind).SearchNextPage(&client));
            if (!results.back()) break;
        }
        return results;
    }
};

// What each engine asks for on its n-th page of the query, and how it carries cookies.
struct EngineRow {
    EngineKind kind;
    std::vector<std::string> queries;  // expected query texts, request by request
    int pageLimit;                     // 100 with a definition, 3 without
};

const std::vector<EngineRow>& EngineRows() {
    const std::string q = kQuery;
    static const std::vector<EngineRow> rows = {
        {EngineKind::Google,
         {"q=" + q + "&start=1", "q=" + q + "&start=11", "q=" + q + "&start=21", "q=" + q + "&start=31"},
         100},
        {EngineKind::Yahoo,
         {"p=" + q + "&b=1", "p=" + q + "&b=11", "p=" + q + "&b=21", "p=" + q + "&b=31"},
         100},
        {EngineKind::Bing,
         {"q=" + q + "&go=&qs=bs&filt=all&first=1&FORM=PERE0",
          "q=" + q + "&go=&qs=bs&filt=all&first=11&FORM=PERE1",
          "q=" + q + "&go=&qs=bs&filt=all&first=21&FORM=PERE2"},
         3},
        {EngineKind::Ask,
         {"q=" + q + "&page=1", "q=" + q + "&page=2&qid=QID77", "q=" + q + "&page=3&qid=QID77",
          "q=" + q + "&page=4&qid=QID77"},
         100},
        {EngineKind::Yandex, {"&lr=98538&p=0", "&lr=98538&p=1", "&lr=98538&p=2"}, 3},
        {EngineKind::Aol,
         {"q=" + q + "&page=1", "q=" + q + "&page=2&oreq=ORQ5", "q=" + q + "&page=3&oreq=ORQ5",
          "q=" + q + "&page=4&oreq=ORQ5"},
         100},
        {EngineKind::Baidu,
         {"wd=" + q + "&pn=1", "wd=" + q + "&pn=11", "wd=" + q + "&pn=21", "wd=" + q + "&pn=31"},
         100},
    };
    return rows;
}

TEST_F(EngineTest, EachEngineWalksItsPagesWithItsAddressesCookiesAndLinks) {
    for (const EngineRow& row : EngineRows()) {
        SCOPED_TRACE(testkit::EngineName(row.kind));
        g_UrlQueue.RemoveAll();
        g_VisitedUrls.RemoveAll();
        testkit::DrainLog();
        // Three result pages (the first two carry the tokens), then an empty page.
        std::vector<std::string> pages;
        for (int p = 0; p < 3; ++p) {
            PageExtras extras;
            extras.token = row.kind == EngineKind::Ask ? "QID77" : "ORQ5";
            if (p == 1) extras.token = "LATER";  // only the first token counts
            pages.push_back(ResultPage(row.kind, Links(p), extras));
        }
        engines.Script(row.kind, pages);
        CEngine_Base& engine = EngineOf(row.kind);
        engine.StartSession(kQuery);

        const std::vector<bool> results = StepUntilFalse(row.kind);
        const size_t pagesServed = std::min<size_t>(row.pageLimit == 3 ? 3 : 4, row.queries.size());
        std::vector<bool> expected(pagesServed - 1, true);
        expected.push_back(false);
        EXPECT_EQ(results, expected);

        const auto requests = engines.RequestsOf(row.kind);
        ASSERT_EQ(requests.size(), pagesServed);
        for (size_t i = 0; i < requests.size(); ++i) {
            if (row.kind == EngineKind::Yandex) {
                const std::string& query = requests[i].query;
                EXPECT_EQ(query.rfind("yu=6625114540456310758&st=0x5f05fa7018c&reqid=", 0), 0u) << query;
                EXPECT_EQ(query.substr(query.size() - row.queries[i].size()), row.queries[i]) << query;
                EXPECT_NE(query.find("&text=" + std::string(kQuery) + "&"), std::string::npos) << query;
            } else {
                EXPECT_EQ(requests[i].query, row.queries[i]);
            }
        }

        // Cookies: a cookie file for five engines, a fixed header for Bing, nothing for Yandex.
        const std::string cookieFile = CookieFileOf(row.kind);
        for (size_t i = 0; i < requests.size(); ++i) {
            const std::string cookie = requests[i].Header("Cookie");
            if (row.kind == EngineKind::Bing)
                EXPECT_EQ(cookie, kBingCookie);
            else if (row.kind == EngineKind::Yandex)
                EXPECT_FALSE(requests[i].HasHeader("Cookie"));
            else
                EXPECT_EQ(cookie, i == 0 ? "" : std::string("sid=") + testkit::EngineName(row.kind));
        }
        const bool usesFile = row.kind != EngineKind::Bing && row.kind != EngineKind::Yandex;
        EXPECT_EQ(FileExists(cookieFile), usesFile);

        // Every link of the fetched result pages is queued once, in page order, in the engine's form.
        const auto queued = TakeQueue();
        std::vector<std::string> wantLinks;
        for (int p = 0; p < 3; ++p)
            for (const auto& l : Links(p)) wantLinks.push_back(l);
        ASSERT_EQ(queued.size(), wantLinks.size());
        for (size_t i = 0; i < queued.size(); ++i) {
            if (row.kind == EngineKind::Baidu) {
                EXPECT_EQ(queued[i].follow, 0);
                EXPECT_EQ(queued[i].url, "");
            } else {
                EXPECT_EQ(queued[i].follow, 1);
                EXPECT_EQ(queued[i].url, wantLinks[i]);
            }
            EXPECT_EQ(queued[i].fetchUrl, wantLinks[i]);
            EXPECT_NE(g_VisitedUrls.Find(wantLinks[i]), nullptr);
        }
        const auto log = testkit::DrainLog();
        EXPECT_EQ(log.size(), row.kind == EngineKind::Baidu ? 0u : wantLinks.size());
        if (!log.empty()) {
            EXPECT_EQ(log[0].substr(11), wantLinks[0] + "\r\n");
        }
    }
}

TEST_F(EngineTest, StartSessionTakesTheDefinitionOrTheBuiltInPair) {
    CEngine_Base& google = g_SearchController.google;
    CEngine_Base& bing = g_SearchController.bing;
    CEngine_Base& yandex = g_SearchController.yandex;

    // Every start deletes the cookie file, also of the engines that never use one.
    for (EngineKind kind : {EngineKind::Google, EngineKind::Bing, EngineKind::Yandex}) {
        TouchFile(CookieFileOf(kind));
        EngineOf(kind).StartSession(kQuery);
        EXPECT_FALSE(FileExists(CookieFileOf(kind))) << testkit::EngineName(kind);
    }
    auto s = google.CurrentSearch();
    EXPECT_EQ(s->urlTemplate, engines.DefinitionTemplate(EngineKind::Google));
    EXPECT_EQ(s->maxPages, 100);
    EXPECT_EQ(s->pageOffset, 1);
    EXPECT_EQ(s->cookieFile, CookieFileOf(EngineKind::Google));

    s = bing.CurrentSearch();
    EXPECT_EQ(s->urlTemplate,
              "https://" + engines.Host() + "/search?q=%s&go=&qs=bs&filt=all&first=%d&FORM=PERE%d");
    EXPECT_EQ(s->resultRegex, kBingResultRegex);
    EXPECT_EQ(s->maxPages, 3);
    EXPECT_EQ(yandex.CurrentSearch()->maxPages, 3);

    // A definition for Bing replaces its built-in pair and raises the limit.
    g_EngineDefinitions.SetAt(5, STRUCT_ENGINE_URL{"https://bing.test/?q=%s&f=%d", "<b>(.*?)</b>"});
    bing.StartSession(kQuery);
    s = bing.CurrentSearch();
    EXPECT_EQ(s->urlTemplate, "https://bing.test/?q=%s&f=%d");
    EXPECT_EQ(s->resultRegex, "<b>(.*?)</b>");
    EXPECT_EQ(s->maxPages, 100);

    // Without a definition an engine keeps what it had, but with the limit of 3.
    g_EngineDefinitions.RemoveAll();
    google.StartSession(kQuery);
    EXPECT_EQ(google.CurrentSearch()->urlTemplate, engines.DefinitionTemplate(EngineKind::Google));
    EXPECT_EQ(google.CurrentSearch()->maxPages, 3);
}

TEST_F(EngineTest, WithoutAnyDefinitionOnlyBingAndYandexRequest) {
    // Engines that never had a definition (as at the first start) fail their first step unasked.
    g_EngineDefinitions.RemoveAll();
    for (EngineKind kind : testkit::kAllEngineKinds) {
        EngineOf(kind).urlTemplate.clear();
        engines.Script(kind, {ResultPage(kind, Links(0))});
        EngineOf(kind).StartSession(kQuery);
        CHttpClient client;
        const bool wentOn = EngineOf(kind).SearchNextPage(&client);
        const bool builtIn = kind == EngineKind::Bing || kind == EngineKind::Yandex;
        EXPECT_EQ(wentOn, builtIn) << testkit::EngineName(kind);
        EXPECT_EQ(engines.CountOf(kind), builtIn ? 1u : 0u) << testkit::EngineName(kind);
    }
}

TEST_F(EngineTest, BlockPagesAreWaitedOutAndTheSamePageAskedAgain) {
    const struct {
        EngineKind kind;
        const char* text;
        bool goesOn;
        bool deletesCookieFile;
    } cases[] = {
        {EngineKind::Google, "we cannot process your request right now", true, true},
        {EngineKind::Google, "please type the characters", false, false},
        {EngineKind::Yahoo, "please type the characters below", true, true},
        {EngineKind::Yahoo, "cannot process your request right now", true, true},
        {EngineKind::Bing, "Enter the characters that you see below", true, false},
        {EngineKind::Bing, "process your request right now", true, true},
        {EngineKind::Ask, "Enter the characters that you see", true, false},
        {EngineKind::Ask, "process your request right now", true, true},
        {EngineKind::Aol, "Enter the characters that you see", true, false},
        {EngineKind::Aol, "process your request right now", false, false},
        {EngineKind::Yandex, "process your request right now", false, false},
        {EngineKind::Baidu, "Enter the characters that you see", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(testkit::EngineName(c.kind)) + ": " + c.text);
        engines.ClearRequests();
        engines.Script(c.kind,
                       {ResultPage(c.kind, Links(0)), PlainPage(c.text), ResultPage(c.kind, Links(1))});
        CEngine_Base& engine = EngineOf(c.kind);
        engine.StartSession(kQuery);
        CHttpClient client;
        ASSERT_TRUE(engine.SearchNextPage(&client));
        TouchFile(CookieFileOf(c.kind));

        const uint32_t before = platform::GetTickCount();
        EXPECT_EQ(engine.SearchNextPage(&client), c.goesOn);
        const uint32_t waited = platform::GetTickCount() - before;
        EXPECT_EQ(FileExists(CookieFileOf(c.kind)), !c.deletesCookieFile);
        if (!c.goesOn) continue;
        EXPECT_GE(waited, 60000u) << "the block wait is 60 s";
        EXPECT_EQ(engine.CurrentSearch()->pagesFetched, 2) << "a block page counts as a page";

        // The next step asks for the same page again.
        engine.SearchNextPage(&client);
        const auto requests = engines.RequestsOf(c.kind);
        ASSERT_EQ(requests.size(), 3u);
        if (c.kind == EngineKind::Yandex) continue;
        EXPECT_NE(requests[0].query, requests[1].query);
        EXPECT_EQ(requests[1].query, requests[2].query);
    }
}

TEST_F(EngineTest, RepeatedEmptyAndResultlessPagesEndTheEngine) {
    for (EngineKind kind : testkit::kAllEngineKinds) {
        SCOPED_TRACE(testkit::EngineName(kind));
        const std::vector<std::string> sameLinks = Links(0, 3);
        const std::vector<std::string> reordered = {sameLinks[2], sameLinks[0], sameLinks[1]};
        struct {
            std::vector<std::string> pages;
            std::vector<bool> results;
        } cases[] = {
            // The same links in the same order end every engine but Baidu; another order does not.
            {{ResultPage(kind, sameLinks), ResultPage(kind, sameLinks)}, {true, kind == EngineKind::Baidu}},
            {{ResultPage(kind, sameLinks), ResultPage(kind, reordered)}, {true, true}},
            {{""}, {false}},
            {{PlainPage("no results for you")}, {false}},
            {{"<html>\xff\xfe binary <h3 broken <li class=\"b_algo\">"}, {false}},
        };
        for (auto& c : cases) {
            engines.Script(kind, c.pages);
            EngineOf(kind).StartSession(kQuery);
            CHttpClient client;
            std::vector<bool> results;
            for (size_t i = 0; i < c.results.size(); ++i)
                results.push_back(EngineOf(kind).SearchNextPage(&client));
            EXPECT_EQ(results, c.results);
        }
    }
}

TEST_F(EngineTest, BaiduGoesOnOnlyWhileItsPageOffersMore) {
    PageExtras last;
    last.baiduMore = false;
    engines.Script(EngineKind::Baidu,
                   {ResultPage(EngineKind::Baidu, Links(0)), ResultPage(EngineKind::Baidu, Links(1), last)});
    g_SearchController.baidu.StartSession(kQuery);
    CHttpClient client;
    EXPECT_TRUE(g_SearchController.baidu.SearchNextPage(&client));
    EXPECT_FALSE(g_SearchController.baidu.SearchNextPage(&client));
    EXPECT_EQ(TakeQueue().size(), 4u) << "the links of the last page are queued all the same";
}

TEST_F(EngineTest, ThePageLimitIsAHundredWithADefinition) {
    engines.Script(EngineKind::Google,
                   [](size_t i) { return ResultPage(EngineKind::Google, Links(static_cast<int>(i), 1)); });
    g_SearchController.google.StartSession(kQuery);
    const auto results = StepUntilFalse(EngineKind::Google, 200);
    EXPECT_EQ(results.size(), 100u);
    EXPECT_EQ(engines.CountOf(EngineKind::Google), 100u);
    EXPECT_EQ(engines.RequestsOf(EngineKind::Google).back().query, std::string("q=") + kQuery + "&start=991");
}

TEST_F(EngineTest, DefinitionsThatCannotBeUsedFailTheStepSafely) {
    testkit::RefusingPort refusing;
    const std::string base =
        engines.server.BaseUrl() + testkit::FakeEngineServer::ResultPath(EngineKind::Google);
    const struct {
        std::string templ, regex;
        size_t requests;
    } cases[] = {
        {base + "?q=%s&start=%x", "<h3 (.*?)</h3>", 0},
        {base + "?q=%s&start=%d&more=%d", "<h3 (.*?)</h3>", 0},
        {base + "?q=%n&start=%d", "<h3 (.*?)</h3>", 0},
        {"file:///etc/passwd?%s%d", "<h3 (.*?)</h3>", 0},
        {"%s", "<h3 (.*?)</h3>", 0},
        {refusing.Url("/?q=%s&s=%d"), "<h3 (.*?)</h3>", 0},
        {base + "?q=%s&start=%d", "<h3 (unclosed", 1},
        {base + "?q=%s&start=%d", "(a*)*b", 1},  // gives up on the page below
    };
    const std::string hostile(30000, 'a');
    engines.Script(EngineKind::Google, [hostile](size_t) { return hostile; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ + " " + c.regex);
        engines.ClearRequests();
        g_EngineDefinitions.RemoveKey(7);
        g_EngineDefinitions.SetAt(7, STRUCT_ENGINE_URL{c.templ, c.regex});
        g_SearchController.google.StartSession(kQuery);
        CHttpClient client;
        EXPECT_FALSE(g_SearchController.google.SearchNextPage(&client));
        EXPECT_EQ(engines.CountOf(EngineKind::Google), c.requests);
    }
}

// The engine's own thread, run by the test with its own stop flag. The clock runs slower here than in
// the step tests: a late wake-up of a busy machine must not eat much of the 120 s stall limit.
class EngineThreadTest : public testkit::EngineRuntimeTest {
protected:
    EngineThreadTest() : EngineRuntimeTest(20) {}

    void TearDown() override {
        keepGoing = false;
        EngineRuntimeTest::TearDown();
    }
    void RunThread(EngineKind kind) {
        CEngine_Base* engine = &EngineOf(kind);
        platform::StartThread("engine under test", [this, engine] { RunEngineLoop(engine, keepGoing); });
    }
    // Serves `pages` to `kind` and notes the program time of each request.
    void ScriptTimed(EngineKind kind, std::vector<std::string> pages) {
        engines.Script(kind, [this, pages](size_t i) {
            std::lock_guard<std::mutex> hold(timesLock);
            times.push_back(platform::GetTickCount());
            return i < pages.size() ? pages[i] : PlainPage("");
        });
    }
    std::vector<uint32_t> Times() {
        std::lock_guard<std::mutex> hold(timesLock);
        return times;
    }
    // Waits until `ms` of program time have passed and the engine's thread (the only one that sleeps
    // here) has gone round its waits a few times meanwhile: a starved thread has then had its chance
    // to do what the check after this says it must not.
    bool WaitProgramMs(uint32_t ms) {
        const uint32_t start = platform::GetTickCount();
        const uint64_t sleeps = platform::SleepsBegun();
        return WaitUntil(
            [&] { return platform::GetTickCount() - start >= ms && platform::SleepsBegun() - sleeps >= 3; });
    }

    std::atomic<bool> keepGoing{true};
    std::mutex timesLock;
    std::vector<uint32_t> times;  // guarded by timesLock
};

TEST_F(EngineThreadTest, PacingRunsFiveSevenNineSecondsAndCarriesIntoTheNextSearch) {
    CEngine_Base& google = g_SearchController.google;
    google.delayMs = 5000;
    std::vector<std::string> pages;
    for (int p = 0; p < 4; ++p) pages.push_back(ResultPage(EngineKind::Google, Links(p)));
    ScriptTimed(EngineKind::Google, pages);
    google.StartSession(kQuery);
    RunThread(EngineKind::Google);
    ASSERT_TRUE(WaitUntil([&] { return !google.active.load(); }, testkit::kHangMs));

    const auto t = Times();
    ASSERT_EQ(t.size(), 5u);  // four result pages, then the empty page that ends the search
    const uint32_t waits[] = {5000, 7000, 9000, 5000};
    for (size_t i = 0; i < 4; ++i) EXPECT_GE(t[i + 1] - t[i], waits[i]) << i;
    EXPECT_EQ(google.delayMs.load(), 7000);

    // The next search goes on where the cycle stopped: 7, 9, then 5 s.
    {
        std::lock_guard<std::mutex> hold(timesLock);
        times.clear();
    }
    ScriptTimed(EngineKind::Google, {pages[0], pages[1], pages[2]});
    google.StartSession(kQuery);
    ASSERT_TRUE(WaitUntil([&] { return !google.active.load() && Times().size() == 4; }, testkit::kHangMs));
    const auto t2 = Times();
    EXPECT_GE(t2[1] - t2[0], 7000u);
    EXPECT_GE(t2[2] - t2[1], 9000u);
    EXPECT_EQ(google.delayMs.load(), 7000);
}

TEST_F(EngineThreadTest, TwoBlockPagesInARowStallTheEngineBeforeAThirdRequest) {
    // Long slices: fewer wake-ups, each of which a busy machine may delay.
    g_SearchConfig.sliceMs = 5000;
    CEngine_Base& google = g_SearchController.google;
    ScriptTimed(EngineKind::Google, std::vector<std::string>(5, PlainPage("process your request right now")));
    google.StartSession(kQuery);
    RunThread(EngineKind::Google);
    ASSERT_TRUE(WaitUntil([&] { return !google.active.load(); }, testkit::kHangMs));
    EXPECT_EQ(engines.CountOf(EngineKind::Google), 2u);
    EXPECT_GE(google.CurrentSearch()->pagesFetched, 2);
    EXPECT_EQ(google.CurrentSearch()->pageOffset, 1);
}

TEST_F(EngineThreadTest, AFullUrlQueuePausesTheEngineAndALongPauseStallsIt) {
    CEngine_Base& google = g_SearchController.google;
    for (int i = 0; i < 500; ++i) g_UrlQueue.AddTail(STRUCT_URL{1, "http://q.test/", "http://q.test/"});
    ScriptTimed(EngineKind::Google, {ResultPage(EngineKind::Google, Links(0))});
    google.StartSession(kQuery);
    RunThread(EngineKind::Google);

    ASSERT_TRUE(WaitProgramMs(60000));
    EXPECT_EQ(engines.CountOf(EngineKind::Google), 0u) << "no page while 500 links wait";
    EXPECT_TRUE(google.active.load());
    STRUCT_URL taken;
    ASSERT_TRUE(g_UrlQueue.PopFront(&taken));
    EXPECT_TRUE(engines.WaitForRequests(EngineKind::Google, 1)) << "499 links: the engine goes on";

    // The page's links fill the queue again; a pause of more than 120 s without progress disarms
    // the engine, although no request failed.
    ASSERT_TRUE(WaitUntil([&] { return !google.active.load(); }, testkit::kHangMs));
    const uint32_t disarmedAt = platform::GetTickCount();
    ASSERT_EQ(Times().size(), 1u);
    EXPECT_GT(disarmedAt - Times()[0], 120000u);
    EXPECT_GE(g_UrlQueue.GetCount(), 500);
}

TEST_F(EngineThreadTest, StopDuringPacingIdlesWithoutAnotherPage) {
    CEngine_Base& yandex = g_SearchController.yandex;
    yandex.delayMs = 5000;
    ScriptTimed(EngineKind::Yandex,
                {ResultPage(EngineKind::Yandex, Links(0)), ResultPage(EngineKind::Yandex, Links(1))});
    yandex.StartSession(kQuery);
    RunThread(EngineKind::Yandex);
    ASSERT_TRUE(engines.WaitForRequests(EngineKind::Yandex, 1));
    yandex.Stop();
    ASSERT_TRUE(WaitProgramMs(30000));
    EXPECT_EQ(engines.CountOf(EngineKind::Yandex), 1u);
}

// Stop followed at once by Start while a step of the first search is still in its request: the old
// step finishes without touching the new search, and Start does not wait for it.
TEST_F(EngineTest, AStepOfAStoppedSearchLeavesTheNextSearchAlone) {
    CEngine_Base& ask = g_SearchController.ask;
    PageExtras extras;
    extras.token = "OLDTOKEN";
    engines.Script(EngineKind::Ask, {ResultPage(EngineKind::Ask, Links(0), extras)});
    ask.StartSession("old+query");
    engines.Hold(EngineKind::Ask);
    bool stepResult = true;
    std::thread step([&] {
        CHttpClient client;
        stepResult = ask.SearchNextPage(&client);
    });
    ASSERT_TRUE(engines.WaitForRequests(EngineKind::Ask, 1));

    g_SearchController.StopSearchSession();
    ask.StartSession("new+query");  // returns while the old step is still waiting for its page
    const auto fresh = ask.CurrentSearch();
    engines.Release(EngineKind::Ask);
    step.join();

    EXPECT_FALSE(stepResult);
    EXPECT_TRUE(ask.active.load()) << "the old step must not disarm the new search";
    EXPECT_EQ(ask.CurrentSearch(), fresh);
    EXPECT_EQ(fresh->pageOffset, 1);
    EXPECT_EQ(fresh->pagesFetched, 0);
    EXPECT_EQ(fresh->token, "");
    EXPECT_EQ(fresh->lastSignature, "");
    EXPECT_EQ(g_UrlQueue.GetCount(), 0);
    EXPECT_EQ(g_VisitedUrls.GetCount(), 0);
}

}  // namespace
