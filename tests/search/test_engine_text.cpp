#include <gtest/gtest.h>

#include <atomic>
#include <boost/regex.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Md5.h"
#include "search/EngineText.h"

TEST(EngineText, UrlDecodeTable) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a+b", "a b"},
        {"http%3A%2f%2Fwww.site.com%2Fx", "http://www.site.com/x"},
        {"100%", "100%"},
        {"100%4", "100%4"},
        {"%zz%4g", "%zz%4g"},
        {"ab%00cd", "ab"},
        {std::string("ab\0%41", 6), "ab"},
        {"%41%62", "Ab"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.want) << c.in;
    EXPECT_EQ(HexPairValue('f', 'F'), 255);
    EXPECT_EQ(HexPairValue('0', 'a'), 10);
    EXPECT_EQ(HexPairValue('g', '0'), -1);
}

TEST(EngineText, GoogleLinksUnwrapOnceOrTwice) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"http://plain.example.com/a", "http://plain.example.com/a"},
        {"/url?q=http://www.shop.com/c&amp;sa=U", "http://www.shop.com/c"},
        {"/url?q=http://www.shop.com/c", ""},
        // The first cut ends at the first "&amp", so a second unwrapping finds no end marker.
        {"/url?q=/x/url?url=http://deep.example.com/&amp;b&amp;c", ""},
        {"/url?url=http://only.example.com/&amp;z", "http://only.example.com/"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnwrapGoogleLink(c.in), c.want) << c.in;
}

TEST(EngineText, YahooLinksComeFromTheRuPart) {
    struct Case {
        const char* block;
        bool found;
        const char* want;
    } cases[] = {
        {"<a href=\"https://r.search/RV=2/RE=1/RU=http%3a%2F%2Fwww.shop.com%2Fcontact/RK=2/RS=x\">", true,
         "http://www.shop.com/contact"},
        {"<a href=\"/RU=http%3A%2F%2Fa.b.com%2Fmy+page/RS=abc\">", true, "http://a.b.com/my page"},
        {"<a href=\"http://no-redirect.example.com/\">", false, ""},
        {"x/RU=/RKy", false, ""},
    };
    for (const auto& c : cases) {
        std::string link;
        EXPECT_EQ(YahooLink(c.block, &link), c.found) << c.block;
        if (c.found) {
            EXPECT_EQ(link, c.want) << c.block;
        }
    }
}

TEST(EngineText, SignatureIsMd5OfLinksAfterAA) {
    EXPECT_EQ(PageSignature({}), ComputeMd5Hex("AA"));
    EXPECT_EQ(PageSignature({"a", "", "b"}), ComputeMd5Hex("AAab"));
    EXPECT_NE(PageSignature({"a", "b"}), PageSignature({"b", "a"}));
    EXPECT_EQ(PageSignature({"x"}).size(), 32u);
}

TEST(EngineText, ResultBlocksFollowPerlRules) {
    const std::string page = "<h3 class=a>one\nline</h3> <H3 x>no</H3> <h3 y>two</h3>";
    std::vector<std::string> found;
    EXPECT_TRUE(ForEachResultBlock(page, "<h3 (.*?)</h3>", [&](const std::string& m) {
        found.push_back(m);
        return true;
    }));
    EXPECT_EQ(found, (std::vector<std::string>{"<h3 class=a>one\nline</h3>", "<h3 y>two</h3>"}));

    found.clear();
    EXPECT_TRUE(ForEachResultBlock("aaa", "b*", [&](const std::string& m) {
        found.push_back(m);
        return true;
    }));
    EXPECT_TRUE(found.empty()) << "an empty match ends the scan";

    found.clear();
    EXPECT_TRUE(ForEachResultBlock("<h3 1</h3><h3 2</h3>", "<h3 (.*?)</h3>", [&](const std::string& m) {
        found.push_back(m);
        return false;
    }));
    EXPECT_EQ(found.size(), 1u);
}

