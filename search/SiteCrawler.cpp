#include "search/SiteCrawler.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "foundation/TextUtil.h"
#include "foundation/Url.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/CrawlLinks.h"
#include "search/EngineBase.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"

namespace {

std::mutex s_reportLock;
std::set<std::string>& Reported() {  // guarded by s_reportLock
    static std::set<std::string> reported;
    return reported;
}

// Whether a bad value of `key` has not been reported yet: the bounds are read at every crawl start,
// and one line per value the user wrote is enough.
bool FirstReportOf(const char* key, const std::string& text) {
    std::lock_guard<std::mutex> hold(s_reportLock);
    return Reported().insert(std::string(key) + "=" + text).second;
}

}  // namespace

void ForgetBoundReportsForTests() {
    std::lock_guard<std::mutex> hold(s_reportLock);
    Reported().clear();
}

int64_t ReadCrawlBound(const char* key, int64_t fallback, int64_t least, int64_t most) {
    // Written back when missing, so the settings file shows the bound to whoever wants another.
    if (!g_Settings.HasKey(kEngineSettingsSection, key)) {
        g_Settings.SetString(kEngineSettingsSection, key, std::to_string(fallback));
        return fallback;
    }
    const std::string text = g_Settings.GetString(kEngineSettingsSection, key);
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const size_t first = digits ? text.find_first_not_of('0') : std::string::npos;
    if (!digits || first == std::string::npos) {
        if (FirstReportOf(key, text))
            std::fprintf(stderr, "Settings: [%s] %s=%s is not a positive whole number; %lld is used.\n",
                         kEngineSettingsSection, key, text.c_str(), static_cast<long long>(fallback));
        return fallback;
    }
    // Longer than the maximum's digits is above it, whatever the digits.
    const std::string mostText = std::to_string(most);
    const std::string_view value = std::string_view(text).substr(first);
    if (value.size() > mostText.size() || (value.size() == mostText.size() && value > mostText)) {
        if (FirstReportOf(key, text))
            std::fprintf(stderr, "Settings: [%s] %s=%s is above the largest value allowed; %lld is used.\n",
                         kEngineSettingsSection, key, text.c_str(), static_cast<long long>(most));
        return most;
    }
    const int64_t bound = std::stoll(std::string(value));
    if (bound < least) {
        if (FirstReportOf(key, text))
            std::fprintf(stderr, "Settings: [%s] %s=%s is below the smallest value allowed; %lld is used.\n",
                         kEngineSettingsSection, key, text.c_str(), static_cast<long long>(least));
        return least;
    }
    return bound;
}

CSiteCrawler::CSiteCrawler() : delayMs(g_SearchConfig.crawlDelayStartMs) {}

std::shared_ptr<STRUCT_SITE_CRAWL> CSiteCrawler::CurrentCrawl() const {
    std::lock_guard<std::mutex> hold(crawlLock);
    return current;
}

void CSiteCrawler::Start(std::string url) {
    std::string refusal;
    if (Arm(std::move(url), &refusal))
        Launch();
    else
        g_pDlgMailListWorker->PrintLog(refusal.c_str());
}

bool CSiteCrawler::Arm(std::string url, std::string* refusal) {
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    const uint64_t searchId = g_SearchController.sessionId.load();
    Stop();

    auto crawl = std::make_shared<STRUCT_SITE_CRAWL>();
    crawl->scope.Set(url);
    const CCrawlScope& scope = crawl->scope;
    if (!scope.Readable())
        return Refuse(searchId,
                      FormatString("Cannot read the address %s: nothing is crawled.", scope.Shown().c_str()),
                      refusal);
    const std::string& start = scope.StartUrl();
    if (!GetSiteKey(start, &crawl->siteKey))
        return Refuse(searchId,
                      FormatString("The address %s is not a page the crawl fetches: nothing is crawled.",
                                   start.c_str()),
                      refusal);
    crawl->searchId = searchId;
    crawl->transferGroup = CHttpClient::NewTransferGroup();
    crawl->links.SetBounds(static_cast<int>(ReadCrawlBound(kCrawlLinkLimitKey, cfg.crawlLinkLimit,
                                                           kCrawlLinkLimitMin, kCrawlLinkLimitMax)),
                           static_cast<size_t>(ReadCrawlBound(kCrawlLinkBytesKey, cfg.crawlLinkBytes,
                                                              kCrawlLinkBytesMin, kCrawlLinkBytesMax)));
    // Recorded before any worker can see the start page's links: a link back to it is that page.
    if (crawl->links.Add(start, true) != CCrawlLinkStore::Result::Queued)
        return Refuse(
            searchId,
            FormatString("The start address does not fit the link memory of %zu bytes: nothing is crawled.",
                         crawl->links.ByteBudget()),
            refusal);
    startUrl = start;
    crawl->cookieFile = platform::WideToUtf8(g_AppContext.dataDir + L"/tmp/url");
    ::unlink(crawl->cookieFile.c_str());  // a missing file is fine
    crawl->workersAlive = cfg.crawlWorkerCount;
    crawl->active = true;
    std::lock_guard<std::mutex> hold(crawlLock);
    current = crawl;
    unlaunched = crawl;
    active = true;
    return true;
}

