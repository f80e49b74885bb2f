#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::FakeSite;
using testkit::LoopbackServer;
using testkit::WaitUntil;

std::string ContactPage(const std::string& number, const std::string& links) {
    return "<html><body><h1>Contact</h1><p>Call us: " + number + " today.</p>\n" + links + "\n</body></html>";
}

class SiteCrawlTest : public testkit::EngineRuntimeTest {
protected:
    // Slow enough that the crawl workers (who leave after about six seconds without work) outlast
    // the start page on a busy machine.
    SiteCrawlTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        SetSearchEvents(events);
        reports.Install();
        controller.StartSearchThreads();
    }

    // Starts a site search and plays the UI until its completion notice; returns the search's id.
    uint64_t CrawlToTheEnd(const std::string& startUrl) {
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", startUrl});
        const uint64_t id = controller.sessionId.load();
        EXPECT_TRUE(WaitUntil(
            [&] {
                phones.Drain();
                for (uint64_t notice : events->Notices())
                    if (notice == id) return true;
                return false;
            },
            20000));
        phones.Drain();
        EXPECT_TRUE(controller.StopIfCurrentSession(id));
        return id;
    }

    std::map<std::string, std::string> NumbersByPage() const {
        std::map<std::string, std::string> out;
        for (const auto& r : phones.listed) out[r.phone] = r.url;
        return out;
    }

    CSearchController& controller = g_SearchController;
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::UsageReportRecorder reports;
    testkit::PhoneListPlayer phones;
};

// An https start address without a path, whose site key is empty: relative links resolve against the
// address itself, only its own host is crawled, fragments are dropped, mixed-case paths are fetched
// as written and links that differ only in case are one link.
TEST_F(SiteCrawlTest, CrawlsItsOwnHttpsHostAndFindsEveryNumberOnce) {
    FakeSite site(LoopbackServer::Scheme::Https);
    FakeSite elsewhere;
    ASSERT_TRUE(site.server.Running() && elsewhere.server.Running());
    const std::string root = "https://localhost:" + std::to_string(site.server.Port());
    site.Page("/",
              ContactPage("+49 30 1234501",
                          "<a href=\"about.html\">About</a> <a href=\"Team/Contact.html#call\">Team</a>\n"
                          "<a href=\"#top\">Top</a> <A HREF=\"x\">not an href</A>\n"
                          "<a href=\"HTTPS://LOCALHOST:" +
                              std::to_string(site.server.Port()) +
                              "/About.html\">About again</a>\n"
                              "<a href=\"" +
                              elsewhere.server.Url("/offsite.html") +
                              "\">Elsewhere</a>\n"
                              "<a href=\"mailto:info@localhost\">Mail</a>\n"
                              "<a href=\"" +
                              root + "/\">Home</a>"));
    site.Page("/about.html", ContactPage("+33 1 42 68 53 02", "<a href=\"faq.html#q1\">FAQ</a>"));
    site.Page("/Team/Contact.html", ContactPage("+81 3 1234 5603", "<a href=\"#call\">again</a>"));
    site.Page("/faq.html", ContactPage("+49 89 7654303", "<p>mail: info#localhost</p>"));
    elsewhere.Page("/offsite.html", ContactPage("+49 40 9999999", ""));

    CrawlToTheEnd(root);

    const testkit::FakeSite& s = site;
    EXPECT_EQ(s.Hits("/"), 2u) << "the start address is queued as typed and found again as a link";
    EXPECT_EQ(s.Hits("/about.html"), 1u);
    EXPECT_EQ(s.Hits("/About.html"), 0u);
    EXPECT_EQ(s.Hits("/Team/Contact.html"), 1u);
    EXPECT_EQ(s.Hits("/faq.html"), 1u);
    EXPECT_EQ(s.server.RequestCount(), 5u);
    EXPECT_EQ(elsewhere.server.RequestCount(), 0u);

    const std::map<std::string, std::string> want = {
        {"+49 30 1234501", root},
        {"+33 1 42 68 53 02", root + "/about.html"},
        {"+81 3 1234 5603", root + "/Team/Contact.html"},
        {"+49 89 7654303", root + "/faq.html"},
    };
    EXPECT_EQ(NumbersByPage(), want);
    for (const auto& r : phones.listed) {
        const STRUCT_COUNTRY_CODE row = testkit::CountryRow(r.phone.substr(0, 3));
        EXPECT_EQ(r.countryNo, row.countryNo) << r.phone;
        EXPECT_EQ(r.country, row.name) << r.phone;
    }
    EXPECT_FALSE(controller.crawler.active.load());
    EXPECT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
}

