/*
 * Fills the process-wide context with compiled-in service addresses and keys. At start-up it
 * derives the program, documents and data folders from /proc, the environment and the XDG
 * user-directories file, creates the data and tmp folders and brings the main database file's
 * schema up to date. Settings may later replace the API base, the three protocol keys and the CA
 * file through ApplyServiceSettings, which ends by rebuilding the service URLs because those are
 * joined copies of apiBase. The deletion helpers walk directory descriptors, so symbolic links are
 * removed instead of followed. The operating-system text joins the os-release PRETTY_NAME with a
 * language name, found by mapping the POSIX locale to a numeric code through two lookup tables.
 */
#include "foundation/AppContext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/SchemaSync.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStores.h"
#include "platform/Text.h"

// Constructed before every other process-wide object: the product descriptor reads it while it is
// being initialised in another library.
STRUCT_APP_CONTEXT g_AppContext __attribute__((init_priority(200)));

namespace {

// One row per numeric language code; NameForLcid returns the first row whose code matches.
struct LanguageRow {
    int lcid;
    const wchar_t* name;
};

const LanguageRow kLanguageNames[] = {
    {1025, L"Arabic-Saudi Arabia"},
    {1026, L"Bulgarian"},
    {1027, L"Catalan"},
    {1028, L"Chinese-Taiwan"},
    {1029, L"Czech"},
    {1030, L"Danish"},
    {1031, L"German-Germany"},
    {1032, L"Greek"},
    {1033, L"English-United States"},
    {1035, L"Finnish"},
    {1036, L"French-France"},
    {1037, L"Hebrew"},
    {1038, L"Hungarian"},
    {1039, L"Icelandic"},
    {1040, L"Italian-Italy"},
    {1041, L"Japanese"},
    {1042, L"Korean"},
    {1043, L"Dutch-The Netherlands"},
    {1044, L"Norwegian-Bokm\u00e5l"},
    {1045, L"Polish"},
    {1046, L"Portuguese-Brazil"},
    {1047, L"Raeto-Romance"},
    {1048, L"Romanian-Romania"},
    {1049, L"Russian"},
    {1050, L"Croatian"},
    {1051, L"Slovak"},
    {1052, L"Albanian"},
    {1053, L"Swedish-Sweden"},
    {1054, L"Thai"},
    {1055, L"Turkish"},
    {1056, L"Urdu"},
    {1057, L"Indonesian"},
    {1058, L"Ukrainian"},
    {1059, L"Belarusian"},
    {1060, L"Slovenian"},
    {1061, L"Estonian"},
    {1062, L"Latvian"},
    {1063, L"Lithuanian"},
    {1065, L"Fars"},
    {1066, L"Vietnamese"},
    {1067, L"Armenian"},
    {1068, L"Azeri-Latin"},
    {1069, L"Basque"},
    {1070, L"Sorbian"},
    {1071, L"FYRO Macedonian"},
    {1072, L"Sutu"},
    {1073, L"Tsonga"},
    {1074, L"Setsuana"},
    {1076, L"Xhosa"},
    {1077, L"Zulu"},
    {1078, L"Afrikaans"},
    {1080, L"Faroese"},
    {1081, L"Hindi"},
    {1082, L"Maltese"},
    {1084, L"Gaelic-Scotland"},
    {1085, L"Yiddish"},
    {1086, L"Malay-Malaysia"},
    {1089, L"Swahili"},
    {1091, L"Uzbek\u2013Latin"},
    {1092, L"Tatar"},
    {1097, L"Tamil"},
    {1102, L"Marathi"},
    {1103, L"Sanskrit"},
    {2049, L"Arabic-Iraq"},
    {2052, L"Chinese-China"},
    {2055, L"German-Switzerland"},
    {2057, L"English-United Kingdom"},
    {2058, L"Spanish-Mexico"},
    {2060, L"French-Belgium"},
    {2064, L"Italian-Switzerland"},
    {2067, L"Dutch-Belgium"},
    {2068, L"Norwegian-Nynorsk"},
    {2070, L"Portuguese-Portugal"},
    {2072, L"Romanian-Moldova"},
    {2073, L"Russian-Moldova"},
    {2074, L"Serbian-Latin"},
    {2077, L"Swedish-Finland"},
    {2092, L"Azeri-Cyrillic"},
    {2108, L"Gaelic-Ireland"},
    {2110, L"Malay\u2013Brunei"},
    {2115, L"Uzbek-Cyrillic"},
    {3073, L"Arabic-Egypt"},
    {3076, L"Chinese-Hong Kong SAR"},
    {3079, L"German-Austria"},
    {3081, L"English-Australia"},
    {3082, L"Spanish-Spain"},
    {3084, L"French-Canada"},
    {3098, L"Serbian-Cyrillic"},
    {4097, L"Arabic-Libya"},
    {4100, L"Chinese-Singapore"},
    {4103, L"German-Luxembourg"},
    {4105, L"English-Canada"},
    {4106, L"Spanish-Guatemala"},
    {4108, L"French-Switzerland"},
    {5121, L"Arabic-Algeria"},
    {5124, L"Chinese-Macau SAR"},
    {5127, L"German-Liechtenstein"},
    {5129, L"English-New Zealand"},
    {5130, L"Spanish-Costa Rica"},
    {5132, L"French-Luxembourg"},
    {6145, L"Arabic-Morocco"},
    {6153, L"English-Ireland"},
    {6154, L"Spanish-Panama"},
    {7169, L"Arabic-Tunisia"},
    {7177, L"English-South Africa"},
    {7178, L"Spanish-Dominican Republic"},
    {8193, L"Arabic-Oman"},
    {8201, L"English-Jamaica"},
    {8202, L"Spanish-Venezuela"},
    {9217, L"Arabic-Yemen"},
    {9225, L"English-Caribbean"},
    {9226, L"Spanish-Colombia"},
    {10241, L"Arabic-Syria"},
    {10249, L"English-Belize"},
    {10250, L"Spanish-Peru"},
    {11265, L"Arabic-Jordan"},
    {11273, L"English-Trinidad"},
    {11274, L"Spanish-Argentina"},
    {12289, L"Arabic-Lebanon"},
    {12298, L"Spanish-Ecuador"},
    {13313, L"Arabic-Kuwait"},
    {13321, L"English-Phillippines"},
    {13322, L"Spanish-Chile"},
    {14337, L"Arabic-United Arab Emirates"},
    {14346, L"Spanish-Uruguay"},
    {15361, L"Arabic-Bahrain"},
    {15370, L"Spanish-Paraguay"},
    {16385, L"Arabic-Qata"},
    {16394, L"Spanish-Bolivia"},
    {17418, L"Spanish-El Salvador"},
    {18442, L"Spanish-Honduras"},
    {19466, L"Spanish-Nicaragua"},
    {20490, L"Spanish-Puerto Rico"},
};

// POSIX locale names of the table's languages ("lang_TERRITORY" with an optional "@modifier").
struct LocaleRow {
    // Compared whole, any "@modifier" included, by LanguageNameForLocale.
    const char* tag;
    int lcid;
};

// Several tags may share a code (nb_NO and no_NO both give 1044); rows below 2048 are the primary
// forms used when a locale names only a language, and among those the first one with a matching
// prefix wins.
const LocaleRow kLocaleTags[] = {
    {"ar_SA", 1025},       {"bg_BG", 1026},       {"ca_ES", 1027},          {"zh_TW", 1028},
    {"cs_CZ", 1029},       {"da_DK", 1030},       {"de_DE", 1031},          {"el_GR", 1032},
    {"en_US", 1033},       {"fi_FI", 1035},       {"fr_FR", 1036},          {"he_IL", 1037},
    {"hu_HU", 1038},       {"is_IS", 1039},       {"it_IT", 1040},          {"ja_JP", 1041},
    {"ko_KR", 1042},       {"nl_NL", 1043},       {"nb_NO", 1044},          {"no_NO", 1044},
    {"pl_PL", 1045},       {"pt_BR", 1046},       {"rm_CH", 1047},          {"ro_RO", 1048},
    {"ru_RU", 1049},       {"hr_HR", 1050},       {"sk_SK", 1051},          {"sq_AL", 1052},
    {"sv_SE", 1053},       {"th_TH", 1054},       {"tr_TR", 1055},          {"ur_PK", 1056},
    {"id_ID", 1057},       {"uk_UA", 1058},       {"be_BY", 1059},          {"sl_SI", 1060},
    {"et_EE", 1061},       {"lv_LV", 1062},       {"lt_LT", 1063},          {"fa_IR", 1065},
    {"vi_VN", 1066},       {"hy_AM", 1067},       {"az_AZ", 1068},          {"eu_ES", 1069},
    {"hsb_DE", 1070},      {"mk_MK", 1071},       {"st_ZA", 1072},          {"ts_ZA", 1073},
    {"tn_ZA", 1074},       {"xh_ZA", 1076},       {"zu_ZA", 1077},          {"af_ZA", 1078},
    {"fo_FO", 1080},       {"hi_IN", 1081},       {"mt_MT", 1082},          {"gd_GB", 1084},
    {"yi_US", 1085},       {"ms_MY", 1086},       {"sw_KE", 1089},          {"uz_UZ", 1091},
    {"tt_RU", 1092},       {"ta_IN", 1097},       {"mr_IN", 1102},          {"sa_IN", 1103},
    {"ar_IQ", 2049},       {"zh_CN", 2052},       {"de_CH", 2055},          {"en_GB", 2057},
    {"es_MX", 2058},       {"fr_BE", 2060},       {"it_CH", 2064},          {"nl_BE", 2067},
    {"nn_NO", 2068},       {"pt_PT", 2070},       {"ro_MD", 2072},          {"ru_MD", 2073},
    {"sr_RS@latin", 2074}, {"sr_ME@latin", 2074}, {"sv_FI", 2077},          {"az_AZ@cyrillic", 2092},
    {"ga_IE", 2108},       {"ms_BN", 2110},       {"uz_UZ@cyrillic", 2115}, {"ar_EG", 3073},
    {"zh_HK", 3076},       {"de_AT", 3079},       {"en_AU", 3081},          {"es_ES", 3082},
    {"fr_CA", 3084},       {"sr_RS", 3098},       {"sr_ME", 3098},          {"ar_LY", 4097},
    {"zh_SG", 4100},       {"de_LU", 4103},       {"en_CA", 4105},          {"es_GT", 4106},
    {"fr_CH", 4108},       {"ar_DZ", 5121},       {"zh_MO", 5124},          {"de_LI", 5127},
    {"en_NZ", 5129},       {"es_CR", 5130},       {"fr_LU", 5132},          {"ar_MA", 6145},
    {"en_IE", 6153},       {"es_PA", 6154},       {"ar_TN", 7169},          {"en_ZA", 7177},
    {"es_DO", 7178},       {"ar_OM", 8193},       {"en_JM", 8201},          {"es_VE", 8202},
    {"ar_YE", 9217},       {"en_AG", 9225},       {"es_CO", 9226},          {"ar_SY", 10241},
    {"en_BZ", 10249},      {"es_PE", 10250},      {"ar_JO", 11265},         {"en_TT", 11273},
    {"es_AR", 11274},      {"ar_LB", 12289},      {"es_EC", 12298},         {"ar_KW", 13313},
    {"en_PH", 13321},      {"es_CL", 13322},      {"ar_AE", 14337},         {"es_UY", 14346},
    {"ar_BH", 15361},      {"es_PY", 15370},      {"ar_QA", 16385},         {"es_BO", 16394},
    {"es_SV", 17418},      {"es_HN", 18442},      {"es_NI", 19466},         {"es_PR", 20490},
};

// Linear scan; an unknown code, 0 included, gives nullptr, which the caller turns into its
// fallback text.
const wchar_t* NameForLcid(int lcid) {
    for (const LanguageRow& row : kLanguageNames)
        if (row.lcid == lcid) return row.name;
    return nullptr;
}

std::string Narrow(const CStringW& wide) { return platform::WideToUtf8(wide); }

// An unset variable and a set-but-empty one both give "", so callers cannot tell them apart.
std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rule requires; with no HOME
// either the result is "", and the caller then opens no file.
std::string ConfigHome() {
    const std::string xdg = EnvText("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = EnvText("HOME");
    return home.empty() ? "" : home + "/.config";
}

// The size check keeps a lone "/" intact: "/home/u//" becomes "/home/u" and "/" stays "/".
void StripTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// Creates `path` and its parents. A private folder gets mode 0700, also when it already exists
// and belongs to this user.
void MakeFolder(const std::string& path, bool privateFolder) {
    if (path.empty()) return;
    std::error_code ec;
    const std::filesystem::path p(path);
    // Errors while creating parents are collected in ec and dropped; a failure only shows up as
    // mkdir failing below.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    // Returns on success, for a shared folder, or on any error other than EEXIST; only an existing
    // private folder goes on to the ownership check.
    if (::mkdir(path.c_str(), privateFolder ? 0700 : 0777) == 0 || !privateFolder || errno != EEXIST) return;
    struct stat st {};
    // lstat does not follow links, so a link standing in for the folder, or a folder owned by
    // another user, keeps its mode.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        ::chmod(path.c_str(), 0700);
}

// Works through one opened folder (taking over `dirFd`); sub-folders are opened relative to it
// and never through a symbolic link, so nothing outside the tree is reached.
void DeleteInFolder(int dirFd, const std::string& pattern) {
    // On success the DIR stream owns dirFd and closedir below closes it; on failure the descriptor
    // is closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    // All names are read before anything is deleted, so unlinking entries cannot disturb the
    // readdir walk.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder look like a link, so it falls to the file
        // branch; an entry that vanished meanwhile is skipped.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) DeleteInFolder(sub, pattern);
            // With a pattern, folders are only descended into, never removed; with none, the
            // folder has been emptied first so AT_REMOVEDIR can succeed, and a folder that still
            // holds entries simply stays.
            if (pattern.empty()) ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else if (pattern.empty() || name.find(pattern) != std::string::npos) {
            ::unlinkat(dirFd, name.c_str(), 0);  // a symbolic link goes itself, never its target
        }
    }
    ::closedir(dir);
}

// The value of one "KEY=value" line of an os-release file, unquoted.
std::string OsReleaseValue(const std::string& line) {
    const size_t eq = line.find('=');
    // Callers pass only lines that contain "=", so everything after the first "=" is the raw
    // value.
    std::string value = line.substr(eq + 1);
    while (!value.empty() && platform::IsCSpace(static_cast<unsigned char>(value.back()))) value.pop_back();
    // Only a value opened and closed by the same quote character is unquoted; otherwise the text
    // is returned as it stands.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        const char quote = value[0];
        std::string out;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            // Inside double quotes a backslash is dropped and the next character kept, unless that
            // character is the closing quote: "a\"b" in double quotes yields a"b. Single quotes
            // keep backslashes literally.
            if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return value;
}

bool ReadPrettyName(const char* path, std::string& name) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    // At most 1000 lines are read, and the first PRETTY_NAME line decides: an empty value there
    // gives false without looking further.
    for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = OsReleaseValue(line);
            return !name.empty();
        }
    }
    return false;
}

}  // namespace

