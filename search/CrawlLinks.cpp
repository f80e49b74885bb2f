#include "search/CrawlLinks.h"

#include <vector>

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
    // The query is no part of the page's folder: "page?id=1" with a link "other" would otherwise
    // give "page?id=1/other", a new address for the same page on every visit.
    std::string page = pageUrl;
    const size_t query = page.find_first_of("?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (query != std::string::npos) page.resize(query);
    std::string base;
    if (scheme != std::string::npos && page.find('/', scheme + 3) == std::string::npos)
        base = page;
    else
        base = GetUrlDirectory(page);
    StripTrailingSlash(base);
    return base;
}

std::string RemoveDotSegments(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos) return url;
    size_t pathEnd = url.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos) pathEnd = url.size();
    const std::string_view path(url.data() + pathStart, pathEnd - pathStart);
    if (path.find("/.") == std::string_view::npos) return url;

    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    for (size_t from = 1; from <= path.size();) {
        size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(from, slash - from);
        endsInFolder = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        from = slash + 1;
    }
    std::string out = url.substr(0, pathStart);
    for (const std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    if (kept.empty() || endsInFolder) out += '/';
    out.append(url, pathEnd, std::string::npos);
    // "http:/.//x" without dots would read as an address with a host: leave such an address alone.
    if (scheme == std::string::npos && out.find("://") != std::string::npos) return url;
    return out;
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
        // "./x" and "../x" name the page a browser would open, not a new address each visit.
        link = RemoveDotSegments(CrawlBaseDirectory(pageUrl) + link);
    }
    StripTrailingSlash(link);
    out->key = platform::AsciiLower(link);
    out->fetchUrl = std::move(link);
    return true;
}
