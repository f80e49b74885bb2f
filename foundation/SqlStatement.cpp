/*
 * Wraps one prepared SQLite statement. Construction prepares it and, for a SqlCommand, binds its
 * texts; a failed prepare or bind leaves stmt null, so every later step reports SQLITE_MISUSE.
 * Execute and NextRow step it and reset it on SQLITE_DONE so it can run again. Execute reports its
 * errors to a process-wide reporter set by SetSqlErrorReporter, while NextRow shows its errors to
 * the user. Column getters read the current row as text.
 */
#include "foundation/SqlStatement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/UserNotifier.h"

namespace {

std::mutex g_reporterLock;
SqlErrorReporter g_reporter;  // guarded by g_reporterLock

void Report(const char* codeName, const std::string& sql) {
    SqlErrorReporter reporter;
    {
        std::lock_guard<std::mutex> hold(g_reporterLock);
        // The reporter is copied under the lock and called outside it, so a reporter may itself
        // call SetSqlErrorReporter without deadlock.
        reporter = g_reporter;
    }
    // With no reporter set, errors are dropped.
    if (reporter) reporter(fmt::format("[{0}][{1}]", codeName, sql));
}

std::string ColumnValue(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (!text) return "";
    // The length comes from sqlite3_column_bytes, so text with embedded NUL bytes stays whole.
    std::string value(reinterpret_cast<const char*>(text),
                      static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    // The literal text "(null)" reads as empty, just like SQL NULL.
    return value == "(null)" ? "" : value;
}

}  // namespace

void SetSqlErrorReporter(SqlErrorReporter reporter) {
    std::lock_guard<std::mutex> hold(g_reporterLock);
    g_reporter = std::move(reporter);
}

CSqlStatement::CSqlStatement(const char* sql, sqlite3* db) {
    // A null sql leaves sqlText empty and stmt null.
    if (!sql) return;
    sqlText = sql;
    if (!db) return;  // no connection: the statement counts as misused
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // sqlite3_finalize accepts a null handle, which a failed prepare may leave.
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

CSqlStatement::CSqlStatement(const SqlCommand& command, sqlite3* db)
    : CSqlStatement(command.sql.c_str(), db) {
    // Reports show command.shown rather than the placeholder SQL.
    sqlText = command.shown;
    for (size_t i = 0; stmt && i < command.texts.size(); ++i) {
        const std::string& v = command.texts[i];
        // Parameters count from 1, so texts[0] binds ?1; SQLITE_TRANSIENT makes SQLite copy the
        // text, so the command need not outlive the statement.
        if (sqlite3_bind_text(stmt, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    }
}

CSqlStatement::~CSqlStatement() {
    if (stmt) sqlite3_finalize(stmt);
}

bool CSqlStatement::Execute() {
    const int rc = stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
    switch (rc) {
        case SQLITE_DONE:
            sqlite3_reset(stmt);
            return true;
        case SQLITE_BUSY:
            Report("SQLITE_BUSY", sqlText);
            return false;
        case SQLITE_ERROR:
            Report("SQLITE_ERROR", sqlText);
            return false;
        case SQLITE_MISUSE:
            Report("SQLITE_MISUSE", sqlText);
            return false;
        // Other codes, such as SQLITE_ROW from a statement that returns rows, give false without a
        // report.
        default:
            return false;
    }
}

bool CSqlStatement::NextRow() {
    const int rc = stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
    const char* field = "";
    switch (rc) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            // The reset after the last row lets the statement be stepped again from the start.
            sqlite3_reset(stmt);
            return false;
        case SQLITE_ERROR:
            field = "CSqlStatement::NextRow SQLITE_ERROR";
            break;
        case SQLITE_BUSY:
            field = "CSqlStatement::NextRow SQLITE_BUSY";
            break;
        case SQLITE_MISUSE:
            field = "CSqlStatement::NextRow SQLITE_MISUSE";
            break;
        default:
            break;
    }
    // This is reached for every code except ROW and DONE; an unlisted code shows an empty name.
    platform::GetUserNotifier()->ShowPlainMessage(fmt::format("db error: [{}][{}]", field, sqlText), "Error");
    return false;
}

bool CSqlStatement::GetColumnText(const char* name, std::string& text) {
    text = "";
    if (!stmt || !name) return false;
    const int count = sqlite3_data_count(stmt);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt, i);
        // colName keeps the last column name looked at.
        colName = column ? column : "";
        if (colName == name) {
            text = ColumnValue(stmt, i);
            return true;
        }
    }
    return false;
}

bool CSqlStatement::GetFirstColumnText(std::string& text) {
    // The result is always true; without a statement, text is empty.
    text = stmt ? ColumnValue(stmt, 0) : "";
    return true;
}

bool CSqlStatement::GetColumnBuffer(char* buffer, size_t size) {
    std::string t;
    if (!buffer || size == 0 || !GetColumnText("cval", t)) return false;
    // Example: buffer size 4 and text "ab" followed by a 3-byte character: n starts at 3, t[3] is
    // a continuation byte, n falls to 2, and only "ab" is copied.
    size_t n = std::min(t.size(), size - 1);
    // Never leave half a UTF-8 sequence at the cut.
    if (n < t.size())
        while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return true;
}
