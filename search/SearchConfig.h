#pragma once
// Every time-out, pace, count and limit of the search machinery in one place. The defaults are the
// production values; tests shorten the times before StartSearchThreads runs. Written only before the
// worker threads start (starting a thread publishes it to that thread), read freely afterwards.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct STRUCT_SEARCH_CONFIG {
    // Controller and its long-lived threads.
    int urlWorkerCount = 15;
    int watchdogPeriodMs = 1000;
    int completionNoticeDelayMs = 100;       // after the usage report starts, before the completion notice
    int reportStartDelayMs = 100;            // Stop's pause after starting the usage report
    int definitionCount = 8;                 // updaters for the definition indexes 1..8
    int64_t definitionRefreshMs = 28800000;  // eight hours after a definition arrived
    int64_t definitionRetryMs = 2000;        // after a failed fetch

    // URL workers.
    int urlIdlePollMs = 1000;  // pause on an empty URL queue

    // Every page fetch of the search threads (their CWorkerHttpClient): the HTTP client's own limits.
    long httpConnectTimeoutMs = 5000;
    long httpTimeoutMs = 25000;
    size_t httpMaxBodyBytes = 16u * 1024u * 1024u;

    // Engines and their threads.
    int engineIdlePollMs = 500;
    int sliceMs = 1000;         // waits run in slices of this length, checking their flags between
    int stallLimitMs = 120000;  // no progress for longer disarms an engine
    int urlQueueLimit = 500;    // engines pause while the URL queue holds this many links
    int backPressureSlices = 5;
    int paceStartMs = 5000;  // pacing: 5, 7, 9 s in turn
    int paceStepMs = 2000;
    int paceMaxMs = 10000;    // a pace above this starts over at paceStartMs
    int blockWaitMs = 60000;  // after a block page
    int pageLimitDefault = 3;
    int pageLimitWithDefinition = 100;
    int pageOffsetStart = 1;
    int pageOffsetStep = 10;

    // Site crawl.
    int crawlWorkerCount = 15;
    int crawlDelayStartMs = 200;  // shared pause after a page: +500 each time, above 3000 back to 500
    int crawlDelayStepMs = 500;
    int crawlDelayMaxMs = 3000;
    int crawlDelayResetMs = 500;
    int crawlEmptyPollLimit = 3;   // a worker leaves after this many empty polls in a row
    int crawlEmptyPollSlices = 2;  // one-second sleeps per empty poll
    int crawlFetchTries = 3;
    int crawlRetryStepMs = 1000;  // added to the shared pause after a failed try
    int crawlRetryMaxMs = 10000;  // above this the pause becomes crawlRetryResetMs
    int crawlRetryResetMs = 5000;
    int crawlFailPauseSlices = 10;  // one-second sleeps after a link failed all its tries
    int crawlLinkLimit = 200000;    // links one crawl holds, unless the settings file says otherwise
    int64_t crawlLinkBytes = int64_t{64} << 20;  // bytes those links may take, the same

    // Phone list: bytes its rows may take, unless the settings file says otherwise. With the links
    // above and a body of httpMaxBodyBytes per transfer in flight, it keeps the program under 1 GB.
    int64_t phoneListBytes = int64_t{256} << 20;
    // Records waiting on the page's queue at most while the list has a bound (about 130 bytes each);
    // a worker whose page would pass it waits, in sleeps of phoneQueueWaitMs, for the page to drain it.
    int phoneQueueLimit = 65536;
    int phoneQueueWaitMs = 20;

    // Page log.
    int logLineMaxBytes = 20480;
};

// Trivially destructible, so it stays readable by any thread until the process ends.
inline STRUCT_SEARCH_CONFIG g_SearchConfig;

// A pause that grows by `stepMs` after each use and starts over at `resetMs` once it would pass
// `maxMs` (the engines' pacing, the crawl's delay and its retry pause).
inline void AdvancePause(std::atomic<int>& pauseMs, int stepMs, int maxMs, int resetMs) {
    const int next = pauseMs.load() + stepMs;
    pauseMs = next > maxMs ? resetMs : next;
}
