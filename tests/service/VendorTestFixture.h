#pragma once
// A fake vendor service on loopback with the program pointed at it: test keys, a fixed wall clock
// (UTC), the product identity and a private data folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "service/ServiceClient.h"
#include "service/Updater.h"
#include "tests/support/FakeVendorService.h"
#include "tests/support/TestNet.h"

namespace telv_test {

inline constexpr const char* kBodyKey = "Kb0dy!23";
inline constexpr const char* kReplyTimeKey = "Rt1me#45";
inline constexpr const char* kUpdateFileKey = "Up6ate$7";
inline constexpr const char* kOsText = "Debian GNU/Linux 12 (bookworm)()(English-United States)";
// 2024-03-05 07:08:09 UTC, and the MD5 of that text.
inline constexpr std::time_t kFixedNow = 1709622489;
inline constexpr const char* kFixedToken = "B452A3F051F542429137913FB947949E";

inline std::atomic<std::time_t> g_testNow{kFixedNow};
inline std::time_t TestNow() { return g_testNow.load(); }

class VendorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Shutdown is process-wide and final; ctest runs every case in a process of its own.
        if (platform::IsShuttingDown()) GTEST_SKIP() << "an earlier case shut the program down";
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        g_testNow = kFixedNow;
        SetServiceClock(&TestNow);

        g_AppContext.bodyKey = kBodyKey;
        g_AppContext.replyTimeKey = kReplyTimeKey;
        g_AppContext.updateFileKey = kUpdateFileKey;
        g_AppContext.version = "5.1.1.7";
        g_AppContext.versionSuffix = "";
        g_AppContext.debugFlag = 0;
        g_AppContext.SetOsText(kOsText);

        vendor = std::make_unique<testkit::FakeVendorService>(kBodyKey, kReplyTimeKey);
        ASSERT_TRUE(vendor->Running());
        vendor->UseForProgram();
        SetServiceIdentity({200, "https://" + vendor->ApiBase() + "/logphone/extractor_add"});
        // Generous, the update check's bound too: sanitizer builds on a busy machine are slow. Tests
        // of a hang or of the bound shorten them.
        g_HttpClient.connectTimeoutMs = 15000;
        g_HttpClient.timeoutMs = 20000;
        g_UpdateCheckBoundMs = g_HttpClient.timeoutMs;

        g_AppContext.exeDir = platform::Utf8ToWide(scratch.File("bin"));
        g_AppContext.dataDir = platform::Utf8ToWide(scratch.File("data"));
        g_AppContext.updateFilePath = g_AppContext.dataDir + L"/update.utmp";
        std::filesystem::create_directories(scratch.File("bin"));
        std::filesystem::create_directories(scratch.File("data"));
    }

    void TearDown() override {
        // Destroyed before the pointer is cleared: scripted replies read `vendor` on the server's
        // threads, and only its destructor joins them (reset() would clear the pointer first).
        delete vendor.get();
        (void)vendor.release();
        SetServiceClock(nullptr);
        g_UpdateCheckBoundMs = kUpdateCheckBoundMs;
    }

    std::string DescriptorPath() const { return scratch.File("data") + "/update.utmp"; }

    testkit::ScratchDir scratch;
    std::unique_ptr<testkit::FakeVendorService> vendor;
};

}  // namespace telv_test
