/*
 * Wraps one SQLite connection with a recursive lock. Exec runs a statement under the lock and
 * notifies the user only after releasing it. Prepare returns a heap statement that the caller
 * deletes while holding the lock, and QueryInt combines the two. Opening registers the two
 * collations, and closing clears the handle.
 */
#include "foundation/YDatabaseSqlite3.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/UserNotifier.h"

namespace {

void ShowExecError(const std::string& shown) {
    platform::GetUserNotifier()->ShowStyledMessage(fmt::format("SQL ERROR2: {}", shown));
}

// Numbers are read in the "C" locale whatever the program's locale says about the decimal point.
double ReadNumber(const char* text) {
    // The locale is created once, on the first call. If newlocale fails, plain strtod is used, and
    // it follows the current locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return cLocale ? strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

}  // namespace

CSqlStatement* CYDatabase_sqlite3::Prepare(const char* sql) {
    if (!sql) return nullptr;
    // A failed prepare leaves stmt null, so the object is deleted here. Callers see either null or
    // a prepared statement.
    auto* statement = new CSqlStatement(sql, conn.db);
    if (!statement->stmt) {
        delete statement;
        return nullptr;
    }
    return statement;
}

CSqlStatement* CYDatabase_sqlite3::Prepare(const SqlCommand& command) {
    auto* statement = new CSqlStatement(command, conn.db);
    if (!statement->stmt) {
        delete statement;
        return nullptr;
    }
    return statement;
}

bool CYDatabase_sqlite3::Exec(const char* sql, bool showError) {
    bool ok;
    {
        CAutoLock hold(lock);
        ok = conn.Exec(sql);
    }
    // The message is shown outside the lock, so other database users are not held up by it.
    if (!ok && showError) ShowExecError(sql ? sql : "");
    return ok;
}

bool CYDatabase_sqlite3::Exec(const SqlCommand& command, bool showError) {
    bool ok;
    {
        CAutoLock hold(lock);
        ok = conn.Exec(command);
    }
    if (!ok && showError) ShowExecError(command.shown);
    return ok;
}

int CYDatabase_sqlite3::QueryInt(std::string sql) {
    CAutoLock hold(lock);
    // Prepare takes no lock of its own, so this one hold covers preparing, stepping and deleting.
    CSqlStatement* statement = Prepare(sql.c_str());
    if (!statement) return -1;
    int result = 0;
    if (statement->NextRow()) result = sqlite3_column_int(statement->stmt, 0);
    delete statement;
    return result;
}

int OpenSqliteFile(CYDatabase_sqlite3& database, const std::string& file) {
    database.filePath = file;
    const int rc = sqlite3_open(database.filePath.c_str(), &database.conn.db);
    // sqlite3_open can hand back a handle even when it fails. Collations are therefore registered
    // whenever a handle exists, and only rc tells success.
    if (database.conn.db) {
        sqlite3_create_collation(database.conn.db, "sort_pinyin", SQLITE_UTF8, nullptr, CollatePinyin);
        sqlite3_create_collation(database.conn.db, "sort_double", SQLITE_UTF8, nullptr, CollateDouble);
    }
    return rc;
}

void CloseSqliteFile(CYDatabase_sqlite3& database) {
    if (database.conn.db) sqlite3_close(database.conn.db);
    database.conn.db = nullptr;
}

int CollateDouble(void*, int lenA, const void* a, int lenB, const void* b) {
    // Each side is read through a 20-byte buffer: at most 19 bytes of text count.
    char bufA[20] = {}, bufB[20] = {};
    std::memcpy(bufA, a, static_cast<size_t>(std::clamp(lenA, 0, 19)));
    std::memcpy(bufB, b, static_cast<size_t>(std::clamp(lenB, 0, 19)));
    // Both values are scaled by 1000 before subtracting, so "1.5" against "1.2" gives 300 rather
    // than a fraction truncated to 0.
    const double diff = ReadNumber(bufA) * 1000 - ReadNumber(bufB) * 1000;
    // Out-of-range values would make the conversion undefined; they saturate instead.
    if (std::isnan(diff)) return 0;
    if (diff >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (diff <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(diff);
}

int CollatePinyin(void*, int lenA, const void* a, int lenB, const void* b) {
    const int common = std::min(lenA, lenB);
    // Bytes are compared over the shorter length. On a tie, the shorter text sorts first, so "ab"
    // comes before "abc".
    const int c = common > 0 ? std::memcmp(a, b, static_cast<size_t>(common)) : 0;
    if (c != 0) return c;
    return lenA < lenB ? -1 : (lenA > lenB ? 1 : 0);
}

void Trace(const char*, ...) {}
