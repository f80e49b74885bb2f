// The program started and closed through its own start-up and close, headless, against the fake
// vendor service: what reaches the vendor, and what the close waits for. The close is final for the
// process, so each case that starts the program runs in a test program of its own (RunAlone).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ProgramLifecycle.h"
#include "foundation/AppContext.h"
#include "foundation/DbSQLite.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "platform/Threads.h"
#include "search/ProductInfo.h"
#include "search/SearchController.h"
#include "service/ServiceClient.h"
#include "service/UsageReport.h"
#include "tests/foundation/FoundationTestKit.h"
#include "tests/support/AloneRun.h"
#include "tests/support/FakeVendorService.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestNet.h"

namespace {

using testkit::FakeVendorService;

constexpr const char* kBodyKey = "Kb0dy!23";
constexpr const char* kReplyTimeKey = "Rt1me#45";
// A grace no report on a loaded machine needs, far from the report's 300 ms.
constexpr int64_t kLongGraceMs = 60000;

// What the schema step tries on a stored [cfg] that lacks the key column: SQLite cannot add a
// primary-key column, so the statement fails to prepare.
constexpr const char* kStartupError = "[SQLITE_MISUSE][ALTER TABLE [cfg] ADD [id] INTEGER NOT NULL PRIMARY KEY]";

class ProgramLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vendor.Running());
        std::filesystem::create_directories(Home());
        ASSERT_TRUE(vendor.WriteProgramSettings(GetSettingsFilePath(g_ProductInfo.productId)));
    }
    void TearDown() override {
        if (testkit::IsAlone()) {
            EXPECT_TRUE(CloseProgram());
        }
    }

    std::string Home() const { return scratch.File("home"); }
    std::string DataDir() const { return Home() + "/Telvanis"; }

    std::vector<std::string> Memos() const {
        std::vector<std::string> memos;
        for (const auto& call : vendor.Calls(FakeVendorService::kErrorLogPath)) memos.push_back(call.members["memo"].asString());
        return memos;
    }

    testkit::ScratchDir scratch;
    telv_test::ScopedEnv home{"HOME", scratch.File("home").c_str()};
    telv_test::ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
    FakeVendorService vendor{kBodyKey, kReplyTimeKey};
};

TEST_F(ProgramLifecycle, SqlErrorOfTheSchemaStepReachesTheErrorLogWithTheProductId) {
    testkit::RunAlone([&] {
        std::filesystem::create_directories(DataDir());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((DataDir() + "/m.dll").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE [cfg] ([val] VARCHAR(255))", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);

        StartProgram();
        ASSERT_TRUE(vendor.WaitForCalls(FakeVendorService::kErrorLogPath, 1));
        const auto calls = vendor.Calls(FakeVendorService::kErrorLogPath);
        EXPECT_EQ(calls[0].members["appid"].asInt(), 200);
        EXPECT_EQ(calls[0].members["memo"].asString(), kStartupError);
    });
}

TEST_F(ProgramLifecycle, SqlErrorDuringUseReachesTheErrorLogWithTheProductId) {
    testkit::RunAlone([&] {
        StartProgram();
        CDbSQLite db;
        ASSERT_EQ(sqlite3_open(":memory:", &db.db), SQLITE_OK);
        EXPECT_FALSE(db.Exec("INSERT INTO missing_table VALUES(1)"));
        ASSERT_TRUE(vendor.WaitForCalls(FakeVendorService::kErrorLogPath, 1));
        const auto calls = vendor.Calls(FakeVendorService::kErrorLogPath);
        EXPECT_EQ(calls[0].members["appid"].asInt(), 200);
        EXPECT_EQ(Memos(), std::vector<std::string>{"[SQLITE_MISUSE][INSERT INTO missing_table VALUES(1)]"});
    });
}

// A slow vendor (300 ms) and a page transfer stalled in flight: the report the search owes is
// delivered and its answer awaited, the stalled transfer is aborted, and every thread is joined
// within the close's bound. The grace is lengthened, so a report over TLS under a sanitizer on a
// loaded machine still makes it; the close's own measure shows it waited for the report, not the
// grace.
TEST_F(ProgramLifecycle, CloseDuringASearchDeliversItsUsageReportOnceAndEndsPromptly) {
    testkit::RunAlone([&] {
        StartProgram(false);
        SetUsageReportGraceMsForTests(kLongGraceMs);
        vendor.SetDelay(FakeVendorService::kUsageReportPath, 300);
        auto site = std::make_shared<testkit::LoopbackServer>();
        site->Route("/stall", site->Stall(60000, "", 0));
        auto stalledResult = std::make_shared<std::atomic<int>>(-100);
        platform::StartThread("stalled page", [site, stalledResult] {
            CWorkerHttpClient client(g_SearchController);
            int status = -1;
            std::string header, body;
            *stalledResult =
                client->Request(&status, &header, &body, site->Url("/stall"), "", "", "", "", "");
        });
        ASSERT_TRUE(site->WaitForRequests(1));
        g_SearchController.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "shoe shop"});

        EXPECT_TRUE(CloseProgram()) << "a thread outlived the close's join bound";
        EXPECT_EQ(stalledResult->load(), CURLE_ABORTED_BY_CALLBACK) << "the stalled transfer was not aborted";
        EXPECT_LT(CloseReportWaitMsForTests(), kLongGraceMs) << "the close waited out its grace";
        const auto reports = vendor.Calls(FakeVendorService::kUsageReportPath);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].members["keywords"].asString(), "shoe shop");
        EXPECT_EQ(reports[0].members["appid"].asInt(), 200);
        EXPECT_FALSE(GetUsageReportReply().empty()) << "the report's answer was not awaited";
    });
}

