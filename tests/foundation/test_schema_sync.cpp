/*
 * Checks SyncDatabaseSchema, which brings a SQLite file in line with a schema script. Sync
 * registers a statement tracer as an auto extension, so every connection the synchroniser opens
 * records what it runs. It then strips the count probes and column look-ups, leaving only
 * statements that change or create something. Prepare seeds the file beforehand. The notifier
 * messages and Reports, both inherited from DbTest, show what failures were surfaced. The last
 * test covers the GetBetweenOrRest text cutter on its own.
 */
#include <gtest/gtest.h>

#include "foundation/SchemaSync.h"
#include "foundation/YDatabaseSqlite3.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

// The list is global because the trace callback gets a null context pointer; Sync clears it before
// each run.
std::vector<std::string> g_traced;  // statements stepped on any connection while tracing

// For a SQLITE_TRACE_STMT event the third argument is the statement, and sqlite3_sql returns its
// original text.
int TraceStatement(unsigned, void*, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) g_traced.push_back(sql);
    return 0;
}

// Has the shape of an extension entry point, so SQLite calls it for every connection opened while
// it is registered.
int InstallTrace(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
    return SQLITE_OK;
}

class SchemaSyncTest : public DbTest {
  protected:
    // Runs the synchroniser and gives the statements it ran, without the count queries (and the
    // column look-up that SQLite runs inside one of them).
    std::vector<std::string> Sync(const std::string& schema, bool* result = nullptr) {
        g_traced.clear();
        // Registered before the synchroniser opens its connection and reset right after, so
        // connections opened later, such as Prepare's, are not traced.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallTrace));
        const bool ok = SyncDatabaseSchema(schema, file);
        sqlite3_reset_auto_extension();
        if (result) *result = ok;
        std::vector<std::string> ran;
        for (const std::string& s : g_traced)
            if (s.rfind("select count(*) from sqlite_master", 0) != 0 && s.rfind("PRAGMA table_info=", 0) != 0)
                ran.push_back(s);
        return ran;
    }
    void Prepare(const char* sql) {
        CYDatabase_sqlite3 db;
        ASSERT_EQ(OpenSqliteFile(db, file), SQLITE_OK);
        ASSERT_TRUE(db.Exec(sql, true));
        CloseSqliteFile(db);
    }
    // A path inside DbTest's temporary folder; no file exists there until something writes it.
    std::string file = temp / "s.db";
};

using Ran = std::vector<std::string>;

TEST_F(SchemaSyncTest, ScriptWithoutUsableTextCreatesNoFile) {
    for (const char* script : {"", "\n\r\n", "/* CREATE TABLE [a] ([x] INT); */", "pragma foreign_keys=on;",
                               "begin transaction;\ncommit transaction;\ndrop table [a];"}) {
        bool ok = true;
        EXPECT_TRUE(Sync(script, &ok).empty());
        EXPECT_FALSE(ok) << script;
        EXPECT_FALSE(Exists(file)) << script;
    }
}

