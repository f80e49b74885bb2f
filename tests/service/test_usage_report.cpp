// The usage report: its members, concurrent reports, and exactly one report per search reaching
// the vendor fake however stop, finish and close race to end the search.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/Threads.h"
#include "tests/service/SearchWiringFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;

class UsageReport : public VendorTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(platform::JoinAllThreads(20000));
        VendorTest::TearDown();
    }
};

TEST_F(UsageReport, CarriesTheCountsTextsAndKeepsTheReply) {
    EXPECT_TRUE(SendUsageReport(17, 90, "", "plumber m\xC3\xBCnchen"));
    const auto calls = vendor->Calls(FakeVendorService::kUsageReportPath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].members["timeused"].asInt(), 90);
    EXPECT_EQ(calls[0].members["phone_count"].asInt(), 17);
    EXPECT_EQ(calls[0].members["country"].asString(), "");
    EXPECT_EQ(calls[0].members["keywords"].asString(), "plumber m\xC3\xBCnchen");
    EXPECT_EQ(GetUsageReportReply(), "ok");
}

TEST_F(UsageReport, ConcurrentReportsEachArriveOnce) {
    constexpr int kThreads = 4, kEach = 3;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            for (int k = 0; k < kEach; ++k)
                EXPECT_TRUE(SendUsageReport(k, t, "", std::to_string(t) + "/" + std::to_string(k)));
        });
    for (auto& s : senders) s.join();
    std::map<std::string, int> seen;
    for (const auto& call : vendor->Calls(FakeVendorService::kUsageReportPath))
        ++seen[call.members["keywords"].asString()];
    EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
    for (const auto& [keywords, count] : seen) EXPECT_EQ(count, 1) << keywords;
}

class UsageReportPerSearch : public SearchWiringTest {};

// Each search is ended by the UI's stop and the watchdog's finish at the same moment; the last one
// by the watchdog and the close.
TEST_F(UsageReportPerSearch, ExactlyOneReportPerSearchOverStopFinishAndCloseRaces) {
    g_SearchConfig.reportStartDelayMs = 0;
    constexpr int kSearches = 12;
    for (int s = 0; s <= kSearches; ++s) {
        controller.StartSearchSession(Keywords("race-" + std::to_string(s)));
        controller.phoneCount = s;
        const uint64_t id = controller.sessionId.load();
        std::atomic<bool> go{false};
        std::thread watchdog([&] {
            while (!go) std::this_thread::yield();
            controller.FinishSessionOnce(id);
        });
        go = true;
        if (s < kSearches)
            controller.StopSearchSession();
        else
            controller.ShutdownSearch();
        watchdog.join();
    }
    // One client carries the reports one at a time: seconds each on a loaded machine under a sanitizer.
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kUsageReportPath, kSearches + 1, testkit::kHangMs));
    EXPECT_TRUE(platform::JoinAllThreads(20000));

    std::map<std::string, int> perSearch;
    for (const auto& call : vendor->Calls(FakeVendorService::kUsageReportPath)) {
        const std::string keywords = call.members["keywords"].asString();
        ++perSearch[keywords];
        EXPECT_EQ("race-" + std::to_string(call.members["phone_count"].asInt()), keywords);
    }
    EXPECT_EQ(perSearch.size(), size_t(kSearches + 1));
    for (const auto& [keywords, count] : perSearch) EXPECT_EQ(count, 1) << keywords;
}

}  // namespace
}  // namespace telv_test
