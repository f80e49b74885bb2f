#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "foundation/FileUtil.h"
#include "foundation/Settings.h"
#include "platform/UserNotifier.h"
#include "tests/foundation/FoundationTestKit.h"
#include "tests/support/ProcessLimits.h"

using namespace telv_test;

namespace {

TEST(SettingsFile, ValuesSurviveASaveAndLoadWithTheFileModeAndComments) {
    TempFolder temp;
    const std::string path = temp / "cfg/Holvenbay/app-200-6.ini";
    WriteFile(
        path,
        "; kept comment\n[Service]\n# another\napiBase = old.invalid/api \n\n[UI]\nRecentVisualTheme=25\n");
    ASSERT_EQ(::chmod((temp / "cfg/Holvenbay").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.GetString("Service", "apiBase"), "old.invalid/api");
    EXPECT_EQ(settings.GetInt("UI", "RecentVisualTheme"), 25);

    EXPECT_TRUE(settings.SetString("Service", "apiBase", "new.invalid/api"));
    EXPECT_TRUE(settings.SetString("Service", "note", "caf\xc3\xa9 'x' \xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_TRUE(settings.SetInt("Recent", "count", -4));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Mode(path), 0640u);

    CSettingsFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetString("Service", "apiBase"), "new.invalid/api");
    EXPECT_EQ(again.GetString("Service", "note"), "caf\xc3\xa9 'x' \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(again.GetInt("Recent", "count"), -4);
    EXPECT_EQ(again.GetInt("UI", "RecentVisualTheme"), 25);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("; kept comment\n"), std::string::npos);
    EXPECT_NE(text.find("# another\n"), std::string::npos);
    // Only the file itself is left: the temporary copy was renamed over it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp / "cfg/Holvenbay"))
        files += entry.exists();
    EXPECT_EQ(files, 1);
}

TEST(SettingsFile, NewFolderIsPrivateAndMissingFileIsAnEmptyStore) {
    TempFolder temp;
    CSettingsFile settings;
    EXPECT_TRUE(settings.Load(temp / "a/Holvenbay/s.ini"));
    EXPECT_FALSE(settings.HasKey("UI", "x"));
    EXPECT_EQ(settings.GetString("UI", "x", "fallback"), "fallback");
    settings.SetInt("UI", "x", 1);
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Mode(temp / "a/Holvenbay"), 0700u);
    EXPECT_EQ(Mode(temp / "a/Holvenbay/s.ini"), 0600u);
}

TEST(SettingsFile, RejectsTextThatWouldBreakTheFileAndBadNumbers) {
    CSettingsFile settings;
    EXPECT_FALSE(settings.SetString("S", "", "v"));
    EXPECT_FALSE(settings.SetString("S", "a=b", "v"));
    EXPECT_FALSE(settings.SetString("S", "k", "line\nbreak"));
    EXPECT_FALSE(settings.SetString("S", "k\r", "v"));
    EXPECT_FALSE(settings.SetString("S]", "k", "v"));
    EXPECT_FALSE(settings.HasKey("S", "k"));
    for (const char* bad : {"", "12x", "7.5", "+7", "99999999999"}) {
        ASSERT_TRUE(settings.SetString("S", "n", bad));
        EXPECT_EQ(settings.GetInt("S", "n", -1), -1) << bad;
    }
    EXPECT_TRUE(settings.RemoveKey("S", "n"));
    EXPECT_FALSE(settings.HasKey("S", "n"));
}

struct UnreadableCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* why;  // in the reason the store gives
};

// A settings file that exists but cannot be read whole: the store holds nothing, says why, and
// refuses every save, so the file keeps its bytes.
TEST(SettingsFile, FileThatCannotBeReadWholeIsNeverWrittenOver) {
    const std::string kept = "[Service]\napiBase=vendor.example/api\n[UI]\nRecentVisualTheme=26\n";
    const UnreadableCase cases[] = {
        {"over 1 MiB",
         [&](const std::string& p) { WriteFile(p, "; " + std::string(1100000, 'c') + "\n" + kept); },
         "larger than 1 MiB"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }, "not a regular file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"invalid UTF-8", [&](const std::string& p) { WriteFile(p, "; caf\xe9 latin-1\n" + kept); }, "not UTF-8"},
        {"a NUL byte", [&](const std::string& p) { WriteFile(p, kept + std::string(1, '\0') + "x=1\n"); },
         "not UTF-8"},
        {"no read permission",
         [&](const std::string& p) {
             WriteFile(p, kept);
             ::chmod(p.c_str(), 0);
         },
         "Permission denied"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string path = temp / "Holvenbay/app-200-6.ini";
        std::filesystem::create_directories(temp / "Holvenbay");
        c.make(path);
        const std::string before = std::filesystem::is_regular_file(path) ? ReadFile(path) : "";
        {
            // Root reads any file: the store is used as a user without that power uses it.
            testkit::WithoutReadingPower asAUser;
            ASSERT_TRUE(asAUser.Active());
            CSettingsFile settings;
            EXPECT_FALSE(settings.Load(path));
            EXPECT_NE(settings.LoadFailure().find(c.why), std::string::npos) << settings.LoadFailure();
            EXPECT_FALSE(settings.HasKey("Service", "apiBase"));
            EXPECT_TRUE(settings.SetInt("UI", "RecentVisualTheme", 25));
            EXPECT_FALSE(settings.Save());
            EXPECT_FALSE(settings.Save());
        }
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(path), before);
        }
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp / "Holvenbay")) entries += !e.path().empty();
        EXPECT_EQ(entries, 1u) << "no temporary file";
    }
}