// Order matters: httpsPrefix and apiBase must hold their values before RebuildServiceUrls joins
// them.
STRUCT_APP_CONTEXT::STRUCT_APP_CONTEXT() : debugFlag(0), uiStyle(0) {
    replyTimeKey = "m2Z!pR7k";
    bodyKey = "hB4#tQ9w";
    updateFileKey = "V8x@cN3f";
    updateFileName = L"/update.utmp";
    versionSuffix = "";
    httpsPrefix = "https://";
    // A reserved name: a program that nobody configured contacts no one.
    webHost = "www.holvenbay.invalid";
    // apiBase starts as the web host plus "/api"; settings may replace it later without touching
    // webHost.
    apiBase = webHost + "/api";
    RebuildServiceUrls();
    const wchar_t* pages[8] = {L"/index.html",    L"/products.html", L"/support.html",   L"/order.html",
                               L"/telvanis.html", L"/download.html", L"/recommend.html", L"/contact.html"};
    const CStringW site = L"https://" + platform::Utf8ToWide(webHost);
    for (int i = 0; i < 8; ++i) productPages[i] = site + pages[i];
    aboutNotice =
        L"Telvanis collects only what web pages publish. Use the numbers as the law of your country allows.";
}

// Each URL is a fresh concatenation, so calling this again after apiBase or httpsPrefix changes
// replaces all three.
void STRUCT_APP_CONTEXT::RebuildServiceUrls() {
    updateCheckUrl = httpsPrefix + apiBase + "/cmd2976e02e";
    engineDefinitionUrl = httpsPrefix + apiBase + "/pmdf2bx9f2o";
    errorLogUrl = httpsPrefix + apiBase + "/logmail/errorlog";
}

