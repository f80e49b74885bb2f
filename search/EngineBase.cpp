/*
 * Each keyword search lives in its own record: StartSession builds it off the lock and publishes
 * it under searchLock with the next generation, and every later check compares a record's
 * generation with the current one. The engine's thread takes the current record on each pass,
 * drops it when progress stalls, waits while the URL queue is over its limit, then runs one page
 * step and paces the next.
 */
#include "search/EngineBase.h"

#include <unistd.h>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "foundation/TextUtil.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "search/Engines.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"
#include "service/EngineDefinitions.h"

// name and definitionIndex read `entry`, which is declared before them and so is bound first.
CEngine_Base::CEngine_Base(EngineKind kind)
    : delayMs(g_SearchConfig.paceStartMs),
      entry(EngineEntry(kind)),
      name(platform::Utf8ToWide(entry.name)),
      definitionIndex(entry.definitionIndex),
      maxPages(g_SearchConfig.pageLimitDefault) {}

void CEngine_Base::StartSession(std::string newQuery) {
    auto next = std::make_shared<STRUCT_ENGINE_SEARCH>();
    // There is one cookie file per engine, so the unlink below starts each search with no cookies
    // from the last one.
    next->cookiePath = g_AppContext.dataDir + L"/tmp/" + name;
    next->cookieFile = platform::WideToUtf8(next->cookiePath);
    ::unlink(next->cookieFile.c_str());  // a missing file is fine

    if (entry.hostSettingKey) {
        next->webHost = g_Settings.GetString(kEngineSettingsSection, entry.hostSettingKey, entry.defaultHost);
        if (next->webHost.empty()) next->webHost = entry.defaultHost;
    }
    if (entry.useBuiltIn) entry.useBuiltIn(next->webHost, &urlTemplate, &resultRegex);
    // Reset on each start, so a definition that is gone since the last search does not keep its
    // higher page limit. The template and expression keep their last values unless the built-in or
    // a definition sets them.
    maxPages = g_SearchConfig.pageLimitDefault;
    STRUCT_ENGINE_URL definition;
    if (g_EngineDefinitions.Lookup(definitionIndex, &definition)) {
        urlTemplate = definition.urlTemplate;
        resultRegex = definition.resultRegex;
        maxPages = g_SearchConfig.pageLimitWithDefinition;
    }

    query = std::move(newQuery);
    next->query = query;
    next->urlTemplate = urlTemplate;
    next->resultRegex = resultRegex;
    next->maxPages = maxPages;
    next->pageOffset = g_SearchConfig.pageOffsetStart;
    next->progressTick = platform::GetTickCount();
    // Each search gets a new transfer group, which OfferLink stamps on every link it queues.
    next->transferGroup = CHttpClient::NewTransferGroup();

    // The generation rises by one on each start, so the record held by a step of an earlier search
    // no longer matches and fails IsCurrent and IsArmedFor.
    std::lock_guard<std::mutex> hold(searchLock);
    next->generation = ++generation;
    search = std::move(next);
    active = true;  // last: the thread never sees an armed engine with the previous search's record
}

// Leaves the record and the generation in place. Only `active` is cleared, so a running step sees
// IsArmedFor turn false.
void CEngine_Base::Stop() {
    std::lock_guard<std::mutex> hold(searchLock);
    active = false;
}

std::shared_ptr<STRUCT_ENGINE_SEARCH> CEngine_Base::CurrentSearch() const {
    std::lock_guard<std::mutex> hold(searchLock);
    return search;
}

bool CEngine_Base::IsCurrent(const STRUCT_ENGINE_SEARCH& which) const {
    std::lock_guard<std::mutex> hold(searchLock);
    return which.generation == generation;
}

bool CEngine_Base::IsArmedFor(const STRUCT_ENGINE_SEARCH& which) const {
    std::lock_guard<std::mutex> hold(searchLock);
    return which.generation == generation && active.load();
}

void CEngine_Base::DisarmIfCurrent(const STRUCT_ENGINE_SEARCH& which) {
    std::lock_guard<std::mutex> hold(searchLock);
    if (which.generation == generation) active = false;
}

