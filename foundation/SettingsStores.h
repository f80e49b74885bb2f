#pragma once
// The two settings stores: the main file "m.dll" (table cfg, one row per setting id) and the
// per-user file "u<id>.dll" (table config; row 1 holds the last search's keywords). Each
// operation opens its file, works and closes it again.
#include <string>

#include "foundation/YDatabaseSqlite3.h"
#include "platform/Types.h"

extern const std::string g_MainDbSchema;
extern CYDatabase_sqlite3 g_MainDb;

// The main file's setting `id`: stored as text, "" when there is none.
void SetCfg(int id, std::string value);
std::string GetCfg(int id);
// The setting whose "1" asks for the UI style dialog at the next start; the program writes "0".
inline constexpr int kCfgAskUIStyle = 3;

class CUserConfig {
  public:
    CUserConfig();
    virtual ~CUserConfig() = default;

    // Names the per-user file from the data folder and `userSettingsId`, brings it up to its
    // schema and loads the remembered keywords into `savedKeywords`. An id of 0 or less shows
    // "System Error: UID is NULL!" and asks the program to quit.
    void Open(int userSettingsId, CStringW& savedKeywords);
    // Sets `savedKeywords` from row 1 (an empty stored text leaves it as it was).
    void Load(CStringW& savedKeywords);
    // Stores `keywords` (UTF-8) as row 1 and copies them into `savedKeywords`.
    void SaveKeywords(const char* keywords, CStringW& savedKeywords);

    std::string schema;
    std::string fileName;
    CYDatabase_sqlite3 database;
};

extern CUserConfig g_UserConfig;