TEST(SettingsFile, AnUnreadableFileIsReportedOnceNamingTheFile) {
    TempFolder temp;
    const std::string path = temp / "app-200-6.ini";
    WriteFile(path, "k=\xff\n");
    auto notifier = std::make_shared<RecordingNotifier>();
    platform::SetUserNotifier(notifier);
    CSettingsFile settings;
    EXPECT_FALSE(settings.Load(path));
    ::testing::internal::CaptureStderr();
    settings.ReportLoadFailure();
    const std::string said = ::testing::internal::GetCapturedStderr();
    platform::SetUserNotifier(nullptr);
    const auto shown = notifier->Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Telvanis");
    EXPECT_EQ(shown[0].text, "The settings file " + path +
                                 " could not be read: it is not UTF-8 text. It was left as it is, and the "
                                 "program runs with its default settings.");
    EXPECT_EQ(said, shown[0].text + "\n");

    // A file that reads well says nothing.
    WriteFile(path, "k=v\n");
    EXPECT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.LoadFailure(), "");
}

// CR LF lines read like LF lines. Saving an unchanged store leaves the file untouched, and a change
// rewrites only its own line: every other line keeps its bytes and its line ending.
TEST(SettingsFile, CrLfFileIsReadAndKeepsItsBytesAndLineEndings) {
    TempFolder temp;
    const std::string path = temp / "app.ini";
    const std::string text = "\xEF\xBB\xBF; notes\r\n[Service]\r\napiBase = vendor.example/api \r\n"
                             "odd line\r\n\r\n[UI]\r\nRecentVisualTheme=26";
    WriteFile(path, text);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.GetString("Service", "apiBase"), "vendor.example/api");
    EXPECT_EQ(settings.GetInt("UI", "RecentVisualTheme"), 26);
    EXPECT_TRUE(settings.SetInt("UI", "RecentVisualTheme", 26));  // the same value: no change
    ASSERT_TRUE(settings.Save());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged store must not replace the file";
    EXPECT_EQ(ReadFile(path), text);

    EXPECT_TRUE(settings.SetInt("UI", "RecentVisualTheme", 28));
    EXPECT_TRUE(settings.SetString("Service", "caFile", "/etc/ca.pem"));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF; notes\r\n[Service]\r\napiBase = vendor.example/api \r\n"
                              "odd line\r\ncaFile=/etc/ca.pem\r\n\r\n[UI]\r\nRecentVisualTheme=28\r\n");
}

// A settings file kept as a symbolic link (as dotfile managers keep it) stays a link; the save goes
// to the file behind it, beside it, with that file's mode. A link to a file not yet there creates it.
TEST(SettingsFile, SaveWritesTheFileBehindASymbolicLink) {
    TempFolder temp;
    const std::string link = temp / "config/Holvenbay/app-200-6.ini";
    const std::string target = temp / "dotfiles/telvanis.ini";
    WriteFile(target, "[UI]\nRecentVisualTheme=26\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_directories(temp / "config/Holvenbay");
    std::filesystem::create_symlink("../../dotfiles/telvanis.ini", link);

    CSettingsFile settings;
    ASSERT_TRUE(settings.Load(link));
    EXPECT_EQ(settings.GetInt("UI", "RecentVisualTheme"), 26);
    EXPECT_TRUE(settings.SetInt("UI", "RecentVisualTheme", 27));
    ASSERT_TRUE(settings.Save());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[UI]\nRecentVisualTheme=27\n");
    EXPECT_EQ(Mode(target), 0640u);
    for (const char* folder : {"config/Holvenbay", "dotfiles"}) {
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp / folder)) entries += !e.path().empty();
        EXPECT_EQ(entries, 1u) << folder;
    }

    const std::string dangling = temp / "config/Holvenbay/new.ini";
    std::filesystem::create_symlink(temp / "dotfiles/new.ini", dangling);
    CSettingsFile fresh;
    EXPECT_TRUE(fresh.Load(dangling));
    EXPECT_TRUE(fresh.SetInt("UI", "RecentVisualTheme", 25));
    ASSERT_TRUE(fresh.Save());
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(ReadFile(temp / "dotfiles/new.ini"), "[UI]\nRecentVisualTheme=25\n");
    EXPECT_EQ(Mode(temp / "dotfiles/new.ini"), 0600u);
}

