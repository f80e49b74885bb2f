// The update check at start-up: the descriptor's exact bytes, the stand-in updater reading it, and
// start-up going on when no updater can be started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/Settings.h"
#include "service/Updater.h"
#include "tests/service/VendorTestFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;

// The descriptor for this offer, enciphered apart from this program with
// `openssl enc -des-ecb -provider legacy -provider default -nopad -K <hex of "Up6ate$7">`.
constexpr const char* kDescriptorText =
    "{\"u\":\"https://dl.example.test/telvanis-5.2.0.0.run\",\"v\":\"5.2.0.0\"}\n";
constexpr const char* kDescriptorHex =
    "78A6A31BE36010D4337E0D412DBF7D64558CB36AE0AF3AF75CA4BC4491FBD2829FB19630714BCEEE7539F2FA5301FA517DCE8F20"
    "A0F273B499D937E61AC65501DB451166E5CE1CF4";

class UpdateCheck : public VendorTest {
  protected:
    void SetUp() override {
        VendorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        marker = scratch.File("marker");
        ::setenv("TELV_FAKE_UPDATER_DESCRIPTOR", DescriptorPath().c_str(), 1);
        ::setenv("TELV_FAKE_UPDATER_KEY", kUpdateFileKey, 1);
        ::setenv("TELV_FAKE_UPDATER_MARKER", marker.c_str(), 1);
        SetUpdaterPath("");
    }
    void Offer() {
        vendor->SetMembers(FakeVendorService::kUpdatePath, [](const testkit::VendorCall&) { return FakeVendorService::UpdateOffer("5.2.0.0"); });
    }
    // The stand-in updater under the program's own updater name, in the program folder.
    std::string InstallUpdater() {
        const std::string path = scratch.File("bin") + "/" + kUpdaterFileName;
        std::filesystem::copy_file(TELV_FAKE_UPDATER, path);
        return path;
    }
    std::string marker;
};

TEST_F(UpdateCheck, OfferedUpdateStartsTheUpdaterWhichReadsTheDescriptor) {
    Offer();
    EXPECT_EQ(GetUpdaterPath(), InstallUpdater());
    EXPECT_EQ(RunStartupUpdateCheck(), StartupUpdateResult::UpdaterStarted);
    EXPECT_EQ(testkit::ReadFileText(DescriptorPath()), kDescriptorHex);
    ASSERT_TRUE(testkit::WaitUntil([&] { return std::filesystem::exists(marker); }, testkit::kHangMs));
    EXPECT_EQ(testkit::ReadFileText(marker), kDescriptorText);
}

TEST_F(UpdateCheck, NoUpdaterPresentLetsStartUpGoOn) {
    Offer();
    EXPECT_EQ(RunStartupUpdateCheck(), StartupUpdateResult::UpdaterNotStarted);
    EXPECT_TRUE(std::filesystem::exists(DescriptorPath()));
}

TEST_F(UpdateCheck, NothingOfferedStartsNothing) {
    InstallUpdater();
    EXPECT_EQ(RunStartupUpdateCheck(), StartupUpdateResult::NoUpdate);
    EXPECT_FALSE(std::filesystem::exists(DescriptorPath()));
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 1u);
}

// A vendor service that sends its (valid, offering) reply one byte a second would hold start-up for
// minutes: the check gives up at its production bound, the shared client keeps its own limit for
// later calls, and start-up goes on without a descriptor.
TEST_F(UpdateCheck, TricklingVendorIsGivenUpWithinTheBoundAndStartUpGoesOn) {
    Offer();
    InstallUpdater();
    vendor->SetFault(FakeVendorService::kUpdatePath, testkit::VendorFault::Trickle);
    g_UpdateCheckBoundMs = kUpdateCheckBoundMs;
    // The client's own limit lies far above the bound: only the bound ends the check early.
    g_HttpClient.timeoutMs = testkit::kHangMs;
    const long ownLimit = g_HttpClient.timeoutMs;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunStartupUpdateCheck(), StartupUpdateResult::NoUpdate);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Not given up before the bound, and given up long before the reply (minutes of trickle) ended.
    EXPECT_GE(tookMs, kUpdateCheckBoundMs - 100);
    EXPECT_LT(tookMs, testkit::kHangMs / 2);
    EXPECT_EQ(g_HttpClient.timeoutMs, ownLimit);
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 1u);
    EXPECT_FALSE(std::filesystem::exists(DescriptorPath()));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UpdateCheck, UpdaterIsNotStartedWithoutADescriptor) {
    InstallUpdater();
    EXPECT_FALSE(LaunchUpdater());
}

TEST_F(UpdateCheck, UpdaterPathComesFromSettingsAndMustBeAbsolute) {
    const std::string elsewhere = scratch.File("tools/updater");
    std::filesystem::create_directories(scratch.File("tools"));
    std::filesystem::copy_file(TELV_FAKE_UPDATER, elsewhere);

    EXPECT_FALSE(SetUpdaterPath("tools/updater"));
    CSettingsFile settings;
    settings.SetString(kServiceSection, kUpdaterPathKey, "relative/updater");
    ApplyUpdaterSettings(settings);
    EXPECT_EQ(GetUpdaterPath(), scratch.File("bin") + "/Vantiro Update.exe");

    settings.SetString(kServiceSection, kUpdaterPathKey, elsewhere);
    ApplyUpdaterSettings(settings);
    EXPECT_EQ(GetUpdaterPath(), elsewhere);
    Offer();
    EXPECT_EQ(RunStartupUpdateCheck(), StartupUpdateResult::UpdaterStarted);
    ASSERT_TRUE(testkit::WaitUntil([&] { return std::filesystem::exists(marker); }, testkit::kHangMs));
    EXPECT_EQ(testkit::ReadFileText(marker), kDescriptorText);
}

struct WriteFailure {
    const char* name;
    std::function<void(const std::string& descriptorPath)> arrange;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class DescriptorWriteFailures : public UpdateCheck, public ::testing::WithParamInterface<WriteFailure> {};

// A descriptor that cannot be written leaves no part of itself behind, and the program goes on.
TEST_P(DescriptorWriteFailures, LeaveNoPartialFile) {
    Offer();
    const std::filesystem::path folder = scratch.File("data");
    GetParam().arrange(DescriptorPath());
    const bool folderThere = std::filesystem::exists(folder);
    EXPECT_FALSE(CheckForUpdate());
    EXPECT_EQ(std::filesystem::exists(folder), folderThere);
    EXPECT_FALSE(std::filesystem::exists(DescriptorPath() + ".tmp"));
    EXPECT_FALSE(std::filesystem::is_regular_file(DescriptorPath()));
}

const WriteFailure kWriteFailures[] = {
    {"DataFolderMissing",
     [](const std::string& path) { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }},
    {"DescriptorPathIsAFolder",
     [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); }},
};
INSTANTIATE_TEST_SUITE_P(Table, DescriptorWriteFailures, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telv_test
