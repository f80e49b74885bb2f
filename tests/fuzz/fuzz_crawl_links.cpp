// The site crawl's link finder and link resolution over hostile pages. Small pages are checked
// against the expression the finder stands in for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/regex.hpp>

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

    CrawlSiteOf(pageUrl);
    const CrawlLinkResolver resolver(pageUrl);

    std::vector<std::string> found;
    ForEachAnchor(body, [&](std::string_view match) {
        TELV_FUZZ_CHECK(match.data() >= body.data() && match.data() + match.size() <= body.data() + body.size());
        found.emplace_back(match);
        CrawlLink link;
        if (resolver.ResolveAnchor(match, &link)) {
            // Only an absolute web address without fragment or control byte is ever recorded.
            const std::string& url = link.fetchUrl;
            TELV_FUZZ_CHECK(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
            TELV_FUZZ_CHECK(url.size() <= kMaxCrawlLinkBytes);
            TELV_FUZZ_CHECK(url.find('#') == std::string::npos);
            for (const char c : url) TELV_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
            TELV_FUZZ_CHECK(link.key.size() + 1 >= url.size() && link.key.size() <= url.size());
            TELV_FUZZ_CHECK(!link.site.empty());
            // The address as recorded, written into a page as HTML writes it ("&" as "&amp;"), resolves
            // to itself, so a link back to a page is the same link (a typed start address may hold
            // "\\", which only links have read as "/").
            CrawlLink again;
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