// Returns a copy taken under the lock, so the caller never holds a reference into the shared
// string.
std::string STRUCT_APP_CONTEXT::GetOsText() const {
    std::lock_guard<std::mutex> hold(osTextLock);
    return osText;
}

void STRUCT_APP_CONTEXT::SetOsText(std::string text) {
    std::lock_guard<std::mutex> hold(osTextLock);
    osText = std::move(text);
}

CStringW GetProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminator, so the string is built from the n bytes returned, and one byte
    // of the buffer is kept spare.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return L"";
    std::string path(buffer.data(), static_cast<size_t>(n));
    // The last "/" is looked for down to the second character only, as the folder rule says.
    for (size_t i = path.size(); i-- > 1;) {
        // For "/opt/app/bin/tool" the last "/" is at index 12, and the result is "/opt/app/bin".
        if (path[i] == '/') {
            path.resize(i);
            break;
        }
    }
    return platform::Utf8ToWide(path);
}

CStringW GetDocumentsFolder() {
    const std::string home = EnvText("HOME");
    std::string docs;
    const std::string config = ConfigHome();
    std::ifstream in(config.empty() ? "" : config + "/user-dirs.dirs");
    std::string line;
    // Each matching line overwrites docs, so the last XDG_DOCUMENTS_DIR line wins; with no config
    // home the empty file name fails to open and the loop never runs.
    while (in && std::getline(in, line)) {
        size_t b = 0;
        while (b < line.size() && platform::IsCSpace(static_cast<unsigned char>(line[b]))) ++b;
        if (line.compare(b, 18, "XDG_DOCUMENTS_DIR=") != 0) continue;
        std::string value = OsReleaseValue(line.substr(b));
        // "$HOME/Documents" becomes HOME + "/Documents": substr(5) drops just the five characters
        // of "$HOME". A bare "$HOME" gives HOME itself.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            if (!home.empty()) docs = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            // Absolute values are taken as written; relative ones and other variables are ignored.
            docs = value;
        }
    }
    // With neither a usable entry nor HOME the result is "".
    if (docs.empty()) docs = home;
    StripTrailingSlashes(docs);
    return platform::Utf8ToWide(docs);
}

