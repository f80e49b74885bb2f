// The program itself, started as a user starts it, watched from outside its process.
#include <json/json.h>
#include <sys/stat.h>
#include <wx/colour.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "foundation/AppContext.h"
#include "foundation/OsDescription.h"
#include "platform/Text.h"
#include "tests/support/FakeVendorService.h"
#include "tests/support/TestNet.h"
#include "tests/ui/GuiHarness.h"

namespace {

using guitest::ChildProcess;
using guitest::WaitUntil;
using guitest::XWindowInfo;
using testkit::FakeVendorService;
using testkit::LoopbackServer;

constexpr const char* kTitle = "Telvanis 5.1.1.7";
const std::string kProgram = std::string(TELV_TEST_BINARY_DIR) + "/ui/telvanis";
const std::string kFakeUpdater = std::string(TELV_TEST_BINARY_DIR) + "/tests/fake_updater";

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Size and modification time of every file below `dir`.
std::map<std::string, std::pair<uintmax_t, int64_t>> FileStates(const std::string& dir) {
    std::map<std::string, std::pair<uintmax_t, int64_t>> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[it->path().string()] = {
            static_cast<uintmax_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(guitest::PrepareGuiProcess(&error)) << error;
        ASSERT_TRUE(IsFile(kProgram)) << kProgram;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home = guitest::MakeRunHome(info->name());
        vendor = std::make_unique<FakeVendorService>(g_AppContext.bodyKey, g_AppContext.replyTimeKey);
        ASSERT_TRUE(vendor->Running());
    }

    guitest::SettingsValues Settings() const {
        // A theme kept from an earlier run: no theme dialog at the first tick.
        return {{"Service", {{"apiBase", vendor->ApiBase()}}},
                {"Http", {{"caFile", FakeVendorService::CaFile()}}},
                {"UI", {{"RecentVisualTheme", "25"}}}};
    }

    bool Start(const guitest::SettingsValues& settings, const std::vector<std::string>& extraEnv = {}) {
        if (!guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home), settings)) return false;
        std::vector<std::string> env = {"HOME=" + home};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return program.Start(kProgram, {}, env);
    }

    // The keyword box has the focus at start; Tab moves on to Extract.
    void StartKeywordSearch(const XWindowInfo& window) {
        ASSERT_TRUE(guitest::FocusWindow(window.id));
        ASSERT_TRUE(guitest::TypeIntoFocus("dentist"));
        ASSERT_TRUE(guitest::PressNamedKey("Tab"));
        ASSERT_TRUE(guitest::PressNamedKey("space"));
    }

    // Asks the window to close and waits for the program's end: its exit code and how long the end
    // took after the request; false on a hang. How long the close takes is measured by
    // bench/close_time; here it is judged by what it did (JoinedAtClose).
    bool CloseAndWait(const XWindowInfo& window, int* code, long long* tookMs) {
        if (!guitest::SendCloseRequest(window.id)) return false;
        const auto asked = std::chrono::steady_clock::now();
        if (!program.Wait(guitest::kHangMs, code)) return false;
        *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                      .count();
        return true;
    }

    // The close joined every thread within its bound: the join names on standard error each thread
    // that outlived it (a close that waited out a transfer would).
    bool JoinedAtClose() const {
        return program.ErrorOutput().find("did not end in time") == std::string::npos;
    }

    bool WaitForMainWindow(XWindowInfo* window) {
        return WaitUntil([&] { return guitest::FindWindowByTitle(kTitle, window); }, guitest::kHangMs, false);
    }

    std::string home;
    std::unique_ptr<FakeVendorService> vendor;
    ChildProcess program;
    wxInitializer wx;  // image loading for the pixel checks
};

