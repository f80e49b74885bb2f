#pragma once
// The product's identity and the compiled-in country table that extraction searches page text for.
#include <string>
#include <vector>

#include "platform/Types.h"

// One row of the country table: a dialling prefix ("+" and one to four digits) or a label word with
// its colon, and the country that numbers found with it are given.
struct STRUCT_COUNTRY_CODE {
    int maxLen = 0;     // candidate length limit for this row; 0 = extraction's default
    int countryNo = 0;  // 1..243: flag icon and alphabetical position of the country; 0 for labels
    std::string key;    // ASCII text searched for
    std::string name;   // UTF-8 display name; "" for labels
};

struct STRUCT_PRODUCT_INFO {
    int productId = 0;
    CStringW productName;
    CStringW productAbbrev;
    int userSettingsId = 0;      // N of the per-user settings file "u%d.dll"
    std::string usageReportUrl;  // "" until RefreshUsageReportUrl has run
    CStringW savedKeywords;      // the only field written after start-up; UI thread only
    // Rows in search order: longer prefixes before the shorter ones they begin with, labels last.
    std::vector<STRUCT_COUNTRY_CODE> countries;
};

// The program version and the text shown after it. Start-up stores them in the application context
// (its version fields) before anything shows or sends the version; this layer does not reach up to it.
constexpr const char* kProductVersion = "5.1.1.7";
constexpr const char* kProductVersionSuffix = "";

// Built before any static initialiser of a file that includes this header runs (see below), and
// never destroyed: worker threads may read the table until the very end of the process.
// Read-only after start-up, except savedKeywords.
extern STRUCT_PRODUCT_INFO& g_ProductInfo;

// Builds g_ProductInfo on the first call and returns it; later calls return it unchanged. Thread-safe.
STRUCT_PRODUCT_INFO* InitProductInfo();

// Sets usageReportUrl to "https://" + apiBase + "/logphone/extractor_add", joined as given. The API
// base is a setting, so start-up calls this after the settings are loaded and before any thread starts.
void RefreshUsageReportUrl(const std::string& apiBase);

// Releases the table and the texts. Not registered to run at exit, since threads may still read the
// table then; call it only when no other thread is left (a test, or a leak-checked shutdown).
void FreeProductInfo();

// Used only while InitProductInfo builds the record.
void AddCountryCode(int countryNo, std::string key, std::string name);
void BuildCountryTable();

namespace product_info_detail {
// Every file that includes this header gets one of these ahead of its own static objects, so the
// record is complete before any of them can read it, whatever order the files are initialised in.
struct Initializer {
    Initializer() { InitProductInfo(); }
};
static const Initializer initializer;
}  // namespace product_info_detail