bool CSiteCrawler::Refuse(uint64_t searchId, std::string line, std::string* refusal) {
    {
        // The crawl Stop retired is not current any more: nothing is.
        std::lock_guard<std::mutex> hold(crawlLock);
        current.reset();
        unlaunched.reset();
    }
    *refusal = std::move(line);
    g_SearchController.PostSearchCompleted(searchId);
    return false;
}

void CSiteCrawler::Launch() {
    std::shared_ptr<STRUCT_SITE_CRAWL> crawl;
    {
        std::lock_guard<std::mutex> hold(crawlLock);
        crawl.swap(unlaunched);
    }
    if (!crawl || !crawl->active.load()) return;
    // A worker the system would not start is counted out as if it had ended, or the crawl would
    // wait for it and never be done.
    for (int i = 0; i < g_SearchConfig.crawlWorkerCount; ++i)
        if (!platform::StartThread("crawl worker", [this, crawl] { CrawlWorkerThreadProc(this, crawl); }))
            LeaveCrawl(crawl);
}

void CSiteCrawler::Stop() {
    std::shared_ptr<STRUCT_SITE_CRAWL> crawl;
    {
        std::lock_guard<std::mutex> hold(crawlLock);
        crawl = current;
        unlaunched.reset();
        active = false;
    }
    if (!crawl) return;
    CAutoLock hold(crawl->links.lock);
    crawl->active = false;
    crawl->links.Clear();
}

void CSiteCrawler::Retire(STRUCT_SITE_CRAWL& crawl) {
    std::lock_guard<std::mutex> hold(crawlLock);
    if (current.get() == &crawl) active = false;
}

void CSiteCrawler::Wait(int ms, const std::atomic<bool>& active) {
    // The crawl's pauses start below one slice; those are slept whole rather than skipped.
    if (ms < g_SearchConfig.sliceMs) {
        platform::Sleep(ms, &g_SearchController.running);
        return;
    }
    g_SearchController.WaitWhileActive(ms, active);
}

bool CSiteCrawler::ProcessNextUrl(CHttpClient* client) {
    const std::shared_ptr<STRUCT_SITE_CRAWL> crawl = CurrentCrawl();
    return crawl ? ProcessNextUrl(*crawl, client) : false;
}

