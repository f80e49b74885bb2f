/*
 * Fetches one crawl page and follows redirects itself, one hop per loop pass, so that each
 * Location can be checked against the crawl's scope before it is requested. CCrawlScope holds the
 * start address read from the typed text, and its origin decides where stored credentials are
 * attached. A hop that leaves the site, is not a web page, repeats, or passes kCrawlMaxRedirects
 * ends the fetch as Stopped, with the refused target and a note. A transport error or a cleared
 * active flag ends it as Failed.
 */
#include "search/CrawlFetch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "foundation/HttpClient.h"
#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/CrawlLinks.h"

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The value of the first Location line of a response's header block; "" when there is none.
std::string LocationOf(const std::string& header) {
    // Header lines are split on CRLF and the name is matched without regard to case, so "location:
    // /a " yields "/a" once the blanks around it are trimmed.
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos) end = header.size();
        const std::string_view line(header.data() + start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && platform::AsciiLower(line.substr(0, colon)) == "location") {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return std::string(value);
        }
        start = end + 2;
    }
    return "";
}

void Stop(CrawlFetch* out, const std::string& from, const std::string& target, const char* why) {
    out->outcome = CrawlFetch::Outcome::Stopped;
    out->refused = target;
    out->note = FormatString("Redirect from %s to %s %s: not followed.", from.c_str(), target.c_str(), why);
    // A stopped fetch keeps no body, so only the note describes what happened.
    out->body.clear();
}

}  // namespace

void CCrawlScope::Set(const std::string& typed) {
    TypedAddress address = ReadTypedAddress(typed);
    readable = address.readable;
    shown = std::move(address.shown);
    startUrl = std::move(address.start.fetchUrl);
    site = std::move(address.start.site);
    // An unreadable address gets an empty origin, which makes RequestUrl pass every URL through
    // unchanged.
    origin = readable ? UrlOrigin(startUrl) : "";
    credentials = std::move(address.credentials);
}

std::string CCrawlScope::RequestUrl(const std::string& url) const {
    // Credentials go only to URLs with the same origin as the start address; any other URL is
    // requested as given.
    if (credentials.empty() || origin.empty() || UrlOrigin(url) != origin) return url;
    return WithCredentials(url, credentials);
}

void FetchWithinSite(CHttpClient& client, const CCrawlScope& scope, const std::string& url,
                     const std::string& cookieFile, CrawlFetch* out, const std::atomic<bool>* active) {
    // Every output field is reset first, so a reused CrawlFetch carries nothing over from an
    // earlier call.
    out->outcome = CrawlFetch::Outcome::Failed;
    out->status = -1;
    out->url = url;
    out->redirects = 0;
    out->refused.clear();
    out->note.clear();
    // followLocation is zeroed before the loop, which handles each redirect itself.
    client.followLocation = 0;
    std::vector<std::string> asked;
    std::string header;
    for (;;) {
        asked.push_back(UrlKey(out->url));
        const int rc = client.Request(&out->status, &header, &out->body, scope.RequestUrl(out->url), "", "",
                                      cookieFile, "", kFormContentType);
        if (rc != 0) {
            out->outcome = CrawlFetch::Outcome::Failed;
            return;
        }
        const std::string location = IsRedirect(out->status) ? LocationOf(header) : "";
        if (location.empty()) {
            out->outcome = CrawlFetch::Outcome::Fetched;
            return;
        }
        WebLink next;
        if (!CrawlLinkResolver(out->url).ResolveLocation(location, &next)) {
            // The note shows the target without its credentials.
            Stop(out, out->url, WithoutCredentials(location), "is not to a web page");
            return;
        }
        if (!scope.OnSite(next.site)) {
            Stop(out, out->url, next.fetchUrl, "leaves the site");
            return;
        }
        // asked already holds the current URL, so a target seen twice is refused on its third
        // visit: after A to B to A to B, the next hop to A stops.
        if (std::count(asked.begin(), asked.end(), next.key) >= 2) {
            Stop(out, out->url, next.fetchUrl, "goes round in a loop");
            return;
        }
        // Checked before the count goes up, so at most kCrawlMaxRedirects hops are followed and
        // the one after them is refused.
        if (out->redirects >= kCrawlMaxRedirects) {
            Stop(out, out->url, next.fetchUrl,
                 FormatString("passes the limit of %d redirects", kCrawlMaxRedirects).c_str());
            return;
        }
        ++out->redirects;
        out->url = std::move(next.fetchUrl);
        // Checked between hops, after the URL has moved on, so a cancelled fetch returns no body.
        if (active && !active->load()) {
            out->outcome = CrawlFetch::Outcome::Failed;
            out->body.clear();
            return;
        }
    }
}
