#include "search/CrawlLinks.h"

#include <algorithm>

#include <curl/curl.h>
#include <libpsl.h>

#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

bool IsCloseTag(std::string_view body, size_t at) {
    return at + 4 <= body.size() && body[at] == '<' && body[at + 1] == '/' &&
           (body[at + 2] == 'a' || body[at + 2] == 'A') && body[at + 3] == '>';
}

using UrlHandle = std::unique_ptr<Curl_URL, void (*)(Curl_URL*)>;

UrlHandle NoUrl() { return UrlHandle(nullptr, curl_url_cleanup); }

// A part of a parsed address ("" when it has none).
std::string UrlPart(Curl_URL* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
}

// An address as the user typed it or as the crawl fetched it; a missing scheme is guessed as the
// HTTP client guesses it.
UrlHandle ParseAddress(const std::string& address) {
    std::string text = address;
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return NoUrl();
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.find('\0') != std::string::npos) return NoUrl();
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
        return NoUrl();
    return url;
}

const psl_ctx_t* SuffixList() {
    static const psl_ctx_t* list = psl_builtin() ? psl_builtin() : psl_latest(nullptr);
    return list;
}

std::string SiteOf(Curl_URL* url) {
    std::string host;
    if (!AsciiHostName(UrlPart(url, CURLUPART_HOST), &host)) return "";
    const size_t lastDot = host.rfind('.');
    const std::string_view lastLabel = std::string_view(host).substr(lastDot == std::string::npos ? 0 : lastDot + 1);
    const bool numeric = lastLabel.find_first_not_of("0123456789") == std::string_view::npos;
    // An address by number or a one-label name has no registrable domain: it is a site by itself.
    if (host[0] != '[' && !numeric && lastDot != std::string::npos) {
        const psl_ctx_t* list = SuffixList();
        const char* domain = list ? psl_registrable_domain(list, host.c_str()) : nullptr;
        if (domain) return domain;
    }
    return host + ":" + UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool HasCredentials(Curl_URL* url) {
    return !UrlPart(url, CURLUPART_USER).empty() || !UrlPart(url, CURLUPART_PASSWORD).empty();
}

void DropCredentials(Curl_URL* url) {
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0);
}

// True when the host is written other than in its ASCII form (in its own script, or with a
// trailing dot); letter case does not count, as links keep theirs.
bool HostNeedsAscii(Curl_URL* url, std::string* ascii) {
    const std::string written = UrlPart(url, CURLUPART_HOST);
    return AsciiHostName(written, ascii) && platform::AsciiLower(written) != *ascii;
}

// Letters, digits, "-", "_" and dots, or an address in brackets: anything else names no host a
// request could reach, and libcurl spells it differently each time the address is read.
bool IsHostText(const std::string& host) {
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const std::string_view inner = bracketed ? std::string_view(host).substr(1, host.size() - 2) : host;
    return std::all_of(inner.begin(), inner.end(), [bracketed](char c) {
        return (c >= '0' && c <= '9') || c == '.' ||
               (bracketed ? ((c >= 'a' && c <= 'f') || c == ':')
                          : ((c >= 'a' && c <= 'z') || c == '-' || c == '_'));
    });
}

