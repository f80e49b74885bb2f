#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <random>
#include <string>
#include <vector>

#include "search/CrawlLinks.h"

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

TEST(CrawlLinks, LinksResolveAgainstThePageDirectory) {
    struct Case {
        const char *anchor, *page;
        bool ok;
        const char *fetch, *key;
    } cases[] = {
        {"<a href=\"contact.html\">c</a>", "http://www.shop.com/dir/page.html", true,
         "http://www.shop.com/dir/contact.html", "http://www.shop.com/dir/contact.html"},
        {"<a href=\"/contact.html\">c</a>", "http://www.shop.com/dir/page.html", true,
         "http://www.shop.com/dir/contact.html", "http://www.shop.com/dir/contact.html"},
        {"<a href=\"About/Team.HTML\">t</a>", "https://www.shop.com", true,
         "https://www.shop.com/About/Team.HTML", "https://www.shop.com/about/team.html"},
        {"<a href=\"team.html\">t</a>", "https://www.shop.com/", true, "https://www.shop.com/team.html",
         "https://www.shop.com/team.html"},
        {"<a href=\"x.html#top\">x</a>", "http://www.shop.com/", true, "http://www.shop.com/x.html",
         "http://www.shop.com/x.html"},
        {"<a href=\"#top\">top</a>", "http://www.shop.com/a.html", false, "", ""},
        {"<a href=\"HTTP://Other.COM/Path/\">o</a>", "http://www.shop.com/", true, "HTTP://Other.COM/Path",
         "http://other.com/path"},
        {"<a href=\"go.php?u=http\">g</a>", "http://www.shop.com/", true, "go.php?u=http", "go.php?u=http"},
        {"<a href='single.html'>s</a>", "http://www.shop.com/dir/page.html", true, "http://www.shop.com/dir",
         "http://www.shop.com/dir"},
        // Dot segments and a page's query would give a new address for the same page on every visit.
        {"<a href=\"./index.html\">i</a>", "http://www.shop.com/a/index.html", true,
         "http://www.shop.com/a/index.html", "http://www.shop.com/a/index.html"},
        {"<a href=\"../b/x.html\">x</a>", "http://www.shop.com/a/./page.html", true, "http://www.shop.com/b/x.html",
         "http://www.shop.com/b/x.html"},
        {"<a href=\"../../../x.html\">x</a>", "http://www.shop.com/a/page.html", true, "http://www.shop.com/x.html",
         "http://www.shop.com/x.html"},
        {"<a href=\"other.html\">o</a>", "http://www.shop.com/list.php?page=2/next.html", true,
         "http://www.shop.com/other.html", "http://www.shop.com/other.html"},
        {"<a href=\"other\">o</a>", "http://www.shop.com/dir/list.php?copy=0", true, "http://www.shop.com/dir/other",
         "http://www.shop.com/dir/other"},
    };
    for (const auto& c : cases) {
        CrawlLink link;
        EXPECT_EQ(ResolveCrawlLink(c.anchor, c.page, &link), c.ok) << c.anchor;
        if (!c.ok) continue;
        EXPECT_EQ(link.fetchUrl, c.fetch) << c.anchor;
        EXPECT_EQ(link.key, c.key) << c.anchor;
    }
}

TEST(CrawlLinks, BaseDirectoryAndAuthority) {
    EXPECT_EQ(CrawlBaseDirectory("https://www.example.com"), "https://www.example.com");
    EXPECT_EQ(CrawlBaseDirectory("http://www.example.com"), "http://www.example.com");
    EXPECT_EQ(CrawlBaseDirectory("https://www.example.com/dir/"), "https://www.example.com/dir");
    EXPECT_EQ(CrawlBaseDirectory("https://www.example.com/dir/a.html"), "https://www.example.com/dir");
    EXPECT_EQ(CrawlBaseDirectory("https://www.example.com/dir/a.html?x=/y/z.html"), "https://www.example.com/dir");
    EXPECT_EQ(CrawlBaseDirectory("https://www.example.com?x=1.2"), "https://www.example.com");
    EXPECT_EQ(RemoveDotSegments("http://h/a/./b/../c?x=/./y"), "http://h/a/c?x=/./y");
    EXPECT_EQ(RemoveDotSegments("http://h/a/.."), "http://h/");
    EXPECT_EQ(RemoveDotSegments("http://h/a/.hidden/x"), "http://h/a/.hidden/x");
    EXPECT_EQ(RemoveDotSegments("www.h.com/a/../b"), "www.h.com/b");
    EXPECT_EQ(RemoveDotSegments("http:/.//h/x"), "http:/.//h/x");  // would gain a host
    EXPECT_EQ(UrlAuthority("HTTPS://User:pw@WWW.Example.com:8443/x?y#z"), "www.example.com:8443");
    EXPECT_EQ(UrlAuthority("example.com/"), "example.com");
    EXPECT_EQ(UrlAuthority("http://h?x"), "h");
}
