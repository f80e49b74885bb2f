/*
 * Each Exec wraps the connection's handle in a one-off CSqlStatement and returns what its Execute
 * reports.
 */
#include "foundation/DbSQLite.h"

CDbSQLite::~CDbSQLite() {
    if (db) sqlite3_close(db);
}

bool CDbSQLite::Exec(const char* sql) {
    CSqlStatement statement(sql, db);
    return statement.Execute();
}

bool CDbSQLite::Exec(const SqlCommand& command) {
    CSqlStatement statement(command, db);
    return statement.Execute();
}