// Every save writes what the store holds, also a value set back to what the file held when it was
// loaded; and a store that equals the file does not touch it.
TEST(SettingsFile, SetSaveRevertSaveReloadLeavesTheFileAsTheStore) {
    const std::string original = "; mine\n[UI]\nRecentVisualTheme=26\nmessageLog=/tmp/boxes.log\n";
    struct Case {
        const char* name;
        std::function<void(CSettingsFile&)> change, revert;
        // What a store loaded from the file says after the change.
        std::function<void(const CSettingsFile&)> changed;
    };
    const Case cases[] = {
        {"a changed key", [](CSettingsFile& s) { s.SetInt("UI", "RecentVisualTheme", 28); },
         [](CSettingsFile& s) { s.SetInt("UI", "RecentVisualTheme", 26); },
         [](const CSettingsFile& s) { EXPECT_EQ(s.GetInt("UI", "RecentVisualTheme"), 28); }},
        {"an added key", [](CSettingsFile& s) { s.SetString("UI", "exportFolder", "/home/u/lists"); },
         [](CSettingsFile& s) { s.RemoveKey("UI", "exportFolder"); },
         [](const CSettingsFile& s) { EXPECT_EQ(s.GetString("UI", "exportFolder"), "/home/u/lists"); }},
        {"a removed key", [](CSettingsFile& s) { s.RemoveKey("UI", "messageLog"); },
         [](CSettingsFile& s) { s.SetString("UI", "messageLog", "/tmp/boxes.log"); },
         [](const CSettingsFile& s) { EXPECT_FALSE(s.HasKey("UI", "messageLog")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string path = temp / "app.ini";
        WriteFile(path, original);
        CSettingsFile settings;
        ASSERT_TRUE(settings.Load(path));

        c.change(settings);
        ASSERT_TRUE(settings.Save());
        CSettingsFile afterChange;
        ASSERT_TRUE(afterChange.Load(path));
        c.changed(afterChange);
        EXPECT_NE(ReadFile(path), original);

        c.revert(settings);
        ASSERT_TRUE(settings.Save());
        EXPECT_EQ(ReadFile(path), original);
        CSettingsFile afterRevert;
        ASSERT_TRUE(afterRevert.Load(path));
        EXPECT_EQ(afterRevert.GetInt("UI", "RecentVisualTheme"), 26);
        EXPECT_EQ(afterRevert.GetString("UI", "messageLog"), "/tmp/boxes.log");
        EXPECT_FALSE(afterRevert.HasKey("UI", "exportFolder"));

        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_TRUE(settings.Save());
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "a store that equals the file must not replace it";
    }
}

// Two copies of the program on one settings file, and the user's hand beside them: a save writes
// only the keys its own store changed (set or removed), into the file as it is on disk at that
// moment, and a store that changed nothing does not touch the file.
TEST(SettingsFile, ASaveWritesOnlyItsOwnChangesIntoTheFileAsItIsNow) {
    TempFolder temp;
    const std::string path = temp / "app.ini";
    WriteFile(path, "; mine\n[Service]\napiBase=vendor.example/api\n[UI]\nRecentVisualTheme=25\n");
    CSettingsFile a, b;
    ASSERT_TRUE(a.Load(path));
    ASSERT_TRUE(b.Load(path));

    // A picks Black; B, untouched, saves afterwards and leaves it.
    EXPECT_TRUE(a.SetInt("UI", "RecentVisualTheme", 28));
    ASSERT_TRUE(a.Save());
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(b.Save());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a store without changes must not write";
    EXPECT_EQ(ReadFile(path), "; mine\n[Service]\napiBase=vendor.example/api\n[UI]\nRecentVisualTheme=28\n");

    // The user adds a section by hand; B then stores a key of its own, A removes one.
    WriteFile(path, ReadFile(path) + "[Search]\n; by hand\nbingHost=127.0.0.1:9\n");
    EXPECT_TRUE(b.SetString("Search", "crawlLinkLimit", "5000"));
    ASSERT_TRUE(b.Save());
    EXPECT_TRUE(a.RemoveKey("Service", "apiBase"));
    ASSERT_TRUE(a.Save());
    EXPECT_EQ(ReadFile(path),
              "; mine\n[Service]\n[UI]\nRecentVisualTheme=28\n[Search]\n; by hand\nbingHost=127.0.0.1:9\n"
              "crawlLinkLimit=5000\n");
    // Each store now holds the file as its save found it.
    EXPECT_EQ(b.GetInt("UI", "RecentVisualTheme"), 28);
    EXPECT_EQ(b.GetString("Search", "bingHost"), "127.0.0.1:9");
    EXPECT_EQ(a.GetString("Search", "crawlLinkLimit"), "5000");
    EXPECT_FALSE(a.HasKey("Service", "apiBase"));

    // A key set again to the value it holds is still this store's choice, also over another's; what
    // it saved before is not written again.
    WriteFile(path, "[UI]\nRecentVisualTheme=26\n");
    EXPECT_TRUE(b.SetInt("UI", "RecentVisualTheme", 28));
    ASSERT_TRUE(b.Save());
    EXPECT_EQ(ReadFile(path), "[UI]\nRecentVisualTheme=28\n");
}

// A save the disk refuses (the file-size limit stands in for a full disk) keeps the file's bytes,
// leaves no temporary file, and is said once on standard error however often it is tried.
TEST(SettingsFile, ASaveTheDiskRefusesKeepsTheFileAndIsSaidOnce) {
    TempFolder temp;
    const std::string path = temp / "Holvenbay/app-200-6.ini";
    const std::string original = "; " + std::string(8000, 'p') + "\n[UI]\nRecentVisualTheme=26\n";
    WriteFile(path, original);
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_TRUE(settings.SetInt("UI", "RecentVisualTheme", 27));
    std::string said;
    {
        testkit::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(settings.Save());
        EXPECT_FALSE(settings.Save());
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said, "The settings could not be saved to " + path +
                        ": File too large. The file was left as it was.\n");
    EXPECT_EQ(ReadFile(path), original);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp / "Holvenbay"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"app-200-6.ini"});

    // With room again the change is written, and a later failure would be said again.
    ASSERT_TRUE(settings.Save());
    CSettingsFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetInt("UI", "RecentVisualTheme"), 27);
}

