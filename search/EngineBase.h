#pragma once
// The base of the seven search engines and the thread that drives each of them.
//
// Each keyword search of an engine gets its own STRUCT_ENGINE_SEARCH: StartSession (UI thread) builds
// a fresh one and publishes it with a new generation number; the engine's thread works on the one it
// took when its step began. A step of an earlier search that is still running after Stop and a new
// Start therefore changes only its own record, and neither queues links for the new search nor
// disarms it. StartSession never waits for a step.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Types.h"
#include "search/EngineTable.h"
#include "search/SearchTypes.h"

class CHttpClient;

// One keyword search of one engine.
struct STRUCT_ENGINE_SEARCH {
    // Fixed when the search starts.
    uint64_t generation = 0;
    uint64_t transferGroup = 0;  // its requests and its links' fetches, ended by Stop
    std::string query;           // URL-encoded
    std::string urlTemplate;  // from the definition, Bing's built-in one, or ""
    std::string resultRegex;
    int maxPages = 3;
    CStringW cookiePath;     // data folder + "/tmp/" + engine name
    std::string cookieFile;  // cookiePath in UTF-8
    std::string webHost;     // engines with a host setting: host of the built-in address

    // Progress: changed only by the engine's thread.
    int pageOffset = 1;
    int pagesFetched = 0;
    std::string token;          // Ask and AOL: continuation token of this search
    std::string lastSignature;  // of the last page that let the engine go on
    std::atomic<uint32_t> progressTick{0};
};

class CEngine_Base {
public:
    // Named, indexed and shaped by `kind`'s row of the engine table.
    explicit CEngine_Base(EngineKind kind);
    virtual ~CEngine_Base() = default;
    CEngine_Base(const CEngine_Base&) = delete;
    CEngine_Base& operator=(const CEngine_Base&) = delete;

    // UI thread. Arms the engine for a new keyword search with the URL-encoded query: deletes the
    // cookie file, takes the definition (template, expression, 100 pages) if there is one, and starts
    // over at offset 1. Never waits for the engine's thread.
    void StartSession(std::string query);
    // UI thread. Disarms the engine; a step still running queues no further link.
    void Stop();

    // One page step of the current search; false when the engine cannot go on (or is not armed).
    // Called only by the engine's thread (and by tests, which play that thread).
    bool SearchNextPage(CHttpClient* client);
    // The page step of one search, shaped by the engine's profile.
    virtual bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search);

    // The search published by the last StartSession (null before the first).
    std::shared_ptr<STRUCT_ENGINE_SEARCH> CurrentSearch() const;
    // True while no later StartSession has replaced `search`.
    bool IsCurrent(const STRUCT_ENGINE_SEARCH& search) const;
    // True while `search` is the current search and the engine is armed.
    bool IsArmedFor(const STRUCT_ENGINE_SEARCH& search) const;
    // Clears `active` only when `search` is still the current search.
    void DisarmIfCurrent(const STRUCT_ENGINE_SEARCH& search);

    // Records a result link of `search` as seen and, when it is new and passes the link filter,
    // queues `item` for the URL workers. Nothing happens once the search was stopped or replaced.
    void OfferLink(const STRUCT_ENGINE_SEARCH& search, const std::string& link, const STRUCT_URL& item);
    // The block-page wait: deletes the cookie file first when asked, then waits the block time in
    // slices, ending early when the program closes or `search` is no longer armed.
    void WaitOutBlockPage(const STRUCT_ENGINE_SEARCH& search, bool deleteCookieFile);

    std::atomic<bool> active{false};  // armed; the watchdog reads it
    std::atomic<int> delayMs;         // pacing before the next step; kept from one search to the next
    std::atomic<int> blockWaits{0};   // block waits begun since the program started
    const STRUCT_ENGINE_ENTRY& entry;
    const CStringW name;        // entry.name
    const int definitionIndex;  // entry.definitionIndex

    // UI thread only (StartSession). The query of the last search started; the steps read their own copy.
    std::string query;
    // Carried from one search to the next; UI thread only (StartSession).
    std::string urlTemplate;
    std::string resultRegex = "<h3 (.*?)</h3>";
    int maxPages = 3;

private:
    mutable std::mutex searchLock;
    std::shared_ptr<STRUCT_ENGINE_SEARCH> search;  // guarded by searchLock
    uint64_t generation = 0;                       // guarded by searchLock
};

// Settings section of the engines' hosts (keys "bingHost", "yandexHost").
inline constexpr const char* kEngineSettingsSection = "Search";

// The thread of one engine, for the life of the program: paces the page steps while the engine is
// armed, pauses while the URL queue is full and disarms an engine that makes no progress. Returns 0.
int EngineThreadProc(CEngine_Base* engine);
// The same loop, ending when `keepGoing` turns false as well (tests run an engine on their own).
int RunEngineLoop(CEngine_Base* engine, const std::atomic<bool>& keepGoing);