bool InitAppPaths(const CStringW& productName) {
    return PrepareAppPaths(GetProgramFolder(), GetDocumentsFolder(), productName);
}

bool PrepareAppPaths(const CStringW& exeDir, const CStringW& docsDir, const CStringW& productName) {
    // Everything after the first MakeFolder reads these folders back from g_AppContext, so the
    // assignments must come first.
    g_AppContext.exeDir = exeDir;
    if (!docsDir.empty()) {
        g_AppContext.docsDir = docsDir;
        g_AppContext.dataDir = docsDir + L"/" + productName;
    } else {
        // Without a documents folder the program folder serves as data folder, and it is created
        // non-private, so an existing folder keeps its mode.
        g_AppContext.dataDir = exeDir;
    }
    const bool ownFolder = !docsDir.empty();
    MakeFolder(Narrow(g_AppContext.dataDir), ownFolder);
    // updateFileName starts with "/", so a data folder "/home/u/Documents/P" gives
    // "/home/u/Documents/P/update.utmp".
    g_AppContext.updateFilePath = g_AppContext.dataDir + g_AppContext.updateFileName;
    // Returning before RemoveStaleUpdateDescriptor keeps it from unlinking the bare "/update.utmp"
    // that an empty data folder leaves in updateFilePath.
    if (g_AppContext.dataDir.empty()) return true;  // no folder at all: nothing to prepare
    RemoveStaleUpdateDescriptor();
    MakeFolder(Narrow(g_AppContext.dataDir + L"/tmp"), true);
    // mainDbPath is set before the schema step, which receives it as the file to update.
    g_AppContext.mainDbPath = Narrow(g_AppContext.dataDir + L"/m.dll");
    SyncDatabaseSchema(g_MainDbSchema, g_AppContext.mainDbPath);
    return true;
}