TEST_F(ProgramTest, StartsWithItsWindowClassSizeAndDataFilesAndClosesWithExitCodeZero) {
    ASSERT_TRUE(Start(Settings()));
    XWindowInfo window;
    ASSERT_TRUE(WaitForMainWindow(&window)) << program.ErrorOutput();

    EXPECT_EQ(window.resClass, "AppID_200_2.NoVersion");
    const int width = static_cast<int>(guitest::kScreenWidth * 0.85);
    const int height = static_cast<int>(guitest::kScreenHeight * 0.85);
    EXPECT_EQ(window.rect.GetSize(), wxSize(width, height));
    EXPECT_EQ(window.rect.GetPosition(),
              wxPoint((guitest::kScreenWidth - width) / 2, (guitest::kScreenHeight - height) / 2));

    EXPECT_TRUE(IsDir(home + "/Telvanis"));
    EXPECT_TRUE(IsDir(home + "/Telvanis/tmp"));
    EXPECT_TRUE(IsFile(home + "/Telvanis/m.dll"));
    EXPECT_TRUE(IsFile(guitest::SettingsFilePathFor(home)));
    // The update check ran before any theme was applied: its "os" is the bare description.
    ASSERT_TRUE(vendor->WaitForCalls(FakeVendorService::kUpdatePath, 1));
    CStringW os;
    GetOsDescription(os);
    EXPECT_EQ(vendor->Calls(FakeVendorService::kUpdatePath)[0].members["os"].asString(),
              platform::WideToUtf8(os));

    // The kept screenshot: the window is painted, the screen around it is not.
    std::string shot;
    wxColour inside, outside;
    const wxPoint page(window.rect.x + window.rect.width / 3, window.rect.y + window.rect.height / 2);
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = guitest::TakeScreenshot("telvanis-main-window");
            return !shot.empty() && guitest::ReadPixel(shot, page.x, page.y, &inside) &&
                   guitest::ReadPixel(shot, 2, 2, &outside) && inside != outside && inside.Red() > 200 &&
                   inside.Green() > 200 && inside.Blue() > 200;
        },
        guitest::kHangMs, false))
        << shot;

    ASSERT_TRUE(guitest::SendCloseRequest(window.id));
    int code = -1;
    ASSERT_TRUE(program.Wait(guitest::kHangMs, &code));
    EXPECT_EQ(code, 0) << program.ErrorOutput();
}

TEST_F(ProgramTest, ClosingDuringARunningSearchEndsWithExitCodeZero) {
    ASSERT_TRUE(Start(Settings()));
    XWindowInfo window;
    ASSERT_TRUE(WaitForMainWindow(&window)) << program.ErrorOutput();
    StartKeywordSearch(window);
    // Still within the watchdog's first period: the search runs (the in-process close test checks
    // that state itself).

    int code = -1;
    long long took = 0;
    ASSERT_TRUE(CloseAndWait(window, &code, &took)) << "still running";
    EXPECT_EQ(code, 0) << program.ErrorOutput();
    EXPECT_TRUE(JoinedAtClose()) << program.ErrorOutput();
    std::printf("closed %lld ms after the request\n", took);
}

// The real program closed at a random moment of a search whose every engine answers slowly and
// whose usage report never gets an answer. TELV_GUI_CLOSE_RUNS sets the number of runs (100 for the
// full check).
TEST_F(ProgramTest, ClosingUnderLoadAlwaysExitsWithZeroAndWritesNothingAfter) {
    const int runs = EnvInt("TELV_GUI_CLOSE_RUNS", 5);
    LoopbackServer slow;
    LoopbackServer slowTls(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(slow.Running() && slowTls.Running());
    // The definitions' engines on one server, Bing and Yandex (built-in https paths) on the other;
    // each engine gets the headers and a little of the page, then waits.
    for (LoopbackServer* server : {&slow, &slowTls}) {
        for (const char* path : {"/search", "/search/"})
            server->Route(path, server->Stall(0, "<html><body>", 60000, "</body></html>"));
    }
    const std::string engineUrl = slow.Url("/search?q=%s&first=%d");
    vendor->SetMembers(FakeVendorService::kDefinitionPath, [engineUrl](const testkit::VendorCall& call) {
        const Json::Value& index =
            call.members.isObject() ? call.members["enindex"] : Json::Value::nullSingleton();
        Json::Value members = FakeVendorService::DefaultDefinition(index.isInt() ? index.asInt() : 0);
        members["engine_url"] = engineUrl;
        return members;
    });
    vendor->SetFault(FakeVendorService::kUsageReportPath, testkit::VendorFault::Hang);

    guitest::SettingsValues settings = Settings();
    settings["Search"]["bingHost"] = "127.0.0.1:" + std::to_string(slowTls.Port());
    settings["Search"]["yandexHost"] = "127.0.0.1:" + std::to_string(slowTls.Port());
    const std::string baseHome = home;
    std::random_device seeds;
    long long slowest = 0;
    // Whether a close meets a report in flight depends on the machine's speed: the runs go on past
    // `runs` until one did, as many again at most.
    auto loadMet = [&] {
        return slow.RequestCount() > 0 && slowTls.RequestCount() > 0 &&
               vendor->CallCount(FakeVendorService::kUsageReportPath) > 0;
    };
    int run = 0;
    for (; run < runs || (run < 2 * runs + 5 && !loadMet()); ++run) {
        const unsigned seed = seeds();
        SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
        std::mt19937 random(seed);
        home = guitest::MakeRunHome("close-under-load-" + std::to_string(run));
        ASSERT_TRUE(Start(settings));
        XWindowInfo window;
        ASSERT_TRUE(WaitForMainWindow(&window)) << program.ErrorOutput();
        StartKeywordSearch(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2000));

        int code = -1;
        long long took = 0;
        ASSERT_TRUE(CloseAndWait(window, &code, &took)) << "still running minutes after the close";
        EXPECT_EQ(code, 0) << program.ErrorOutput();
        EXPECT_TRUE(JoinedAtClose()) << program.ErrorOutput();
        slowest = std::max<long long>(slowest, took);

        // Nothing of the program may go on writing once it has gone.
        const auto atExit = FileStates(home);
        EXPECT_FALSE(atExit.empty());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(FileStates(home), atExit) << "a file changed after the exit";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (HasFailure()) break;
    }
    home = baseHome;
    // The runs met the load: engines inside their slow pages, and usage reports left hanging.
    EXPECT_GT(slow.RequestCount(), 0u);
    EXPECT_GT(slowTls.RequestCount(), 0u);
    EXPECT_GT(vendor->CallCount(FakeVendorService::kUsageReportPath), 0u);
    std::printf("%d runs, slowest close %lld ms: %zu + %zu engine requests, %zu usage reports\n", run,
                slowest, slow.RequestCount(), slowTls.RequestCount(),
                vendor->CallCount(FakeVendorService::kUsageReportPath));
}