// The shared_ptr keeps the record alive for the whole step, even if StartSession replaces it
// meanwhile.
bool CEngine_Base::SearchNextPage(CHttpClient* client) {
    const std::shared_ptr<STRUCT_ENGINE_SEARCH> current = CurrentSearch();
    if (!current || !IsArmedFor(*current)) return false;
    return SearchNextPage(client, *current);
}

bool CEngine_Base::SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) {
    return RunEnginePageStep(*this, client, search);
}

void CEngine_Base::OfferLink(const STRUCT_ENGINE_SEARCH& which, const std::string& link,
                             const STRUCT_URL& item) {
    // Held across the test and the inserts, so Stop (which disarms before the containers are
    // emptied) cannot fall between them and leave this search's link in the next one.
    std::lock_guard<std::mutex> hold(searchLock);
    if (which.generation != generation || !active.load()) return;
    // A copy, so the caller's item is left as it was when it is stamped with this search's
    // transfer group.
    STRUCT_URL queued = item;
    queued.transferGroup = which.transferGroup;
    QueueUnseenLink(link, link, queued, g_UrlQueue);
}

void CEngine_Base::WaitOutBlockPage(const STRUCT_ENGINE_SEARCH& which, bool deleteCookieFile) {
    if (deleteCookieFile) ::unlink(which.cookieFile.c_str());
    blockWaits.fetch_add(1);
    g_SearchController.WaitWhileActive(g_SearchConfig.blockWaitMs, [&] { return IsArmedFor(which); });
}

namespace {

void Pace(CEngine_Base* engine, const STRUCT_ENGINE_SEARCH& search) {
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    // Waits the current delay unless the search is disarmed or replaced, then lets AdvancePause
    // change delayMs for the next step.
    g_SearchController.WaitWhileActive(engine->delayMs.load(), [&] { return engine->IsArmedFor(search); });
    AdvancePause(engine->delayMs, cfg.paceStepMs, cfg.paceMaxMs, cfg.paceStartMs);
}

}  // namespace

int RunEngineLoop(CEngine_Base* engine, const std::atomic<bool>& keepGoing) {
    CSearchController& controller = g_SearchController;
    const STRUCT_SEARCH_CONFIG& cfg = g_SearchConfig;
    CWorkerHttpClient client(controller);
    auto keepRunning = [&] { return controller.KeepRunning() && keepGoing.load(); };
    while (keepRunning()) {
        std::shared_ptr<STRUCT_ENGINE_SEARCH> current;
        try {
            // The atomic flag is read first, so an idle engine polls without taking searchLock.
            current = engine->active.load() ? engine->CurrentSearch() : nullptr;
            if (!current) {
                platform::Sleep(cfg.engineIdlePollMs, &keepGoing);
                continue;
            }
            // Unsigned difference: right across the wrap of the tick counter.
            const uint32_t idle = platform::GetTickCount() - current->progressTick.load();
            // Example: progress at tick 0xFFFFFF00 and now at 0x00000100 gives an idle time of
            // 0x200 (512 ms), not a huge value. A stalled search is disarmed, and the next pass
            // finds the engine idle.
            if (idle > static_cast<uint32_t>(cfg.stallLimitMs)) {
                engine->DisarmIfCurrent(*current);
                continue;
            }
            // Back pressure: waits some slices while the search stays armed, then starts the pass
            // over, so the stall test runs again before any step.
            if (g_UrlQueue.GetCount() >= cfg.urlQueueLimit) {
                controller.WaitSlices(
                    cfg.backPressureSlices, [&] { return keepGoing.load() && engine->IsArmedFor(*current); },
                    keepGoing);
                continue;
            }
            // A step that cannot go on disarms the engine only while this record is still current.
            if (!engine->SearchNextPage(&client.Get(), *current)) {
                engine->DisarmIfCurrent(*current);
                continue;
            }
            Pace(engine, *current);
        } catch (...) {
            // A page that cannot be handled ends this engine's part in the search, not the thread.
            if (current) engine->DisarmIfCurrent(*current);
        }
    }
    return 0;
}

// The controller's running flag serves as keepGoing, so the loop tests the same flag twice.
int EngineThreadProc(CEngine_Base* engine) { return RunEngineLoop(engine, g_SearchController.running); }