void RemoveStaleUpdateDescriptor() {
    // Only the two names the update check writes, and only in the data folder. The path is
    // followed through a data folder that is a symbolic link; a link named like the descriptor
    // goes itself, never its target. Nothing else is touched: the program folder is wherever the
    // user unpacked the program, and its files are the user's.
    const std::string descriptor = Narrow(g_AppContext.updateFilePath);
    // With an empty path the second unlink would target ".tmp" in the working directory. The
    // unlink results are ignored, so an absent descriptor is no error.
    if (descriptor.empty()) return;
    ::unlink(descriptor.c_str());
    ::unlink((descriptor + kUpdateFileTempSuffix).c_str());
}

// A null or empty folder is rejected before anything is opened.
bool DeleteFilesRecursive(const wchar_t* folder, const wchar_t* pattern) {
    if (!folder || !*folder) return false;
    const std::string dir = platform::WideToUtf8(folder);
    const std::string match = pattern ? platform::WideToUtf8(pattern) : "";
    // O_NOFOLLOW makes open fail when the folder itself is a link, so nothing below its target is
    // deleted.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) DeleteInFolder(fd, match);
    // Without a pattern the result reports only whether the emptied folder could be removed; with
    // a pattern it is true even when the folder could not be opened.
    if (match.empty()) return ::rmdir(dir.c_str()) == 0;
    return true;
}