TEST_F(SchemaSyncTest, MissingColumnGetsExactlyOneAlterAndAnUpToDateFileIsLeftAlone) {
    Prepare("CREATE TABLE [t] ([a] INTEGER)");
    const std::string script = "CREATE TABLE [t] (\n  [a] INTEGER,\n  [b] VARCHAR(255) DEFAULT 'x');\n";
    // Only the missing column is added, and its definition is taken from the script line without
    // the trailing ");".
    EXPECT_EQ(Sync(script), Ran{"ALTER TABLE [t] ADD [b] VARCHAR(255) DEFAULT 'x'"});
    EXPECT_EQ(ReadSchema(file), "CREATE TABLE [t] ([a] INTEGER, [b] VARCHAR(255) DEFAULT 'x');\n");

    const std::string before = ReadFile(file);
    bool ok = false;
    // A second run finds nothing to do: it returns true and leaves the file bytes, the messages
    // and the reports unchanged.
    EXPECT_TRUE(Sync(script, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_TRUE(Reports().empty());
}

// The two settings files, made by a tool that writes column names bare or quoted: every column the
// script lists is there, so nothing is altered and nothing is shown; a column that is really missing
// is still added.
TEST_F(SchemaSyncTest, ColumnsCountAsPresentWhetherOrNotTheStoredTextBracketsThem) {
    const std::string mainSchema = "CREATE TABLE [cfg] (\t  [id] INTEGER NOT NULL PRIMARY KEY,\t  [val] VARCHAR(255));";
    const std::string userSchema = "CREATE TABLE [config] (\t\t[cid] INTEGER NOT NULL PRIMARY KEY,\t\t[cval] VARCHAR(255) NOT NULL);";
    struct Case {
        const char* stored;
        const std::string& script;
        Ran ran;
    };
    // Bare, double-quoted and backquoted names all count as present, and so does "ID" against
    // "id". "value" does not satisfy "val", so the match is on the whole name, not a prefix.
    const Case cases[] = {
        {"CREATE TABLE cfg (id INTEGER NOT NULL PRIMARY KEY, val VARCHAR(255))", mainSchema, {}},
        {"CREATE TABLE config (cid INTEGER NOT NULL PRIMARY KEY, cval VARCHAR(255) NOT NULL)", userSchema, {}},
        {"CREATE TABLE \"cfg\" (\"ID\" INTEGER NOT NULL PRIMARY KEY, `val` VARCHAR(255))", mainSchema, {}},
        {"CREATE TABLE cfg (id INTEGER NOT NULL PRIMARY KEY)", mainSchema, {"ALTER TABLE [cfg] ADD [val] VARCHAR(255)"}},
        {"CREATE TABLE cfg (id INTEGER NOT NULL PRIMARY KEY, value VARCHAR(255))", mainSchema,
         {"ALTER TABLE [cfg] ADD [val] VARCHAR(255)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::filesystem::remove(file);
        Prepare(c.stored);
        EXPECT_EQ(Sync(c.script), c.ran);
        EXPECT_TRUE(notifier->Messages().empty());
        EXPECT_TRUE(Reports().empty());
    }
}

TEST_F(SchemaSyncTest, NewFileGetsTablesAndIndexesOnceAndOtherStatementsEveryTime) {
    const std::string script =
        "CREATE TABLE [k] (\t[id] INTEGER NOT NULL PRIMARY KEY,\t[v] TEXT);\n"
        "CREATE INDEX [k_v] ON [k] ([v]);\n"
        "/* dropped whole */ CREATE TABLE [never] ([x] INT);\n"
        "PRAGMA user_version=3;\n";
    EXPECT_EQ(Sync(script), (Ran{"CREATE TABLE [k] (\t[id] INTEGER NOT NULL PRIMARY KEY,\t[v] TEXT)",
                                 "CREATE INDEX [k_v] ON [k] ([v])", "PRAGMA user_version=3"}));
    EXPECT_EQ(Sync(script), Ran{"PRAGMA user_version=3"});
    EXPECT_EQ(ReadSchema(file),
              "CREATE TABLE [k] (\t[id] INTEGER NOT NULL PRIMARY KEY,\t[v] TEXT);\nCREATE INDEX [k_v] ON [k] "
              "([v]);\n");
    EXPECT_TRUE(notifier->Messages().empty());
}

TEST_F(SchemaSyncTest, FailingStatementsShowBothMessagesAndAreReported) {
    bool ok = false;
    // The blank statement and "not sql" each fail with SQLITE_MISUSE, producing two notifier texts
    // and one report apiece, yet the sync still returns true.
    Sync("CREATE TABLE [a] ([x] INT); ;not sql;", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(notifier->Texts(),
              (std::vector<std::string>{"SQL ERROR2:  ", "exec sql error [ ]", "SQL ERROR2: not sql",
                                        "exec sql error [not sql]"}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"[SQLITE_MISUSE][ ]", "[SQLITE_MISUSE][not sql]"}));
}

TEST_F(SchemaSyncTest, ColumnListEndingInACommaRunsAnEmptyAlter) {
    Prepare("CREATE TABLE [t] ([a] INTEGER)");
    // The trailing comma leaves an empty column definition, so an ALTER with nothing after ADD
    // runs and fails.
    Sync("CREATE TABLE [t] ([a] INTEGER,);");
    EXPECT_EQ(notifier->Texts(), std::vector<std::string>{"SQL ERROR2: ALTER TABLE [t] ADD "});
    EXPECT_EQ(Reports(), std::vector<std::string>{"[SQLITE_MISUSE][ALTER TABLE [t] ADD ]"});
}

TEST_F(SchemaSyncTest, FileThatIsNoDatabaseIsLeftAloneSilently) {
    // 4096 'j' bytes do not form a SQLite file; the sync runs nothing, shows nothing, returns true
    // and leaves the bytes unchanged.
    WriteFile(file, std::string(4096, 'j'));
    bool ok = false;
    EXPECT_TRUE(Sync("CREATE TABLE [t] ([a] INTEGER);CREATE INDEX [i] ON [t] ([a]);", &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_EQ(ReadFile(file), std::string(4096, 'j'));
}

TEST(GetBetweenOrRest, CutsBetweenMarkers) {
    struct Case {
        const char* text;
        const char* begin;
        const char* end;
        const char* result;
    };
    // A begin marker with no end gives the rest of the text ("a[b" gives "b"), and only the first
    // pair counts. An empty begin or an empty end returns the whole text, and a begin marker that
    // is not found gives "". Matching is case-sensitive, so "C" is not found in "case".
    const Case cases[] = {
        {"CREATE TABLE [cfg] (", "CREATE TABLE [", "]", "cfg"},
        {"a[b", "[", "]", "b"},
        {"no marker", "[", "]", ""},
        {"whole", "", "]", "whole"},
        {"whole", "[", "", "whole"},
        {"x[A]y[B]", "[", "]", "A"},
        {"case", "C", "e", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetBetweenOrRest(c.text, c.begin, c.end), c.result) << c.text;
}

}  // namespace
