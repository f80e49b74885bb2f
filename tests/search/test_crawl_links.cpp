#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <random>
#include <string>
#include <vector>

#include "foundation/TextUtil.h"
#include "search/CrawlLinks.h"
#include "search/SearchTypes.h"

namespace {

std::vector<std::string> AnchorsByScan(const std::string& body) {
    std::vector<std::string> out;
    ForEachAnchor(body, [&](std::string_view m) {
        out.emplace_back(m);
        return true;
    });
    return out;
}

std::vector<std::string> AnchorsByRegex(const std::string& body) {
    static const boost::regex re("<[aA]\\s*(href=[^>]+)>(.*?)</[aA]>");
    std::vector<std::string> out;
    auto start = body.begin();
    boost::match_flag_type flags = boost::match_default;
    boost::smatch m;
    while (boost::regex_search(start, body.end(), m, re, flags)) {
        out.push_back(m.str(0));
        start = m[0].second;
        flags |= boost::match_prev_avail;
    }
    return out;
}

}  // namespace

TEST(CrawlLinks, AnchorScanMatchesTheExpression) {
    const std::vector<std::string> pages = {
        "<a href=\"x.html\">X</a><A\n\thref=\"/Y\">Y</A>",
        "<a href=>no</a><a  href=\"ok\">ok</A>",
        "<a class=x href=\"no\">no</a><ahref=\"tight\">t</a>",
        "<a href=\"open\">never closed <a href=\"b\">b",
        "<a href=\"a\">one<a href=\"b\">two</a>three</a>",
        "<a href='single'>s</a><a href=bare>b</a>",
        "<a HREF=\"upper\">u</a><a href=\"x\"></b></a >",
        "<<a href=\"y\">>y</a>>",
        "",
    };
    for (const auto& page : pages) EXPECT_EQ(AnchorsByScan(page), AnchorsByRegex(page)) << page;

    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"<a",   "<A",   " ",  "\n", "href=", "\"", "x", ">",
                                             "</a>", "</A>", "</", "<",  "a",     "#",  "/"};
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) page += pieces[rng() % pieces.size()];
        ASSERT_EQ(AnchorsByScan(page), AnchorsByRegex(page)) << page;
    }
}

TEST(CrawlLinks, AnchorScanStaysLinearOnHostilePages) {
    std::string hostile;
    for (int i = 0; i < 200000; ++i) hostile += "<a href=\"x\">";
    EXPECT_TRUE(AnchorsByScan(hostile).empty());
    std::string manyOpen;
    for (int i = 0; i < 200000; ++i) manyOpen += "<a href=\"";
    EXPECT_TRUE(AnchorsByScan(manyOpen).empty());
    const std::string closedOnce = hostile + "</a>";
    EXPECT_EQ(AnchorsByScan(closedOnce).size(), 1u);
}

