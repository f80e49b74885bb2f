// The site crawl's link finder and link resolution over hostile pages, with the redirect targets,
// the credentials taken off and the hosts' one spelling. Small pages are checked against the
// expression the finder stands in for.
#include <boost/regex.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TextUtil.h"
#include "search/CrawlFetch.h"
#include "search/CrawlLinks.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// False when the expression engine gave up: there is then nothing to compare with.
bool AnchorsByRegex(const std::string& body, std::vector<std::string>* out) {
    static const boost::regex re("<[aA]\\s*(href=[^>]+)>(.*?)</[aA]>");
    try {
        auto start = body.begin();
        boost::match_flag_type flags = boost::match_default;
        boost::smatch m;
        while (boost::regex_search(start, body.end(), m, re, flags)) {
            out->push_back(m.str(0));
            start = m[0].second;
            flags |= boost::match_prev_avail;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> p = fuzz::Pieces(data, size, 2);
    const std::string& body = p[0];
    const std::string pageUrl = p[1].empty() ? "http://www.fuzz.test/dir/page.html" : p[1];

    UrlSite(pageUrl);
    const CrawlLinkResolver resolver(pageUrl);
    // What the crawl keeps of a start address carries no credentials; they go to its own host only.
    CCrawlScope scope;
    scope.Set(pageUrl);
    TELV_FUZZ_CHECK(WithoutCredentials(scope.StartUrl()) == scope.StartUrl());
    const std::string clean = WithoutCredentials(pageUrl);
    TELV_FUZZ_CHECK(WithoutCredentials(clean) == clean);

    // The recorded form of an address, whichever way it came: no credentials, the host in its one
    // ASCII spelling, the same key and site when resolved again.
    auto checkRecorded = [&](const WebLink& link) {
        const std::string& url = link.fetchUrl;
        TELV_FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
        TELV_FUZZ_CHECK(url.size() <= kMaxCrawlLinkBytes);
        TELV_FUZZ_CHECK(url.find('#') == std::string::npos);
        for (const unsigned char c : url) TELV_FUZZ_CHECK(c >= 0x20 && c < 0x7f);
        TELV_FUZZ_CHECK(link.key == UrlKey(url));
        TELV_FUZZ_CHECK(!link.site.empty() && UrlSite(url) == link.site);
        TELV_FUZZ_CHECK(WithoutCredentials(url) == url);
        const std::string request = scope.RequestUrl(url);
        TELV_FUZZ_CHECK(request == url ||
                        (scope.HasCredentials() && UrlOrigin(url) == UrlOrigin(scope.StartUrl())));
    };

    std::vector<std::string> found;
    ForEachAnchor(body, [&](std::string_view match) {
        TELV_FUZZ_CHECK(match.data() >= body.data() && match.data() + match.size() <= body.data() + body.size());
        found.emplace_back(match);
        WebLink link;
        const std::string href = GetTextBetween(std::string(match), "href=\"", "\"", false);
        WebLink located;
        if (resolver.ResolveLocation(href, &located)) checkRecorded(located);
        if (resolver.ResolveAnchor(match, &link)) {
            // Only an absolute web address without fragment or control byte is ever recorded.
            checkRecorded(link);
            const std::string& url = link.fetchUrl;
            // The address as recorded, written into a page as HTML writes it ("&" as "&amp;"), resolves
            // to itself, so a link back to a page is the same link (a typed start address may hold
            // "\\", which only links have read as "/").
            WebLink again;
            std::string asHref;
            for (const char c : url) asHref += c == '&' ? std::string("&amp;") : std::string(1, c);
            if (pageUrl.find('\\') == std::string::npos)
                TELV_FUZZ_CHECK(CrawlLinkResolver(url).Resolve(asHref, &again) && again.fetchUrl == url);
        }
        return true;
    });

    if (body.size() <= 2048) {
        std::vector<std::string> expected;
        if (AnchorsByRegex(body, &expected)) TELV_FUZZ_CHECK(found == expected);
    }
    return 0;
}
