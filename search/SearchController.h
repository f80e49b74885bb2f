#pragma once
// The search controller: the seven engines, the site crawler, the flags and texts of the current
// search, and the process-wide containers through which the workers pass links and numbers. It
// starts the long-lived workers once, starts, ends and stops searches, sends each search's usage
// report once, and shuts the machinery down at close.
//
// Lifetime: every object here is built before any static initialiser that can see this header runs
// and is never destroyed, because a worker may still run when static destructors would. At close the
// program calls ShutdownSearch and then joins the threads with a bound (platform::JoinAllThreads).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/HttpClient.h"
#include "foundation/SyncContainers.h"
#include "search/AppAlive.h"
#include "search/Engines.h"
#include "search/PageQueues.h"
#include "search/PhoneList.h"
#include "search/SearchTypes.h"
#include "search/SiteCrawler.h"

// What the usage report of one search sends, copied when the report starts, so a search started
// meanwhile cannot change it.
struct STRUCT_USAGE_SNAPSHOT {
    uint64_t searchId = 0;
    int phoneCount = 0;
    std::time_t startTime = 0;
    std::string country;
    std::string keywords;
};

// Sends the usage report of a finished search (the vendor-service client installs it). Runs on a
// short thread of its own.
using UsageReportHook = std::function<void(int phoneCount, int secondsUsed, const std::string& country,
                                           const std::string& keywords)>;
// Fetches engine definition `index` (1..8) and stores it; true on success. Runs on the updaters.
using DefinitionFetchHook = std::function<bool(int index)>;

class CSearchController {
  public:
    CSearchController();
    CSearchController(const CSearchController&) = delete;
    CSearchController& operator=(const CSearchController&) = delete;

    // Starts the seven engine threads, the definition-updater launcher, the URL workers and the
    // watchdog: the first call all of them, a later one those the system refused before. True when
    // every thread a search needs runs (engines, URL workers, watchdog); without them a search would
    // never end, so the caller does not start one.
    bool StartSearchThreads();

    // UI thread. Arms the engines with the encoded query "{text} contact {country}" (keyword mode)
    // or starts the crawl (mode 1), then marks the search running. Leaves the phone map and the URL
    // containers alone.
    void StartSearchSession(STRUCT_SEARCH_REQUEST request);
    // UI thread. Ends the current search: ends its transfers at once (those of the engines, the URL
    // workers and the crawl: CHttpClient::EndTransferGroups), starts its usage report if none was
    // started, empties the URL queue and the visited links, disarms the engines and the crawler.
    // Waits for nothing. The close stops through here too.
    void StopSearchSession();
    // UI thread. Empties the phone map, the visited links and the URL queue.
    void ClearSearchData();
    // At close: clears g_AppAlive, stops the search, ends every worker loop (waits cut short,
    // transfers aborted) and empties the phone map and the visited links. The caller then joins.
    void ShutdownSearch();

    // The end of a search that ran out of work (watchdog): starts the usage report once and, if the
    // search still runs after completionNoticeDelayMs, posts the completion notice with its id.
    // Does nothing when `searchId` is not the current search.
    void FinishSessionOnce(uint64_t searchId);
    // Posts the completion notice of `searchId` through the search events.
    void PostSearchCompleted(uint64_t searchId);
    // The receiving end of a completion notice (the UI thread): stops the search only when it is
    // still the running search `searchId`; true when it did.
    bool StopIfCurrentSession(uint64_t searchId);
    bool IsSessionCurrent(uint64_t searchId) const;

    // True when no engine is armed and the crawler is inactive.
    bool AllSearchersIdle() const;

    // Worker loops (each on its own thread).
    void RunUrlWorker();
    void RunWatchdog();

    // Extraction for one fetched page: removes its markup in place and queues every number not yet
    // listed on phoneQueue with `url`, while the search runs.
    void ExtractPhones(std::string& body, std::string url);

    // The one sliced wait of the search threads: up to `slices` sleeps of sliceMs. Before each it
    // stops when the program closes or `stillActive()` (asked afresh each time) is false; a sleep is
    // cut short when `wakeOn` falls.
    void WaitSlices(int slices, const std::function<bool()>& stillActive, const std::atomic<bool>& wakeOn);
    // ms / sliceMs slices of WaitSlices, cut short by the controller's `running`; a wait under one
    // slice sleeps nothing. The flag form watches an armed or active flag live.
    void WaitWhileActive(int ms, const std::function<bool()>& stillActive);
    void WaitWhileActive(int ms, const std::atomic<bool>& active);

    // True while the worker loops should go on: neither ShutdownSearch nor the program's shutdown.
    bool KeepRunning() const;

    // Usage-report threads started and not yet ended.
    int UsageReportsInFlight() const;
    // Waits until no usage report is in flight, at most `boundMs` real milliseconds; true when none is.
    bool WaitForUsageReports(int64_t boundMs);