// A vendor service that sends its reply one byte a second, which would take well over a minute: the
// start-up check gives up at its bound (5 s) and the window comes up long before the reply could
// have ended. The start-up's own figure is measured by bench/startup_time.sh.
TEST_F(ProgramTest, TricklingVendorDelaysTheWindowByTheCheckBoundAtMost) {
    vendor->SetFault(FakeVendorService::kUpdatePath, testkit::VendorFault::Trickle);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Start(Settings()));
    XWindowInfo window;
    ASSERT_TRUE(WaitForMainWindow(&window)) << program.ErrorOutput();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Long before the reply (minutes of trickle) could have ended.
    EXPECT_LT(tookMs, guitest::kHangMs / 2);
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 1u);
    std::printf("window up %lld ms after the start\n", static_cast<long long>(tookMs));
    int code = -1;
    long long closeMs = 0;
    ASSERT_TRUE(CloseAndWait(window, &code, &closeMs));
    EXPECT_EQ(code, 0) << program.ErrorOutput();
}

struct StoredFileCase {
    const char* name;
    // Lays out the settings file (and anything behind it) at `path`; `vendor` is the fake's base.
    std::function<void(const std::string& path, const std::string& vendor)> make;
    bool box;              // the program says it could not read the file
    bool vendorAddress;    // the vendor address was read from the file (the check reaches the fake)
    const char* stderrSays;
    bool withoutReadingPower;  // run without the capabilities that let root read any file
};

void PrintTo(const StoredFileCase& c, std::ostream* os) { *os << c.name; }

std::string KeptSettings(const std::string& vendor, const char* newline) {
    std::string text = std::string("; kept by hand") + newline + "[Service]" + newline + "apiBase = " + vendor +
                       newline + "updaterPath=/opt/vendor/update" + newline + "[Http]" + newline + "caFile=" +
                       FakeVendorService::CaFile() + newline + "[UI]" + newline + "RecentVisualTheme=25" + newline;
    return text;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Everything below `dir`: each entry's kind, mode and, for files, bytes; a link shows its target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string& entry = out[path];
        entry = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) entry += " -> " + std::filesystem::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) entry += " " + std::to_string(std::hash<std::string>{}(testkit::ReadFileText(path)));
    }
    return out;
}

class StoredFileFaults : public ProgramTest, public ::testing::WithParamInterface<StoredFileCase> {};

// The settings file the user keeps, in every shape that once lost it: after a start and a close
// its bytes (or the link and the file behind it) are exactly as before.
TEST_P(StoredFileFaults, SettingsFileKeepsItsBytesAfterStartAndClose) {
    const StoredFileCase& c = GetParam();
    const std::string path = guitest::SettingsFilePathFor(home);
    c.make(path, vendor->ApiBase());
    const auto before = Snapshot(home + "/.config");
    ASSERT_FALSE(before.empty());

    std::vector<std::string> env = {"HOME=" + home};
    if (c.withoutReadingPower)
        ASSERT_TRUE(program.Start("/usr/bin/setpriv",
                                  {"--bounding-set=-dac_override,-dac_read_search",
                                   "--inh-caps=-dac_override,-dac_read_search", kProgram},
                                  env));
    else
        ASSERT_TRUE(program.Start(kProgram, {}, env));

    if (c.box) {
        XWindowInfo box;
        ASSERT_TRUE(
            WaitUntil([&] { return guitest::FindWindowByTitle("Telvanis", &box); }, guitest::kHangMs, false))
            << program.ErrorOutput();
        guitest::TakeScreenshot(std::string("settings-fault-box-") + c.name);
        ASSERT_TRUE(guitest::SendCloseRequest(box.id));
    }
    XWindowInfo window;
    ASSERT_TRUE(WaitForMainWindow(&window)) << program.ErrorOutput();
    if (c.vendorAddress) {
        EXPECT_TRUE(vendor->WaitForCalls(FakeVendorService::kUpdatePath, 1));
    }
    if (c.box) {
        // With the defaults no theme is kept, so the theme dialog asks; closing it picks one,
        // which the program then tries to save.
        XWindowInfo dialog;
        ASSERT_TRUE(
            WaitUntil([&] { return guitest::FindWindowByTitle("", &dialog); }, guitest::kHangMs, false));
        ASSERT_TRUE(guitest::SendCloseRequest(dialog.id));
        ASSERT_TRUE(
            WaitUntil([&] { return !guitest::FindWindowByTitle("", &dialog); }, guitest::kHangMs, false));
    }
    int code = -1;
    long long tookMs = 0;
    ASSERT_TRUE(CloseAndWait(window, &code, &tookMs));
    EXPECT_EQ(code, 0);
    if (!c.vendorAddress) {
        EXPECT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 0u);
    }

    EXPECT_EQ(Snapshot(home + "/.config"), before);
    const std::string said = program.ErrorOutput();
    EXPECT_NE(said.find(c.stderrSays), std::string::npos) << said;
    if (c.box) {
        const std::string line = "The settings file " + path + " could not be read";
        const size_t first = said.find(line);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said once";
    }
}

