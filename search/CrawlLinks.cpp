#include "search/CrawlLinks.h"

#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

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
        if (body.compare(j, 5, "href=") != 0) continue;
        const size_t valueStart = j + 5;
        if (valueStart >= n || body[valueStart] == '>') continue;
        if (!gtKnown || nextGt < valueStart) {
            nextGt = body.find('>', valueStart);
            gtKnown = true;
        }
        if (nextGt == std::string_view::npos) return;  // no later anchor can close its start tag either
        const size_t contentStart = nextGt + 1;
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

std::string CrawlBaseDirectory(const std::string& pageUrl) {
    const size_t scheme = pageUrl.find("://");
    std::string base;
    if (scheme != std::string::npos && pageUrl.find('/', scheme + 3) == std::string::npos)
        base = pageUrl;
    else
        base = GetUrlDirectory(pageUrl);
    StripTrailingSlash(base);
    return base;
}

std::string UrlAuthority(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    return platform::AsciiLower(authority);
}

bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, CrawlLink* out) {
    std::string link = GetTextBetween(std::string(match), "href=\"", "\"", false);
    // A fragment names a place in a page, not a page: kept, relative links would grow without end.
    const size_t hash = link.find('#');
    if (hash == 0) return false;
    if (hash != std::string::npos) link.resize(hash);
    if (platform::AsciiLower(link).find("http") == std::string::npos) {
        EnsureLeadingSlash(link);
        link = CrawlBaseDirectory(pageUrl) + link;
    }
    StripTrailingSlash(link);
    out->key = platform::AsciiLower(link);
    out->fetchUrl = std::move(link);
    return true;
}
