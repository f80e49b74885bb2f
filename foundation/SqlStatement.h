#pragma once
// One prepared SQLite statement. Texts are UTF-8. A value from outside is never spliced into the
// SQL: it is bound to a parameter, while `sqlText` keeps the statement as the program would have
// written it with the value quoted, for error reports and messages.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

// A statement with its bound texts: `sql` holds ?1, ?2 ... for `texts`, and `shown` is the same
// statement with each value written in as a quoted literal.
struct SqlCommand {
    std::string sql;
    std::vector<std::string> texts;
    std::string shown;
};

// Receives "[<code name>][<statement>]" when a statement run for its effect ends busy, in error
// or misused. Null drops the reports.
using SqlErrorReporter = std::function<void(std::string)>;
void SetSqlErrorReporter(SqlErrorReporter reporter);

class CSqlStatement {
  public:
    CSqlStatement(const char* sql, sqlite3* db);
    // Prepares `command.sql`, binds its texts and keeps `command.shown` as the statement text.
    CSqlStatement(const SqlCommand& command, sqlite3* db);
    virtual ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    // Runs the statement once for its effect; true only when it is done.
    bool Execute();
    // Steps to the next row; false at the end or on a failure (which shows a message).
    bool NextRow();
    // Text of the current row's column `name` (exact, case-sensitive); NULL and "(null)" read as "".
    bool GetColumnText(const char* name, std::string& text);
    bool GetFirstColumnText(std::string& text);
    // Copies column "cval" into `buffer` of `size` bytes, cut at a character boundary to fit.
    bool GetColumnBuffer(char* buffer, size_t size);

    sqlite3_stmt* stmt = nullptr;
    std::string colName;
    std::string sqlText;
};
