#pragma once
// The vendor fake with the search controller wired to the service client by start-up's own step
// (ConnectSearchToService): engine definitions and usage reports go to the fake.
#include <filesystem>

#include "app/ProgramLifecycle.h"
#include "service/EngineDefinitions.h"
#include "service/UsageReport.h"
#include "tests/service/VendorTestFixture.h"
#include "tests/support/SearchTestKit.h"

namespace telv_test {

class SearchWiringTest : public VendorTest {
  protected:
    void SetUp() override {
        VendorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(scratch.File("data") + "/tmp");
        testkit::ResetSearchRuntime();
        testkit::ShortenSearchTimes();
        SetSearchEvents(events);
        g_EngineDefinitions.RemoveAll();
        ConnectSearchToService();
    }
    void TearDown() override {
        if (!platform::IsShuttingDown()) {
            controller.ShutdownSearch();
            EXPECT_TRUE(platform::JoinAllThreads(20000));
            testkit::ResetSearchRuntime();
        }
        VendorTest::TearDown();
    }

    static STRUCT_SEARCH_REQUEST Keywords(std::string text) {
        return STRUCT_SEARCH_REQUEST{0, "", std::move(text)};
    }

    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    CSearchController& controller = g_SearchController;
};

}  // namespace telv_test
