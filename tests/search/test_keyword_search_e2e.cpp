#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::EngineKind;
using testkit::FakeSite;
using testkit::PlainPage;
using testkit::ResultPage;
using testkit::WaitUntil;

std::string ContactPage(const std::string& number) {
    return "<html><body><h2>Contact</h2><p>Phone: " + number +
           " (office)</p><p>Fax&nbsp;none</p></body></html>";
}

// Three country prefixes that only one row of the table has.
std::string NumberFor(int id) {
    static const char* const kPrefixes[] = {"+49 30 12345", "+33 1 42 68 5", "+81 3 1234 56"};
    const std::string two = (id < 10 ? "0" : "") + std::to_string(id);
    return kPrefixes[id % 3] + two;
}

class KeywordSearchTest : public testkit::EngineRuntimeTest {
protected:
    KeywordSearchTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        ASSERT_TRUE(contacts.server.Running());
        SetSearchEvents(events);
        reports.Install();
        // Baidu's result links are redirect links; the URL workers follow them to the contact pages.
        engines.server.Route("/baidu/link", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(contacts.server.Url(req.get_param_value("to")), 302);
        });
    }

    // The address of contact page `path` as `kind` links to it.
    std::string LinkTo(EngineKind kind, const std::string& path) const {
        if (kind == EngineKind::Baidu) return engines.server.Url("/baidu/link?to=" + path);
        return contacts.server.Url(path);
    }

    bool WaitForCompletion(uint64_t id, int timeoutMs = testkit::kHangMs) {
        return phones.WaitForCompletion(*events, id, timeoutMs);
    }

    CSearchController& controller = g_SearchController;
    FakeSite contacts;
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::UsageReportRecorder reports;
    testkit::PhoneListPlayer phones;
};

TEST_F(KeywordSearchTest, AllSevenEnginesFeedTheListUntilTheWatchdogEndsTheSearch) {
    std::map<std::string, std::string> want;  // number -> page address it is reported with
    contacts.Page("/shared.html", ContactPage("+49 30 9876500"));
    want["+49 30 9876500"] = contacts.server.Url("/shared.html");
    int id = 0;
    for (EngineKind kind : testkit::kAllEngineKinds) {
        // Two pages of new links (one shared by every engine), then a page of known links only, so
        // every new link waits at least two paces before the engine goes idle.
        std::vector<std::vector<std::string>> pageLinks(3);
        for (int page = 0; page < 2; ++page) {
            for (int j = 0; j < 2; ++j, ++id) {
                const std::string path = "/c" + std::to_string(id) + ".html";
                contacts.Page(path, ContactPage(NumberFor(id)));
                want[NumberFor(id)] = contacts.server.Url(path);
                pageLinks[page].push_back(LinkTo(kind, path));
            }
        }
        pageLinks[0].push_back(LinkTo(kind, "/shared.html"));
        pageLinks[2] = {LinkTo(kind, "/shared.html"), pageLinks[0][0]};
        std::vector<std::string> pages;
        for (const auto& links : pageLinks) pages.push_back(ResultPage(kind, links));
        engines.Script(kind, pages);
    }

    controller.StartSearchThreads();
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "shoe shop"});
    const uint64_t searchId = controller.sessionId.load();
    ASSERT_TRUE(WaitForCompletion(searchId));

    // Ended by the watchdog once every engine had walked its pages: three result pages, then the
    // empty page (Bing and Yandex stop at their limit of three).
    EXPECT_TRUE(controller.AllSearchersIdle());
    for (EngineKind kind : testkit::kAllEngineKinds) {
        const bool limitThree = kind == EngineKind::Bing || kind == EngineKind::Yandex;
        EXPECT_EQ(engines.CountOf(kind), limitThree ? 3u : 4u) << testkit::EngineName(kind);
        EXPECT_EQ(engines.CountOf(kind, "shoe+shop+contact+"), engines.CountOf(kind))
            << testkit::EngineName(kind);
    }
    EXPECT_TRUE(controller.StopIfCurrentSession(searchId));
    phones.Drain();
    controller.ShutdownSearch();
    EXPECT_TRUE(platform::JoinAllThreads(5000));

    std::map<std::string, std::string> got;
    for (const auto& r : phones.listed) {
        EXPECT_TRUE(got.emplace(r.phone, r.url).second) << "listed twice: " << r.phone;
        const STRUCT_COUNTRY_CODE row = testkit::CountryRow(r.phone.substr(0, 3));
        EXPECT_EQ(r.countryNo, row.countryNo) << r.phone;
        EXPECT_EQ(r.country, row.name) << r.phone;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(events->Notices(), std::vector<uint64_t>{searchId});
}

