/*
 * Applies a schema script to a SQLite file. SyncDatabaseSchema drops filtered lines, glues the
 * rest together, splits the result on semicolons and handles each statement. A CREATE TABLE runs
 * only when the table is absent; otherwise SyncColumns adds the columns it lacks. A CREATE … INDEX
 * runs only when its name is absent, and everything else runs every time. Failures are shown or
 * traced and never stop the loop. GetBetweenOrRest pulls out the bracketed names and column lists.
 */
#include "foundation/SchemaSync.h"

#include <vector>

#include "foundation/TextUtil.h"
#include "foundation/YDatabaseSqlite3.h"
#include "platform/UserNotifier.h"

namespace {

bool IsFilteredLine(const std::string& line) {
    for (const char* word : {"/*", "begin transaction", "commit transaction", "drop table", "pragma"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

void RunStatement(CYDatabase_sqlite3& database, const std::string& s) {
    if (!database.Exec(s.c_str(), true))
        platform::GetUserNotifier()->ShowStyledMessage("exec sql error [" + s + "]");
}

void SyncColumns(CYDatabase_sqlite3& database, const std::string& s, const std::string& table) {
    // The split on ";" removed the statement's closing semicolon, so it is put back for the ");"
    // marker. For example, "CREATE TABLE [t] ([a] INT, [b] TEXT)" yields "[a] INT, [b] TEXT".
    const std::string list = GetBetweenOrRest(s + ";", "CREATE TABLE [" + table + "] (", ");");
    std::vector<std::string> pieces;
    SplitString(list, ",", &pieces);
    for (std::string& p : pieces) {
        TrimRight(p);
        TrimLeft(p);
        const std::string name = GetBetweenOrRest(p, "[", "]");
        // Present when the stored text brackets the name, or when the table has the column under
        // any spelling: a file made by another tool may write its names bare or quoted.
        const int n = database.QueryInt("select count(*) from sqlite_master where tbl_name='" + table +
                                        "' and type='table' and (sql like '%[" + name +
                                        "]%' or exists (select 1 from pragma_table_info('" + table +
                                        "') where name='" + name + "' collate nocase))");
        if (n != 0) continue;
        // The whole trimmed piece, with name, type and constraints, becomes the ADD clause.
        const std::string alter = "ALTER TABLE [" + table + "] ADD " + p;
        // Either outcome only goes to the trace. Unlike RunStatement, nothing is shown to the
        // user.
        if (database.Exec(alter.c_str(), true))
            Trace("SQL ERROR6: [%s]", alter.c_str());
        else
            Trace("SQL ERROR5: [%s]", alter.c_str());
    }
}

}  // namespace

// For example, GetBetweenOrRest("CREATE TABLE [users] (…", "CREATE TABLE [", "]") gives "users".
std::string GetBetweenOrRest(const std::string& text, const std::string& begin, const std::string& end) {
    if (begin.empty() || end.empty()) return text;
    const size_t b = text.find(begin);
    if (b == std::string::npos) return "";
    const std::string rest = text.substr(b + begin.size());
    const size_t e = rest.find(end);
    return e == std::string::npos ? rest : rest.substr(0, e);
}

bool SyncDatabaseSchema(const std::string& schema, const std::string& file) {
    std::vector<std::string> lines;
    SplitString(schema, "\n", &lines);
    std::string joined;
    for (const std::string& line : lines)
        if (!line.empty() && !IsFilteredLine(line)) joined += line;
    // Returning here happens before the file is opened, so an empty script leaves it untouched.
    if (joined.empty()) return false;
    std::string text;
    // Lines are joined with no separator, so each schema line must carry its own spacing. This
    // pass removes the \r left over from CRLF text.
    for (char ch : joined)
        if (ch != '\r' && ch != '\n') text.push_back(ch);
    if (text.empty()) return false;

    CYDatabase_sqlite3 database;
    OpenSqliteFile(database, file);  // a failed open shows up as failed counts and statements
    std::vector<std::string> statements;
    SplitString(text, ";", &statements);
    for (const std::string& s : statements) {
        if (s.empty()) continue;
        // The table test comes first and is case-sensitive. The index branch needs " INDEX " with
        // spaces on both sides.
        if (s.find("CREATE TABLE") != std::string::npos) {
            const std::string t = GetBetweenOrRest(s, "CREATE TABLE [", "]");
            const int count = database.QueryInt("select count(*) from sqlite_master where tbl_name='" + t +
                                                "' and type='table'");
            if (count == 0)
                RunStatement(database, s);
            else
                SyncColumns(database, s, t);
        } else if (s.find("CREATE ") != std::string::npos && s.find(" INDEX ") != std::string::npos) {
            const std::string i = GetBetweenOrRest(s, "INDEX [", "]");
            if (database.QueryInt("select count(*) from sqlite_master where name='" + i +
                                  "' and type='index'") == 0)
                RunStatement(database, s);
        } else {
            RunStatement(database, s);
        }
    }
    // Closed only after every statement has been tried. The result is true whatever the single
    // statements did.
    CloseSqliteFile(database);
    return true;
}
