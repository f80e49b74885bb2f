/*
 * These tests check start-up path set-up, the OS description text and how service settings are
 * applied, all through process-wide state. FreshHomeTest clears HOME and XDG_CONFIG_HOME for the
 * test's life and sets HOME only when UseHome is called, so a test that skips it runs with no home
 * at all. The path tests call InitAppPaths or PrepareAppPaths, then check g_AppContext, folder
 * modes and the schema read back by sqlite3. The OsText tests drive GetOsDescriptionFrom with a
 * written os-release file and locale variables. The ServiceSettings tests pass CSettingsFile
 * values through ApplyServiceSettings into a fresh STRUCT_APP_CONTEXT and compare the result with
 * its defaults.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/AppContext.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStores.h"
#include "platform/Text.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

// The sqlite3 output is compared byte for byte, so any change to the whitespace of the program's
// CREATE statement fails every test that uses this.
const char* kMainSchemaReadBack =
    "CREATE TABLE [cfg] (\t  [id] INTEGER NOT NULL PRIMARY KEY,\t  [val] VARCHAR(255));\n";

// Wide text is converted to UTF-8 so it can be compared with std::string paths.
std::string U8(const CStringW& w) { return platform::WideToUtf8(w); }
CStringW W(const std::string& s) { return platform::Utf8ToWide(s); }

// A user with a fresh home and no XDG overrides.
class FreshHomeTest : public DbTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first, so the notifier and reporter are in place before any path
        // code runs.
        DbTest::SetUp();
        home = temp / "home";
        std::filesystem::create_directories(home);
    }
    std::string home;
    ScopedEnv homeEnv{"HOME", nullptr};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    // setenv is called directly; homeEnv's destructor still restores the value it saved when it
    // was constructed.
    void UseHome() { ::setenv("HOME", home.c_str(), 1); }
};

TEST_F(FreshHomeTest, StartUpCreatesDataFolderTmpAndMainFileWithExactSchema) {
    UseHome();
    ASSERT_TRUE(InitAppPaths());
    const std::string data = home + "/Telvanis";
    EXPECT_EQ(U8(g_AppContext.docsDir), home);
    EXPECT_EQ(U8(g_AppContext.dataDir), data);
    EXPECT_EQ(U8(g_AppContext.updateFilePath), data + "/update.utmp");
    EXPECT_EQ(g_AppContext.mainDbPath, data + "/m.dll");
    // exeDir must be the resolved folder of the running test binary.
    EXPECT_EQ(U8(g_AppContext.exeDir), std::filesystem::canonical("/proc/self/exe").parent_path().string());
    EXPECT_EQ(Mode(data), 0700u);
    EXPECT_EQ(Mode(data + "/tmp"), 0700u);
    EXPECT_EQ(ReadSchema(data + "/m.dll"), kMainSchemaReadBack);
    // A clean start shows no message and reports no SQL error.
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FreshHomeTest, DocumentsFolderComesFromUserDirsWithHomeExpanded) {
    struct Case {
        const char* line;      // XDG_DOCUMENTS_DIR line of user-dirs.dirs; null: no file
        std::string expected;  // "~" stands for the home folder
        bool inXdgConfigHome;
    };
    // A trailing slash is dropped, and a relative path or a bare $HOME falls back to the home
    // folder.
    const Case cases[] = {
        {nullptr, "~", false},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"", "~/My Docs", false},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers/\"", "~/Papers", true},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs", false},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"", "~", false},  // not a valid entry
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", "~", false},
    };
    UseHome();
    for (const Case& c : cases) {
        // Both config locations are cleared on every pass, so no case reads the file left by the
        // one before.
        std::filesystem::remove_all(home + "/.config");
        std::filesystem::remove_all(temp / "xdg");
        const std::string config = c.inXdgConfigHome ? temp / "xdg" : home + "/.config";
        // Declared inside the loop, so XDG_CONFIG_HOME goes back to unset at the end of each case.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.inXdgConfigHome ? config.c_str() : nullptr);
        if (c.line)
            WriteFile(config + "/user-dirs.dirs", std::string("# written by a test\n") + c.line + "\n");
        // For example "~/My Docs" becomes home + "/My Docs".
        const std::string want = c.expected[0] == '~' ? home + c.expected.substr(1) : c.expected;
        EXPECT_EQ(U8(GetDocumentsFolder()), want) << (c.line ? c.line : "no file");
    }
}

TEST_F(FreshHomeTest, DataFolderIsCreatedWithParentsUnderXdgDocuments) {
    UseHome();
    // The a/b parents do not exist yet; the test checks that start-up creates them.
    WriteFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/a/b\"\n");
    InitAppPaths();
    EXPECT_EQ(U8(g_AppContext.dataDir), home + "/a/b/Telvanis");
    EXPECT_EQ(ReadSchema(home + "/a/b/Telvanis/m.dll"), kMainSchemaReadBack);
    EXPECT_EQ(Mode(home + "/a/b/Telvanis/tmp"), 0700u);
}

TEST_F(FreshHomeTest, WithoutDocumentsFolderTheProgramFolderHoldsTheData) {
    // UseHome is not called, so HOME is unset and there is no documents folder.
    EXPECT_EQ(GetDocumentsFolder(), L"");  // no HOME at all
    const std::string exe = temp / "program";
    std::filesystem::create_directories(exe);
    // With an empty documents folder the program folder itself becomes the data folder.
    PrepareAppPaths(W(exe), L"", L"Telvanis");
    EXPECT_EQ(U8(g_AppContext.dataDir), exe);
    EXPECT_EQ(g_AppContext.docsDir, L"");
    EXPECT_EQ(Mode(exe + "/tmp"), 0700u);
    EXPECT_EQ(ReadSchema(exe + "/m.dll"), kMainSchemaReadBack);
}

// Start-up removes what the update check itself leaves behind, and nothing else: the program folder
// is wherever the user unpacked the program, so its files are the user's.
TEST_F(FreshHomeTest, StartUpRemovesOnlyTheStaleDescriptorThroughALinkedDataFolder) {
    const std::string exe = temp / "program", docs = temp / "docs", real = temp / "synced/Telvanis";
    const std::string outside = temp / "outside";
    for (const std::string& f : {exe + "/notes.utmp.txt", exe + "/update.utmp", exe + "/deep/x.utmp",
                                 real + "/update.utmp", real + "/update.utmp.tmp", real + "/a.utmp.bak",
                                 real + "/sub/update.utmp", real + "/keep.txt", outside + "/target.utmp"})
        WriteFile(f, "x");
    // The data folder is a link to the user's real folder, as folder-sync tools keep it.
    std::filesystem::create_directories(docs);
    // Removal has to follow this link into the real folder for the descriptor to be found.
    std::filesystem::create_directory_symlink(real, docs + "/Telvanis");

    PrepareAppPaths(W(exe), W(docs), L"Telvanis");

    // Only the exact descriptor and its .tmp file go; look-alike names, subfolders and the program
    // folder stay.
    for (const std::string& gone : {real + "/update.utmp", real + "/update.utmp.tmp"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const std::string& kept : {exe + "/notes.utmp.txt", exe + "/update.utmp", exe + "/deep/x.utmp",
                                    real + "/a.utmp.bak", real + "/sub/update.utmp", real + "/keep.txt"})
        EXPECT_TRUE(Exists(kept)) << kept;
    // The link itself survives start-up.
    EXPECT_TRUE(std::filesystem::is_symlink(docs + "/Telvanis"));
    EXPECT_EQ(ReadSchema(real + "/m.dll"), kMainSchemaReadBack);

    // A descriptor name that is a link: the link goes, its target stays.
    std::filesystem::create_symlink(outside + "/target.utmp", real + "/update.utmp");
    // The second start finds update.utmp as a link to a file outside the data folder.
    PrepareAppPaths(W(exe), W(docs), L"Telvanis");
    EXPECT_FALSE(std::filesystem::is_symlink(real + "/update.utmp"));
    EXPECT_TRUE(Exists(outside + "/target.utmp"));
}

TEST_F(FreshHomeTest, DeleteFilesRecursiveResults) {
    const std::string tree = temp / "tree";
    WriteFile(tree + "/a/b/c.txt", "x");
    WriteFile(tree + "/d.txt", "x");
    const std::string outside = temp / "outside";
    WriteFile(outside + "/kept.txt", "x");
    std::filesystem::create_directory_symlink(outside, tree + "/a/link");

    // A pattern with no match gives true and removes nothing.
    EXPECT_TRUE(DeleteFilesRecursive(W(tree).c_str(), L"nothing-matches"));
    EXPECT_TRUE(Exists(tree + "/a/b/c.txt"));
    // A link to a folder is not a way in: the empty pattern removes the tree, the target stays.
    EXPECT_FALSE(DeleteFilesRecursive(W(outside + "-link").c_str(), L""));
    std::filesystem::create_directory_symlink(outside, outside + "-link");
    // Once the link exists it is still refused.
    EXPECT_FALSE(DeleteFilesRecursive(W(outside + "-link").c_str(), L""));
    // The empty pattern removes the whole tree, including a/link, but kept.txt behind that link
    // stays.
    EXPECT_TRUE(DeleteFilesRecursive(W(tree).c_str(), L""));
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/kept.txt"));
}

TEST(OsText, DescriptionAndLanguageFollowTheLocale) {
    TempFolder temp;
    const std::string release = temp / "os-release";
    WriteFile(release,
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty LC_ALL is passed over. A bare
    // "fr" maps to France, and a locale with no entry, C or none gives "unknow".
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "English-United States"},
        {nullptr, nullptr, "de_AT.UTF-8", "German-Austria"},
        {nullptr, nullptr, "nb_NO.UTF-8", "Norwegian-Bokm\u00e5l"},
        {nullptr, nullptr, "uz_UZ.UTF-8", "Uzbek\u2013Latin"},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", "Serbian-Latin"},
        {nullptr, nullptr, "sr_RS.UTF-8", "Serbian-Cyrillic"},
        {nullptr, nullptr, "fr", "French-France"},
        {nullptr, nullptr, "en_IN.UTF-8", "unknow"},
        {nullptr, nullptr, "C.UTF-8", "unknow"},
        {nullptr, nullptr, nullptr, "unknow"},
        {"ja_JP.UTF-8", "ko_KR.UTF-8", "en_US.UTF-8", "Japanese"},
        {"", "ko_KR.UTF-8", "en_US.UTF-8", "Korean"},
    };
    for (const Case& c : cases) {
        // All three variables are set or unset on every pass and restored at the end of it.
        ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
        CStringW out;
        GetOsDescriptionFrom(release.c_str(), out);
        // The expected form is the pretty name, then "()(", the language and ")".
        EXPECT_EQ(U8(out), std::string("Debian GNU/Linux 12 (bookworm)()(") + c.language + ")")
            << (c.lang ? c.lang : "");
    }
}

TEST(OsText, UnreadableSystemNameGivesEmptyText) {
    TempFolder temp;
    WriteFile(temp / "no-pretty", "NAME=Debian\n");
    for (const std::string& path : {temp / "missing", temp / "no-pretty"}) {
        // Starts non-empty to show that failure clears the text and does not leave it alone.
        CStringW out = L"old";
        GetOsDescriptionFrom(path.c_str(), out);
        EXPECT_EQ(out, L"") << path;
    }
}

TEST(OsText, ReadersNeverSeeATornText) {
    // Run under ThreadSanitizer this shows the text is shared without a race.
    const std::string a(200, 'a'), b(300, 'b');
    g_AppContext.SetOsText(a);
    std::atomic<bool> torn{false};
    // A read that is neither a nor b would be a mix of two writes.
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const std::string t = g_AppContext.GetOsText();
            if (t != a && t != b) torn = true;
        }
    });
    // Writes alternate between lengths 200 and 300 while the reader runs.
    for (int i = 0; i < 20000; ++i) g_AppContext.SetOsText(i % 2 ? a : b);
    reader.join();
    EXPECT_FALSE(torn);
}

TEST(ServiceSettings, DefaultAddressesPointAtAReservedHost) {
    STRUCT_APP_CONTEXT context;
    for (const std::string* url :
         {&context.updateCheckUrl, &context.engineDefinitionUrl, &context.errorLogUrl}) {
        EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
        const std::string host = url->substr(8, url->find('/', 8) - 8);
        // The host must end in ".invalid" and be longer than that suffix.
        EXPECT_TRUE(host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0) << *url;
        EXPECT_EQ(url->substr(8 + host.size(), 5), "/api/") << *url;
    }
    EXPECT_EQ(context.updateCheckUrl, "https://" + context.apiBase + "/cmd2976e02e");
    EXPECT_EQ(context.engineDefinitionUrl, "https://" + context.apiBase + "/pmdf2bx9f2o");
    EXPECT_EQ(context.errorLogUrl, "https://" + context.apiBase + "/logmail/errorlog");
    for (const std::string* key : {&context.bodyKey, &context.replyTimeKey, &context.updateFileKey})
        EXPECT_TRUE(IsValidProtocolKey(*key));
    EXPECT_EQ(context.productPages[4].rfind(L"https://", 0), 0u);
}

TEST(ServiceSettings, KeysAreTakenOnlyWhenExactlyEightPrintableAsciiCharacters) {
    struct Case {
        std::string key;
        bool taken;
    };
    // Taken means exactly 8 bytes, each printable ASCII: blank and tilde pass; tab, DEL and bytes
    // above 0x7f fail.
    const Case cases[] = {
        {"Ab3$Cd4%", true},
        {"a b~c!d#", true},
        {"short", false},
        {"nine_char", false},
        {"", false},
        {"ab\tdefgh", false},
        {"abcd\x7f"
         "fgh",
         false},
        {"caf\xc3\xa9xyz", false},  // 8 bytes, but not ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidProtocolKey(c.key), c.taken) << c.key;
        // A fresh folder and settings file for each case.
        TempFolder temp;
        CSettingsFile settings(temp / "s.ini");
        // Written by hand, as a user would: the settings API itself refuses line breaks only.
        WriteFile(temp / "s.ini", "[Service]\nbodyKey=" + c.key + "\nreplyTimeKey=" + c.key +
                                      "\nupdateFileKey=" + c.key + "\n");
        settings.Load();
        STRUCT_APP_CONTEXT context;
        const STRUCT_APP_CONTEXT defaults;
        // All three keys get the same text, so each is checked against its own default when
        // refused.
        ApplyServiceSettings(settings, context);
        const bool expectTaken = c.taken;
        EXPECT_EQ(context.bodyKey, expectTaken ? c.key : defaults.bodyKey) << c.key;
        EXPECT_EQ(context.replyTimeKey, expectTaken ? c.key : defaults.replyTimeKey) << c.key;
        EXPECT_EQ(context.updateFileKey, expectTaken ? c.key : defaults.updateFileKey) << c.key;
    }
}

TEST(ServiceSettings, EveryAddressIsRebuiltFromTheConfiguredBase) {
    TempFolder temp;
    CSettingsFile settings(temp / "s.ini");
    settings.SetString(kServiceSection, kApiBaseKey, "127.0.0.1:8443/api");
    settings.SetString(kHttpSection, kCaFileKey, "/etc/test-ca.pem");
    STRUCT_APP_CONTEXT context;
    ApplyServiceSettings(settings, context);
    EXPECT_EQ(context.updateCheckUrl, "https://127.0.0.1:8443/api/cmd2976e02e");
    EXPECT_EQ(context.engineDefinitionUrl, "https://127.0.0.1:8443/api/pmdf2bx9f2o");
    EXPECT_EQ(context.errorLogUrl, "https://127.0.0.1:8443/api/logmail/errorlog");
    EXPECT_EQ(context.caFile, "/etc/test-ca.pem");

    // A base containing a blank is refused, so apiBase keeps the default.
    settings.SetString(kServiceSection, kApiBaseKey, "bad host/api");  // a blank cannot be in an address
    STRUCT_APP_CONTEXT untouched;
    ApplyServiceSettings(settings, untouched);
    EXPECT_EQ(untouched.apiBase, STRUCT_APP_CONTEXT().apiBase);
}

}  // namespace
