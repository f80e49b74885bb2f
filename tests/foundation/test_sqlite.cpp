/*
 * Tests the SQLite wrapper: CYDatabase_sqlite3 and its connection's Exec, SqlCommand with bound
 * values, QueryInt, CSqlStatement row and column access, and the sort_double and sort_pinyin
 * collations. The fixture opens a fresh t.db under a temp folder and seeds one row with id 1, so
 * duplicate-key cases can rely on it. Tests check three outputs together: the return value, the
 * reports gathered by the DbTest fixture, and notifier messages. The caption is empty for the
 * styled box and "Error" for the plain one. Tests that call Prepare directly hold db.lock through
 * a CAutoLock for as long as the statement lives.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "foundation/YDatabaseSqlite3.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

const char* kText = "caf\xc3\xa9 'x' \xe6\x97\xa5\xe6\x9c\xac";

class SqliteTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_EQ(OpenSqliteFile(db, temp / "t.db"), SQLITE_OK);
        ASSERT_TRUE(db.Exec("create table t(id integer not null primary key, v text not null)", true));
        ASSERT_TRUE(db.Exec("insert into t(id,v) values(1,'one')", true));
    }
    void TearDown() override {
        CloseSqliteFile(db);
        DbTest::TearDown();
    }
    CYDatabase_sqlite3 db;
};

TEST_F(SqliteTest, ExecuteReportsOnlyBusyErrorAndMisuse) {
    struct Case {
        const char* sql;
        bool result;
        const char* report;  // null: nothing reported
    };
    // A constraint failure and a statement that returns a row both give false without a report. A
    // missing table or a syntax error is reported as SQLITE_MISUSE, and the integer overflow in
    // abs as SQLITE_ERROR.
    const Case cases[] = {
        {"insert into t(id,v) values(2,'two')", true, nullptr},
        {"insert into t(id,v) values(1,'again')", false, nullptr},  // constraint failure
        {"select v from t", false, nullptr},                        // a row is not "done"
        {"insert into missing values(1)", false, "[SQLITE_MISUSE][insert into missing values(1)]"},
        {"selct broken", false, "[SQLITE_MISUSE][selct broken]"},
        {"select abs(-9223372036854775808)", false, "[SQLITE_ERROR][select abs(-9223372036854775808)]"},
    };
    for (const Case& c : cases) {
        // Reports are cleared per case so each expectation sees only that statement's report.
        reports.clear();
        EXPECT_EQ(db.conn.Exec(c.sql), c.result) << c.sql;
        if (c.report)
            EXPECT_EQ(Reports(), std::vector<std::string>{c.report}) << c.sql;
        else
            EXPECT_TRUE(Reports().empty()) << c.sql;
    }
    // A second connection finds the file locked.
    CYDatabase_sqlite3 other;
    ASSERT_EQ(OpenSqliteFile(other, temp / "t.db"), SQLITE_OK);
    // begin immediate takes the write lock on db, so the other connection's insert fails with
    // SQLITE_BUSY. The commit releases the lock before other is closed.
    ASSERT_TRUE(db.conn.Exec("begin immediate"));
    reports.clear();
    EXPECT_FALSE(other.conn.Exec("insert into t(id,v) values(9,'x')"));
    EXPECT_EQ(Reports(), std::vector<std::string>{"[SQLITE_BUSY][insert into t(id,v) values(9,'x')]"});
    ASSERT_TRUE(db.conn.Exec("commit"));
    CloseSqliteFile(other);
    EXPECT_TRUE(notifier->Messages().empty());
}

TEST_F(SqliteTest, BoundValuesAreStoredWhileReportsShowTheQuotedStatement) {
    // A SqlCommand holds the statement with ?1 placeholders, the values bound to them, and a shown
    // text used only in reports and messages. The bound value is stored unchanged, quotes
    // included, as the count query proves.
    SqlCommand insert{
        "insert into t(id,v) values(5,?1)",
        {kText},
        std::string("insert into t(id,v) values(5,'caf\xc3\xa9 ''x'' \xe6\x97\xa5\xe6\x9c\xac')")};
    EXPECT_TRUE(db.Exec(insert, true));
    EXPECT_EQ(db.QueryInt("select count(*) from t where v='caf\xc3\xa9 ''x'' \xe6\x97\xa5\xe6\x9c\xac'"), 1);

    SqlCommand broken{
        "insert into nowhere(v) values(?1)",
        {kText},
        std::string("insert into nowhere(v) values('caf\xc3\xa9 ''x'' \xe6\x97\xa5\xe6\x9c\xac')")};
    // With showError true, a failure both adds a report and shows one styled box whose text is
    // prefixed SQL ERROR2.
    EXPECT_FALSE(db.Exec(broken, true));
    EXPECT_EQ(Reports(), std::vector<std::string>{"[SQLITE_MISUSE][" + broken.shown + "]"});
    ASSERT_EQ(notifier->Messages().size(), 1u);
    EXPECT_EQ(notifier->Messages()[0].text, "SQL ERROR2: " + broken.shown);
    EXPECT_EQ(notifier->Messages()[0].caption, "");  // the styled box
}

TEST_F(SqliteTest, ExecWithoutShowErrorStaysSilent) {
    // With showError false nothing is shown. The syntax error is still reported but the duplicate
    // key is not, hence one report.
    EXPECT_FALSE(db.Exec("insert into t(id,v) values(1,'dup')", false));
    EXPECT_FALSE(db.Exec("nonsense", false));
    EXPECT_TRUE(notifier->Messages().empty());
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(SqliteTest, QueryIntGivesZeroWithoutRowsAndMinusOneWhenUnprepared) {
    EXPECT_EQ(db.QueryInt("select count(*) from t"), 1);
    // A query with no row yields 0, which cannot be told apart from a stored zero. -1 means the
    // statement could not be prepared, and neither case reports.
    EXPECT_EQ(db.QueryInt("select id from t where id=99"), 0);
    EXPECT_EQ(db.QueryInt("select count(*) from missing"), -1);
    // Prepare returns null for a null text as well as for bad SQL.
    EXPECT_EQ(db.Prepare(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(db.Prepare("select from"), nullptr);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SqliteTest, FailedRowFetchShowsThePlainBox) {
    struct Case {
        const char* sql;
        const char* message;
    };
    const Case cases[] = {
        {"select abs(-9223372036854775808)",
         "db error: [CSqlStatement::NextRow SQLITE_ERROR][select abs(-9223372036854775808)]"},
        // A constraint failure is none of the three named codes: the first field stays empty.
        {"insert into t(id,v) values(1,'x') returning id",
         "db error: [][insert into t(id,v) values(1,'x') returning id]"},
    };
    for (const Case& c : cases) {
        auto before = notifier->Messages().size();
        // A failing row fetch shows a plain box captioned Error that names the result code and the
        // statement.
        CAutoLock hold(db.lock);
        CSqlStatement* statement = db.Prepare(c.sql);
        ASSERT_NE(statement, nullptr) << c.sql;
        EXPECT_FALSE(statement->NextRow());
        // The caller owns statements returned by Prepare and deletes them.
        delete statement;
        auto messages = notifier->Messages();
        ASSERT_EQ(messages.size(), before + 1) << c.sql;
        EXPECT_EQ(messages.back().text, c.message);
        EXPECT_EQ(messages.back().caption, "Error");
    }
    // Constructing a CSqlStatement on bad SQL does not fail at once; the first NextRow shows
    // SQLITE_MISUSE.
    CSqlStatement unprepared("select from", db.conn.db);
    EXPECT_FALSE(unprepared.NextRow());
    EXPECT_EQ(notifier->Messages().back().text,
              "db error: [CSqlStatement::NextRow SQLITE_MISUSE][select from]");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SqliteTest, ColumnsAreFoundByExactNameAndNullReadsAsEmpty) {
    CAutoLock hold(db.lock);
    CSqlStatement* statement = db.Prepare("select 7 as cid, '(null)' as cval, null as n, 'z' as z");
    ASSERT_NE(statement, nullptr);
    std::string text = "old";
    // Before the first NextRow there is no row, so the lookup fails and still clears the output
    // string.
    EXPECT_FALSE(statement->GetColumnText("cid", text));  // no row yet
    EXPECT_EQ(text, "");
    ASSERT_TRUE(statement->NextRow());
    EXPECT_TRUE(statement->GetColumnText("cid", text));
    EXPECT_EQ(text, "7");
    // Column names match case-sensitively: CID does not find cid.
    EXPECT_FALSE(statement->GetColumnText("CID", text));
    // Both the text '(null)' and a real NULL read back as an empty string.
    for (const char* empty : {"cval", "n"}) {
        text = "old";
        EXPECT_TRUE(statement->GetColumnText(empty, text));
        EXPECT_EQ(text, "") << empty;
    }
    EXPECT_TRUE(statement->GetFirstColumnText(text));
    EXPECT_EQ(text, "7");
    // After the last row NextRow returns false and resets the statement, so the next call yields
    // the first row again.
    EXPECT_FALSE(statement->NextRow());  // done, and reset
    EXPECT_TRUE(statement->NextRow());   // starts over
    delete statement;
}

TEST_F(SqliteTest, ColumnBufferCutsAtACharacterBoundary) {
    CAutoLock hold(db.lock);
    CSqlStatement* statement = db.Prepare("select 'ab\xe6\x97\xa5' as cval");
    ASSERT_NE(statement, nullptr);
    ASSERT_TRUE(statement->NextRow());
    // A five-byte buffer holds four bytes plus the terminator. The three-byte character at offset
    // 2 would end at byte 5, so the copy stops after ab rather than splitting it. Eight bytes fit
    // all five plus the terminator.
    char buffer[5];
    std::memset(buffer, 'Q', sizeof buffer);
    EXPECT_TRUE(statement->GetColumnBuffer(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "ab");
    char whole[8];
    EXPECT_TRUE(statement->GetColumnBuffer(whole, sizeof whole));
    EXPECT_STREQ(whole, "ab\xe6\x97\xa5");
    delete statement;
}

TEST_F(SqliteTest, CollationsAreRegisteredOnEveryConnection) {
    // sort_double compares as numbers to a thousandth: 1.0005 equals 1.0, and 2 sorts before 10,
    // unlike text order.
    EXPECT_EQ(db.QueryInt("select '1.0005' = '1.0' collate sort_double"), 1);
    EXPECT_EQ(db.QueryInt("select '2' > '10' collate sort_double"), 0);
    EXPECT_EQ(db.QueryInt("select 'a' < 'b' collate sort_pinyin"), 1);
}

TEST(Collation, SortDoubleComparesToAThousandth) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The result is the difference scaled by 1000 and clamped to int range. For example, 2 vs 1
    // gives 1000, 1.0005 vs 1.0 gives 0.5, truncated to 0, and 1e300 gives INT_MAX. Leading blanks
    // are skipped and trailing text is ignored, so 3.5x against abc, read as 0, gives 3500. NaN
    // compares equal.
    const Case cases[] = {
        {"1.0005", "1.0", 0},
        {"2", "1", 1000},
        {"1", "2", -1000},
        {"  3.5x", "abc", 3500},
        {"1e300", "0", INT_MAX},
        {"-1e300", "0", INT_MIN},
        {"nan", "1", 0},
        {"0.000000000000000000009", "0", 0},  // only 19 bytes are read: "0.00000000000000000"
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollateDouble(nullptr, static_cast<int>(std::strlen(c.a)), c.a,
                                static_cast<int>(std::strlen(c.b)), c.b),
                  c.result)
            << c.a << " vs " << c.b;
    // sort_pinyin orders a shorter prefix first and gives 0 for equal text.
    EXPECT_LT(CollatePinyin(nullptr, 1, "a", 2, "ab"), 0);
    EXPECT_EQ(CollatePinyin(nullptr, 2, "ab", 2, "ab"), 0);
}

TEST_F(DbTest, OpenResultTellsAFileThatCannotBeOpened) {
    CYDatabase_sqlite3 database;
    // Opening in a folder that does not exist fails, yet the object keeps the path and QueryInt
    // gives -1. CloseSqliteFile on it leaves the handle null.
    EXPECT_NE(OpenSqliteFile(database, temp / "no/such/folder/x.db"), SQLITE_OK);
    EXPECT_EQ(database.QueryInt("select 1"), -1);
    CloseSqliteFile(database);
    EXPECT_EQ(database.conn.db, nullptr);
    EXPECT_EQ(database.filePath, temp / "no/such/folder/x.db");
}

}  // namespace
