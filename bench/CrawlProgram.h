#pragma once
// The program's search threads for the crawl benchmarks, as its start-up and first tick make them,
// with the search's hooks kept at home.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/AppContext.h"
#include "foundation/Settings.h"
#include "platform/Text.h"
#include "search/Engines.h"
#include "search/SearchController.h"
// Builds of the program older than its allocator step have no such header.
#if __has_include("platform/Memory.h")
#include "platform/Memory.h"
#define TELV_BENCH_HAS_MEMORY_SETUP 1
#endif

namespace bench {

// False when no scratch data folder could be made.
inline bool StartProgramThreads() {
    char dir[] = "/tmp/crawl-bench-XXXXXX";
    if (!::mkdtemp(dir)) return false;
    ::mkdir((std::string(dir) + "/tmp").c_str(), 0700);
#ifdef TELV_BENCH_HAS_MEMORY_SETUP
    platform::MapLargeBlocksApart();
#endif
    g_AppContext.dataDir = platform::Utf8ToWide(dir);
    // Keep the engines with built-in hosts off the internet, and the usage report at home.
    g_Settings.SetString(kEngineSettingsSection, kBingHostKey, "127.0.0.1:1");
    g_Settings.SetString(kEngineSettingsSection, kYandexHostKey, "127.0.0.1:1");
    CSearchController& c = g_SearchController;
    c.SetUsageReportHook([](int, int, const std::string&, const std::string&) {});
    c.SetDefinitionFetchHook([](int) { return false; });
    c.StartSearchThreads();
    return true;
}

}  // namespace bench
