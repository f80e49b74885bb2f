/*
 * Reads and writes setting rows in two SQLite files: the main file's cfg table, keyed by id, and a
 * per-user file's config table, whose row 1 holds saved keywords. Every operation opens its file
 * through OpenStore, works under the database's lock and closes it again, so nothing stays open
 * between calls. Writes first count the row to choose between insert and update. The value is
 * bound as parameter ?1, and a quote-escaped copy goes only into the command's shown text.
 */
#include "foundation/SettingsStores.h"

#include <fmt/format.h>

#include <cstdlib>

#include "foundation/AppContext.h"
#include "foundation/SchemaSync.h"
#include "foundation/TextUtil.h"
#include "platform/UserNotifier.h"

const std::string g_MainDbSchema =
    "CREATE TABLE [cfg] (\t  [id] INTEGER NOT NULL PRIMARY KEY,\t  [val] VARCHAR(255));";
CYDatabase_sqlite3 g_MainDb;
CUserConfig g_UserConfig;

namespace {

// Opens `file`; on failure tells the user, closes and gives false.
bool OpenStore(CYDatabase_sqlite3& database, const std::string& file) {
    if (OpenSqliteFile(database, file) == SQLITE_OK) return true;
    platform::GetUserNotifier()->ShowStyledMessage(
        "The main data file is destroyed, please reinstall the application!");
    // The handle is closed on a failed open too, as on every other exit.
    CloseSqliteFile(database);
    return false;
}

}  // namespace

void SetCfg(int id, std::string value) {
    // The main file's path is taken from g_AppContext at each call.
    if (!OpenStore(g_MainDb, g_AppContext.mainDbPath)) return;
    const std::string v = EscapeSqlQuotes(value);
    int count = 0;
    {
        CAutoLock hold(g_MainDb.lock);
        const std::string query = fmt::format("select count(*) from cfg where id={0}", id);
        CSqlStatement* statement = g_MainDb.Prepare(query.c_str());
        if (!statement) {
            CloseSqliteFile(g_MainDb);
            return;
        }
        // When count(*) gives no row, count stays 0 and the insert branch is taken.
        if (statement->NextRow()) count = sqlite3_column_int(statement->stmt, 0);
        delete statement;
    }
    SqlCommand command;
    // The raw value is bound as ?1; the escaped copy v appears only in shown, the text
    // CSqlStatement puts in its error reports.
    command.texts = {value};
    if (count < 1) {
        command.sql = fmt::format("insert into cfg(id,val) values({0},?1)", id);
        command.shown = fmt::format("insert into cfg(id,val) values({0},'{1}')", id, v);
    } else {
        command.sql = fmt::format("update cfg set val=?1 where id={0}", id);
        command.shown = fmt::format("update cfg set val='{0}' where id={1}", v, id);
    }
    g_MainDb.Exec(command, false);
    CloseSqliteFile(g_MainDb);
}

std::string GetCfg(int id) {
    if (!OpenStore(g_MainDb, g_AppContext.mainDbPath)) return "";
    std::string value;
    {
        CAutoLock hold(g_MainDb.lock);
        const std::string query = fmt::format("select val from cfg where id={0}", id);
        if (CSqlStatement* statement = g_MainDb.Prepare(query.c_str())) {
            // Without a row, value stays empty.
            if (statement->NextRow()) statement->GetFirstColumnText(value);
            delete statement;
        }
    }
    CloseSqliteFile(g_MainDb);
    return value;
}

CUserConfig::CUserConfig()
    : schema(
          "CREATE TABLE [config] (\t\t[cid] INTEGER NOT NULL PRIMARY KEY,\t\t[cval] VARCHAR(255) NOT "
          "NULL);") {}

void CUserConfig::Open(int userSettingsId, CStringW& savedKeywords) {
    if (userSettingsId <= 0) {
        auto notifier = platform::GetUserNotifier();
        notifier->ShowStyledMessage("System Error: UID is NULL!");
        notifier->RequestQuit();
        return;
    }
    // fileName is reused by Load and SaveKeywords, so Open must run before either of them.
    WideToUtf8String((g_AppContext.dataDir + L"/u" + std::to_wstring(userSettingsId) + L".dll").c_str(),
                     &fileName);
    // The file's schema is brought in line before the first read.
    SyncDatabaseSchema(schema, fileName);
    Load(savedKeywords);
}

void CUserConfig::Load(CStringW& savedKeywords) {
    if (!OpenStore(database, fileName)) return;
    {
        CAutoLock hold(database.lock);
        CSqlStatement* statement = database.Prepare("select * from config order by cid");
        if (!statement) {
            CloseSqliteFile(database);
            return;
        }
        while (statement->NextRow()) {
            std::string cidText, cval;
            statement->GetColumnText("cid", cidText);
            // cid is read as text and parsed; non-numeric text gives 0, which matches no row.
            const long long cid = std::strtoll(cidText.c_str(), nullptr, 10);
            // The value comes back whole, however long the stored keywords are.
            statement->GetColumnText("cval", cval);
            // Only row 1 counts; other rows are read and ignored.
            if (cid == 1) Utf8ToWide(cval.c_str(), savedKeywords);
        }
        delete statement;
    }
    CloseSqliteFile(database);
}

void CUserConfig::SaveKeywords(const char* keywords, CStringW& savedKeywords) {
    // A null pointer is stored as empty text.
    const std::string text = keywords ? keywords : "";
    if (!OpenStore(database, fileName)) return;
    // The count decides between update and insert, as SetCfg's count query does.
    const int n = database.QueryInt(fmt::format("select count(*) from config where cid={0}", 1));
    const std::string v = EscapeSqlQuotes(text);
    SqlCommand command;
    command.texts = {text};
    if (n >= 1) {
        command.sql = fmt::format("update config set cval=?1 where cid={0}", 1);
        command.shown = fmt::format("update config set cval='{0}' where cid={1}", v, 1);
    } else {
        command.sql = fmt::format("insert into config(cid,cval) values({0},?1)", 1);
        command.shown = fmt::format("insert into config(cid,cval) values({0},'{1}')", 1, v);
    }
    database.Exec(command, false);
    CloseSqliteFile(database);
    // savedKeywords is updated only after a successful open; a failed open returns before this
    // line.
    Utf8ToWide(text.c_str(), savedKeywords);
}