// Every href is resolved as a browser resolves it against the page it is on; "" means the link is
// dropped before it is recorded.
TEST(CrawlLinks, LinksResolveAsABrowserResolvesThem) {
    const std::string page = "http://www.shop.com/dir/page.html";
    const std::string longPath(kMaxCrawlLinkBytes, 'l');
    struct Case {
        std::string page, href, want;
    } cases[] = {
        {page, "contact.html", "http://www.shop.com/dir/contact.html"},
        {page, "/contact.html", "http://www.shop.com/contact.html"},  // from the root, not the folder
        {"https://www.shop.com", "About/Team.HTML", "https://www.shop.com/About/Team.HTML"},
        {"https://www.shop.com/", "team.html", "https://www.shop.com/team.html"},
        {"http://www.shop.com/", "x.html#top", "http://www.shop.com/x.html"},
        {page, "#top", ""},
        {page, "", ""},
        {page, "   ", ""},
        {page, "HTTP://Other.COM/Path/", "http://Other.COM/Path/"},
        {page, "go.php?u=http://x.test/", "http://www.shop.com/dir/go.php?u=http://x.test/"},
        {page, "//cdn.shop.com/img/", "http://cdn.shop.com/img/"},
        {"https://www.shop.com/a", "//cdn.shop.com/x", "https://cdn.shop.com/x"},
        {page, "?page=2", "http://www.shop.com/dir/page.html?page=2"},
        {"http://www.shop.com/dir/list.php?copy=0", "?copy=1#x", "http://www.shop.com/dir/list.php?copy=1"},
        {"http://www.shop.com/dir/list.php?copy=0", "other", "http://www.shop.com/dir/other"},
        {"http://www.shop.com/list.php?page=2/next.html", "other.html", "http://www.shop.com/other.html"},
        // A last path part without a dot is a page, not a folder: links do not breed deeper ones.
        {"http://www.shop.com/p/0", "p/1", "http://www.shop.com/p/p/1"},
        {"http://www.shop.com/p/0", "/p/1", "http://www.shop.com/p/1"},
        {"http://www.shop.com/p/p/1", "1", "http://www.shop.com/p/p/1"},
        {"http://www.shop.com/a/index.html", "./index.html", "http://www.shop.com/a/index.html"},
        {"http://www.shop.com/a/./page.html", "../b/x.html", "http://www.shop.com/b/x.html"},
        {"http://www.shop.com/a/page.html", "../../../x.html", "http://www.shop.com/x.html"},
        {page, "./", "http://www.shop.com/dir/"},
        {"www.shop.com", "a.html", "http://www.shop.com/a.html"},  // the start address as typed
        // Not web pages.
        {page, "tel:+15551234567", ""},
        {page, "javascript:void(0)", ""},
        {page, "JavaScript:go()", ""},
        {page, "mailto:info@shop.com", ""},
        {page, "data:text/html,<p>x</p>", ""},
        {page, "file:///etc/passwd", ""},
        {page, "ftp://ftp.shop.com/list.txt", ""},
        {page, "about:blank", ""},
        {page, "http://www.shop.com:99999/", ""},
        {page, "/" + longPath, ""},
        // What a browser does with odd bytes.
        {page, std::string("a\0b.html", 8), ""},
        {page,
         "a\x01"
         "b.html",
         ""},
        {page,
         "a\x7f"
         "b.html",
         ""},
        {page, " \t spaced.html\r\n", "http://www.shop.com/dir/spaced.html"},
        {page, "li\nne.html", "http://www.shop.com/dir/line.html"},
        {page, "caf\xc3\xa9.html", "http://www.shop.com/dir/caf%c3%a9.html"},
        {page, "a b.html", "http://www.shop.com/dir/a%20b.html"},
        {page, "x?a=1&amp;b=2", "http://www.shop.com/dir/x?a=1&b=2"},
        {page, "..\\up.html", "http://www.shop.com/up.html"},
        {page, "http:rel.html", "http://www.shop.com/dir/rel.html"},
        {page, "https://www.shop.com:443/x", "https://www.shop.com/x"},
        // No user name or password is ever recorded, and hosts are recorded in their ASCII form.
        {page, "http://user:pw@www.shop.com/x", "http://www.shop.com/x"},
        {page, "//user@cdn.shop.com/x", "http://cdn.shop.com/x"},
        {"http://user:pw@www.shop.com/dir/", "a.html", "http://www.shop.com/dir/a.html"},
        {page,
         "http://b\xc3\xbc"
         "cher.shop.com/\xc3\xa4",
         "http://xn--bcher-kva.shop.com/%c3%a4"},
        {page, "http://WWW.Shop.com./a", "http://www.shop.com/a"},
        {page, "http://\xef\xbf\xbd.shop.com/", ""},  // a host with no ASCII form
        // Recorded as they will be requested.
        {page, "http://0x7f.1/a", "http://127.0.0.1/a"},
        {page, "http://%25g/a", ""},
        {page, "http://a!b.shop.com/", ""},
    };
    for (const auto& c : cases) {
        const std::string anchor = "<a href=\"" + c.href + "\">x</a>";
        WebLink link;
        const bool ok = ResolveCrawlLink(anchor, c.page, &link);
        EXPECT_EQ(ok ? link.fetchUrl : "", c.want) << c.page << " + " << c.href;
    }

    // Only a double-quoted href is read.
    WebLink link;
    EXPECT_FALSE(ResolveCrawlLink("<a href='single.html'>s</a>", page, &link));
    EXPECT_FALSE(ResolveCrawlLink("<a href=bare.html>s</a>", page, &link));
}

