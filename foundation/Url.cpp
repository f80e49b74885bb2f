#include "foundation/Url.h"

#include <curl/curl.h>
#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <cstring>

#include "foundation/TextUtil.h"
#include "platform/Text.h"

// Never destroyed: crawl workers that outlive the bounded join at close still read it.
const std::set<std::string>& g_SkipExtensions = *new const std::set<std::string>{
    ".js",  ".ace",  ".ani", ".arc",  ".arj", ".avi",  ".bh",    ".bmp",    ".cab",     ".cla",     ".class",
    ".csv", ".css",  ".exe", ".gif",  ".gz",  ".ico",  ".jar",   ".jpeg",   ".jpg",     ".lha",     ".mid",
    ".mov", ".mp2",  ".mp3", ".mpeg", ".mpg", ".pdf",  ".png",   ".rar",    ".riff",    ".rmi",     ".tar",
    ".tif", ".tiff", ".wav", ".xbm",  ".z",   ".zip",  ".7z",    ".doc",    ".docx",    ".xls",     ".xlsx",
    ".msi", ".swf",  ".x",   ".xx",   ".xxx", ".xxxx", ".xxxxx", ".xxxxxx", ".xxxxxxx", ".xxxxxxxx"};

namespace {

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

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (platform::AsciiLowerChar(text[i]) != lowerPrefix[i]) return false;
    return true;
}

