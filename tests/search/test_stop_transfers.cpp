// Stop ends the transfers of the search it stops, as the close does: the engines', the URL workers'
// and the crawl's fetches end at once instead of at the client's time-out, the crawl's workers
// leave, and a search started right after asks at once and runs alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::EngineKind;
using testkit::FakeSite;
using testkit::LoopbackServer;
using testkit::WaitUntil;

constexpr int kTricklingPages = 20;

// A byte every 50 ms for as long as the client listens. Sent as it is (a type the server does not
// compress, which would hold the bytes back), so the server sees at once when the client goes.
LoopbackServer::Handler Trickle(LoopbackServer& server) {
    return [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [&server](size_t, httplib::DataSink& sink) { return server.Pause(50) && sink.write("<", 1); });
    };
}

class StopTransfersTest : public testkit::EngineRuntimeTest {
  protected:
    StopTransfersTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        ASSERT_TRUE(site.server.Running());
        // A time-out far beyond every wait below: a transfer that outlives its search is seen.
        g_SearchConfig.httpTimeoutMs = 600000;
        SetSearchEvents(events);
        // Pages that send a byte now and then for as long as the client listens; the server's count
        // of requests in flight falls only when the client goes.
        std::string links;
        for (int i = 0; i < kTricklingPages; ++i) {
            const std::string path = "/slow-" + std::to_string(i) + ".html";
            site.server.Route(path, Trickle(site.server));
            links += "<a href=\"" + path.substr(1) + "\">p</a>\n";
        }
        site.Page("/index.html", "<html><body>" + links + "</body></html>");
        for (int i = 0; i < kTricklingPages; ++i)
            slowLinks.push_back(site.server.Url("/slow-" + std::to_string(i) + ".html"));
        controller.StartSearchThreads();
        longLived = 7 + g_SearchConfig.urlWorkerCount + 1 + g_SearchConfig.definitionCount;
        ASSERT_TRUE(WaitUntil([&] { return platform::RunningThreadCount() == longLived; }, 10000))
            << platform::RunningThreadCount();
    }

    // Stops the search once `inFlight` transfers are under way, and expects them all to end and
    // every thread the search started to leave.
    void StopWhenUnderWay(int inFlight) {
        ASSERT_TRUE(WaitUntil([&] { return site.server.InFlight() >= inFlight; }, 60000))
            << site.server.InFlight() << " in flight";
        controller.StopSearchSession();
        EXPECT_TRUE(WaitUntil([&] { return site.server.InFlight() == 0; }, 60000))
            << site.server.InFlight() << " transfers still running after Stop";
        EXPECT_TRUE(WaitUntil([&] { return platform::RunningThreadCount() == longLived; }, 60000))
            << platform::RunningThreadCount() << " threads, " << longLived << " when idle";
    }

    CSearchController& controller = g_SearchController;
    FakeSite site;
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    std::vector<std::string> slowLinks;
    int longLived = 0;
};

// Six quick Stop / Extract cycles on a site whose pages never end: after each Stop no transfer runs
// on, so the crawls never add up, and the threads come back to their idle count.
TEST_F(StopTransfersTest, StopEndsTheCrawlsFetchesSoCrawlsNeverAddUp) {
    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE(cycle);
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", site.server.Url("/index.html")});
        StopWhenUnderWay(3);
    }
    EXPECT_LE(site.server.MaxInFlight(), g_SearchConfig.crawlWorkerCount);
}

// Keyword mode: the URL workers' fetches end with the search, and an engine whose page was still
// coming asks for the next search's page at once instead of after its time-out.
TEST_F(StopTransfersTest, StopEndsTheEnginesAndWorkersFetchesAndTheNextSearchAsksAtOnce) {
    engines.Script(EngineKind::Google,
                   std::vector<std::string>{testkit::ResultPage(EngineKind::Google, slowLinks)});
    engines.Hold(EngineKind::Bing);
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "shoe shop"});
    ASSERT_TRUE(engines.WaitForRequests(EngineKind::Bing, 1, 60000));
    StopWhenUnderWay(5);

    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "garden tools"});
    EXPECT_TRUE(engines.WaitForRequests(EngineKind::Bing, 2, 60000))
        << "the engine was still held by the stopped search's transfer";
    EXPECT_EQ(engines.CountOf(EngineKind::Bing, "garden+tools"), 1u);
    controller.StopSearchSession();
    engines.Release(EngineKind::Bing);
}

}  // namespace
