#pragma once
// The site crawl of site mode: fifteen crawl workers walk one site's pages breadth first from the
// address the user typed, hand every page to extraction and queue the site's links they have not seen.
//
// Every crawl is an object of its own, held by its workers. Stop retires the crawl; a new Start makes
// a new one, so workers of an old crawl that are still winding down neither take the new crawl's
// links nor end it when they leave.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Lock.h"
#include "search/CrawlFetch.h"
#include "search/CrawlLinkStore.h"

class CHttpClient;

// Settings keys (section "Search") of the most links one crawl holds, and of the most bytes they
// may take, with the smallest and largest value each accepts.
inline constexpr const char* kCrawlLinkLimitKey = "crawlLinkLimit";
inline constexpr const char* kCrawlLinkBytesKey = "crawlLinkBytes";
inline constexpr int64_t kCrawlLinkLimitMin = 1;
inline constexpr int64_t kCrawlLinkLimitMax = 10000000;
inline constexpr int64_t kCrawlLinkBytesMin = int64_t{1} << 20;
inline constexpr int64_t kCrawlLinkBytesMax = int64_t{1} << 30;

// One crawl.
struct STRUCT_SITE_CRAWL {
    // Its links: those recorded and those still to fetch, taken from the front. The store's lock
    // also orders Stop against a worker that records a link: one that sees the crawl still active
    // finishes before Stop goes on.
    CCrawlLinkStore links;
    CCriticalSection workerLock;
    int workersAlive = 0;  // guarded by workerLock
    std::atomic<bool> active{false};
    // Workers between taking a link and finishing with it. Raised under the store's lock as the link
    // is taken, so a worker that finds the queue empty also sees who may still fill it.
    std::atomic<int> fetching{0};
    bool limitLogged = false;  // guarded by the store's lock

    // Fixed by Start before the workers run.
    uint64_t searchId = 0;  // the search whose completion the last worker announces
    uint64_t transferGroup = 0;  // its fetches, ended by Stop
    std::string siteKey;    // GetSiteKey of the start address; decides only whether it is crawled
    CCrawlScope scope;      // the start address, its site and its credentials
    std::string cookieFile;  // data folder + "/tmp/url", shared by the crawl's workers
};

// A bound of the crawl from the settings file (section "Search"): written there with `fallback`
// when missing; a value that is not a positive whole number gives `fallback`, one below `least`
// gives `least` and one above `most` gives `most`, each with a line on standard error.
int64_t ReadCrawlBound(const char* key, int64_t fallback, int64_t least, int64_t most);
// Forgets which bad values were reported, so a test can see the first report again.
void ForgetBoundReportsForTests();

class CSiteCrawler {
public:
    CSiteCrawler();

    // UI thread. Starts a crawl from `url` (retiring any earlier one): Arm, then Launch. An address
    // that does not read as a web address, that the link filter refuses or that does not fit the
    // link budget starts nothing, is logged, and announces the search's completion at once. A user
    // name and password in `url` are sent to its own scheme, host and port only.
    void Start(std::string url);
    // The two halves of Start. Arm retires the earlier crawl and makes the new one active (false, after
    // the completion notice, when the address is refused; `*refusal` then holds the log line that
    // says why); Launch starts the workers of the crawl armed last, once. The controller marks the
    // search running between the two.
    bool Arm(std::string url, std::string* refusal);
    void Launch();
    // UI thread. Retires the current crawl: its workers leave after the wait each is in.
    void Stop();

    // One link of `crawl`: fetch (three tries), extraction, links. False only when the list was empty.
    bool ProcessNextUrl(STRUCT_SITE_CRAWL& crawl, CHttpClient* client);
    // The same for the current crawl (false when there is none).
    bool ProcessNextUrl(CHttpClient* client);

    std::shared_ptr<STRUCT_SITE_CRAWL> CurrentCrawl() const;

    // True while the current crawl runs; the watchdog reads it.
    std::atomic<bool> active{false};
    // The address the last crawl was started from (its recorded form); UI thread only, read by
    // nothing else.
    std::string startUrl;
    // Pause after a page, shared by every worker of every crawl and never reset.
    std::atomic<int> delayMs;

private:
    friend int CrawlWorkerThreadProc(CSiteCrawler* crawler, std::shared_ptr<STRUCT_SITE_CRAWL> crawl);
    void RunWorker(const std::shared_ptr<STRUCT_SITE_CRAWL>& crawl);
    // One worker of `crawl` is done; the last one ends the crawl and announces its completion.
    void LeaveCrawl(const std::shared_ptr<STRUCT_SITE_CRAWL>& crawl);
    void Wait(int ms, const std::atomic<bool>& active);
    void Retire(STRUCT_SITE_CRAWL& crawl);
    // Arm's end for an address not crawled: no crawl is current, and the search is complete.
    bool Refuse(uint64_t searchId, std::string line, std::string* refusal);

    mutable std::mutex crawlLock;
    std::shared_ptr<STRUCT_SITE_CRAWL> current;     // guarded by crawlLock
    std::shared_ptr<STRUCT_SITE_CRAWL> unlaunched;  // guarded by crawlLock; armed, no workers yet
};

// Thread procedure of one crawl worker; returns 0.
int CrawlWorkerThreadProc(CSiteCrawler* crawler, std::shared_ptr<STRUCT_SITE_CRAWL> crawl);
