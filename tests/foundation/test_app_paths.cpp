/*
 * Tests start-up path setup. InitAppPaths takes the documents folder from HOME and user-dirs.dirs,
 * then PrepareAppPaths makes the data folder, its tmp folder and the main file, fills
 * g_AppContext, and returns an AppPathsResult with one flag for each of these three things.
 * FreshHomeTest holds HOME and XDG_CONFIG_HOME unset for each test, so a test sees a home folder
 * only after calling UseHome. Later tests check that start-up removes only the update check's
 * leftovers, and how DeleteFilesRecursive treats links.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "platform/Text.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

// Exact text ReadSchema must give back for a newly made main file; every test that creates one
// compares against it.
const char* kMainSchemaReadBack =
    "CREATE TABLE [cfg] (\t  [id] INTEGER NOT NULL PRIMARY KEY,\t  [val] VARCHAR(255));\n";

std::string U8(const CStringW& w) { return platform::WideToUtf8(w); }
CStringW W(const std::string& s) { return platform::Utf8ToWide(s); }

// A user with a fresh home and no XDG overrides.
class FreshHomeTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        home = temp / "home";
        std::filesystem::create_directories(home);
    }
    std::string home;
    // Both variables stay unset while the test runs; a test that never calls UseHome runs with no
    // HOME at all.
    ScopedEnv homeEnv{"HOME", nullptr};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    void UseHome() { ::setenv("HOME", home.c_str(), 1); }
};

TEST_F(FreshHomeTest, StartUpCreatesDataFolderTmpAndMainFileWithExactSchema) {
    UseHome();
    const AppPathsResult result = InitAppPaths();
    EXPECT_TRUE(result.Ready());
    EXPECT_FALSE(result.inProgramFolder);
    const std::string data = home + "/Telvanis";
    EXPECT_EQ(U8(g_AppContext.docsDir), home);
    EXPECT_EQ(U8(g_AppContext.dataDir), data);
    EXPECT_EQ(U8(g_AppContext.updateFilePath), data + "/update.utmp");
    EXPECT_EQ(g_AppContext.mainDbPath, data + "/m.dll");
    // exeDir is the folder of the running test binary, resolved through /proc/self/exe, so any
    // link on the way is followed.
    EXPECT_EQ(U8(g_AppContext.exeDir), std::filesystem::canonical("/proc/self/exe").parent_path().string());
    // The data folder and its tmp folder must be readable by their owner only.
    EXPECT_EQ(Mode(data), 0700u);
    EXPECT_EQ(Mode(data + "/tmp"), 0700u);
    EXPECT_EQ(ReadSchema(data + "/m.dll"), kMainSchemaReadBack);
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FreshHomeTest, DocumentsFolderComesFromUserDirsWithHomeExpanded) {
    struct Case {
        const char* line;      // XDG_DOCUMENTS_DIR line of user-dirs.dirs; null: no file
        std::string expected;  // "~" stands for the home folder
        bool inXdgConfigHome;
    };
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
        std::filesystem::remove_all(home + "/.config");
        std::filesystem::remove_all(temp / "xdg");
        // Each case starts with no config folder. Cases marked inXdgConfigHome write to temp/xdg
        // and point XDG_CONFIG_HOME there; the others use ~/.config with the variable unset.
        const std::string config = c.inXdgConfigHome ? temp / "xdg" : home + "/.config";
        ScopedEnv xdg("XDG_CONFIG_HOME", c.inXdgConfigHome ? config.c_str() : nullptr);
        if (c.line)
            WriteFile(config + "/user-dirs.dirs", std::string("# written by a test\n") + c.line + "\n");
        // Expands the leading "~": with home /h, "~/Papers" becomes "/h/Papers". The entry's
        // trailing slash is dropped, and a relative entry falls back to home.
        const std::string want = c.expected[0] == '~' ? home + c.expected.substr(1) : c.expected;
        EXPECT_EQ(U8(GetDocumentsFolder()), want) << (c.line ? c.line : "no file");
    }
}

TEST_F(FreshHomeTest, DataFolderIsCreatedWithParentsUnderXdgDocuments) {
    UseHome();
    // Neither a nor a/b exists yet, so the data folder's parents must be created too.
    WriteFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/a/b\"\n");
    InitAppPaths();
    EXPECT_EQ(U8(g_AppContext.dataDir), home + "/a/b/Telvanis");
    EXPECT_EQ(ReadSchema(home + "/a/b/Telvanis/m.dll"), kMainSchemaReadBack);
    EXPECT_EQ(Mode(home + "/a/b/Telvanis/tmp"), 0700u);
}

TEST_F(FreshHomeTest, WithoutDocumentsFolderTheProgramFolderHoldsTheData) {
    // With HOME unset the documents folder is empty. PrepareAppPaths given an empty documents
    // folder uses the program folder itself as the data folder and sets inProgramFolder.
    EXPECT_EQ(GetDocumentsFolder(), L"");  // no HOME at all
    const std::string exe = temp / "program";
    std::filesystem::create_directories(exe);
    const AppPathsResult result = PrepareAppPaths(W(exe), L"", L"Telvanis");
    EXPECT_TRUE(result.inProgramFolder);
    EXPECT_TRUE(result.Ready());
    EXPECT_EQ(U8(g_AppContext.dataDir), exe);
    EXPECT_EQ(g_AppContext.docsDir, L"");
    EXPECT_EQ(Mode(exe + "/tmp"), 0700u);
    EXPECT_EQ(ReadSchema(exe + "/m.dll"), kMainSchemaReadBack);
}

// The result says which of the three things start-up needs could not be made; nothing that was
// already there is replaced to make them.
TEST_F(FreshHomeTest, ResultNamesWhatCouldNotBePrepared) {
    struct Case {
        const char* blocker;  // a file standing where a folder should be, or a folder for the file
        bool dataFolder, tmpFolder, mainFile;
    };
    // A file at docs or docs/Telvanis blocks all three. A file at tmp leaves the data folder and
    // main file ready. A folder named m.dll blocks only the main file.
    const Case cases[] = {
        {nullptr, true, true, true},
        {"docs", false, false, false},
        {"docs/Telvanis", false, false, false},
        {"docs/Telvanis/tmp", true, false, true},
        {"docs/Telvanis/m.dll/", true, true, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(temp / "docs");
        const std::string blocker = c.blocker ? temp / c.blocker : "";
        // A trailing slash means a folder is made. Otherwise a file holding "kept" is written, and
        // its content is checked afterwards to show it was not replaced.
        if (c.blocker && blocker.back() == '/')
            std::filesystem::create_directories(blocker);
        else if (c.blocker)
            WriteFile(blocker, "kept");
        const AppPathsResult result = PrepareAppPaths(W(temp / "program"), W(temp / "docs"), L"Telvanis");
        const std::string name = c.blocker ? c.blocker : "nothing in the way";
        EXPECT_EQ(result.dataFolderReady, c.dataFolder) << name;
        EXPECT_EQ(result.tmpFolderReady, c.tmpFolder) << name;
        EXPECT_EQ(result.mainFileReady, c.mainFile) << name;
        EXPECT_EQ(result.Ready(), c.dataFolder && c.tmpFolder && c.mainFile) << name;
        EXPECT_FALSE(result.inProgramFolder) << name;
        if (c.blocker && blocker.back() != '/') {
            EXPECT_EQ(ReadFile(blocker), "kept") << name;
        }
    }
}

// Start-up removes what the update check itself leaves behind, and nothing else: the program folder
// is wherever the user unpacked the program, so its files are the user's.
TEST_F(FreshHomeTest, StartUpRemovesOnlyTheStaleDescriptorThroughALinkedDataFolder) {
    // The program folder and the real folder both hold files named like descriptors; only the real
    // folder's two top-level descriptor files may go.
    const std::string exe = temp / "program", docs = temp / "docs", real = temp / "synced/Telvanis";
    const std::string outside = temp / "outside";
    for (const std::string& f : {exe + "/notes.utmp.txt", exe + "/update.utmp", exe + "/deep/x.utmp",
                                 real + "/update.utmp", real + "/update.utmp.tmp", real + "/a.utmp.bak",
                                 real + "/sub/update.utmp", real + "/keep.txt", outside + "/target.utmp"})
        WriteFile(f, "x");
    // The data folder is a link to the user's real folder, as folder-sync tools keep it.
    std::filesystem::create_directories(docs);
    // The data folder is reached only through this link, so clean-up and the main file must land
    // in the real folder behind it.
    std::filesystem::create_directory_symlink(real, docs + "/Telvanis");

    PrepareAppPaths(W(exe), W(docs), L"Telvanis");

    for (const std::string& gone : {real + "/update.utmp", real + "/update.utmp.tmp"})
        EXPECT_FALSE(Exists(gone)) << gone;
    // Files in the program folder, in subfolders, and with other names ending in .utmp are left
    // alone.
    for (const std::string& kept : {exe + "/notes.utmp.txt", exe + "/update.utmp", exe + "/deep/x.utmp",
                                    real + "/a.utmp.bak", real + "/sub/update.utmp", real + "/keep.txt"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_TRUE(std::filesystem::is_symlink(docs + "/Telvanis"));
    EXPECT_EQ(ReadSchema(real + "/m.dll"), kMainSchemaReadBack);

    // A descriptor name that is a link: the link goes, its target stays.
    std::filesystem::create_symlink(outside + "/target.utmp", real + "/update.utmp");
    // update.utmp is now a link to a file outside the data folder; the second start must remove
    // the link without touching its target.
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

    // A pattern that matches nothing still counts as success and removes nothing.
    EXPECT_TRUE(DeleteFilesRecursive(W(tree).c_str(), L"nothing-matches"));
    EXPECT_TRUE(Exists(tree + "/a/b/c.txt"));
    // A link to a folder is not a way in: the empty pattern removes the tree, the target stays.
    EXPECT_FALSE(DeleteFilesRecursive(W(outside + "-link").c_str(), L""));
    std::filesystem::create_directory_symlink(outside, outside + "-link");
    // The link now exists but still gives false: deletion does not follow a link to a folder.
    EXPECT_FALSE(DeleteFilesRecursive(W(outside + "-link").c_str(), L""));
    // The empty pattern removes the whole tree, including the link at a/link, yet kept.txt behind
    // that link survives.
    EXPECT_TRUE(DeleteFilesRecursive(W(tree).c_str(), L""));
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/kept.txt"));
}

}  // namespace