const StoredFileCase kStoredFileCases[] = {
    {"over1MiB",
     [](const std::string& path, const std::string& vendor) {
         WriteBytes(path, "; " + std::string(1100000, 'c') + "\n" + KeptSettings(vendor, "\n"));
     },
     true, false, "larger than 1 MiB", false},
    {"unreadable",
     [](const std::string& path, const std::string& vendor) {
         WriteBytes(path, KeptSettings(vendor, "\n"));
         ::chmod(path.c_str(), 0);
     },
     true, false, "Permission denied", true},
    {"invalidUtf8",
     [](const std::string& path, const std::string& vendor) {
         WriteBytes(path, "; caf\xe9 (latin-1)\n" + KeptSettings(vendor, "\n"));
     },
     true, false, "not UTF-8 text", false},
    {"symbolicLink",
     [](const std::string& path, const std::string& vendor) {
         const std::string target = std::filesystem::path(path).parent_path().parent_path().string() + "/dotfiles/telvanis.ini";
         WriteBytes(target, KeptSettings(vendor, "\n"));
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         std::filesystem::create_symlink("../dotfiles/telvanis.ini", path);
     },
     false, true, "", false},
    {"crLfLines",
     [](const std::string& path, const std::string& vendor) { WriteBytes(path, KeptSettings(vendor, "\r\n")); },
     false, true, "", false},
    {"caFileIsADevice",
     [](const std::string& path, const std::string& vendor) {
         WriteBytes(path, "[Service]\napiBase=" + vendor + "\n[Http]\ncaFile=/dev/zero\n[UI]\nRecentVisualTheme=25\n");
     },
     // The fake's certificate is not in the system store: TLS refuses it, so no call arrives.
     false, false, "CA file /dev/zero is not a regular file", false},
};

INSTANTIATE_TEST_SUITE_P(Table, StoredFileFaults, ::testing::ValuesIn(kStoredFileCases),
                         [](const ::testing::TestParamInfo<StoredFileCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, OfferedUpdateRunsTheUpdaterShowsNoWindowAndExitsWithZero) {
    ASSERT_TRUE(IsFile(kFakeUpdater)) << kFakeUpdater;
    vendor->SetMembers(FakeVendorService::kUpdatePath, [](const testkit::VendorCall&) { return FakeVendorService::UpdateOffer("5.2.0.0"); });
    guitest::SettingsValues settings = Settings();
    settings["Service"]["updaterPath"] = kFakeUpdater;
    const std::string marker = home + "/updater-ran";
    ASSERT_TRUE(Start(settings, {"TELV_FAKE_UPDATER_DESCRIPTOR=" + home + "/Telvanis/update.utmp",
                                 "TELV_FAKE_UPDATER_KEY=" + g_AppContext.updateFileKey,
                                 "TELV_FAKE_UPDATER_MARKER=" + marker}));
    bool windowSeen = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            XWindowInfo w;
            windowSeen = windowSeen || guitest::FindWindowByTitle(kTitle, &w);
            return !program.Running();
        },
        guitest::kHangMs, false));
    int code = -1;
    ASSERT_TRUE(program.Wait(0, &code));
    EXPECT_EQ(code, 0) << program.ErrorOutput();
    EXPECT_FALSE(windowSeen);
    ASSERT_TRUE(WaitUntil([&] { return IsFile(marker); }, guitest::kHangMs, false));
    EXPECT_NE(testkit::ReadFileText(marker).find("5.2.0.0"), std::string::npos)
        << testkit::ReadFileText(marker);
}

}  // namespace