TEST(EngineText, BadOrRunawayExpressionsFailWithoutThrowing) {
    std::string error;
    int calls = 0;
    auto count = [&](const std::string&) { return ++calls, true; };
    EXPECT_FALSE(ForEachResultBlock("text", "(unclosed", count, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    const std::string hostile(30000, 'a');
    EXPECT_FALSE(ForEachResultBlock(hostile, "(a*)*b", count, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(calls, 0);
}

namespace {

// Boost's own scan over the string's own iterators, nothing watched: each search starts where the
// previous whole match ended, with the text before it in view, and an empty match ends the scan.
std::vector<std::string> PlainBoostScan(const std::string& text, const std::string& expression) {
    const boost::regex re(expression);
    std::vector<std::string> found;
    std::string::const_iterator start = text.begin();
    boost::match_flag_type flags = boost::match_default;
    boost::smatch m;
    while (boost::regex_search(start, text.end(), m, re, flags) && m.length(0) > 0) {
        found.push_back(m.str(0));
        start = m[0].second;
        flags = boost::match_default | boost::match_prev_avail;
    }
    return found;
}

}  // namespace

// The scan through the watched iterator finds, in order, every match that Boost's plain scan finds,
// with or without a keep-going test, over look-behind, word boundaries, back-references, anchors
// and line ends.
TEST(EngineText, WatchedScansFindWhatPlainScansFind) {
    // Long enough that the keep-going test is asked many times along the way.
    std::string longPage;
    for (int i = 0; i < 3000; ++i) longPage += "<p>filler text</p><h3 n=" + std::to_string(i) + ">x</h3>\n";
    struct Case {
        std::string text, expression;
        size_t count;
        std::string first, last;
    } cases[] = {
        {longPage, "<h3 (.*?)</h3>", 3000, "<h3 n=0>x</h3>", "<h3 n=2999>x</h3>"},
        {longPage, "(?<=</p>)<h3 n=\\d*7>", 300, "<h3 n=7>", "<h3 n=2997>"},
        {"abab ab aab", "\\bab", 2, "ab", "ab"},
        {"xx<b>1</b><B>2</b>", "(?i)<b>(.)</\\1?b>", 2, "<b>1</b>", "<B>2</b>"},
        {"aXbXc", "^.|X.", 3, "a", "Xc"},
        {"<a>\n<a>", "<a>$", 2, "<a>", "<a>"},
        {"one\ntwo", "e.t", 1, "e\nt", "e\nt"},
        {"no blocks here", "<h3 (.*?)</h3>", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::vector<std::string> plain = PlainBoostScan(c.text, c.expression);
        ASSERT_EQ(plain.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(plain.front(), c.first);
            EXPECT_EQ(plain.back(), c.last);
        }
        for (const bool keepGoingTest : {false, true}) {
            std::vector<std::string> found;
            int asked = 0;
            std::string error;
            EXPECT_TRUE(ForEachResultBlock(
                c.text, c.expression,
                [&](const std::string& m) {
                    found.push_back(m);
                    return true;
                },
                &error, keepGoingTest ? std::function<bool()>([&] { return ++asked, true; }) : nullptr))
                << error;
            EXPECT_EQ(found, plain) << (keepGoingTest ? "with" : "without") << " a keep-going test";
            if (keepGoingTest && c.text.size() > 100000) {
                EXPECT_GT(asked, 0);
            }
        }
    }
}

TEST(EngineText, RunawayScanEndsOnceToldToStop) {
    // Many states make the matcher's own give-up point lie minutes away, however loaded the machine.
    std::string expression = "(a*)*(?:b0";
    for (int i = 1; i < 100; ++i) expression += "|b" + std::to_string(i);
    expression += ")";
    const std::string page(20000, 'a');

    std::atomic<bool> keepGoing{true};
    std::atomic<int> asked{0};
    std::atomic<bool> done{false};
    bool scanned = true;
    std::string error;
    std::thread scan([&] {
        scanned = ForEachResultBlock(
            page, expression, [](const std::string&) { return true; }, &error,
            [&] {
                asked.fetch_add(1);
                return keepGoing.load();
            });
        done = true;
    });
    auto pollUntil = [](const auto& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    EXPECT_TRUE(pollUntil([&] { return asked.load() > 0; })) << "the scan never asked whether to go on";
    keepGoing = false;
    EXPECT_TRUE(pollUntil([&] { return done.load(); })) << "the scan went on after it was told to stop";
    scan.join();
    EXPECT_FALSE(scanned);
    EXPECT_EQ(error, kScanStopped);
}

TEST(EngineText, AddressTemplatesAreFilledSafely) {
    const std::vector<TemplateArg> google = {TemplateArg::S("shoe+shop"), TemplateArg::D(11)};
    const std::vector<TemplateArg> bing = {TemplateArg::S("q"), TemplateArg::D(11), TemplateArg::D(1)};
    struct Case {
        const char* templ;
        const std::vector<TemplateArg>* args;
        const char* want;
    } cases[] = {
        {"http://e.test/s?q=%s&start=%d", &google, "http://e.test/s?q=shoe+shop&start=11"},
        {"https://e.test/s?q=%s&100%%", &google, "https://e.test/s?q=shoe+shop&100%"},
        {"https://e.test/s?q=%s&first=%d&FORM=PERE%d", &bing, "https://e.test/s?q=q&first=11&FORM=PERE1"},
        {"https://e.test/s?q=%s&first=%d", &bing, "https://e.test/s?q=q&first=11"},
        {"https://e.test/s?q=%s&p=%d&x=%d", &google, ""},
        {"https://e.test/s?q=%s&p=%x", &google, ""},
        {"https://e.test/s?q=%s&p=%n", &google, ""},
        {"https://e.test/s?q=%.999s&p=%d", &google, ""},
        {"https://e.test/s?p=%d&q=%s", &google, ""},
        {"ftp://e.test/%s%d", &google, ""},
        {"%s://e.test/%d", &google, ""},
        {"", &google, ""},
        {"http://e.test/s?q=%", &google, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillAddressTemplate(c.templ, *c.args), c.want) << c.templ;
}

TEST(EngineText, BuiltInAddressesAndCookie) {
    EXPECT_EQ(BingTemplate("www.bing.com"),
              "https://www.bing.com/search?q=%s&go=&qs=bs&filt=all&first=%d&FORM=PERE%d");
    EXPECT_EQ(FillAddressTemplate(BingTemplate("h%d:1"),
                                  {TemplateArg::S("q"), TemplateArg::D(1), TemplateArg::D(0)}),
              "https://h%d:1/search?q=q&go=&qs=bs&filt=all&first=1&FORM=PERE0");
    EXPECT_EQ(std::string(kBingCookie).size(), 299u);
    EXPECT_EQ(std::string(kBingCookie).rfind("SRCHUID=V=2&GUID=", 0), 0u);

    EXPECT_EQ(YandexPageState().size(), 858u);
    EXPECT_EQ(YandexPageState().find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~%"),
              std::string::npos);
    for (int offset : {1, 11, 21}) {
        const std::string a = YandexAddress("yandex.test", "shoe+shop+contact+", offset, 1700000000);
        EXPECT_EQ(a.rfind("https://yandex.test/search/?yu=", 0), 0u);
        const std::string tail = "&text=shoe+shop+contact+&lr=98538&p=" + std::to_string(offset / 10);
        EXPECT_EQ(a.substr(a.size() - tail.size()), tail);
        const size_t reqid = a.find("&reqid=");
        ASSERT_NE(reqid, std::string::npos);
        EXPECT_EQ(a.substr(reqid + 7 + 14, 26), "-812550614098889760441449-");
        EXPECT_NE(a.find("-vla1-2396&ajax=" + YandexPageState() + "&text="), std::string::npos);
    }
}

TEST(EngineText, BlockTextsFirstFoundDecides) {
    const std::vector<BlockText> yahoo = {{"please type the characters", BlockAction::DeleteAndWait},
                                          {"process your request right now", BlockAction::DeleteAndWait}};
    const std::vector<BlockText> bing = {{"Enter the characters that you see", BlockAction::Wait},
                                         {"process your request right now", BlockAction::DeleteAndWait}};
    EXPECT_EQ(FindBlockAction("we cannot process your request right now", yahoo), BlockAction::DeleteAndWait);
    EXPECT_EQ(FindBlockAction("Enter the characters that you see; process your request right now", bing),
              BlockAction::Wait);
    EXPECT_EQ(FindBlockAction("enter the characters that you see", bing), BlockAction::None);
    EXPECT_EQ(FindBlockAction("anything", {}), BlockAction::None);
}