// Searches of both kinds stopped and started again at once, many times, with steps and crawl
// workers of the old searches still running: none of them ends a newer search, and the last
// searches still run to their ends.
TEST_F(KeywordSearchTest, RepeatedStopAndStartNeverEndsASearchEarly) {
    // The rounds' engines never run out of pages; the final search's pages run out after three.
    struct Pages {
        std::mutex lock;
        std::map<EngineKind, int> final;  // guarded by lock
        int unique = 0;                   // guarded by lock
    };
    auto served = std::make_shared<Pages>();
    for (EngineKind kind : testkit::kAllEngineKinds) {
        engines.Script(kind, [this, served, kind](const std::string& query) {
            std::lock_guard<std::mutex> hold(served->lock);
            if (query.find("final") == std::string::npos)
                return ResultPage(kind, {LinkTo(kind, "/r" + std::to_string(served->unique++) + ".html")});
            const int n = served->final[kind]++;
            return n < 3 ? ResultPage(kind, {LinkTo(kind, "/f" + std::to_string(n) + ".html")})
                         : PlainPage("");
        });
    }
    for (int n = 0; n < 3; ++n) contacts.Page("/f" + std::to_string(n) + ".html", ContactPage(NumberFor(n)));
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    site.Page("/index.html",
              ContactPage("+49 30 5550001") + "<a href=\"a.html\">a</a><a href=\"b.html\">b</a>");
    site.Page("/a.html", ContactPage("+49 30 5550002") + "<a href=\"b.html\">b</a>");
    site.Page("/b.html", ContactPage("+49 30 5550003"));

    controller.StartSearchThreads();
    std::mt19937 rng(5);
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 25)); };
    const int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "round" + std::to_string(round)});
        pause();
        controller.StopSearchSession();
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", site.server.Url("/index.html")});
        pause();
        controller.StopSearchSession();
        phones.Drain();
    }

    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "final"});
    const uint64_t keywordId = controller.sessionId.load();
    ASSERT_TRUE(WaitForCompletion(keywordId));
    for (EngineKind kind : testkit::kAllEngineKinds) {
        const bool limitThree = kind == EngineKind::Bing || kind == EngineKind::Yandex;
        EXPECT_EQ(engines.CountOf(kind, "final"), limitThree ? 3u : 4u) << testkit::EngineName(kind);
    }
    EXPECT_TRUE(controller.StopIfCurrentSession(keywordId));

    FakeSite lastSite;
    ASSERT_TRUE(lastSite.server.Running());
    lastSite.Page("/index.html", ContactPage("+33 4 00 00 00 01") + "<a href=\"z.html\">z</a>");
    lastSite.Page("/z.html", ContactPage("+33 4 00 00 00 02"));
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", lastSite.server.Url("/index.html")});
    const uint64_t siteId = controller.sessionId.load();
    ASSERT_TRUE(WaitForCompletion(siteId));
    EXPECT_EQ(lastSite.Hits("/index.html"), 1u);
    EXPECT_EQ(lastSite.Hits("/z.html"), 1u);
    EXPECT_TRUE(controller.StopIfCurrentSession(siteId));
    phones.Drain();

    controller.ShutdownSearch();
    EXPECT_TRUE(platform::JoinAllThreads(5000));
    std::set<std::string> numbers;
    for (const auto& r : phones.listed) numbers.insert(r.phone);
    for (const char* n : {"+33 4 00 00 00 01", "+33 4 00 00 00 02"}) EXPECT_EQ(numbers.count(n), 1u) << n;
    EXPECT_EQ(reports.Count(), static_cast<size_t>(2 * kRounds + 2)) << "one report per search";
}

}  // namespace
