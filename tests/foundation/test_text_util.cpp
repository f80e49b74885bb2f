#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/TextUtil.h"
#include "platform/Text.h"

TEST(GetTextBetween, Table) {
    struct Case {
        const char *text, *begin, *end;
        bool lower;
        const char* want;
    } cases[] = {
        {"a=1&b=2", "a=", "&", false, "1"},
        {"x&y a=1", "a=", "&", false, ""},
        {"no marker", "a=", "&", false, ""},
        {"<A HREF=\"X\">", "href=\"", "\"", true, "x"},
        {"<A HREF=\"X\">", "href=\"", "\"", false, ""},
        {"abc", "", "c", false, "ab"},
        {"abc", "a", "", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetTextBetween(c.text, c.begin, c.end, c.lower), c.want) << c.text;
}

TEST(GetUrlDirectory, Table) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"http://www.example.com", "http://www.example.com"},
        {"no slash at all", "no slash at all"},
        {"http://host.com/dir/page.html", "http://host.com/dir"},
        {"http://host.com/dir/", "http://host.com/dir"},
        {"http://host.com/dir//", "http://host.com/dir"},
        {"http://host.com/dir/sub", "http://host.com/dir/sub"},
        {"https://www.example.com", "https:"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetUrlDirectory(c.in), c.want) << c.in;
}

TEST(SlashHelpers, Table) {
    std::string a = "x//", b = "", c = "p", d = "/p", e = "";
    StripTrailingSlash(a);
    StripTrailingSlash(b);
    EnsureLeadingSlash(c);
    EnsureLeadingSlash(d);
    EnsureLeadingSlash(e);
    EXPECT_EQ(a, "x/");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "/p");
    EXPECT_EQ(d, "/p");
    EXPECT_EQ(e, "");
}

TEST(Replace, ReplaceAllAndAtMarks) {
    struct Case {
        const char *in, *want;
    } marks[] = {
        {"info [!at] site.com", "info@site.com"},
        {"info[!at]site.com", "info@site.com"},
        {"info#site.com", "info@site.com"},
        {"a ## b", "a @@ b"},
    };
    for (const auto& c : marks) {
        std::string page = c.in;
        ReplaceAtMarks(page);
        EXPECT_EQ(page, c.want);
    }
    std::string text = "aaa";
    ReplaceAll("a", "aa", &text);  // inserted text is never searched again
    EXPECT_EQ(text, "aaaaaa");
    ReplaceAll("", "x", &text);
    EXPECT_EQ(text, "aaaaaa");
    EXPECT_EQ(EscapeSqlQuotes("it's"), "it''s");
    EXPECT_EQ(EscapeSqlQuotes("plain"), "plain");
}

// ReplaceAtMarks works in one pass; it must leave what the three replacements in turn would leave,
// also where the marks overlap, share blanks or sit at the ends of the text.
TEST(Replace, AtMarksInOnePassMatchThreeReplacements) {
    const std::string pieces[] = {" ",   "[!at]", " [!at] ", "#", "[",
                                  "[!a", "!at]",  "x",       "@", std::string(1, '\0')};
    std::uint32_t state = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        const int count = static_cast<int>(state % 9);
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            page += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        state = state * 1103515245u + 12345u;
        std::string want = page;
        ReplaceAll(" [!at] ", "@", &want);
        ReplaceAll("[!at]", "@", &want);
        ReplaceAll("#", "@", &want);
        ReplaceAtMarks(page);
        ASSERT_EQ(page, want) << round;
    }
}

TEST(Format, StringsAndNumbers) {
    EXPECT_EQ(FormatString("[%s] %s\r\n", "12:00:00", "x"), "[12:00:00] x\r\n");
    const std::string big(5000, 'z');
    EXPECT_EQ(FormatString("%s%d", big.c_str(), 7), big + "7");
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToCString(42), L"42");
}

TEST(Format, UrlTemplateAcceptsOnlyPlainConversions) {
    using A = TemplateArg;
    struct Case {
        const char* templ;
        std::vector<A> args;
        const char* want;
    } cases[] = {
        {"http://e.test/s?q=%s&first=%d", {A::S("a+b"), A::D(11)}, "http://e.test/s?q=a+b&first=11"},
        {"http://e.test/%%20?q=%s", {A::S("x")}, "http://e.test/%20?q=x"},
        {"http://e.test/?q=%s&p=%n", {A::S("x"), A::D(1)}, ""},
        {"http://e.test/?q=%s%s", {A::S("x")}, ""},
        {"http://e.test/?q=%s", {A::S("x"), A::D(2)}, ""},
        {"http://e.test/?q=%d", {A::S("x")}, ""},
        {"http://e.test/?q=%10s", {A::S("x")}, ""},
        {"trailing %", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatUrlTemplate(c.templ, c.args), c.want) << c.templ;
}

TEST(SplitString, Table) {
    struct Case {
        const char *text, *delim;
        std::vector<std::string> want;
    } cases[] = {
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {",a,b", ",", {"a", "b"}},
        {"a,,b,", ",", {"a", "b", ""}},
        {"a--b", "--", {"a", "b"}},
        {"a,b", "", {"a,b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pieces = {"stale"};
        SplitString(c.text, c.delim, &pieces);
        EXPECT_EQ(pieces, c.want) << c.text;
    }
}

TEST(Trim, Table) {
    struct Case {
        std::string in, left, right, both;
    } cases[] = {
        {"   ", "   ", "   ", "   "},
        {"", "", "", ""},
        {"\tx \r\n", "x \r\n", "\tx", "x"},
        {"\v\fa b\v", "a b\v", "\v\fa b", "a b"},
        {"\xA0x", "\xA0x", "\xA0x", "\xA0x"},
    };
    for (const auto& c : cases) {
        std::string l = c.in, r = c.in, b = c.in;
        EXPECT_EQ(TrimLeft(l), c.left);
        EXPECT_EQ(TrimRight(r), c.right);
        EXPECT_EQ(TrimRight(TrimLeft(b)), c.both);
    }
}

TEST(Conversions, EmptyInputRulesAndRoundTrip) {
    CStringW w = L"previous";
    Utf8ToWide("", w);
    EXPECT_EQ(w, L"previous");
    Utf8ToWide(nullptr, w);
    EXPECT_EQ(w, L"previous");
    CStringA a = "previous";
    WideToUtf8(L"", a);
    EXPECT_EQ(a, "previous");
    std::string s = "previous";
    WideToUtf8String(L"", &s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(Utf8ToCString(nullptr), L"");
    EXPECT_EQ(WideToUtf8A(Utf8ToCString("café 'x' 日本").c_str()), "café 'x' 日本");
    EXPECT_EQ(Utf8ToWString("\xFFok"), L"\uFFFDok");
}

TEST(FormatElapsed, Table) {
    const time_t base = 1700000000;  // 2023
    struct Case {
        time_t start, end;
        const wchar_t* want;
    } cases[] = {
        {base, base + 59, L"00:59"},
        {base, base + 3725, L"01:02:05"},
        {base, base + 90061, L"1.01:01:01"},
        {base, base, L"00:00"},
        {0, base, L"00:00"},
        {base, 0, L"00:00"},
        {915148800 + 86400 * 10, base, L"00:00"},  // a start in 1999
        {base, base - 30, L"00:00"},                 // the clock stepped back
    };
    for (const auto& c : cases) EXPECT_EQ(FormatElapsed(CTime(c.start), CTime(c.end)), c.want) << c.start;
}