// A start address with a site key follows every link that contains the key, on any host; a page
// that cannot be fetched is tried three times and dropped; a hostile page ends nothing.
TEST_F(SiteCrawlTest, FollowsLinksHoldingTheSiteKeyAndSurvivesBadPages) {
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    const std::string port = std::to_string(site.server.Port());
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "<a href=\"x";
    site.Page("/index.html",
              ContactPage("+49 30 1234511",
                          "<a href=\"/Products/List.html\">Products</a>\n"
                          "<a href=\"http://www.elsewhere.localhost:" +
                              port +
                              "/x.html\">x</a>\n"
                              "<a href=\"http://shop.elsewhere.localhost:" +
                              port +
                              "/y.html\">y</a>\n"
                              "<a href=\"broken.html\">broken</a> <a href=\"hostile.html\">h</a>"));
    site.Page("/Products/List.html", ContactPage("+33 4 91 00 00 12", ""));
    site.Page("/y.html", ContactPage("+81 6 6666 6613", ""));
    site.Page("/hostile.html", "<p>Call +49 30 1234514 now</p>" + hostile + "<a href=\"z.html\">");
    site.Page("/x.html", ContactPage("+49 30 9999999", ""));
    site.server.Route("/broken.html", site.server.Reset("<html>"));

    CrawlToTheEnd("http://www.shop.localhost:" + port + "/index.html");

    EXPECT_EQ(site.Hits("/broken.html"), 3u);
    EXPECT_EQ(site.Hits("/x.html"), 0u) << "www.elsewhere does not hold the key";
    EXPECT_EQ(site.Hits("/y.html"), 1u);
    for (const auto& r : site.server.Requests()) {
        if (r.path == "/y.html") {
            EXPECT_EQ(r.Header("Host"), "shop.elsewhere.localhost:" + port);
        }
    }
    std::set<std::string> numbers;
    for (const auto& r : phones.listed) numbers.insert(r.phone);
    EXPECT_EQ(numbers, (std::set<std::string>{"+49 30 1234511", "+33 4 91 00 00 12", "+81 6 6666 6613",
                                              "+49 30 1234514"}));
}

TEST_F(SiteCrawlTest, ARefusedStartAddressEndsTheSearchAtOnce) {
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", "mailto:someone@www.example.com"});
    const uint64_t id = controller.sessionId.load();
    EXPECT_EQ(events->Notices(), std::vector<uint64_t>{id});
    EXPECT_FALSE(controller.crawler.active.load());
    EXPECT_EQ(controller.crawler.CurrentCrawl(), nullptr) << "no crawl, no crawl worker";
    ASSERT_TRUE(WaitUntil([&] { return events->Notices().size() >= 2; }));  // and the watchdog agrees
    EXPECT_TRUE(controller.StopIfCurrentSession(id));
    EXPECT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
}

// Stop, then a new crawl at once, while the first crawl's workers are still inside slow pages: they
// take nothing of the new crawl, report nothing, and do not end it.
TEST_F(SiteCrawlTest, ANewCrawlIsNotDisturbedByTheOldCrawlsWorkers) {
    FakeSite slow, fresh;
    ASSERT_TRUE(slow.server.Running() && fresh.server.Running());
    std::string links;
    for (int i = 0; i < 30; ++i) links += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
    slow.Page("/index.html", ContactPage("+49 30 1234520", links));
    for (int i = 0; i < 30; ++i)
        slow.server.Route("/p" + std::to_string(i) + ".html",
                          [&slow](const httplib::Request&, httplib::Response& res) {
                              slow.server.Pause(500);
                              res.set_content(ContactPage("+49 30 7777777", ""), "text/html");
                          });
    fresh.Page("/index.html", ContactPage("+33 1 00 00 00 21", "<a href=\"next.html\">next</a>"));
    fresh.Page("/next.html", ContactPage("+81 3 0000 0022", ""));

    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", slow.server.Url("/index.html")});
    const uint64_t first = controller.sessionId.load();
    ASSERT_TRUE(WaitUntil([&] { return slow.server.InFlight() >= 1; }, 20000));
    controller.StopSearchSession();
    const uint64_t second = CrawlToTheEnd(fresh.server.Url("/index.html"));

    EXPECT_EQ(fresh.Hits("/index.html"), 1u);
    EXPECT_EQ(fresh.Hits("/next.html"), 1u);
    std::set<std::string> numbers;
    for (const auto& r : phones.listed) numbers.insert(r.phone);
    EXPECT_EQ(numbers.count("+49 30 7777777"), 0u) << "a page of the stopped crawl counted for the new one";
    EXPECT_EQ(numbers.count("+33 1 00 00 00 21"), 1u);
    EXPECT_EQ(numbers.count("+81 3 0000 0022"), 1u);
    for (uint64_t notice : events->Notices()) EXPECT_NE(notice, first);
    (void)second;
}

}  // namespace
