#include "search/Engines.h"

#include <ctime>
#include <iterator>
#include <vector>

#include "foundation/HttpClient.h"
#include "foundation/TextUtil.h"
#include "foundation/Url.h"
#include "platform/Clock.h"
#include "search/AppAlive.h"
#include "search/EngineText.h"
#include "search/PageQueues.h"
#include "search/SearchConfig.h"

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
constexpr const char* kProcessRightNow = "process your request right now";
constexpr const char* kEnterCharacters = "Enter the characters that you see";

enum class AddressKind {
    QueryOffset,      // template(query, offset)
    QueryOffsetPage,  // template(query, offset, offset / 10): Bing
    QueryPage,        // template(query, offset / 10 + 1): Ask and AOL
    Yandex,           // the built-in address
};
enum class CookieKind { File, BingHeader, None };
enum class LinkKind { GoogleHref, YahooRu, Href };

}  // namespace

// How one engine's page step differs from the others'.
struct EngineProfile {
    AddressKind address = AddressKind::QueryOffset;
    const char* tokenParam = nullptr;  // appended with the token once there is one; null: no token
    const char* tokenBegin = nullptr;
    const char* tokenEnd = nullptr;
    CookieKind cookies = CookieKind::File;
    bool yahooSection = false;  // only the part between `<div id="web">` and "</ol>" holds results
    const char* fixedRegex = nullptr;
    LinkKind link = LinkKind::Href;
    bool logLinks = true;
    bool redirectLinks = false;  // queued {0, "", link} for the URL worker to resolve
    std::vector<BlockText> blocks = {};
    bool armedCheck = false;  // stop after the links when the search was stopped meanwhile
    bool baiduGoOn = false;   // goes on only on "rsv_page=1"; pages are never compared
};