// The address as the crawl records it: no user name or password, the host in ASCII form. False
// when the host has none.
bool Tidy(Curl_URL* url) {
    const std::string written = UrlPart(url, CURLUPART_HOST);
    std::string host;
    if (!AsciiHostName(written, &host) || !IsHostText(host)) return false;
    if (platform::AsciiLower(written) != host &&
        curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
        return false;
    DropCredentials(url);
    return true;
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::AsciiLower(std::string(text.substr(0, prefix.size()))) == prefix;
}

// The href as a browser hands it to its address parser: HTML's "&amp;" decoded (for an href),
// surrounding blanks and control bytes trimmed, tabs and line breaks removed, "\" read as "/"
// before the query, and "http:x" on an http page read as the relative "x". False when a control
// byte stays inside.
bool CleanHref(std::string_view raw, const std::string& baseScheme, bool html, std::string* out) {
    size_t begin = 0, end = raw.size();
    while (begin < end && (IsControl(raw[begin]) || raw[begin] == ' ')) ++begin;
    while (end > begin && (IsControl(raw[end - 1]) || raw[end - 1] == ' ')) --end;
    std::string href;
    href.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const char c = raw[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (IsControl(c)) return false;
        href += c;
    }
    if (html) ReplaceAll("&amp;", "&", &href);
    const size_t queryAt = href.find_first_of("?#");
    for (size_t i = 0; i < href.size() && i < queryAt; ++i)
        if (href[i] == '\\') href[i] = '/';
    if (!baseScheme.empty() && StartsWithNoCase(href, baseScheme + ":") &&
        href.compare(baseScheme.size() + 1, 2, "//") != 0)
        href.erase(0, baseScheme.size() + 1);
    *out = std::move(href);
    return true;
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

CrawlLinkResolver::CrawlLinkResolver(const std::string& pageUrl) : base_(ParseAddress(pageUrl)) {
    if (base_) scheme_ = platform::AsciiLower(UrlPart(base_.get(), CURLUPART_SCHEME));
}

CrawlLinkResolver::~CrawlLinkResolver() = default;

bool CrawlLinkResolver::Resolve(std::string_view raw, CrawlLink* out) const {
    if (!base_ || raw.size() > 4 * kMaxCrawlLinkBytes) return false;
    std::string href;
    return CleanHref(raw, scheme_, true, &href) && ResolveClean(href, out);
}

bool CrawlLinkResolver::ResolveLocation(std::string_view location, CrawlLink* out) const {
    if (!base_ || location.size() > 4 * kMaxCrawlLinkBytes) return false;
    std::string href;
    return CleanHref(location, scheme_, false, &href) && ResolveClean(href, out);
}

bool CrawlLinkResolver::ResolveClean(const std::string& href, CrawlLink* out) const {
    // "" and "#..." name the page itself (libcurl would give its folder).
    if (href.empty() || href[0] == '#') return false;
    UrlHandle url(curl_url_dup(base_.get()), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, href.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
                    CURLUE_OK)
        return false;
    const std::string scheme = platform::AsciiLower(UrlPart(url.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return false;
    if (!Tidy(url.get())) return false;
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    // Recorded, and judged by its site, as it will be requested: parsed afresh, an address can read
    // otherwise ("0x7f.1" is 127.0.0.1).
    const UrlHandle again = ParseAddress(UrlPart(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT));
    if (!again) return false;
    std::string resolved = UrlPart(again.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (resolved.empty() || resolved.size() > kMaxCrawlLinkBytes) return false;
    // The page's own address can bring one in, percent-decoded in its host.
    if (std::any_of(resolved.begin(), resolved.end(), IsControl)) return false;
    std::string site = SiteOf(again.get());
    if (site.empty()) return false;  // no host, or one of dots only
    // One that would still read otherwise when requested is no address to keep.
    const UrlHandle third = ParseAddress(resolved);
    if (!third || UrlPart(third.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT) != resolved ||
        SiteOf(third.get()) != site)
        return false;
    out->key = CrawlLinkKey(resolved);
    out->site = std::move(site);
    out->fetchUrl = std::move(resolved);
    return true;
}

bool CrawlLinkResolver::ResolveAnchor(std::string_view match, CrawlLink* out) const {
    return Resolve(GetTextBetween(std::string(match), "href=\"", "\"", false), out);
}

bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, CrawlLink* out) {
    return CrawlLinkResolver(pageUrl).ResolveAnchor(match, out);
}

std::string CrawlLinkKey(std::string_view url) {
    std::string key = platform::AsciiLower(url);
    StripTrailingSlash(key);
    return key;
}

std::string CrawlSiteOf(const std::string& url) {
    const UrlHandle parsed = ParseAddress(url);
    return parsed ? SiteOf(parsed.get()) : "";
}

std::string CrawlOriginOf(const std::string& url) {
    const UrlHandle parsed = ParseAddress(url);
    std::string host;
    if (!parsed || !AsciiHostName(UrlPart(parsed.get(), CURLUPART_HOST), &host)) return "";
    return platform::AsciiLower(UrlPart(parsed.get(), CURLUPART_SCHEME)) + "://" + host + ":" +
           UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool TakeCredentials(std::string* address, std::string* credentials) {
    // Only an address with its scheme: keywords with an at-sign are no address.
    const size_t scheme = address->find("://");
    if (scheme == std::string::npos || address->find('@', scheme) == std::string::npos) return false;
    const UrlHandle parsed = ParseAddress(*address);
    if (!parsed || !HasCredentials(parsed.get())) return false;
    std::string taken = UrlPart(parsed.get(), CURLUPART_USER);
    char* password = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK && password)
        taken += std::string(":") + password;
    curl_free(password);
    DropCredentials(parsed.get());
    std::string rest = UrlPart(parsed.get(), CURLUPART_URL);
    if (rest.empty()) return false;
    *address = std::move(rest);
    *credentials = std::move(taken);
    return true;
}

std::string WithoutCredentials(const std::string& address) {
    std::string clean = address, credentials;
    TakeCredentials(&clean, &credentials);
    return clean;
}

std::string CrawlStartAddress(const std::string& address) {
    // Only an address written with its scheme: "mailto:a@b" is no web address with credentials.
    if (address.find("://") == std::string::npos) return address;
    const UrlHandle parsed = ParseAddress(address);
    std::string host;
    if (!parsed || (!HasCredentials(parsed.get()) && !HostNeedsAscii(parsed.get(), &host))) return address;
    // A host without an ASCII form stays as written; the credentials go all the same.
    Tidy(parsed.get());
    DropCredentials(parsed.get());
    std::string tidy = UrlPart(parsed.get(), CURLUPART_URL);
    return tidy.empty() ? WithoutCredentials(address) : tidy;
}

std::string WithCredentials(const std::string& address, const std::string& credentials) {
    if (credentials.empty()) return address;
    const UrlHandle parsed = ParseAddress(address);
    if (!parsed) return address;
    const size_t colon = credentials.find(':');
    const std::string user = credentials.substr(0, colon);
    if (curl_url_set(parsed.get(), CURLUPART_USER, user.c_str(), 0) != CURLUE_OK) return address;
    if (colon != std::string::npos &&
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, credentials.c_str() + colon + 1, 0) != CURLUE_OK)
        return address;
    std::string with = UrlPart(parsed.get(), CURLUPART_URL);
    return with.empty() ? address : with;
}