    void SetUsageReportHook(UsageReportHook hook);
    void SetDefinitionFetchHook(DefinitionFetchHook hook);
    bool FetchDefinition(int index);                              // false while no hook is installed
    void SendUsageReport(const STRUCT_USAGE_SNAPSHOT& snapshot);  // nothing while no hook is installed

    // The engine of `kind`'s table row, and every engine in the table's order (the order in which
    // a keyword search arms them).
    CEngine_Base& Engine(EngineKind kind);
    const CEngine_Base& Engine(EngineKind kind) const;
    std::vector<CEngine_Base*> Engines();

    CEngine_Google google;
    CEngine_Yahoo yahoo;
    CEngine_Bing bing;
    CEngine_Ask ask;
    CEngine_Yandex yandex;
    CEngine_Aol aol;
    CEngine_Baidu baidu;
    CSiteCrawler crawler;

    std::atomic<bool> running{true};          // until ShutdownSearch
    std::atomic<bool> sessionRunning{false};  // while a search runs; written by the UI thread
    std::atomic<int> phoneCount{0};           // numbers listed in the current search (g_PhoneMap adds)
    std::atomic<std::time_t> startTime{0};    // start of the current search, seconds since 1970
    std::atomic<bool> reportSent{true};       // false while the current search's report is not started
    std::atomic<uint64_t> sessionId{0};       // raised by every StartSearchSession
    std::atomic<bool> threadsStarted{false};  // StartSearchThreads has run; false starts afresh

    // Guards country and keywords, and makes the session id, reportSent and the report snapshot
    // change together. Never held while sleeping, starting a thread or calling out.
    mutable std::mutex sessionLock;
    std::string country;   // guarded by sessionLock
    std::string keywords;  // guarded by sessionLock

  private:
    // In the order of EngineKind (each engine's entry.kind says its slot; a test checks them).
    CEngine_Base* const byKind[kEngineCount] = {&google, &bing, &yahoo, &ask, &yandex, &aol, &baidu};

    STRUCT_USAGE_SNAPSHOT SnapshotLocked() const;
    bool StartRefusedThreadsLocked();
    void StartUsageReport(const STRUCT_USAGE_SNAPSHOT& snapshot);
    void EndUsageReport();

    std::mutex hookLock;
    UsageReportHook usageReportHook;          // guarded by hookLock
    DefinitionFetchHook definitionFetchHook;  // guarded by hookLock

    // A long-lived thread that the system refused, to be started by the next StartSearchThreads.
    struct STRUCT_THREAD_START {
        std::string name;
        std::function<void()> body;
        bool neededBySearch = true;
    };
    std::mutex threadsLock;
    std::vector<STRUCT_THREAD_START> refusedStarts;  // guarded by threadsLock

    mutable std::mutex reportsLock;
    std::condition_variable reportsEnded;
    int reportsInFlight = 0;  // guarded by reportsLock

};

// A thread-owned HTTP client (follow redirects, no cookie) with the search threads' limits. Each
// fetch sets the transfer group of the search it serves, so stopping that search ends it; and every
// transfer of it ends once the owner's `running` falls (the close).
class CWorkerHttpClient {
  public:
    explicit CWorkerHttpClient(CSearchController& owner);
    ~CWorkerHttpClient() = default;
    CWorkerHttpClient(const CWorkerHttpClient&) = delete;
    CWorkerHttpClient& operator=(const CWorkerHttpClient&) = delete;
    CHttpClient& Get() { return client; }
    CHttpClient* operator->() { return &client; }

  private:
    CHttpClient client;
};

// Every result or crawl link seen in this search (value always 0).
extern CSyncMap<std::string, int>& g_VisitedUrls;
// Links from the engines to the URL workers: appended at the tail, taken from the front.
extern CSyncList<STRUCT_URL>& g_UrlQueue;
// Records `seenKey` in g_VisitedUrls and, when it was not there and `filtered` passes the link
// filter, appends `item` to `queue`. The look-up and the insert are two locked steps: callers that
// must not race Stop hold their own lock around the call.
void QueueUnseenLink(const std::string& seenKey, const std::string& filtered, const STRUCT_URL& item,
                     CSyncList<STRUCT_URL>& queue);
// The numbers the list shows (see CPhoneList).
extern CPhoneList& g_PhoneMap;
extern CSearchController& g_SearchController;

// Said when a search cannot start because the system refused its threads.
inline constexpr const char* kSearchThreadsRefusedText =
    "The search could not be started: the system refused to start its threads. Close other programs "
    "and try again.";

// Thread procedures; each returns 0.
int DefinitionUpdaterLauncherThreadProc(CSearchController* controller);
int EngineDefinitionThreadProc(int index);
int WatchdogThreadProc(CSearchController* controller);
int UsageReportThreadProc(CSearchController* controller, STRUCT_USAGE_SNAPSHOT snapshot);

namespace search_controller_detail {
struct Initializer {
    Initializer();
};
static const Initializer initializer;
}  // namespace search_controller_detail
