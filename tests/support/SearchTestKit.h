#pragma once
// Headless stand-ins for what the user interface and the vendor service give the search machinery,
// and a reset of the process-wide search state so several tests can share one process.
// Header-only: the support library is linked before the search library.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Threads.h"
#include "foundation/Settings.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "search/SearchEvents.h"

namespace testkit {

// Records completion notices and log-box clears; the test plays the UI thread that acts on them.
class RecordingSearchEvents : public ISearchEvents {
  public:
    void OnSearchCompleted(uint64_t searchId) override {
        std::lock_guard<std::mutex> hold(lock);
        notices.push_back(searchId);
    }
    void ClearLogBox() override {
        std::lock_guard<std::mutex> hold(lock);
        ++clears;
    }
    std::vector<uint64_t> Notices() const {
        std::lock_guard<std::mutex> hold(lock);
        return notices;
    }
    int ClearCount() const {
        std::lock_guard<std::mutex> hold(lock);
        return clears;
    }

  private:
    mutable std::mutex lock;
    std::vector<uint64_t> notices;  // guarded by lock
    int clears = 0;                 // guarded by lock
};

struct UsageReportCall {
    int phoneCount = 0;
    int secondsUsed = 0;
    std::string country;
    std::string keywords;
};

// Records every usage report once installed as the controller's hook. Must outlive the threads
// that may still call it (join them first).
class UsageReportRecorder {
  public:
    void Install() {
        g_SearchController.SetUsageReportHook(
            [this](int phoneCount, int secondsUsed, const std::string& country, const std::string& keywords) {
                std::lock_guard<std::mutex> hold(lock);
                calls.push_back({phoneCount, secondsUsed, country, keywords});
            });
    }
    std::vector<UsageReportCall> Calls() const {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> hold(lock);
        return calls.size();
    }

  private:
    mutable std::mutex lock;
    std::vector<UsageReportCall> calls;  // guarded by lock
};

// Puts the search machinery back as a fresh process has it: flags, counters, containers, page
// queues, hooks, events and the configuration. Call only when no search thread is left (after
// ShutdownSearch and a successful platform::JoinAllThreads, or before any thread started).
inline void ResetSearchRuntime() {
    CSearchController& c = g_SearchController;
    g_SearchConfig = STRUCT_SEARCH_CONFIG{};
    SetSearchEvents(nullptr);
    c.SetUsageReportHook(nullptr);
    c.SetDefinitionFetchHook(nullptr);
    g_AppAlive = true;
    c.running = true;
    c.sessionRunning = false;
    c.reportSent = true;
    c.phoneCount = 0;
    c.startTime = 0;
    c.threadsStarted = false;
    {
        std::lock_guard<std::mutex> hold(c.sessionLock);
        c.country.clear();
        c.keywords.clear();
    }
    for (CEngine_Base* e : c.Engines()) e->active = false;
    c.crawler.active = false;
    c.crawler.Stop();
    // Bing and Yandex have built-in addresses: keep them off the internet unless a test says where.
    for (const STRUCT_ENGINE_ENTRY& row : EngineTable())
        if (row.hostSettingKey)
            g_Settings.SetString(kEngineSettingsSection, row.hostSettingKey, "127.0.0.1:1");
    c.ClearSearchData();
    g_pDlgMailList->phoneQueue.RemoveAll();
    g_pDlgMailList->logQueue.RemoveAll();
}

// Times short enough for tests: polls, watchdog and slices of a few milliseconds.
inline void ShortenSearchTimes() {
    STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    cfg.watchdogPeriodMs = 20;
    cfg.completionNoticeDelayMs = 10;
    cfg.reportStartDelayMs = 5;
    cfg.definitionRetryMs = 20;
    cfg.urlIdlePollMs = 20;
    cfg.engineIdlePollMs = 20;
    cfg.sliceMs = 10;
}

// Everything queued on phoneQueue / logQueue so far, taken out in queue order.
inline std::vector<STRUCT_PHONE_ADD> DrainPhones() {
    std::vector<STRUCT_PHONE_ADD> out;
    STRUCT_PHONE_ADD record;
    while (g_pDlgMailList->phoneQueue.PopFront(&record)) out.push_back(record);
    return out;
}

inline std::vector<std::string> DrainLog() {
    std::vector<std::string> out;
    STRUCT_PRINT line;
    while (g_pDlgMailList->logQueue.PopFront(&line)) out.push_back(line.text);
    return out;
}

// Each test starts from a fresh search state and ends with the close: ShutdownSearch, then every
// thread it started must end within two seconds.
class SearchRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSearchRuntime(); }
    void TearDown() override {
        g_SearchController.ShutdownSearch();
        EXPECT_TRUE(platform::JoinAllThreads(2000));
        ResetSearchRuntime();
    }
};

}  // namespace testkit
