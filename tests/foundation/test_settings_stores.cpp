/*
 * Tests two SQLite-backed stores: the cfg table in the main data file, reached through GetCfg and
 * SetCfg, and the per-user file that CUserConfig opens by user id and keeps keywords in as row 1.
 * The fixture prepares app paths under a temp folder first, so g_AppContext.mainDbPath points
 * inside it before any store is used. Each test checks both the values read back and what the
 * notifier and error reports recorded. These cover silent success, the destroyed-data message when
 * a file cannot be opened, a rendered statement when an insert fails, and a quit request for user
 * id zero.
 */
#include <gtest/gtest.h>

#include "foundation/AppContext.h"
#include "foundation/AppPaths.h"
#include "foundation/SettingsStores.h"
#include "platform/Text.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

const std::string kText = "caf\xc3\xa9 'x' \xe6\x97\xa5\xe6\x9c\xac";
const std::string kDestroyed = "The main data file is destroyed, please reinstall the application!";

class StoresTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(PrepareAppPaths(platform::Utf8ToWide(temp / "program"), platform::Utf8ToWide(temp.path()),
                                    L"Telvanis")
                        .Ready());
        // Pins the main file to Telvanis/m.dll under the temp folder, which Count and Run then
        // open directly.
        ASSERT_EQ(g_AppContext.mainDbPath, temp / "Telvanis/m.dll");
    }
    // Runs one statement on a file outside the stores.
    void Run(const std::string& file, const char* sql) {
        CYDatabase_sqlite3 db;
        ASSERT_EQ(OpenSqliteFile(db, file), SQLITE_OK);
        ASSERT_TRUE(db.Exec(sql, true));
        CloseSqliteFile(db);
    }
    // Returns the first column of the first row as an int. The open is not asserted, so a file
    // that cannot be opened yields whatever QueryInt gives for an unprepared statement.
    int Count(const std::string& file, const char* sql) {
        CYDatabase_sqlite3 db;
        OpenSqliteFile(db, file);
        const int n = db.QueryInt(sql);
        CloseSqliteFile(db);
        return n;
    }
};

TEST_F(StoresTest, CfgRowIsInsertedOnceThenUpdatedAndReadBackUnchanged) {
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), "");
    SetCfg(kCfgAskUIStyle, "0");
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), "0");
    SetCfg(kCfgAskUIStyle, kText);
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), kText);
    // Two SetCfg calls on the same id leave one row: the first inserts and the second updates.
    EXPECT_EQ(Count(g_AppContext.mainDbPath, "select count(*) from cfg"), 1);
    EXPECT_EQ(g_MainDb.conn.db, nullptr);  // no connection stays open between operations
    // A null val written behind the store's back reads as an empty string, the same as a missing
    // row.
    Run(g_AppContext.mainDbPath, "insert into cfg(id,val) values(4,null)");
    EXPECT_EQ(GetCfg(4), "");
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StoresTest, KeywordsRoundTripThroughThePerUserFile) {
    CStringW saved = L"before";
    g_UserConfig.Open(100, saved);
    EXPECT_EQ(g_UserConfig.fileName, temp / "Telvanis/u100.dll");
    EXPECT_EQ(saved, L"before");  // nothing stored yet
    // The per-user file is created with a config table whose cval is declared VARCHAR(255). SQLite
    // does not enforce that length, as the 600-character case below shows.
    EXPECT_EQ(
        ReadSchema(g_UserConfig.fileName),
        "CREATE TABLE [config] (\t\t[cid] INTEGER NOT NULL PRIMARY KEY,\t\t[cval] VARCHAR(255) NOT NULL);\n");

    g_UserConfig.SaveKeywords(kText.c_str(), saved);
    EXPECT_EQ(saved, platform::Utf8ToWide(kText));
    g_UserConfig.SaveKeywords(kText.c_str(), saved);  // second save updates the one row
    EXPECT_EQ(Count(g_UserConfig.fileName, "select count(*) from config"), 1);

    // A second CUserConfig opening the same id reads the row back, showing the value is in the
    // file and not only in the first object.
    CUserConfig fresh;
    CStringW loaded;
    fresh.Open(100, loaded);
    EXPECT_EQ(loaded, platform::Utf8ToWide(kText));
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StoresTest, LoadTakesOnlyANonEmptyRowOne) {
    CUserConfig config;
    CStringW saved;
    config.Open(100, saved);
    const std::string longText(600, 'k');  // longer than the stored type's 255: comes back whole
    struct Case {
        const char* setup;
        std::wstring expected;
    };
    // Cases run in order on one file. A row with another id and an empty row 1 both leave the
    // caller's value; only a non-empty row 1 replaces it.
    const Case cases[] = {
        {"insert into config(cid,cval) values(2,'other')", L"kept"},
        {"insert into config(cid,cval) values(1,'')", L"kept"},
        {"update config set cval='new' where cid=1", L"new"},
    };
    for (const Case& c : cases) {
        Run(config.fileName, c.setup);
        CStringW value = L"kept";
        config.Load(value);
        EXPECT_EQ(value, c.expected) << c.setup;
    }
    config.SaveKeywords(longText.c_str(), saved);
    CStringW value;
    config.Load(value);
    EXPECT_EQ(value, std::wstring(600, L'k'));
}

