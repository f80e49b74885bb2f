#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

TEST(SettingsFile, ValuesSurviveASaveAndLoadWithPrivateModesAndComments) {
    TempFolder temp;
    const std::string path = temp / "cfg/Holvenbay/app-200-6.ini";
    WriteFile(
        path,
        "; kept comment\n[Service]\n# another\napiBase = old.invalid/api \n\n[UI]\nRecentVisualTheme=25\n");
    ASSERT_EQ(::chmod((temp / "cfg/Holvenbay").c_str(), 0755), 0);
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.GetString("Service", "apiBase"), "old.invalid/api");
    EXPECT_EQ(settings.GetInt("UI", "RecentVisualTheme"), 25);

    EXPECT_TRUE(settings.SetString("Service", "apiBase", "new.invalid/api"));
    EXPECT_TRUE(settings.SetString("Service", "note", "caf\xc3\xa9 'x' \xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_TRUE(settings.SetInt("Recent", "count", -4));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Mode(path), 0600u);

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

TEST(SettingsFile, OversizedFileIsRefused) {
    TempFolder temp;
    WriteFile(temp / "big.ini", "[S]\nk=" + std::string(2 << 20, 'x') + "\n");
    CSettingsFile settings;
    EXPECT_FALSE(settings.Load(temp / "big.ini"));
    EXPECT_FALSE(settings.HasKey("S", "k"));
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
