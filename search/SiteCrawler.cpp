#include "search/SiteCrawler.h"

#include <unistd.h>

#include <string_view>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/CrawlLinks.h"
#include "search/EngineBase.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"

namespace {
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
}  // namespace

CSiteCrawler::CSiteCrawler() : delayMs(g_SearchConfig.crawlDelayStartMs) {}

std::shared_ptr<STRUCT_SITE_CRAWL> CSiteCrawler::CurrentCrawl() const {
    std::lock_guard<std::mutex> hold(crawlLock);
    return current;
}

void CSiteCrawler::Start(std::string url) {
    if (Arm(std::move(url))) Launch();
}

bool CSiteCrawler::Arm(std::string url) {
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    const uint64_t searchId = g_SearchController.sessionId.load();
    Stop();

    auto crawl = std::make_shared<STRUCT_SITE_CRAWL>();
    if (!GetSiteKey(url, &crawl->siteKey)) {
        g_SearchController.PostSearchCompleted(searchId);
        return false;
    }
    crawl->searchId = searchId;
    crawl->startUrl = url;
    startUrl = url;
    crawl->site = CrawlSiteOf(url);
    // Written back when missing, so the settings file shows the bound to whoever wants another.
    if (!g_Settings.HasKey(kEngineSettingsSection, kCrawlLinkLimitKey))
        g_Settings.SetInt(kEngineSettingsSection, kCrawlLinkLimitKey, cfg.crawlLinkLimit);
    crawl->linkLimit = g_Settings.GetInt(kEngineSettingsSection, kCrawlLinkLimitKey, cfg.crawlLinkLimit);
    if (crawl->linkLimit < 1) crawl->linkLimit = cfg.crawlLinkLimit;
    crawl->cookieFile = platform::WideToUtf8(g_AppContext.dataDir + L"/tmp/url");
    ::unlink(crawl->cookieFile.c_str());  // a missing file is fine
    crawl->links.AddTail(STRUCT_URL{1, url, url});
    crawl->workersAlive = cfg.crawlWorkerCount;
    crawl->active = true;
    std::lock_guard<std::mutex> hold(crawlLock);
    current = crawl;
    unlaunched = crawl;
    active = true;
    return true;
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
    crawl->links.RemoveAll();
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
    STRUCT_URL item;
    {
        CAutoLock hold(crawl.links.lock);
        if (!crawl.links.PopFront(&item)) return false;
        ++crawl.fetching;
    }
    struct FetchToken {
        std::atomic<int>& fetching;
        ~FetchToken() { --fetching; }
    } token{crawl.fetching};
    g_pDlgMailListWorker->PrintLog(item.fetchUrl.c_str());

    int status = -1;
    std::string header, body;
    bool fetched = false;
    // A stopped crawl tries no more: each try may take the client's whole time-out.
    for (int tries = 0; tries < cfg.crawlFetchTries && !fetched && crawl.active.load() &&
                        g_SearchController.KeepRunning();
         ++tries) {
        fetched = client->Request(&status, &header, &body, item.fetchUrl, "", "", crawl.cookieFile, "",
                                  kFormContentType) == 0;
        if (fetched) break;
        Wait(delayMs.load(), crawl.active);
        AdvancePause(delayMs, cfg.crawlRetryStepMs, cfg.crawlRetryMaxMs, cfg.crawlRetryResetMs);
    }
    if (!fetched) {
        g_SearchController.WaitSlices(
            cfg.crawlFailPauseSlices, [&crawl] { return crawl.active.load(); }, g_SearchController.running);
        return true;  // the link is dropped
    }

    // A retired crawl's page would count for whatever search runs now.
    if (crawl.active.load()) {
        std::string page = body;
        ReplaceAtMarks(page);
        g_SearchController.ExtractPhones(page, item.fetchUrl);
    }

    // Links come from the body as served: ReplaceAtMarks would turn every "#" into "@".
    const CrawlLinkResolver resolver(item.fetchUrl);
    ForEachAnchor(body, [&](std::string_view match) {
        if (!crawl.active.load()) return false;
        CrawlLink link;
        if (!resolver.ResolveAnchor(match, &link) || link.site.empty() || link.site != crawl.site) return true;
        CAutoLock hold(crawl.links.lock);
        if (!crawl.active.load()) return false;
        if (g_VisitedUrls.Find(link.key)) return true;
        if (crawl.linkCount >= crawl.linkLimit) {
            if (!crawl.limitLogged) {
                crawl.limitLogged = true;
                g_pDlgMailListWorker->PrintLogFormat("Link limit of %d reached: no further links are queued.",
                                                      crawl.linkLimit);
            }
            return true;
        }
        ++crawl.linkCount;
        QueueUnseenLink(link.key, link.fetchUrl, STRUCT_URL{1, link.fetchUrl, link.fetchUrl}, crawl.links);
        return true;
    });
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
