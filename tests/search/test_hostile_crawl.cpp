// Failing and hostile pages met during a site crawl. A fault costs at most the link it hit: the crawl
// keeps its other pages, ends on its own once every worker is out of the fault, keeps what it found,
// and a stop in the middle of the fault lets every worker go within the client's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/HostilePages.h"
#include "tests/support/RawServer.h"

namespace {

using testkit::FakeSite;
using testkit::BinaryNoise;
using testkit::LoopbackServer;
using testkit::Trickle;
using testkit::Utf16Le;
using testkit::WaitUntil;

constexpr size_t kBodyCap = 1024 * 1024;
constexpr int kHostileCopies = 3;

const std::string kFirst = "+49 30 1000 0101";
const std::string kAfter = "+49 30 2000 0102";
const std::string kOwn = "+49 30 7000 0107";
const std::string kPartial = "+49 30 6000 0106";

std::string NumberPage(const std::string& number, const std::string& links = "") {
    return "<html><body><p>Call <b>" + number + "</b></p>\n" + links + "</body></html>";
}


struct CrawlCase {
    const char* name;
    // `self` is the hostile page's own address, `resetter` one that sends part of a body and then
    // resets the connection.
    std::function<LoopbackServer::Handler(LoopbackServer& server, const std::string& self,
                                          const std::string& resetter)>
        make;
    std::string ownNumber;  // carried by the hostile page where it arrives whole; "" for none
};

void PrintTo(const CrawlCase& c, std::ostream* os) { *os << c.name; }

std::vector<CrawlCase> CrawlCases() {
    using H = LoopbackServer::Handler;
    using S = const std::string&;
    return {
        {"StallBeforeHeaders", [](LoopbackServer& s, S, S) { return s.Stall(60000, "", 0); }, ""},
        {"StallDuringBody",
         [](LoopbackServer& s, S, S) {
             return s.Stall(0, NumberPage(kPartial), 60000, std::string(100, 'x'));
         },
         ""},
        {"ResetMidBody", [](LoopbackServer&, S, S resetter) { return LoopbackServer::Redirect(resetter); },
         ""},
        {"RedirectLoop", [](LoopbackServer&, S self, S) { return LoopbackServer::Redirect(self); }, ""},
        {"BodyFarOverTheCap", [](LoopbackServer& s, S, S) { return s.Huge(kBodyCap * 8, '<'); }, ""},
        {"GzipBomb",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Encoded(std::string(64u << 20, '0'), "gzip");
         },
         ""},
        {"BinaryContent",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Text(BinaryNoise(256 * 1024, 11) + "<a href=\"x\xff\">", 200,
                                         "application/octet-stream");
         },
         ""},
        {"InvalidUtf8",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Text("\xff\xfe\xc3<p>\xe2\x82 " + kOwn +
                                         " \xf4\x90\x80\x80</p><a href=\"\xc3\">" +
                                         "<a href=\"\xed\xa0\x80.html\">x</a>\xc3");
         },
         kOwn},
        {"Utf16Page",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Text(Utf16Le(NumberPage(kPartial, "<a href=\"more.html\">m</a>")), 200,
                                         "text/html; charset=utf-16");
         },
         ""},
        {"VeryLongLine",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Text("<p>" + std::string(600 * 1024, 'a') + " " + kOwn + "</p>");
         },
         kOwn},
        {"VeryLongLinks",
         [](LoopbackServer&, S, S) -> H {
             return LoopbackServer::Text(NumberPage(kOwn) + "<a href=\"/" + std::string(500 * 1024, 'l') +
                                         "\">x</a><a href=\"" + std::string(100 * 1024, '<') +
                                         "<a href=" + std::string(100 * 1024, '"') + ">");
         },
         kOwn},
        {"ThousandsOfLinks",
         [](LoopbackServer&, S self, S) -> H {
             // Every kind of link the crawl must sort out: the same few pages over and over, other
             // hosts, fragments and addresses it refuses.
             std::string page = NumberPage(kOwn);
             const char* kinds[] = {"after.html", "/after.html#x",   "http://elsewhere.test/",
                                    "#top",       "mailto:a@b.test", "AFTER.HTML",
                                    "index.html/"};
             for (int i = 0; i < 6000; ++i)
                 page += std::string("<a href=\"") + (i % 8 == 7 ? self : kinds[i % 7]) + "\">" +
                         std::to_string(i) + "</a>\n";
             return LoopbackServer::Text(page);
         },
         kOwn},
        {"LinksOnlyToItself",
         [](LoopbackServer&, S self, S) -> H {
             std::string page = NumberPage(kOwn);
             const std::string spellings[] = {self, self + "#again", self + "/", "hostile-0.html",
                                              "HOSTILE-0.HTML#x"};
             for (int i = 0; i < 1000; ++i) page += "<a href=\"" + spellings[i % 5] + "\">again</a>";
             return LoopbackServer::Text(page);
         },
         kOwn},
        {"SlowTrickle", [](LoopbackServer& s, S, S) { return Trickle(s); }, ""},
        {"NotFound", [](LoopbackServer&, S, S) { return LoopbackServer::Text("gone", 404); }, ""},
        {"Forbidden", [](LoopbackServer&, S, S) { return LoopbackServer::Text("", 403); }, ""},
        {"ServerError", [](LoopbackServer&, S, S) { return LoopbackServer::Text("<h1>oops</h1>", 500); }, ""},
        {"Unavailable", [](LoopbackServer&, S, S) { return LoopbackServer::Text("busy", 503); }, ""},
    };
}

