#pragma once
// What the site crawl does with a page's links, as pure functions.
#include <functional>
#include <string>
#include <string_view>

#include "foundation/Url.h"

// Hands every anchor to `onMatch` that the expression "<[aA]\s*(href=[^>]+)>(.*?)</[aA]>" (Perl
// syntax) would find, in the same order and with the same whole-match text, each search starting
// where the previous match ended; `onMatch` returns false to stop. A linear scan: a regular
// expression engine gives up (throws) on hostile pages, and the crawl must keep going.
void ForEachAnchor(std::string_view body, const std::function<bool(std::string_view match)>& onMatch);

// A link longer than this is no page address a site means to be followed; it is dropped so that the
// crawl's bound on links is a bound on its memory too.
inline constexpr size_t kMaxCrawlLinkBytes = 2048;

// Resolves the links of one page against the page's address the way a browser does
// (CUrlResolver), each at most kMaxCrawlLinkBytes long.
class CrawlLinkResolver {
  public:
    explicit CrawlLinkResolver(const std::string& pageUrl) : urls_(pageUrl, kMaxCrawlLinkBytes) {}

    // A link of the page, HTML's "&amp;" decoded first; false as CUrlResolver::Resolve.
    bool Resolve(std::string_view href, WebLink* out) const;
    // The same for the double-quoted href of an anchor match ("" without one, which is dropped).
    bool ResolveAnchor(std::string_view match, WebLink* out) const;
    // The same for the Location of a redirect answered at the page address (no HTML to decode).
    bool ResolveLocation(std::string_view location, WebLink* out) const {
        return urls_.Resolve(location, out);
    }

  private:
    CUrlResolver urls_;
};

// ResolveAnchor on a resolver made for `pageUrl`.
bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, WebLink* out);
