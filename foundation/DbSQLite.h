#pragma once
// One SQLite connection; closed by its destructor when still open.
#include <sqlite3.h>

#include "foundation/SqlStatement.h"

class CDbSQLite {
  public:
    CDbSQLite() = default;
    virtual ~CDbSQLite();
    CDbSQLite(const CDbSQLite&) = delete;
    CDbSQLite& operator=(const CDbSQLite&) = delete;

    // Runs one statement for its effect (a statement that failed to prepare is reported as misused).
    bool Exec(const char* sql);
    bool Exec(const SqlCommand& command);

    sqlite3* db = nullptr;
};
