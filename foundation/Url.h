#pragma once
// The one reader of web addresses, for every layer: parsing and resolving (libcurl's URL API), a
// host's one ASCII spelling (libidn2, UTS 46 non-transitional processing), a site's registrable
// domain (libpsl), the link filter's site key, and the user name and password taken off whatever the
// program keeps, shows, logs or sends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

struct Curl_URL;

extern const std::set<std::string>& g_SkipExtensions;

// Link filter: true when the link may be fetched; *key then holds the site key (possibly empty).
// The host is read as every other address is read here, and counts in its ASCII spelling.
bool GetSiteKey(std::string url, std::string* key);

// The one spelling by which hosts are compared: the ASCII (punycode) form of the name, in lower case,
// without trailing dots. False for an empty name or one that has no such form.
bool AsciiHostName(std::string_view host, std::string* out);

// A web address as the program records and requests it: absolute http or https without fragment,
// user name or password; its host in ASCII form without trailing dots; the rest with its letters as
// written, percent-encoded where a browser encodes it.
struct WebLink {
    std::string fetchUrl;
    std::string key;   // UrlKey(fetchUrl): how a crawl knows a page
    std::string site;  // UrlSite(fetchUrl)
};

// Resolves addresses against one base address the way a browser does (relative, root-relative,
// scheme-relative, dot segments, query-only).
class CUrlResolver {
  public:
    // A result longer than `maxBytes` is refused.
    explicit CUrlResolver(const std::string& base, size_t maxBytes = SIZE_MAX);
    ~CUrlResolver();
    CUrlResolver(const CUrlResolver&) = delete;
    CUrlResolver& operator=(const CUrlResolver&) = delete;

    // `href` as a page hands it over (character references decoded). False for one that leads to no
    // other web page: empty or fragment-only (the page itself), not http or https once resolved,
    // without a host or with one that has no ASCII form, holding a control byte, unparseable, or
    // too long.
    bool Resolve(std::string_view href, WebLink* out) const;

  private:
    std::unique_ptr<Curl_URL, void (*)(Curl_URL*)> base_;  // null when the base does not parse
    std::string scheme_;                                   // of the base, lower case
    size_t maxBytes_;
};

// How a crawl knows a page: the address in lower case without one trailing "/", so that addresses
// differing only in those are one.
std::string UrlKey(std::string_view url);

// The site of an address, for the crawl's one-site rule: the registrable domain of its host by the
// public suffix list ("www.example.co.uk" and "shop.example.co.uk" give "example.co.uk"). A host
// that has none (an IP address, a single label such as "localhost", or a public suffix itself) is a
// site only as itself, port included: "127.0.0.1:8080". An address without a scheme is read as http.
// "" when the address does not parse or has no host.
std::string UrlSite(const std::string& url);

// The scheme, host (ASCII form) and port of an address: "https://www.example.com:443". "" when the
// address does not parse or has no host.
std::string UrlOrigin(const std::string& url);

// What the program makes of an address the user typed to crawl.
struct TypedAddress {
    // The text with its user name and password taken off, whether or not it reads as an address:
    // what is kept, shown, logged and reported of it.
    std::string shown;
    // Whether it reads as a web address (http or https, with a host that has an ASCII form).
    bool readable = false;
    // Readable: where a crawl starts, in the form every link has, written without the root's "/"
    // when it was typed without one ("https://host:8443" and a link "https://host:8443/" are one
    // page).
    WebLink start;
    // Readable: the user name and password as written ("user:password", or "user" alone); only ever
    // sent to the start's own scheme, host and port.
    std::string credentials;
};
TypedAddress ReadTypedAddress(const std::string& typed);

// `text` without the user name and password it may carry, for every address the program shows,
// logs, keeps or reports: read as a browser reads an address, the part from after the scheme (or
// from the start) to the last "@" before the first "/", "?" or "#" is removed. Control bytes left
// are percent-encoded. An address that parses loses exactly its user-info.
std::string WithoutCredentials(std::string_view text);

// `address` with `credentials` ("user:password" as written) put in.
std::string WithCredentials(const std::string& address, const std::string& credentials);