// No report is due, so the close waits for none: its own measure of that wait stays below the
// grace it would give one.
TEST_F(ProgramLifecycle, CloseWithNoSearchSendsNothingAndWaitsForNothing) {
    testkit::RunAlone([&] {
        StartProgram(false);
        EXPECT_TRUE(CloseProgram());
        EXPECT_EQ(vendor.CallCount(), 0u);
        EXPECT_GE(CloseReportWaitMsForTests(), 0);
        EXPECT_LT(CloseReportWaitMsForTests(), kUsageReportGraceMs);
    });
}

// Saves killed in earlier runs left their temporary files beside the settings file and in the data
// folder; the next start removes them, and only them.
TEST_F(ProgramLifecycle, StartRemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    testkit::RunAlone([&] {
        const pid_t killed = ::fork();
        if (killed == 0) ::_exit(0);
        ASSERT_GT(killed, 0);
        ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
        const std::string leftover = ".telv-" + std::to_string(killed) + "-0-424242.part";
        const std::string settingsFolder =
            std::filesystem::path(GetSettingsFilePath(g_ProductInfo.productId)).parent_path();
        std::filesystem::create_directories(DataDir());
        for (const std::string& folder : {settingsFolder, DataDir()}) {
            telv_test::WriteFile(folder + "/" + leftover, "half a save");
            telv_test::WriteFile(folder + "/notes.part", "the user's");
            telv_test::WriteFile(folder + "/.telv-notes.part", "the user's too");
        }
        StartProgram(false);
        for (const std::string& folder : {settingsFolder, DataDir()}) {
            SCOPED_TRACE(folder);
            EXPECT_FALSE(telv_test::Exists(folder + "/" + leftover));
            EXPECT_EQ(telv_test::ReadFile(folder + "/notes.part"), "the user's");
            EXPECT_EQ(telv_test::ReadFile(folder + "/.telv-notes.part"), "the user's too");
        }
    });
}

// Without HOME and XDG_CONFIG_HOME there is no settings file, and still every service address is set.
TEST(ProgramSettingsStep, WithoutAHomeEveryServiceAddressIsSet) {
    telv_test::ScopedEnv home("HOME", nullptr);
    telv_test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ASSERT_EQ(GetSettingsFilePath(g_ProductInfo.productId), "");
    LoadSettings();
    const std::string base = "https://" + g_AppContext.apiBase;
    EXPECT_EQ(g_ProductInfo.usageReportUrl, base + "/logphone/extractor_add");
    EXPECT_EQ(g_AppContext.errorLogUrl, base + "/logmail/errorlog");
    EXPECT_EQ(g_AppContext.updateCheckUrl, base + "/cmd2976e02e");
    EXPECT_EQ(g_AppContext.engineDefinitionUrl, base + "/pmdf2bx9f2o");
}

}  // namespace