TEST_F(StoresTest, FileThatCannotBeOpenedShowsTheDestroyedMessage) {
    // With the folder missing, every open fails. The four messages come from SetCfg, GetCfg,
    // SaveKeywords and Load, one each, and none of them creates the folder.
    g_AppContext.mainDbPath = temp / "missing-folder/m.dll";
    SetCfg(kCfgAskUIStyle, "0");
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), "");
    CUserConfig config;
    config.fileName = temp / "missing-folder/u100.dll";
    CStringW saved = L"kept";
    config.SaveKeywords("new", saved);
    config.Load(saved);
    EXPECT_EQ(saved, L"kept");
    EXPECT_EQ(notifier->Texts(), std::vector<std::string>(4, kDestroyed));
    for (const auto& m : notifier->Messages()) EXPECT_EQ(m.caption, "");  // the styled box
    EXPECT_EQ(g_MainDb.conn.db, nullptr);
    EXPECT_EQ(config.database.conn.db, nullptr);
    EXPECT_FALSE(Exists(temp / "missing-folder"));
}

TEST_F(StoresTest, MissingTableWritesNothingAndAFailedInsertIsReportedAsRendered) {
    CUserConfig config;
    config.fileName = temp / "empty.dll";
    // The file exists with only another table, so the config insert cannot be prepared. It is
    // reported with its text rendered and its quotes doubled.
    Run(config.fileName, "create table other(x)");
    CStringW saved;
    config.SaveKeywords(kText.c_str(), saved);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "[SQLITE_MISUSE][insert into config(cid,cval) values(1,'caf\xc3\xa9 ''x'' "
                             "\xe6\x97\xa5\xe6\x9c\xac')]"});
    EXPECT_EQ(saved, platform::Utf8ToWide(kText));  // copied whether or not the write succeeded
    EXPECT_TRUE(notifier->Messages().empty());

    // Reusing that file as the main store, which has no cfg table, makes GetCfg fall back to an
    // empty string.
    g_AppContext.mainDbPath = config.fileName;
    SetCfg(kCfgAskUIStyle, "0");
    EXPECT_EQ(GetCfg(kCfgAskUIStyle), "");
    EXPECT_EQ(Reports().size(), 1u);  // the count could not be prepared: nothing was tried
}

TEST_F(StoresTest, UserIdZeroStopsTheProgram) {
    CUserConfig config;
    CStringW saved = L"kept";
    // User id zero shows a system error and requests a quit. It leaves fileName empty and the
    // caller's value untouched.
    config.Open(0, saved);
    EXPECT_EQ(notifier->Texts(), std::vector<std::string>{"System Error: UID is NULL!"});
    EXPECT_EQ(notifier->QuitRequests(), 1);
    EXPECT_EQ(config.fileName, "");
    EXPECT_EQ(saved, L"kept");
}

}  // namespace