// Only the temporary files of replacements whose writer has gone are removed at a start: a running
// writer's file stays, and so does everything of another name.
TEST(FileReplacement, LeftoversOfGoneWritersAreRemovedAndNothingElse) {
    TempFolder temp;
    // A process that has ended: its number names no running process now.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".telv-" + dead + "-0-123456.part", true},
        {".telv-" + dead + "-17-9.part", true},
        {".telv-" + alive + "-0-123456.part", false},
        {".telv-" + std::to_string(::getpid()) + "-3-1.part", false},
        {".telv-notes.part", false},
        {".telv-" + dead + "-0.part", false},
        {".telv-" + dead + "-0-1.part.bak", false},
        {"telv-" + dead + "-0-1.part", false},
        {".telv-" + dead + "-x-1.part", false},
        {"app-200-6.ini", false},
    };
    for (const Case& c : cases) WriteFile(temp / c.name, "x");
    std::filesystem::create_directory(temp / (".telv-" + dead + "-1-1.part.d"));
    std::filesystem::create_directory(temp / "sub");
    WriteFile(temp / ("sub/.telv-" + dead + "-0-1.part"), "x");

    EXPECT_EQ(RemoveLeftoverReplacements(temp.path()), 2);
    for (const Case& c : cases) EXPECT_EQ(Exists(temp / c.name), !c.removed) << c.name;
    EXPECT_TRUE(Exists(temp / ("sub/.telv-" + dead + "-0-1.part"))) << "only the folder itself is swept";
    EXPECT_EQ(RemoveLeftoverReplacements(temp / "missing"), 0);
}

TEST(SettingsFile, PathFollowsXdgConfigHome) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf"), home("HOME", "/home/u");
        EXPECT_EQ(GetSettingsFilePath(200), "/x/conf/Holvenbay/app-200-6.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative"), home("HOME", "/home/u");
        EXPECT_EQ(GetSettingsFilePath(200), "/home/u/.config/Holvenbay/app-200-6.ini");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
        EXPECT_EQ(GetSettingsFilePath(200), "");
    }
}

}  // namespace
