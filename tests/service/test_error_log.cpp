// The error log: SQL failures reach the service as "memo", queued texts go out once each, and the
// upload threads are tracked so shutdown can wait for them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <thread>
#include <vector>

#include "foundation/DbSQLite.h"
#include "platform/Threads.h"
#include "service/ErrorLog.h"
#include "tests/service/VendorTestFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;

class ErrorLog : public VendorTest {
  protected:
    void SetUp() override {
        VendorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_ErrorLogQueue.RemoveAll();
    }
    void TearDown() override {
        EXPECT_TRUE(platform::JoinAllThreads(20000));
        SetSqlErrorReporter(nullptr);
        VendorTest::TearDown();
    }
    std::vector<std::string> Memos() const {
        std::vector<std::string> memos;
        for (const auto& call : vendor->Calls(FakeVendorService::kErrorLogPath))
            memos.push_back(call.members["memo"].asString());
        return memos;
    }
};

TEST_F(ErrorLog, FailingSqlStatementArrivesAsMisuseMemo) {
    InstallErrorLogReporter();
    CDbSQLite db;
    ASSERT_EQ(sqlite3_open(":memory:", &db.db), SQLITE_OK);
    EXPECT_FALSE(db.Exec("INSERT INTO missing_table VALUES(1)"));
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kErrorLogPath, 1));
    EXPECT_TRUE(platform::JoinAllThreads(20000));
    EXPECT_EQ(Memos(), std::vector<std::string>{"[SQLITE_MISUSE][INSERT INTO missing_table VALUES(1)]"});
}

TEST_F(ErrorLog, TextsQueuedBeforeAnUploadGoTogetherAndLaterUploadsSendEmptyMemos) {
    for (const char* text : {"[SQLITE_BUSY][a]", "[SQLITE_ERROR][b 'x']", "[SQLITE_MISUSE][c]"})
        g_ErrorLogQueue.Add(text, true);
    for (int i = 0; i < 3; ++i) UploadErrorLog();
    EXPECT_EQ(Memos(),
              (std::vector<std::string>{"[SQLITE_BUSY][a][SQLITE_ERROR][b 'x'][SQLITE_MISUSE][c]", "", ""}));
    EXPECT_EQ(g_ErrorLogQueue.GetCount(), 0);
}

// Reports from several threads at once: one upload per report, every text exactly once, and each
// memo keeps the order in which one thread reported.
TEST_F(ErrorLog, ConcurrentReportsDeliverEveryTextOnce) {
    constexpr int kThreads = 3, kEach = 6;
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t)
        reporters.emplace_back([t] {
            for (int k = 0; k < kEach; ++k)
                ReportErrorLog("[E][" + std::to_string(t) + ":" + std::to_string(k) + "]");
        });
    for (auto& r : reporters) r.join();
    // The uploads share one client and go one at a time: a loaded machine under a sanitizer needs
    // seconds for each.
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kErrorLogPath, kThreads * kEach, testkit::kHangMs))
        << vendor->CallCount(FakeVendorService::kErrorLogPath) << " uploads arrived";
    EXPECT_TRUE(platform::JoinAllThreads(20000));

    std::map<std::string, int> seen;
    for (const std::string& memo : Memos()) {
        std::map<int, int> lastOfThread;
        for (size_t at = 0; (at = memo.find("[E][", at)) != std::string::npos;) {
            const size_t end = memo.find(']', at + 4);
            const std::string id = memo.substr(at + 4, end - at - 4);
            ++seen[id];
            const int t = std::stoi(id.substr(0, id.find(':'))), k = std::stoi(id.substr(id.find(':') + 1));
            EXPECT_TRUE(!lastOfThread.count(t) || lastOfThread[t] < k) << memo;
            lastOfThread[t] = k;
            at = end;
        }
    }
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kErrorLogPath), size_t(kThreads * kEach));
    EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
}

TEST_F(ErrorLog, ShutdownEndsUploadsStuckOnAHangingService) {
    vendor->SetFault(FakeVendorService::kErrorLogPath, testkit::VendorFault::Hang);
    g_HttpClient.timeoutMs = 120000;
    for (int i = 0; i < 3; ++i) ReportErrorLog("[SQLITE_BUSY][x]");
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kErrorLogPath, 1));
    platform::RequestShutdown();
    // Far below the two minutes the client would wait: only the shutdown's abort ends it sooner.
    EXPECT_TRUE(platform::JoinAllThreads(testkit::kHangMs / 2));

    // After shutdown a report only queues its text.
    g_ErrorLogQueue.RemoveAll();
    ReportErrorLog("[SQLITE_BUSY][late]");
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    EXPECT_EQ(g_ErrorLogQueue.GetCount(), 1);
}

}  // namespace
}  // namespace telv_test