TEST(CrawlLinks, TheKeyIgnoresCaseAndOneTrailingSlash) {
    EXPECT_EQ(UrlKey("HTTP://A.test/B//"), "http://a.test/b/");
    WebLink a, b;
    ASSERT_TRUE(ResolveCrawlLink("<a href=\"Team/\">t</a>", "https://WWW.Shop.com/About/x.html", &a));
    ASSERT_TRUE(ResolveCrawlLink("<a href=\"https://www.shop.com/about/team\">t</a>", "http://h.test/", &b));
    EXPECT_EQ(a.fetchUrl, "https://WWW.Shop.com/About/Team/") << "fetched as written";
    EXPECT_EQ(a.key, "https://www.shop.com/about/team");
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.site, "shop.com");
}

// One site is one registrable domain; an address by number or a one-label host is a site only as
// that host and port.
TEST(CrawlLinks, OneSiteIsOneRegistrableDomain) {
    struct Case {
        const char *start, *link;
        bool same;
    } cases[] = {
        {"https://example.co.uk", "http://www.example.co.uk/a", true},
        {"https://example.co.uk", "https://shop.example.co.uk/", true},
        {"https://example.co.uk", "https://example.co.uk:8443/", true},
        {"https://example.co.uk", "http://other.co.uk/", false},
        {"https://example.co.uk", "http://co.uk/", false},
        {"https://example.co.uk", "http://example.com/", false},
        {"https://example.co.uk", "http://example.co.uk.evil.test/", false},
        {"https://example.co.uk", "http://myexample.co.uk/", false},
        {"www.example.com", "http://example.com/a", true},
        {"www.example.com", "https://WWW.EXAMPLE.COM/b", true},
        {"www.example.com", "http://shop.example.com/", true},
        {"www.example.com", "http://www.example.com.:8080/", true},
        {"www.example.com", "http://example.org/", false},
        {"www.example.com", "http://www.example.com.evil.net/", false},
        {"www.example.com", "http://wwwexample.com/", false},
        {"www.example.com", "http://example.co.uk/", false},
        {"example.com", "http://www.example.com/", true},
        {"http://shop.example.com/x", "http://www.example.com/", true},
        {"http://shop.example.com/x", "http://example.com/", true},
        {"http://shop.example.com/x", "http://shop.example.net/", false},
        {"https://one.github.io/", "https://one.github.io/x", true},
        {"https://one.github.io/", "https://two.github.io/", false},  // a public suffix of its own
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/a", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.2:8080/", false},
        {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
        {"http://127.0.0.1/", "http://127.0.0.1:80/x", true},
        {"http://localhost:8080/", "http://LOCALHOST:8080/a", true},
        {"localhost:8080", "http://localhost:8080/a", true},
        {"http://localhost:8080/", "http://localhost:9090/", false},
        {"http://localhost:8080/", "http://www.localhost:8080/", false},
        {"http://localhost:8080/", "http://localhost.evil.test:8080/", false},
        {"http://[::1]:8080/", "http://[::1]:8080/a", true},
        {"http://[::1]:8080/", "http://[::2]:8080/", false},
    };
    for (const auto& c : cases) {
        const std::string start = UrlSite(c.start);
        ASSERT_FALSE(start.empty()) << c.start;
        EXPECT_EQ(UrlSite(c.link) == start, c.same) << c.start << " -> " << c.link;
    }
    EXPECT_EQ(UrlSite(""), "");
    EXPECT_EQ(UrlSite("http://"), "");
}

