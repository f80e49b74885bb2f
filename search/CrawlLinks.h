#pragma once
// What the site crawl does with a page's links, as pure functions.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct Curl_URL;

// Hands every anchor to `onMatch` that the expression "<[aA]\s*(href=[^>]+)>(.*?)</[aA]>" (Perl
// syntax) would find, in the same order and with the same whole-match text, each search starting
// where the previous match ended; `onMatch` returns false to stop. A linear scan: a regular
// expression engine gives up (throws) on hostile pages, and the crawl must keep going.
void ForEachAnchor(std::string_view body, const std::function<bool(std::string_view match)>& onMatch);

// A link longer than this is no page address a site means to be followed; it is dropped so that the
// crawl's bound on links is a bound on its memory too.
inline constexpr size_t kMaxCrawlLinkBytes = 2048;

// One link of an anchor, ready for the crawl's filters.
struct CrawlLink {
    std::string fetchUrl;  // absolute http(s) address without fragment, letters as written
    std::string key;       // fetchUrl in lower case without one trailing "/": how the crawl knows a link
    std::string site;      // CrawlSiteOf the address
};

// Resolves the links of one page against the page's address the way a browser does (relative,
// root-relative, scheme-relative, dot segments, query-only), through libcurl's URL parser.
class CrawlLinkResolver {
public:
    explicit CrawlLinkResolver(const std::string& pageUrl);
    ~CrawlLinkResolver();
    CrawlLinkResolver(const CrawlLinkResolver&) = delete;
    CrawlLinkResolver& operator=(const CrawlLinkResolver&) = delete;

    // False for a link that leads to no other web page: empty or fragment-only (the page itself),
    // without a host, not http or https once resolved (mailto, tel, javascript, data, ftp, ...), holding a control
    // byte, unparseable, or longer than kMaxCrawlLinkBytes.
    bool Resolve(std::string_view href, CrawlLink* out) const;
    // The same for the double-quoted href of an anchor match ("" without one, which is dropped).
    bool ResolveAnchor(std::string_view match, CrawlLink* out) const;

private:
    std::unique_ptr<Curl_URL, void (*)(Curl_URL*)> base_;  // null when the page address does not parse
    std::string scheme_;                                    // of the page address, lower case
};

// ResolveAnchor on a resolver made for `pageUrl`.
bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, CrawlLink* out);

// The site an address belongs to, for the crawl's one-site rule: the registrable domain of its host
// by the public suffix list ("www.example.co.uk" and "shop.example.co.uk" give "example.co.uk"). A
// host that has none (an IP address, a single label such as "localhost", or a public suffix itself)
// is a site only as itself, port included: "127.0.0.1:8080". An address without a scheme is read as
// http. "" when the address does not parse or has no host.
std::string CrawlSiteOf(const std::string& url);
