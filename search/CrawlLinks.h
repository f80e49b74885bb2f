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
    // Absolute http(s) address without fragment, user name or password; its host in ASCII (punycode)
    // without trailing dots, the rest with its letters as written.
    std::string fetchUrl;
    std::string key;   // CrawlLinkKey(fetchUrl): how the crawl knows a link
    std::string site;  // CrawlSiteOf the address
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
    // without a host, not http or https once resolved (mailto, tel, javascript, data, ftp, ...), holding a
    // control byte, unparseable, with a host that has no ASCII form, or longer than kMaxCrawlLinkBytes.
    bool Resolve(std::string_view href, CrawlLink* out) const;
    // The same for the double-quoted href of an anchor match ("" without one, which is dropped).
    bool ResolveAnchor(std::string_view match, CrawlLink* out) const;
    // The same for the Location of a redirect answered at the page address (no HTML to decode).
    bool ResolveLocation(std::string_view location, CrawlLink* out) const;

private:
    bool ResolveClean(const std::string& href, CrawlLink* out) const;

    std::unique_ptr<Curl_URL, void (*)(Curl_URL*)> base_;  // null when the page address does not parse
    std::string scheme_;                                    // of the page address, lower case
};

// ResolveAnchor on a resolver made for `pageUrl`.
bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, CrawlLink* out);

// How the crawl knows a link: the address in lower case without one trailing "/", so that links
// differing only in those are one link.
std::string CrawlLinkKey(std::string_view url);

// The site an address belongs to, for the crawl's one-site rule: the registrable domain of its host
// by the public suffix list ("www.example.co.uk" and "shop.example.co.uk" give "example.co.uk"). A
// host that has none (an IP address, a single label such as "localhost", or a public suffix itself)
// is a site only as itself, port included: "127.0.0.1:8080". Hosts are compared in their ASCII form
// (AsciiHostName). An address without a scheme is read as http. "" when the address does not parse
// or has no host.
std::string CrawlSiteOf(const std::string& url);

// The scheme, host (ASCII form) and port of an address: "https://www.example.com:443". "" when the
// address does not parse or has no host.
std::string CrawlOriginOf(const std::string& url);

// Takes the user name and password off `*address` (written with its scheme) and gives them, as
// written ("user:password", or "user" alone), in `*credentials`. False, with both left alone, when
// the address carries none or does not parse. The rest of the address is rewritten in libcurl's
// spelling only when it had some.
bool TakeCredentials(std::string* address, std::string* credentials);

// `address` without user name and password: for every address the program shows, logs or exports.
std::string WithoutCredentials(const std::string& address);

// `address` as the start of a crawl fetches it: without credentials, and with its host in ASCII
// form when it was written otherwise (a host in its own script, a trailing dot). Unchanged when
// neither applies, or when it is not written with its scheme ("scheme://") or does not parse.
std::string CrawlStartAddress(const std::string& address);

// `address` with `credentials` ("user:password" as written) put in.
std::string WithCredentials(const std::string& address, const std::string& credentials);
