/*
 * Finds the anchors in a page's HTML with a forward-only scan and turns their hrefs into links of
 * the page. ForEachAnchor yields each whole anchor match, ResolveAnchor cuts the double-quoted
 * href out of one, and Resolve decodes "&amp;" before handing it to the page's CUrlResolver.
 */
#include "search/CrawlLinks.h"

#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

// True only for "</a>" or "</A>" starting at `at`, with nothing between the tag name and ">".
bool IsCloseTag(std::string_view body, size_t at) {
    return at + 4 <= body.size() && body[at] == '<' && body[at + 1] == '/' &&
           (body[at + 2] == 'a' || body[at + 2] == 'A') && body[at + 3] == '>';
}

}  // namespace

void ForEachAnchor(std::string_view body, const std::function<bool(std::string_view match)>& onMatch) {
    const size_t n = body.size();
    // Both look-ups only ever move forward, which keeps the scan linear.
    size_t nextGt = 0;
    bool gtKnown = false;
    size_t nextClose = 0;
    bool closeKnown = false;

    size_t i = 0;
    while (i + 1 < n) {
        const size_t lt = body.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= n) return;
        i = lt + 1;
        if (body[lt + 1] != 'a' && body[lt + 1] != 'A') continue;
        size_t j = lt + 2;
        while (j < n && platform::IsCSpace(static_cast<unsigned char>(body[j]))) ++j;
        // Case-sensitive, as in the expression, so "HREF=" is skipped; compare clamps its length,
        // so a tag cut off at the page end simply fails.
        if (body.compare(j, 5, "href=") != 0) continue;
        const size_t valueStart = j + 5;
        if (valueStart >= n || body[valueStart] == '>') continue;
        // The cached '>' is reused while it still lies at or after this value; a new search is
        // made only once an anchor starts beyond it.
        if (!gtKnown || nextGt < valueStart) {
            nextGt = body.find('>', valueStart);
            gtKnown = true;
        }
        if (nextGt == std::string_view::npos) return;  // no later anchor can close its start tag either
        const size_t contentStart = nextGt + 1;
        // Example: "<a href=\"x\">X</a>" at 0 gives valueStart 8, nextGt 11, contentStart 12,
        // nextClose 13 and end 17, so the whole text is the match.
        if (!closeKnown || (nextClose != std::string_view::npos && nextClose < contentStart)) {
            size_t at = contentStart;
            nextClose = std::string_view::npos;
            while ((at = body.find("</", at)) != std::string_view::npos) {
                if (IsCloseTag(body, at)) {
                    nextClose = at;
                    break;
                }
                at += 2;
            }
            closeKnown = true;
        }
        if (nextClose == std::string_view::npos) return;  // nor can a later one be closed
        const size_t end = nextClose + 4;
        if (!onMatch(body.substr(lt, end - lt))) return;
        i = end;
    }
}

// Up to four times kMaxCrawlLinkBytes plus three passes: 8195 bytes gives 8195/4 = 2048 and is
// resolved, while 8196 gives 2049 and is dropped.
bool CrawlLinkResolver::Resolve(std::string_view href, WebLink* out) const {
    // Much longer than any link kept is not worth decoding.
    if (href.size() / 4 > kMaxCrawlLinkBytes) return false;
    if (href.find("&amp;") == std::string_view::npos) return urls_.Resolve(href, out);
    std::string decoded(href);
    ReplaceAll("&amp;", "&", &decoded);
    return urls_.Resolve(decoded, out);
}

bool CrawlLinkResolver::ResolveAnchor(std::string_view match, WebLink* out) const {
    // GetTextBetween(match, "href=\"", "\"") without copying the anchor: a page has thousands.
    static constexpr std::string_view kOpen = "href=\"";
    // Takes the first "href=\"" anywhere in the match; when there is none, close is npos too, so
    // the one test below covers both misses.
    const size_t open = match.find(kOpen);
    const size_t close = open == std::string_view::npos ? open : match.find('"', open + kOpen.size());
    if (close == std::string_view::npos) return false;
    return Resolve(match.substr(open + kOpen.size(), close - open - kOpen.size()), out);
}

bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, WebLink* out) {
    return CrawlLinkResolver(pageUrl).ResolveAnchor(match, out);
}