namespace {

const EngineProfile kGoogle = {
    .link = LinkKind::GoogleHref,
    .blocks = {{kProcessRightNow, BlockAction::DeleteAndWait}},
    .armedCheck = true,
};
const EngineProfile kYahoo = {
    .yahooSection = true,
    .link = LinkKind::YahooRu,
    .blocks = {{"please type the characters", BlockAction::DeleteAndWait},
               {kProcessRightNow, BlockAction::DeleteAndWait}},
};
const EngineProfile kBing = {
    .address = AddressKind::QueryOffsetPage,
    .cookies = CookieKind::BingHeader,
    .blocks = {{kEnterCharacters, BlockAction::Wait}, {kProcessRightNow, BlockAction::DeleteAndWait}},
};
const EngineProfile kAsk = {
    .address = AddressKind::QueryPage,
    .tokenParam = "&qid=",
    .tokenBegin = "qid=",
    .tokenEnd = "&",
    .blocks = {{kEnterCharacters, BlockAction::Wait}, {kProcessRightNow, BlockAction::DeleteAndWait}},
};
const EngineProfile kYandex = {
    .address = AddressKind::Yandex,
    .cookies = CookieKind::None,
    .fixedRegex = kYandexResultRegex,
};
const EngineProfile kAol = {
    .address = AddressKind::QueryPage,
    .tokenParam = "&oreq=",
    .tokenBegin = ";oreq=",
    .tokenEnd = "\"",
    .blocks = {{kEnterCharacters, BlockAction::Wait}},
};
const EngineProfile kBaidu = {
    .logLinks = false,
    .redirectLinks = true,
    .baiduGoOn = true,
};

std::string BuildAddress(const EngineProfile& profile, const STRUCT_ENGINE_SEARCH& s) {
    std::string address;
    switch (profile.address) {
        case AddressKind::QueryOffset:
            address =
                FillAddressTemplate(s.urlTemplate, {TemplateArg::S(s.query), TemplateArg::D(s.pageOffset)});
            break;
        case AddressKind::QueryOffsetPage:
            address = FillAddressTemplate(
                s.urlTemplate,
                {TemplateArg::S(s.query), TemplateArg::D(s.pageOffset), TemplateArg::D(s.pageOffset / 10)});
            break;
        case AddressKind::QueryPage:
            address = FillAddressTemplate(s.urlTemplate,
                                          {TemplateArg::S(s.query), TemplateArg::D(s.pageOffset / 10 + 1)});
            break;
        case AddressKind::Yandex:
            address = YandexAddress(s.webHost, s.query, s.pageOffset, std::time(nullptr));
            break;
    }
    if (!address.empty() && profile.tokenParam && !s.token.empty()) address += profile.tokenParam + s.token;
    return address;
}

// The page step that all seven engines share, shaped by their profiles.
bool RunPageStep(CEngine_Base& engine, const EngineProfile& profile, CHttpClient* client,
                 STRUCT_ENGINE_SEARCH& s) {
    const std::string address = BuildAddress(profile, s);
    if (address.empty()) return false;  // no usable template: this engine sits the search out

    std::string cookieFile;
    if (profile.cookies == CookieKind::File) cookieFile = s.cookieFile;
    if (profile.cookies == CookieKind::BingHeader) client->cookie = kBingCookie;
    int status = -1;
    std::string header, body;
    client->transferGroup = s.transferGroup;
    if (client->Request(&status, &header, &body, address, "", "", cookieFile, "", kFormContentType) != 0)
        return false;
    s.pagesFetched += 1;
    if (profile.tokenParam && s.token.empty())
        s.token = GetTextBetween(body, profile.tokenBegin, profile.tokenEnd, false);

    const std::string section =
        profile.yahooSection ? GetTextBetween(body, "<div id=\"web\">", "</ol>", false) : std::string();
    const std::string& searched = profile.yahooSection ? section : body;
    const std::string expression = profile.fixedRegex ? profile.fixedRegex : s.resultRegex;

    int matches = 0;
    std::vector<std::string> links;
    const auto onBlock = [&](const std::string& block) {
        ++matches;
        std::string link;
        switch (profile.link) {
            case LinkKind::GoogleHref:
                link = UnwrapGoogleLink(HrefLink(block));
                break;
            case LinkKind::YahooRu:
                if (!YahooLink(block, &link)) return true;  // counted, nothing else
                break;
            case LinkKind::Href:
                link = HrefLink(block);
                break;
        }
        if (!engine.IsCurrent(s)) return false;  // a newer search has started: leave it alone
        if (profile.logLinks) g_pDlgMailListWorker->PrintLog(WithoutCredentials(link).c_str());
        links.push_back(link);
        engine.OfferLink(s, link,
                         profile.redirectLinks ? STRUCT_URL{0, "", link} : STRUCT_URL{1, link, link});
        return true;
    };
    // A runaway match of an expression from outside must not hold up the close or outlast a stop.
    const auto keepGoing = [&] { return g_AppAlive.load() && engine.IsArmedFor(s); };
    const bool scanned = ForEachResultBlock(searched, expression, onBlock, nullptr, keepGoing);
    // An expression that does not compile or gives up, or a close or stop during the scan.
    if (!scanned) return false;
    if (!engine.IsCurrent(s)) return false;
    if (profile.armedCheck && !engine.IsArmedFor(s)) return false;

    const std::string signature = PageSignature(links);
    if (matches == 0) {
        const BlockAction action = FindBlockAction(body, profile.blocks);
        if (action == BlockAction::None) return false;
        // The same page is asked for again after the pacing delay.
        engine.WaitOutBlockPage(s, action == BlockAction::DeleteAndWait);
        return true;
    }
    if (profile.baiduGoOn) {
        if (body.find("rsv_page=1") == std::string::npos || s.pagesFetched >= s.maxPages) return false;
    } else {
        if (signature == s.lastSignature) return false;
        if (s.pagesFetched >= s.maxPages) return false;
    }
    s.lastSignature = signature;
    s.pageOffset += g_SearchConfig.pageOffsetStep;
    s.progressTick = platform::GetTickCount();
    return true;
}

void UseBingBuiltIn(const std::string& host, std::string* urlTemplate, std::string* resultRegex) {
    *urlTemplate = BingTemplate(host);
    *resultRegex = kBingResultRegex;
}

constexpr STRUCT_ENGINE_ENTRY kEngineTable[] = {
    {EngineKind::Google, "google", 7, nullptr, nullptr, nullptr, &kGoogle},
    {EngineKind::Bing, "bing", 5, kBingHostKey, kDefaultBingHost, &UseBingBuiltIn, &kBing},
    {EngineKind::Yahoo, "yahoo", 8, nullptr, nullptr, nullptr, &kYahoo},
    {EngineKind::Ask, "ask", 4, nullptr, nullptr, nullptr, &kAsk},
    {EngineKind::Yandex, "yandex", 0, kYandexHostKey, kDefaultYandexHost, nullptr, &kYandex},
    {EngineKind::Aol, "aol", 3, nullptr, nullptr, nullptr, &kAol},
    {EngineKind::Baidu, "baidu", 1, nullptr, nullptr, nullptr, &kBaidu},
};

constexpr bool RowsFollowEngineKind() {
    for (int i = 0; i < static_cast<int>(std::size(kEngineTable)); ++i)
        if (static_cast<int>(kEngineTable[i].kind) != i) return false;
    return std::size(kEngineTable) == kEngineCount;
}
static_assert(RowsFollowEngineKind(), "EngineEntry indexes the table by EngineKind");

}  // namespace

std::span<const STRUCT_ENGINE_ENTRY> EngineTable() { return kEngineTable; }

const STRUCT_ENGINE_ENTRY& EngineEntry(EngineKind kind) { return kEngineTable[static_cast<int>(kind)]; }

bool RunEnginePageStep(CEngine_Base& engine, CHttpClient* client, STRUCT_ENGINE_SEARCH& search) {
    return RunPageStep(engine, *engine.entry.profile, client, search);
}