class HostileCrawlTest : public testkit::EngineRuntimeTest, public ::testing::WithParamInterface<CrawlCase> {
  protected:
    HostileCrawlTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        ASSERT_TRUE(site.server.Running() && resetter.Running());
        // Short client limits: a link that stalls costs three tries of a few seconds each.
        g_SearchConfig.httpConnectTimeoutMs = 2000;
        g_SearchConfig.httpTimeoutMs = 2000;
        g_SearchConfig.httpMaxBodyBytes = kBodyCap;
        SetSearchEvents(events);
        controller.StartSearchThreads();
        // The long-lived threads alone: seven engines, the URL workers, the watchdog and the
        // definition updaters (once their launcher has gone).
        longLived = 7 + g_SearchConfig.urlWorkerCount + 1 + g_SearchConfig.definitionCount;
        ASSERT_TRUE(WaitUntil([&] { return platform::RunningThreadCount() == longLived; }, testkit::kHangMs))
            << platform::RunningThreadCount();
    }

    bool WaitForCompletion(uint64_t id, int timeoutMs) { return phones.WaitForCompletion(*events, id, timeoutMs); }
    size_t Listed(const std::string& number) const { return phones.Count(number); }
    size_t HostileHits() const {
        size_t n = 0;
        for (const auto& r : site.server.Requests()) n += r.path.rfind("/hostile-", 0) == 0;
        return n;
    }

    CSearchController& controller = g_SearchController;
    FakeSite site;
    testkit::RawServer resetter{testkit::RawServer::Reply{
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: text/html\r\n\r\n<html><p>" + kPartial, 0,
        true}};
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::PhoneListPlayer phones;
    int longLived = 0;
};

TEST_P(HostileCrawlTest, TheCrawlGoesOnEndsAndKeepsWhatItFound) {
    const CrawlCase& c = GetParam();
    std::string links;
    for (int i = 0; i < kHostileCopies; ++i)
        links += "<a href=\"hostile-" + std::to_string(i) + ".html\">h</a>\n";
    links += "<a href=\"after.html\">after</a>\n";
    site.Page("/index.html", NumberPage(kFirst, links));
    site.Page("/after.html", NumberPage(kAfter));
    const LoopbackServer::Handler hostile =
        c.make(site.server, site.server.Url("/hostile-0.html"), resetter.Url("/reset"));
    for (int i = 0; i <= kHostileCopies; ++i)
        site.server.Route("/hostile-" + std::to_string(i) + ".html", hostile);

    // The crawl ends only when its last worker leaves, so its end proves that every fault let go.
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", site.server.Url("/index.html")});
    const uint64_t id = controller.sessionId.load();
    ASSERT_TRUE(WaitForCompletion(id, testkit::kHangMs))
        << site.server.RequestCount() << " requests, the last "
        << site.server.LastRequest().target.substr(0, 200);
    EXPECT_TRUE(controller.StopIfCurrentSession(id));
    EXPECT_GE(HostileHits(), 1u);
    EXPECT_EQ(site.Hits("/after.html"), 1u);
    EXPECT_EQ(Listed(kFirst), 1u);
    EXPECT_EQ(Listed(kAfter), 1u);
    if (!c.ownNumber.empty()) {
        EXPECT_EQ(Listed(c.ownNumber), 1u);
    }
    EXPECT_EQ(Listed(kPartial), 0u) << "only whole pages are scanned";

    // A second crawl straight into the fault, stopped while its workers are in it: Stop waits for
    // nothing, keeps the list, and the workers leave within the client's limits.
    site.server.ClearRequests();
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{
        1, "", site.server.Url("/hostile-" + std::to_string(kHostileCopies) + ".html")});
    ASSERT_TRUE(site.server.WaitForRequests(1, testkit::kHangMs));
    const auto asked = std::chrono::steady_clock::now();
    controller.StopSearchSession();
    // Stop waits for nothing; the bound leaves a loaded machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_FALSE(controller.crawler.active.load());
    EXPECT_TRUE(controller.AllSearchersIdle());
    for (const std::string& n : {kFirst, kAfter}) EXPECT_TRUE(g_PhoneMap.Contains(n)) << n;
    EXPECT_TRUE(WaitUntil([&] { return platform::RunningThreadCount() <= longLived; }, testkit::kHangMs))
        << platform::RunningThreadCount() << " threads, " << longLived << " without a crawl";
    phones.Drain();
    EXPECT_EQ(Listed(kPartial), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCrawlTest, ::testing::ValuesIn(CrawlCases()),
                         [](const ::testing::TestParamInfo<CrawlCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