// One host has one spelling for the crawl: in its own script or in punycode, in capitals or not,
// with a trailing dot or without, it is the same site, the same link and the same site key.
TEST(CrawlLinks, HostSpellingsOfOneHostAreOneSite) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"http://b\xc3\xbc"
         "cher.example/a",
         "http://xn--bcher-kva.example/a", true},
        {"http://B\xc3\x9c"
         "CHER.example/a",
         "http://b\xc3\xbc"
         "cher.example/a",
         true},
        {"http://XN--BCHER-KVA.EXAMPLE/a", "http://xn--bcher-kva.example/a", true},
        {"http://www.b\xc3\xbc"
         "cher.example./a",
         "http://www.xn--bcher-kva.example/a", true},
        {"http://B\xc3\xbc"
         "cher.Example.:8080/a",
         "http://xn--bcher-kva.example:8080/a", true},
        {"http://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84/a",
         "http://xn--e1afmkfd.xn--p1ai/a", true},
        {"http://example.com./a", "http://EXAMPLE.com/a", true},
        {"http://b\xc3\xbc"
         "cher.example/a",
         "http://bucher.example/a", false},
        {"http://stra\xc3\x9f"
         "e.de/a",
         "http://strasse.de/a", false},
        // A Cyrillic "a" in a Latin name is another name.
        {"http://p\xd0\xb0ypal.com/a", "http://paypal.com/a", false},
    };
    const std::string page = "http://www.shop.com/";
    for (const auto& c : cases) {
        EXPECT_EQ(UrlSite(c.a) == UrlSite(c.b), c.same) << c.a << " / " << c.b;
        EXPECT_FALSE(UrlSite(c.a).empty()) << c.a;
        WebLink a, b;
        ASSERT_TRUE(ResolveCrawlLink("<a href=\"" + std::string(c.a) + "\">x</a>", page, &a)) << c.a;
        ASSERT_TRUE(ResolveCrawlLink("<a href=\"" + std::string(c.b) + "\">x</a>", page, &b)) << c.b;
        EXPECT_EQ(a.key == b.key, c.same) << a.fetchUrl << " / " << b.fetchUrl;
        std::string keyA, keyB;
        EXPECT_TRUE(GetSiteKey(std::string(c.a) + " ", &keyA)) << c.a;
        EXPECT_TRUE(GetSiteKey(c.b, &keyB)) << c.b;
        if (c.same) {
            EXPECT_EQ(keyA, keyB) << c.a;
        }
    }
}

// What the program may keep, show or send of a request: a start address without the user name and
// password it was typed with; keywords untouched, at-signs and all.
TEST(CrawlLinks, CredentialsNeverLeaveWithTheStartAddress) {
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"http://user:secret@www.example.com/start.html", "http://www.example.com/start.html"},
        {"https://user@www.example.com", "https://www.example.com"},
        {"http:/user:secret@www.example.com/", "http://www.example.com/"},
        {"http://user:se@cret@www.example.com/", "http://www.example.com/"},
        {"http://www.example.com/?mail=a@b.test", "http://www.example.com/?mail=a@b.test"},
        {"www.example.com", "http://www.example.com"},
        {"info@example.com contact", "info@example.com contact"},
        {"sales user:pw@www.example.com", "sales user:pw@www.example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchTextToKeep(SearchRequestFor(c.typed)), c.kept) << c.typed;
    EXPECT_EQ(WithoutCredentials("http://a:b@x.test/p"), "http://x.test/p");
    EXPECT_EQ(WithoutCredentials("http://x.test/p"), "http://x.test/p");
}