// Worked cases: "de_AT.UTF-8" gives "de_AT", 3079, "German-Austria"; "sr_RS.UTF-8@latin" gives
// "sr_RS@latin", 2074; "fr" gives the first primary row "fr_FR", 1036; "C", "POSIX" and "" give 0
// and "unknow".
CStringW LanguageNameForLocale(const std::string& locale) {
    // "lang_TERRITORY.codeset@modifier"
    std::string name = locale, modifier;
    const size_t at = name.find('@');
    if (at != std::string::npos) {
        modifier = name.substr(at);
        name.resize(at);
    }
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    int lcid = 0;
    if (!name.empty() && name.find('_') != std::string::npos) {
        // The tag with its modifier is tried first, then without it: "uz_UZ@foo" falls back to
        // "uz_UZ" and 1091.
        for (const std::string& tag : {name + modifier, name}) {
            for (const LocaleRow& row : kLocaleTags)
                if (tag == row.tag) {
                    lcid = row.lcid;
                    break;
                }
            if (lcid) break;
        }
    } else if (!name.empty()) {
        // A language without a territory takes its primary form.
        for (const LocaleRow& row : kLocaleTags) {
            const std::string tag = row.tag;
            // The appended "_" keeps a language from matching a longer one by prefix: "s" does not
            // match "sk_SK".
            if (row.lcid < 2048 && tag.compare(0, name.size() + 1, name + "_") == 0) {
                lcid = row.lcid;
                break;
            }
        }
    }
    const wchar_t* found = NameForLcid(lcid);
    return found ? found : L"unknow";
}

void GetSystemLanguageName(CStringW& out) {
    std::string locale;
    // LC_ALL, then LC_MESSAGES, then LANG, the POSIX precedence for the message language; the
    // first non-empty one is used.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = EnvText(var);
        if (!locale.empty()) break;
    }
    out = LanguageNameForLocale(locale);
}

void GetOsDescriptionFrom(const char* osReleasePath, CStringW& out) {
    // Cleared first, so any failure to read a PRETTY_NAME leaves "".
    out = L"";
    std::string product;
    if (!ReadPrettyName(osReleasePath, product)) return;
    CStringW language;
    GetSystemLanguageName(language);
    // The middle parentheses are always empty: "Example OS" with an en_US locale gives "Example
    // OS()(English-United States)".
    out = platform::Utf8ToWide(product) + L"()(" + language + L")";
}

void GetOsDescription(CStringW& out) {
    GetOsDescriptionFrom("/etc/os-release", out);
    // /usr/lib/os-release is the fallback the os-release convention names when /etc holds none.
    if (out.empty()) GetOsDescriptionFrom("/usr/lib/os-release", out);
}

bool IsValidProtocolKey(const std::string& key) {
    // Space (0x20) through tilde (0x7E) are allowed; any other byte, UTF-8 bytes included, rejects
    // the key.
    if (key.size() != 8) return false;
    for (unsigned char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void ApplyServiceSettings(const CSettingsFile& settings, STRUCT_APP_CONTEXT& context) {
    // A bad key is dropped without a word: a key text must never reach a log.
    const std::pair<const char*, std::string*> keys[] = {{kBodyKeyKey, &context.bodyKey},
                                                         {kReplyTimeKeyKey, &context.replyTimeKey},
                                                         {kUpdateFileKeyKey, &context.updateFileKey}};
    // Each key is replaced on its own, so one bad value only keeps its own compiled-in key.
    for (const auto& [name, field] : keys) {
        const std::string value = settings.GetString(kServiceSection, name);
        if (IsValidProtocolKey(value)) *field = value;
    }
    const std::string base = settings.GetString(kServiceSection, kApiBaseKey);
    bool baseOk = !base.empty();
    // Unlike the keys, the base also rejects spaces (c <= 0x20), as well as control and non-ASCII
    // bytes.
    for (unsigned char c : base)
        if (c <= 0x20 || c >= 0x7F) baseOk = false;
    if (baseOk) context.apiBase = base;
    const std::string caFile = settings.GetString(kHttpSection, kCaFileKey);
    if (!caFile.empty()) context.caFile = caFile;
    // Called even when nothing changed, so the three URLs always match the final apiBase.
    context.RebuildServiceUrls();
}
