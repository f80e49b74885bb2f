// A minute of site crawl over a loopback site without end, in the program as its own start-up makes
// it (the allocator step included), headless: what the process holds while it runs and after Stop.
// The close is final for the process, so each case runs in a test program of its own (RunAlone),
// whose peak resident memory is then the crawl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "app/ProgramLifecycle.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "search/CrawlLinks.h"
#include "search/ProductInfo.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "tests/foundation/FoundationTestKit.h"
#include "tests/support/AloneRun.h"
#include "tests/support/EndlessSite.h"
#include "tests/support/FakeVendorService.h"
#include "tests/support/TestNet.h"

namespace {

using testkit::FakeVendorService;
using testkit::LoopbackServer;

// The sanitizers' allocators hold freed memory in quarantine and never give it back on request.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

constexpr const char* kBodyKey = "Kb0dy!23";
constexpr const char* kReplyTimeKey = "Rt1me#45";

// A site whose every page links to 2,000 pages never served before.
struct EndlessCase {
    const char* name;
    size_t linkBytes;       // 0: short links ("p?n=123")
    const char* boundLine;  // the bound the crawl meets first
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class CrawlMemory : public ::testing::TestWithParam<EndlessCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vendor.Running());
        std::filesystem::create_directories(scratch.File("home"));
        ASSERT_TRUE(vendor.WriteProgramSettings(GetSettingsFilePath(g_ProductInfo.productId)));
        platform::SetTimeScale(10);
    }
    void TearDown() override {
        if (testkit::IsAlone()) {
            EXPECT_TRUE(CloseProgram());
        }
        platform::SetTimeScale(1);
    }

    // The crawl and its Stop; GetParam's case.
    void RunAMinuteThenStop(const EndlessCase& c) {
        StartProgram(false);
        CSearchController& controller = g_SearchController;
        controller.StartSearchThreads();  // the main frame's first tick
        std::atomic<uint64_t> next{0};
        // Few server threads: each keeps memory of its own, which is no part of the program's.
        LoopbackServer server(LoopbackServer::Scheme::Http, 4);
        server.Route("/p", testkit::EndlessPages(next, 2000, c.linkBytes));
        ASSERT_TRUE(server.Running());
        int boundLines = 0, ownBoundLines = 0;
        auto playPage = [&] {
            g_pDlgMailList->phoneQueue.RemoveAll();
            STRUCT_PRINT line;
            while (g_pDlgMailList->logQueue.PopFront(&line)) {
                boundLines += line.text.find("no further links are queued") != std::string::npos;
                ownBoundLines += line.text.find(c.boundLine) != std::string::npos;
            }
            return boundLines;
        };
        const long beforeKiB = testkit::ResidentKiB();

        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", server.Url("/p?n=start")});
        const std::shared_ptr<STRUCT_SITE_CRAWL> crawl = controller.crawler.CurrentCrawl();
        ASSERT_TRUE(crawl);
        CCrawlLinkStore& links = crawl->links;
        const int limit = links.LinkLimit();
        const size_t budget = links.ByteBudget();
        EXPECT_EQ(limit, g_SearchConfig.crawlLinkLimit);
        EXPECT_EQ(budget, static_cast<size_t>(g_SearchConfig.crawlLinkBytes));
        auto full = [&] {
            return links.RecordedCount() >= limit || links.HeldBytes() + 2 * kMaxCrawlLinkBytes > budget;
        };

        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(platform::ToRealMs(60000));
        size_t mostHeld = 0;
        bool boundLogged = false;
        EXPECT_TRUE(testkit::WaitUntil(
            [&] {
                boundLogged = playPage() > 0;
                mostHeld = std::max(mostHeld, links.HeldBytes());
                return full() && boundLogged && std::chrono::steady_clock::now() >= end;
            },
            120000))
            << links.RecordedCount() << " links, " << links.HeldBytes() << " bytes";
        playPage();
        const long peakKiB = testkit::PeakResidentKiB();
        EXPECT_EQ(boundLines, 1);
        EXPECT_EQ(ownBoundLines, 1);
        EXPECT_LE(mostHeld, budget);
        EXPECT_LE(links.RecordedCount(), limit);

        testkit::ExpectGoesOnThenStopLetsGoOfEveryLink(controller, crawl);
        const long afterKiB = testkit::ResidentKiB();
        std::printf(
            "%s: resident memory before %ld KiB, peak %ld KiB, after Stop %ld KiB; links held at most %zu "
            "bytes\n",
            c.name, beforeKiB, peakKiB, afterKiB, mostHeld);
        if (kPlainAllocator) {
            EXPECT_LT(peakKiB, 400 * 1024);
            EXPECT_LE(afterKiB - beforeKiB, (peakKiB - beforeKiB) / 2);
            if (c.linkBytes > 0) {
                EXPECT_LE(afterKiB, peakKiB / 2);
            }
        }
        playPage();
        EXPECT_EQ(boundLines, 1);
    }

    testkit::ScratchDir scratch;
    telv_test::ScopedEnv home{"HOME", scratch.File("home").c_str()};
    telv_test::ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
    FakeVendorService vendor{kBodyKey, kReplyTimeKey};
};

// For a minute of the program's time the crawl records links up to the bound it meets first, says so
// once, and goes on with what it holds; the process never holds 400 MB, not even for a moment (its
// peak resident memory). Stop ends the crawl, and the process gives back at least half of what the
// crawl took (with long links, at least half of its peak).
TEST_P(CrawlMemory, AMinuteOnASiteWithoutEndThenStop) {
    testkit::RunAlone([&] { RunAMinuteThenStop(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrawlMemory,
    ::testing::Values(EndlessCase{"ShortLinks", 0, "Link limit of 200000 reached"},
                      EndlessCase{"LongLinks", 1900, "Link memory of 67108864 bytes reached"}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

}  // namespace