bool CSiteCrawler::ProcessNextUrl(STRUCT_SITE_CRAWL& crawl, CHttpClient* client) {
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    std::string url;
    {
        CAutoLock hold(crawl.links.lock);
        if (!crawl.links.PopFront(&url)) return false;
        ++crawl.fetching;
    }
    struct FetchToken {
        std::atomic<int>& fetching;
        ~FetchToken() { --fetching; }
    } token{crawl.fetching};
    g_pDlgMailListWorker->PrintLog(url.c_str());

    CrawlFetch page;
    client->transferGroup = crawl.transferGroup;
    // A stopped crawl tries no more: each try may take the client's whole time-out.
    for (int tries = 0;
         tries < cfg.crawlFetchTries && crawl.active.load() && g_SearchController.KeepRunning(); ++tries) {
        FetchWithinSite(*client, crawl.scope, url, crawl.cookieFile, &page, &crawl.active);
        if (page.outcome != CrawlFetch::Outcome::Failed) break;
        Wait(delayMs.load(), crawl.active);
        AdvancePause(delayMs, cfg.crawlRetryStepMs, cfg.crawlRetryMaxMs, cfg.crawlRetryResetMs);
    }
    if (page.outcome == CrawlFetch::Outcome::Stopped) {
        // Nothing was asked of the address that is not the site's: the link is done.
        if (crawl.active.load()) g_pDlgMailListWorker->PrintLog(page.note.c_str());
        return true;
    }
    if (page.outcome != CrawlFetch::Outcome::Fetched) {
        g_SearchController.WaitSlices(
            cfg.crawlFailPauseSlices, [&crawl] { return crawl.active.load(); }, g_SearchController.running);
        return true;  // the link is dropped
    }

    // Links come from the body as served: ReplaceAtMarks would turn every "#" into "@". They are
    // relative to the address that served the page, after any redirect. A full store takes no more,
    // so they are not even read then.
    const bool full = [&crawl] {
        CAutoLock hold(crawl.links.lock);
        return crawl.links.Full();
    }();
    const CrawlLinkResolver resolver(page.url);
    std::string siteKey;
    const auto sayFull = [&crawl](CCrawlLinkStore::Result added) {
        if (added != CCrawlLinkStore::Result::LinkLimit && added != CCrawlLinkStore::Result::ByteBudget &&
            added != CCrawlLinkStore::Result::CannotGrow)
            return;
        if (crawl.limitLogged) return;
        crawl.limitLogged = true;
        if (added == CCrawlLinkStore::Result::LinkLimit)
            g_pDlgMailListWorker->PrintLogFormat("Link limit of %d reached: no further links are queued.",
                                                 crawl.links.LinkLimit());
        else if (added == CCrawlLinkStore::Result::CannotGrow)
            g_pDlgMailListWorker->PrintLogFormat(
                "Link memory could not grow past %zu bytes: no further links are queued.", crawl.links.HeldBytes());
        else
            g_pDlgMailListWorker->PrintLogFormat("Link memory of %zu bytes reached: no further links are queued.",
                                                 crawl.links.ByteBudget());
    };
    if (!full) {
        try {
            ForEachAnchor(page.body, [&](std::string_view match) {
                if (!crawl.active.load()) return false;
                WebLink link;
                if (!resolver.ResolveAnchor(match, &link) || !crawl.scope.OnSite(link.site)) return true;
                const bool queue = GetSiteKey(link.fetchUrl, &siteKey);
                CAutoLock hold(crawl.links.lock);
                if (!crawl.active.load() || crawl.links.Full()) return false;
                sayFull(crawl.links.Add(link.fetchUrl, queue));
                return true;
            });
        } catch (const std::bad_alloc&) {
            // No memory to read a link with: as when the store cannot grow, no further links are
            // taken, and the page still gives its numbers.
            CAutoLock hold(crawl.links.lock);
            sayFull(crawl.links.StopGrowing());
        }
    }

    // The numbers last, from the body itself: a copy would double what a worker holds of a page. A
    // retired crawl's page would count for whatever search runs now.
    if (crawl.active.load()) {
        ReplaceAtMarks(page.body);
        g_SearchController.ExtractPhones(page.body, url);
    }
    return true;
}

void CSiteCrawler::RunWorker(const std::shared_ptr<STRUCT_SITE_CRAWL>& crawl) {
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    {
        CWorkerHttpClient client(g_SearchController);
        int emptyPolls = 0;
        while (g_SearchController.KeepRunning() && crawl->active.load()) {
            bool tookLink = true;
            try {
                tookLink = ProcessNextUrl(*crawl, &client.Get());
            } catch (...) {
                // A page that cannot be handled is dropped; the worker goes on with the next link.
            }
            if (tookLink) {
                emptyPolls = 0;
                Wait(delayMs.load(), crawl->active);
                AdvancePause(delayMs, cfg.crawlDelayStepMs, cfg.crawlDelayMaxMs, cfg.crawlDelayResetMs);
                continue;
            }
            g_SearchController.WaitSlices(
                cfg.crawlEmptyPollSlices, [&crawl] { return crawl->active.load(); }, g_SearchController.running);
            // While another worker is still on a page, its links may yet fill the list.
            if (crawl->fetching.load() > 0) {
                emptyPolls = 0;
                continue;
            }
            if (++emptyPolls >= cfg.crawlEmptyPollLimit) break;
        }
    }
    LeaveCrawl(crawl);
}

void CSiteCrawler::LeaveCrawl(const std::shared_ptr<STRUCT_SITE_CRAWL>& crawl) {
    if (!crawl->active.load()) return;  // stopped, or already ended by another worker
    bool last = false;
    {
        CAutoLock hold(crawl->workerLock);
        if (--crawl->workersAlive <= 0 && crawl->active.load()) {
            crawl->active = false;
            last = true;
        }
    }
    if (!last) return;
    Retire(*crawl);
    g_SearchController.PostSearchCompleted(crawl->searchId);
}

int CrawlWorkerThreadProc(CSiteCrawler* crawler, std::shared_ptr<STRUCT_SITE_CRAWL> crawl) {
    crawler->RunWorker(crawl);
    return 0;
}
