#pragma once
// A connection with the file name it was opened on and the lock that guards it. Users open it
// at the start of each operation (OpenSqliteFile) and close it at the end (CloseSqliteFile).
#include <sqlite3.h>

#include <string>

#include "foundation/DbSQLite.h"
#include "platform/Lock.h"

class CYDatabase_sqlite3 {
  public:
    CYDatabase_sqlite3() = default;
    virtual ~CYDatabase_sqlite3() = default;  // conn closes a connection that is still open
    CYDatabase_sqlite3(const CYDatabase_sqlite3&) = delete;
    CYDatabase_sqlite3& operator=(const CYDatabase_sqlite3&) = delete;

    // Null for null text or a statement that cannot be prepared. Takes no lock: the caller holds
    // `lock` until it has deleted the statement.
    CSqlStatement* Prepare(const char* sql);
    CSqlStatement* Prepare(const SqlCommand& command);
    // Runs a statement under `lock`; on failure with showError, shows "SQL ERROR2: <statement>".
    bool Exec(const char* sql, bool showError);
    bool Exec(const SqlCommand& command, bool showError);
    // The first column of the first row as an int; 0 without a row, -1 when it cannot be prepared.
    int QueryInt(std::string sql);

    CDbSQLite conn;
    std::string filePath;  // the name last handed to sqlite3_open
    CCriticalSection lock;
};

// Opens `file` on `database` and registers the two collations; returns sqlite3_open's result.
// The caller decides what a failure means and closes the connection either way.
int OpenSqliteFile(CYDatabase_sqlite3& database, const std::string& file);
void CloseSqliteFile(CYDatabase_sqlite3& database);

// Collation callbacks: "sort_double" orders numeric texts, "sort_pinyin" orders by bytes.
int CollateDouble(void* userData, int lenA, const void* a, int lenB, const void* b);
int CollatePinyin(void* userData, int lenA, const void* a, int lenB, const void* b);

// Debug trace sink; writes nothing.
void Trace(const char* format, ...);