// The length of the scheme that begins `text`, its ":" included ("http:" gives 5); 0 without one.
// "localhost:8080" names a port, not a scheme.
size_t SchemeLength(std::string_view text) {
    if (text.empty() || !IsAsciiLetter(text[0])) return 0;
    size_t colon = 1;
    while (colon < text.size() && (IsAsciiLetter(text[colon]) || IsDigit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':') return 0;
    size_t after = colon + 1;
    while (after < text.size() && IsDigit(text[after])) ++after;
    if (after > colon + 1 && (after == text.size() || std::strchr("/?#", text[after]))) return 0;
    return colon + 1;
}

bool IsWebScheme(std::string_view text, size_t schemeLength) {
    return (schemeLength == 5 && StartsWithNoCase(text, "http:")) ||
           (schemeLength == 6 && StartsWithNoCase(text, "https:"));
}

// The text a browser's address parser works on: blanks and control bytes trimmed at both ends, tabs
// and line breaks removed, "\" read as "/" before the query (unless `keepBackslashes`), and the
// slashes after "http:" or "https:" read as "//" (on a page of that scheme, "http:x" and "http:/x"
// stay relative). `*controlInside` tells whether a control byte is left inside.
std::string BrowserText(std::string_view raw, std::string_view baseScheme, bool* controlInside,
                        bool keepBackslashes = false) {
    size_t begin = 0, end = raw.size();
    while (begin < end && (IsControl(raw[begin]) || raw[begin] == ' ')) ++begin;
    while (end > begin && (IsControl(raw[end - 1]) || raw[end - 1] == ' ')) --end;
    std::string text;
    text.reserve(end - begin);
    *controlInside = false;
    for (size_t i = begin; i < end; ++i) {
        const char c = raw[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (IsControl(c)) *controlInside = true;
        text += c;
    }
    const size_t queryAt = text.find_first_of("?#");
    for (size_t i = 0; i < text.size() && i < queryAt && !keepBackslashes; ++i)
        if (text[i] == '\\') text[i] = '/';
    const size_t scheme = SchemeLength(text);
    if (IsWebScheme(text, scheme)) {
        size_t slashes = scheme;
        while (slashes < text.size() && (text[slashes] == '/' || text[slashes] == '\\')) ++slashes;
        const bool ofTheBase = scheme == baseScheme.size() + 1 && StartsWithNoCase(text, baseScheme);
        if (ofTheBase && slashes - scheme < 2)
            text.erase(0, scheme);
        else
            text.replace(scheme, slashes - scheme, "//");
    }
    return text;
}

// An address as typed or recorded; one without a scheme of its own is read as http. `encode`
// percent-encodes what a browser encodes; without it, such bytes stay as written.
UrlHandle ParseAddress(std::string_view address, bool encode = true) {
    const size_t first = address.find_first_not_of(' ');
    if (first == std::string_view::npos) return NoUrl();
    const std::string text(address.substr(first, address.find_last_not_of(' ') + 1 - first));
    if (text.find('\0') != std::string::npos) return NoUrl();
    unsigned flags = CURLU_NON_SUPPORT_SCHEME | (encode ? CURLU_URLENCODE : 0u);
    if (SchemeLength(text) == 0) flags |= CURLU_GUESS_SCHEME;
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return NoUrl();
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
    const std::string_view lastLabel =
        std::string_view(host).substr(lastDot == std::string::npos ? 0 : lastDot + 1);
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

// Letters, digits, "-", "_" and dots, or an address in brackets: anything else names no host a
// request could reach, and libcurl spells it differently each time the address is read.
bool IsHostText(const std::string& host) {
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    const std::string_view inner = bracketed ? std::string_view(host).substr(1, host.size() - 2) : host;
    return std::all_of(inner.begin(), inner.end(), [bracketed](char c) {
        return IsDigit(c) || c == '.' ||
               (bracketed ? ((c >= 'a' && c <= 'f') || c == ':')
                          : ((c >= 'a' && c <= 'z') || c == '-' || c == '_'));
    });
}

// No user name or password, the host in ASCII form. False when the host has none.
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

// Whether two parsed addresses are made of the same parts, so that they are written alike.
bool SameParts(Curl_URL* a, Curl_URL* b) {
    for (const CURLUPart part :
         {CURLUPART_SCHEME, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_HOST,
          CURLUPART_ZONEID, CURLUPART_PORT, CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT})
        if (UrlPart(a, part, CURLU_NO_DEFAULT_PORT) != UrlPart(b, part, CURLU_NO_DEFAULT_PORT)) return false;
    return true;
}

// `url` written out from its parts as libcurl writes it, without user-info or fragment: libcurl's
// own writing of a long address is slow. "" for one with a zone id, which is left to libcurl.
std::string Written(Curl_URL* url) {
    if (!UrlPart(url, CURLUPART_ZONEID).empty()) return "";
    const std::string port = UrlPart(url, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    const std::string path = UrlPart(url, CURLUPART_PATH);
    const std::string query = UrlPart(url, CURLUPART_QUERY);
    std::string out = UrlPart(url, CURLUPART_SCHEME) + "://" + UrlPart(url, CURLUPART_HOST);
    if (!port.empty()) out += ":" + port;
    if (path.empty() || path[0] != '/') out += '/';
    out += path;
    if (!query.empty()) out += "?" + query;
    return out;
}

// `url`, parsed and resolved, as the program records it. False when it is no web page.
bool Canonical(Curl_URL* url, size_t maxBytes, WebLink* out) {
    const std::string scheme = platform::AsciiLower(UrlPart(url, CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return false;
    if (!Tidy(url)) return false;
    curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
    // Recorded, and judged by its site, as it will be requested: parsed afresh as a request parses
    // it, an address can read otherwise ("0x7f.1" is 127.0.0.1). One that would then still read
    // otherwise is no address to keep. Parts are compared, as writing is slow.
    std::string resolved = Written(url);
    UrlHandle again = resolved.empty() ? NoUrl() : ParseAddress(resolved, false);
    if (!again || !SameParts(url, again.get())) {
        resolved = UrlPart(url, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
        again = ParseAddress(resolved, false);
        if (!again) return false;
        if (!SameParts(url, again.get())) {
            resolved = UrlPart(again.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
            const UrlHandle third = ParseAddress(resolved, false);
            if (!third || !SameParts(again.get(), third.get())) return false;
        }
    }
    if (resolved.empty() || resolved.size() > maxBytes) return false;
    // A base address can bring one in, percent-decoded in its host.
    if (std::any_of(resolved.begin(), resolved.end(), IsControl)) return false;
    std::string site = SiteOf(again.get());
    if (site.empty()) return false;  // no host, or one of dots only
    out->key = UrlKey(resolved);
    out->site = std::move(site);
    out->fetchUrl = std::move(resolved);
    return true;
}

// Whether a host written with a trailing dot may be in `url`: a "." just before a ":", "/", "\",
// "?", "#" or the end. Only such an address needs reading to find its host's spelling.
bool MayHoldDottedHost(std::string_view url) {
    if (!url.empty() && url.back() == '.') return true;
    for (size_t dot = url.find('.'); dot != std::string_view::npos && dot + 1 < url.size();
         dot = url.find('.', dot + 1))
        if (std::strchr(":/\\?#", url[dot + 1])) return true;
    return false;
}

// The address with its host in its one spelling. False when a byte of 0x80 or above lies outside
// the host, or in a host that has no ASCII form.
bool WithAsciiHost(std::string* url) {
    const bool ascii = IsAscii(*url);
    const UrlHandle parsed = ParseAddress(*url, false);
    std::string host;
    if (!parsed || !AsciiHostName(UrlPart(parsed.get(), CURLUPART_HOST), &host) ||
        curl_url_set(parsed.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
        return ascii;
    std::string spelled = UrlPart(parsed.get(), CURLUPART_URL);
    if (spelled.empty() || !IsAscii(spelled)) return false;
    *url = std::move(spelled);
    return true;
}

}  // namespace

bool AsciiHostName(std::string_view host, std::string* out) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    if (IsAscii(host)) {
        *out = platform::AsciiLower(host);
        return true;
    }
    const std::string text(host);
    if (text.find('\0') != std::string::npos) return false;
    // UTS 46 non-transitional processing, as browsers do: "ß" stays "ß". A name it refuses (a
    // symbol in it, say) has no ASCII form; older rules would give another name.
    char* ascii = nullptr;
    const int rc = idn2_to_ascii_8z(text.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const bool ok = rc == IDN2_OK && ascii && *ascii;
    if (ok) {
        std::string_view converted(ascii);
        while (!converted.empty() && converted.back() == '.') converted.remove_suffix(1);
        *out = platform::AsciiLower(converted);
    }
    idn2_free(ascii);
    return ok && !out->empty();
}

bool GetSiteKey(std::string url, std::string* key) {
    if (url.empty()) return false;
    const size_t first = url.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    url = url.substr(first, url.find_last_not_of(' ') - first + 1);
    // A host written in its own script, or with a trailing dot, is the same host as its ASCII
    // spelling. Any other byte of 0x80 or above refuses the link.
    if ((!IsAscii(url) || MayHoldDottedHost(url)) && !WithAsciiHost(&url)) return false;
    *key = "";
    url = platform::AsciiLower(url);
    if (url.find("mailto:") != std::string::npos) return false;
    const size_t p = url.rfind('.');
    if (p != std::string::npos && p >= 1 && g_SkipExtensions.count(url.substr(p))) return false;
    const size_t q = url.find('.');
    if (q != std::string::npos && q >= 1) {
        const size_t r = url.find('.', q + 1);
        if (r != std::string::npos && r >= q + 2) *key = url.substr(q + 1, r - q - 1);
    }
    return true;
}

CUrlResolver::CUrlResolver(const std::string& base, size_t maxBytes)
    : base_(ParseAddress(base)), maxBytes_(maxBytes) {
    if (base_) scheme_ = platform::AsciiLower(UrlPart(base_.get(), CURLUPART_SCHEME));
}

CUrlResolver::~CUrlResolver() = default;

bool CUrlResolver::Resolve(std::string_view href, WebLink* out) const {
    // Much longer than any result kept is not worth reading.
    if (!base_ || href.size() / 4 > maxBytes_) return false;
    bool controlInside = false;
    const std::string text = BrowserText(href, scheme_, &controlInside);
    // "" and "#..." name the page itself (libcurl would give its folder).
    if (controlInside || text.empty() || text[0] == '#') return false;
    // Encoding is asked for only where there is something to encode (blanks, bytes of 0x80 and
    // above): it is slow on long links.
    const bool encode = std::any_of(text.begin(), text.end(),
                                    [](char c) { return c == ' ' || static_cast<unsigned char>(c) >= 0x80; });
    UrlHandle url(curl_url_dup(base_.get()), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                             CURLU_NON_SUPPORT_SCHEME | (encode ? CURLU_URLENCODE : 0u)) != CURLUE_OK)
        return false;
    return Canonical(url.get(), maxBytes_, out);
}

std::string UrlKey(std::string_view url) {
    std::string key = platform::AsciiLower(url);
    StripTrailingSlash(key);
    return key;
}

std::string UrlSite(const std::string& url) {
    const UrlHandle parsed = ParseAddress(url);
    return parsed ? SiteOf(parsed.get()) : "";
}

std::string UrlOrigin(const std::string& url) {
    const UrlHandle parsed = ParseAddress(url);
    std::string host;
    if (!parsed || !AsciiHostName(UrlPart(parsed.get(), CURLUPART_HOST), &host)) return "";
    return platform::AsciiLower(UrlPart(parsed.get(), CURLUPART_SCHEME)) + "://" + host + ":" +
           UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

TypedAddress ReadTypedAddress(const std::string& typed) {
    TypedAddress out;
    out.shown = WithoutCredentials(typed);
    bool controlInside = false;
    const std::string text = BrowserText(typed, "", &controlInside);
    if (controlInside) return out;
    const UrlHandle url = ParseAddress(text);
    if (!url) return out;
    std::string credentials;
    if (HasCredentials(url.get())) {
        credentials = UrlPart(url.get(), CURLUPART_USER);
        char* password = nullptr;
        if (curl_url_get(url.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK && password)
            credentials += std::string(":") + password;
        curl_free(password);
    }
    if (!Canonical(url.get(), SIZE_MAX, &out.start)) return out;
    // Typed without the root's "/", it is shown so; the key is the same either way.
    std::string& start = out.start.fetchUrl;
    if (!text.empty() && text.back() != '/' && start.back() == '/' &&
        UrlPart(url.get(), CURLUPART_PATH) == "/" && UrlPart(url.get(), CURLUPART_QUERY).empty())
        start.pop_back();
    out.credentials = std::move(credentials);
    out.readable = true;
    return out;
}

namespace {

// One pass of WithoutCredentials.
std::string UserInfoTakenOff(std::string_view text) {
    // Backslashes stay as written (a path may hold one); they end the user-info as a slash does.
    bool controlInside = false;
    const std::string clean = BrowserText(text, "", &controlInside, true);
    size_t from = SchemeLength(clean);
    while (from < clean.size() && (clean[from] == '/' || clean[from] == '\\')) ++from;
    size_t end = clean.find_first_of("/\\?#", from);
    if (end == std::string::npos) end = clean.size();
    const size_t at = end > from ? clean.rfind('@', end - 1) : std::string::npos;
    const size_t rest = at != std::string::npos && at >= from ? at + 1 : from;
    std::string out;
    out.reserve(clean.size());
    out.append(clean, 0, from);
    for (size_t i = rest; i < clean.size(); ++i) {
        const char c = clean[i];
        if (IsControl(c))
            out += FormatString("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
    // What is left can read as an address with user-info of its own ("a@http:b@c"): passes go on
    // until one changes nothing. Each takes an "@" off or tidies the text, so they are few.
    std::string out = UserInfoTakenOff(text);
    for (std::string again = UserInfoTakenOff(out); again != out; again = UserInfoTakenOff(out))
        out = std::move(again);
    return out;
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
