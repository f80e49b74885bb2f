/*
 * Checks the fast phone extraction pieces against the literal_extraction reference versions: tag
 * stripping, case-folding search, candidate trimming, per-row scanning and the whole extractor.
 * Both must agree on fixed cases, random pages, generated contact pages and hostile inputs. A
 * Probe supplies the three callbacks a worker passes: session check, is-known look-up and record
 * sink. It records everything visible from outside into an Outcome, so records, look-up order and
 * session reads are compared together. SameAsLiteral repeats each comparison with some numbers
 * known and a stop point drawn from a shared generator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/TextUtil.h"
#include "search/PhoneExtractor.h"
#include "search/ProductInfo.h"
#include "tests/support/ContactPages.h"
#include "tests/support/LiteralExtraction.h"

using namespace std::string_literals;

namespace {

using Record = std::tuple<int, std::string, std::string, std::string>;  // countryNo, phone, url, country

// Everything an extraction call did that anyone outside can see.
struct Outcome {
    std::vector<Record> records;
    std::vector<std::string> lookups;  // isKnown arguments, in call order
    int sessionReads = 0;

    // Defaulted equality compares all three members, so a different look-up order or one extra
    // session read fails like a wrong record.
    bool operator==(const Outcome&) const = default;
};

// gtest calls this to show an Outcome in failure messages; each record prints its countryNo, phone
// and country, without the url.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.records.size() << " records, " << o.lookups.size() << " lookups, " << o.sessionReads
        << " session reads";
    for (const Record& r : o.records)
        *os << "\n  {" << std::get<0>(r) << ", \"" << std::get<1>(r) << "\", \"" << std::get<3>(r) << "\"}";
}

// The callbacks a worker passes; the session ends after `stopAfter` reads (never when negative).
struct Probe {
    const std::set<std::string>& known;
    int stopAfter;
    Outcome outcome;

    // Unlike the batch test's session, each read is counted even when stopAfter is negative. With
    // stopAfter 2 the reads answer true, true, false and leave sessionReads at 3.
    std::function<bool()> Session() {
        return [this] { return outcome.sessionReads++ < stopAfter || stopAfter < 0; };
    }
    std::function<bool(const std::string&)> IsKnown() {
        return [this](const std::string& phone) {
            outcome.lookups.push_back(phone);
            return known.count(phone) != 0;
        };
    }
    std::function<void(STRUCT_PHONE_ADD&&)> Emit() {
        return [this](STRUCT_PHONE_ADD&& r) {
            // The record is an rvalue, so its strings are moved into the tuple.
            outcome.records.emplace_back(r.countryNo, std::move(r.phone), std::move(r.url),
                                         std::move(r.country));
        };
    }
};

const std::string kUrl = "http://example.test/contact";

// ExtractPhoneRecords gets the page with its tags, whereas the overload below strips them before
// calling the extractor.
Outcome RunFast(std::string page, const std::set<std::string>& known = {}, int stopAfter = -1) {
    Probe probe{known, stopAfter, {}};
    ExtractPhoneRecords(page, kUrl, probe.Session(), probe.IsKnown(), probe.Emit());
    return probe.outcome;
}

Outcome RunFast(const CPhoneExtractor& extractor, std::string page, const std::set<std::string>& known,
                int stopAfter) {
    Probe probe{known, stopAfter, {}};
    StripHtmlTags(page);
    extractor.Extract(page, kUrl, probe.Session(), probe.IsKnown(), probe.Emit());
    return probe.outcome;
}

// The reference reports success as a bool; a false return fails the test, but its outcome is still
// returned and compared.
Outcome RunLiteral(const std::vector<STRUCT_COUNTRY_CODE>& rows, std::string page,
                   const std::set<std::string>& known = {}, int stopAfter = -1) {
    Probe probe{known, stopAfter, {}};
    EXPECT_TRUE(
        literal_extraction::ExtractPhones(page, kUrl, rows, probe.Session(), probe.IsKnown(), probe.Emit()));
    return probe.outcome;
}

// Compares the two on a page, then again with some of its numbers already known and with the session
// stopping part-way. Returns false at the first difference.
bool SameAsLiteral(const CPhoneExtractor& extractor, const std::vector<STRUCT_COUNTRY_CODE>& rows,
                   const std::string& page, std::mt19937& rng) {
    // The plain run comes first, with nothing known and no stop. A page without records skips the
    // follow-up runs, as there is nothing to mark known.
    const Outcome plain = RunLiteral(rows, page);
    const Outcome fast = RunFast(extractor, page, {}, -1);
    EXPECT_EQ(fast, plain) << testing::PrintToString(page);
    if (fast != plain) return false;
    if (plain.records.empty()) return true;

    std::set<std::string> known;
    for (const Record& r : plain.records)
        if (rng() % 3 == 0) known.insert(std::get<1>(r));
    // A stop point from 0 to the number of look-ups, inclusive; both versions get the same known
    // set and stop.
    const int stopAfter = static_cast<int>(rng() % (plain.lookups.size() + 1));
    for (int stop : {-1, stopAfter}) {
        const Outcome expected = RunLiteral(rows, page, known, stop);
        const Outcome got = RunFast(extractor, page, known, stop);
        EXPECT_EQ(got, expected) << testing::PrintToString(page) << " stop after " << stop;
        if (got != expected) return false;
    }
    return true;
}

// Passing through a set drops duplicate keys, such as those of the several "+1" rows, so
// RandomPage picks each distinct key equally often.
std::vector<std::string> KeysOf(const std::vector<STRUCT_COUNTRY_CODE>& rows) {
    std::set<std::string> keys;
    for (const auto& row : rows) keys.insert(row.key);
    return {keys.begin(), keys.end()};
}

// Pages built from the pieces that matter to the scan: keys and their near misses, digits, every
// separator, terminators of all kinds, tags, NULs and non-ASCII bytes.
std::string RandomPage(std::mt19937& rng, const std::vector<std::string>& keys) {
    // The NUL piece is written "\0"s so the std::string holds one zero byte; a plain "\0" would
    // convert to an empty string.
    static const std::vector<std::string> kPieces = {
        " ",     "-",    "+",     "_",      ".",    "(",        ")",    "  ",    " - ",  "+1",
        "+12",   "+44 ", "++",    "Te",     "tel",  "TEL:",     "fAx:", "Phone", "mob:", "x",
        "T",     "e",    ";",     ",",      "\t",   "\n",       "<b>",  "</a>",  "<",    ">",
        "<br/>", "<\n>", "<a<b>", "&nbsp;", "\0"s,  "\xC3\xA9", "\x80", "\xFF",  ")(",   "ext",
        "(0)",   "a",    "aa",    "ab",     "abab", "12",       "1",    "0",     "::",   ":",
    };
    std::string page;
    // Up to 59 parts: a quarter are keys, a quarter are runs of 1 to 12 digits and half are
    // pieces. keys must not be empty, since it is used as a modulus.
    const std::size_t parts = rng() % 60;
    for (std::size_t i = 0; i < parts; ++i) {
        switch (rng() % 4) {
            case 0:
                page += keys[rng() % keys.size()];
                break;
            case 1:
                for (std::size_t d = 1 + rng() % 12; d > 0; --d) page += static_cast<char>('0' + rng() % 10);
                break;
            default: {
                const std::string& piece = kPieces[rng() % kPieces.size()];
                // The NUL piece is rare, so most pages are scanned to their end.
                if (piece == "\0"s && rng() % 8 != 0) break;
                page += piece;
            }
        }
    }
    return page;
}

const std::vector<STRUCT_COUNTRY_CODE>& Table() { return g_ProductInfo.countries; }

// The rows with this key, as {countryNo, name}, in table order.
std::vector<std::pair<int, std::string>> RowsWithKey(const std::string& key) {
    std::vector<std::pair<int, std::string>> found;
    // Exact, case-sensitive key match, so callers pass the table's own spelling.
    for (const auto& row : Table())
        if (row.key == key) found.emplace_back(row.countryNo, row.name);
    return found;
}

}  // namespace

TEST(StripHtmlTags, RemovesEachTagUpToItsFirstClosingBracket) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},         {"plain", "plain"},  {"Tel<b>:</b> 555", "Tel: 555"}, {"<a<b>x", "x"},
        {"a<b", "a<b"},   {"a<b>c<d", "ac<d"}, {"<a\nhref='x'>y", "y"},         {"x>y<>z", "x>yz"},
        {"<<<<", "<<<<"}, {"1<\0>2"s, "12"},   {"<\xFF>\xC3\xA9", "\xC3\xA9"},  {"a>>b<<c>>d", "a>>b>d"},
    };
    // A "<" starts a tag only if some ">" follows. The tag runs from the first "<" to the first
    // ">", swallowing any "<" between, and newlines and NULs do not end it. In "a>>b<<c>>d" the
    // "<<c>" goes and ">d" stays, giving "a>>b>d".
    for (const auto& c : cases) {
        std::string text = c.in;
        StripHtmlTags(text);
        EXPECT_EQ(text, c.out) << testing::PrintToString(c.in);
    }
}

TEST(StripHtmlTags, SameTextAsTheRegexOnRandomInput) {
    std::mt19937 rng(7);
    // The brackets appear twice so that tags are frequent in the short texts.
    const char alphabet[] = {'<', '>', '<', '>', 'a', ' ', '\n', '\0', '\x80', '/'};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = rng() % 40; n > 0; --n) text += alphabet[rng() % sizeof alphabet];
        std::string expected = text;
        // The reference must succeed on these texts for its answer to serve as the expectation.
        ASSERT_TRUE(literal_extraction::StripHtmlTags(expected));
        std::string got = text;
        StripHtmlTags(got);
        ASSERT_EQ(got, expected) << testing::PrintToString(text);
    }
    // Longer texts, tags and text runs of every length, so the block-wise paths meet every boundary.
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t n = rng() % 600; n > 0; --n)
            text += rng() % 6 == 0 ? alphabet[rng() % sizeof alphabet] : static_cast<char>('a' + rng() % 3);
        std::string expected = text;
        ASSERT_TRUE(literal_extraction::StripHtmlTags(expected));
        std::string got = text;
        StripHtmlTags(got);
        ASSERT_EQ(got, expected) << testing::PrintToString(text);
    }
}

TEST(StripHtmlTags, HostileInputThatDefeatsTheRegexIsHandled) {
    // The regex library gives up on these (an exception); the hand-written pass gives the regex's
    // answer: with no ">" anywhere nothing is a tag.
    std::string unclosed;
    while (unclosed.size() < 20000) unclosed += "<a";
    for (const std::string& hostile : {std::string(20000, '<'), unclosed}) {
        std::string fast = hostile;
        StripHtmlTags(fast);
        EXPECT_EQ(fast, hostile);
        std::string slow = hostile;
        // The reference fails here and leaves its text as it was.
        EXPECT_FALSE(literal_extraction::StripHtmlTags(slow));
        EXPECT_EQ(slow, hostile);
    }
}

TEST(FindNoCase, FoldsOnlyTheAsciiLetters) {
    const struct {
        const char *text, *pattern;
        int expected;
    } cases[] = {
        {"", "a", -1},         {"abc", "", -1},
        {"", "", -1},          {"abc", "abc", 0},
        {"xxTEL:", "tel:", 2}, {"tel:", "TEL:", 0},
        {"teL", "tel:", -1},   {"a[b", "A{B", -1},
        {"@", "`", -1},        {"\xC3\xA9", "\xC3\x89", -1},
        {"aab", "ab", 1},      {"+1+12", "+12", 2},
        {"ababac", "abac", 2},
    };
    // Both versions must answer -1 when either string is empty, and the index of the first match
    // otherwise. "a[b"/"A{B", "@"/"`" and the two-byte pair differ only in bit 0x20 but are not
    // ASCII letters, so they do not match. "ababac"/"abac" finds a match that starts inside a
    // failed partial one.
    for (const auto& c : cases) {
        EXPECT_EQ(FindNoCase(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
        EXPECT_EQ(literal_extraction::FindNoCase(c.text, c.pattern), c.expected)
            << c.text << " / " << c.pattern;
    }
}

TEST(TrimPhoneCandidate, CleansTheEnd) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"+1 242 555 1234. ", "+1 242 555 1234"},
        {" 0123 4567 (89", " 0123 4567 "},
        {"(555) 123-4567", "(555) 123-4567"},
        {"(555 (123) 45", "(555 (123) 45"},
        {"555 (123) (45", "555 (123) "},
        {"12 (34 (56", "12 (34 "},
        {"- . (", ""},
        {"12)", "12)"},
    };
    // Trailing blanks, dots and dashes go. When the last "(" has no ")" after it, the text from
    // that "(" on is cut: "12 (34 (56" becomes "12 (34 " while "(555 (123) 45" stays, and "- . ("
    // ends empty.
    for (const auto& c : cases) {
        std::string fast = c.in, slow = c.in;
        TrimPhoneCandidate(fast);
        literal_extraction::TrimPhoneCandidate(slow);
        EXPECT_EQ(fast, c.out) << c.in;
        EXPECT_EQ(slow, c.out) << c.in;
    }
}

TEST(PhoneExtraction, EdgeCases) {
    struct Found {
        const char* key;  // every row with this key gives one record, in table order
        const char* phone;
    };
    const struct Case {
        std::string page;
        std::vector<Found> found;
        const char* rememberedKey;  // first row with this key is the label numbers' country; null: none
        std::set<std::string> known;
    } cases[] = {
        // The blank after "+1" breaks "+1242"; the four "+1" rows each queue the same text.
        {"Call +1 242 555 1234. Thanks", {{"+1", "+1 242 555 1234"}}, nullptr, {}},
        {"Tel: (555) 123-4567;", {{"Tel:", "(555) 123-4567"}}, nullptr, {}},
        {"+7 495 123 45 67 Tel: (555) 123-4567;",
         {{"+7", "+7 495 123 45 67"}, {"Tel:", "(555) 123-4567"}},
         "+7",
         {}},
        // A number already listed does not set the page's country.
        {"+7 495 123 45 67 Tel: (555) 123-4567;",
         {{"Tel:", "(555) 123-4567"}},
         nullptr,
         {"+7 495 123 45 67"}},
        {"Tel: 0123 4567 (89;", {{"Tel:", "0123 4567"}}, nullptr, {}},
        {"Tel: 0123 (456 789;", {}, nullptr, {}},
        {"Tel: +44 20 7946 0000;", {{"+44", "+44 20 7946 0000"}}, nullptr, {}},
        {"Tel: 555 123 4567 +1 800 555 0199;", {{"+1", "+1 800 555 0199"}}, nullptr, {}},
        {"+44 20 7946 0000", {{"+44", "+44 20 7946 0000"}}, nullptr, {}},
        {"+44 20 7946 0000 - . ", {{"+44", "+44 20 7946 0000"}}, nullptr, {}},
        {"++1242 555 1234;", {{"+1242", "+1242 555 1234"}, {"+1", "+1242 555 1234"}}, nullptr, {}},
        {"+1242&nbsp;555 1234", {}, nullptr, {}},
        {"+1242 555 1234ext. 5", {{"+1242", "+1242 555 1234"}, {"+1", "+1242 555 1234"}}, nullptr, {}},
        {"Tel: 123 456 789 012 345 678 90;", {{"Tel:", "123 456 789 012 345 6"}}, nullptr, {}},
        // Numbers separated only by separators run together up to the count limit.
        {"+1 800 555 0199 +1 800 555 0100", {{"+1", "+1 800 555 0199 +1 800"}}, nullptr, {}},
        {"Fax: 0123 456 789", {{"Fax:", "0123 456 789"}}, nullptr, {}},
        {"tEL: 0123 456 789", {{"Tel:", "0123 456 789"}}, nullptr, {}},
        {"Tel<b>:</b> 0123 456 789", {{"Tel:", "0123 456 789"}}, nullptr, {}},
        // The "+" after the mobile number abandons it although it already holds eleven digits.
        {"Phone: 0123 456 789 Mob: 0170 1234567 +33 1 23 45 67 89 Mob: 0171 1234567",
         {{"+33", "+33 1 23 45 67 89"}, {"Phone:", "0123 456 789"}, {"Mob:", "0171 1234567"}},
         "+33",
         {}},
        {"+44 20 7946 0000\0+33 1 23 45 67 89"s, {{"+44", "+44 20 7946 0000"}}, nullptr, {}},
        {"\0+44 20 7946 0000"s, {}, nullptr, {}},
        {"+44 20 7946 0000 Tel: 0123 456 789", {}, nullptr, {"+44 20 7946 0000", "0123 456 789"}},
        // Cutting the unclosed "(" leaves only blanks: a number without a digit is no number.
        {"Tel:          (123456789;", {}, nullptr, {}},
    };
    // A row with countryNo 0 takes the remembered country, or 0 and an empty name when the case
    // has none; other rows keep their own number and name.
    for (const Case& c : cases) {
        std::pair<int, std::string> remembered{0, ""};
        if (c.rememberedKey != nullptr) remembered = RowsWithKey(c.rememberedKey).at(0);
        std::vector<Record> expected;
        for (const Found& f : c.found) {
            // Rows are looked up by the table's spelling, so the case written as "tEL:" expects
            // the "Tel:" rows.
            const auto rows = RowsWithKey(f.key);
            ASSERT_FALSE(rows.empty()) << f.key;
            for (const auto& [countryNo, name] : rows) {
                const auto& country =
                    countryNo == 0 ? remembered : std::pair<int, std::string>{countryNo, name};
                expected.emplace_back(country.first, f.phone, kUrl, country.second);
            }
        }
        // The fast form sees the page with its tags and must still agree with the reference, as
        // the "Tel<b>:</b>" case shows.
        EXPECT_EQ(RunFast(c.page, c.known).records, expected) << testing::PrintToString(c.page);
        EXPECT_EQ(RunLiteral(Table(), c.page, c.known).records, expected) << testing::PrintToString(c.page);
    }
}

TEST(PhoneExtraction, StoppedSessionQueuesNothingMore) {
    // Two numbers give eight records across the table's rows. With stopAfter n the test expects n
    // records and n + 1 reads, the last one refused.
    const std::string page = "+44 20 7946 0000 and +1 800 555 0199";
    ASSERT_EQ(RunFast(page).records.size(), 8u);
    for (int stopAfter : {0, 1, 5}) {
        const Outcome got = RunFast(page, {}, stopAfter);
        EXPECT_EQ(got.records.size(), static_cast<std::size_t>(stopAfter));
        EXPECT_EQ(got.sessionReads, stopAfter + 1);
    }
}

TEST(PhoneExtraction, SameRecordsAsLiteralOnRandomPages) {
    const std::vector<std::string> keys = KeysOf(Table());
    const CPhoneExtractor& extractor = CPhoneExtractor::ForCountryTable();
    // Fixed seed so a failing round repeats; the round number in the message locates it.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 1500; ++round) {
        const std::string page = RandomPage(rng, keys);
        ASSERT_TRUE(SameAsLiteral(extractor, Table(), page, rng)) << "round " << round;
    }
}

TEST(PhoneExtraction, SameRecordsAsLiteralOnRealisticPages) {
    const CPhoneExtractor& extractor = CPhoneExtractor::ForCountryTable();
    std::mt19937 rng(99);
    for (std::uint32_t seed = 0; seed < 800; ++seed) {
        std::string page = contact_pages::MakeSnippet(seed);
        ReplaceAtMarks(page);
        ASSERT_TRUE(SameAsLiteral(extractor, Table(), page, rng)) << "seed " << seed;
    }
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        // Two large generated pages, each required to yield over 500 records, so the comparison
        // also covers long pages with many look-ups.
        std::string page = contact_pages::MakeContactPage(60000, seed);
        ReplaceAtMarks(page);
        EXPECT_GT(RunLiteral(Table(), page).records.size(), 500u);
        ASSERT_TRUE(SameAsLiteral(extractor, Table(), page, rng)) << "page " << seed;
    }
}

TEST(PhoneExtraction, SameRecordsAsLiteralOnHostilePages) {
    std::string spaced = "+1";
    spaced += std::string(30000, ' ') + "5551234567";
    // Each page is about 30000 bytes: repeated keys, a long digit run, a key followed by 30000
    // blanks, a key followed by 30000 "(", or repeated whole numbers.
    const std::string pages[] = {
        [] {
            std::string s;
            while (s.size() < 30000) s += "+1";
            return s;
        }(),
        [] {
            std::string s;
            while (s.size() < 30000) s += "Tel:";
            return s;
        }(),
        "+1" + std::string(30000, '7'),
        spaced,
        "Tel:" + std::string(30000, '(') + "1234567890",
        [] {
            std::string s;
            while (s.size() < 30000) s += "+1242 (555) 12-34 Fax: 0123.456.789 ";
            return s;
        }(),
    };
    std::mt19937 rng(5);
    for (const std::string& page : pages)
        ASSERT_TRUE(SameAsLiteral(CPhoneExtractor::ForCountryTable(), Table(), page, rng))
            << page.substr(0, 40);
}

TEST(PhoneExtraction, SameRecordsAsLiteralWithOtherTables) {
    // Rules the country table does not use: row limits (one below the key's own length, so only a
    // terminator ends the candidate), keys that overlap themselves or each other, digit-only keys,
    // case variants, negative country numbers and an empty key.
    const std::vector<STRUCT_COUNTRY_CODE> rows = {
        {0, 5, "+1242", "A"},  {12, 7, "+1", "B"},     {0, 9, "+1", "C"},   {-4, 10, "+1", "D"},
        {1, 11, "+1242", "E"}, {0, 0, "tel:", ""},     {0, 0, "TEL:", ""},  {0, 0, "aa", ""},
        {0, 0, "aba", ""},     {20, 12, "+44", "F"},   {0, -3, "Fax:", ""}, {0, 0, "", ""},
        {0, 13, "12", "G"},    {0, 14, "1", "H"},      {0, 15, "+", "I"},   {9, 0, "ab", ""},
        {0, 16, "Tel:", "J"},  {0, 0, "\xC3\xA9", ""}, {0, 0, "+4", ""},
    };
    // Built from these rows rather than the country table, and compared with the reference on the
    // same rows.
    const CPhoneExtractor extractor(rows);
    std::vector<std::string> keys = KeysOf(rows);
    // Adds spellings that are not keys, such as case variants of "aa", "aba" and "tel:", "+12" and
    // a byte variant of the two-byte key, so pages also hold near matches.
    keys.insert(keys.end(), {"AA", "aBa", "+12", "tEl:", "\xC3\x89"});
    std::mt19937 rng(31337);
    for (int round = 0; round < 2000; ++round) {
        const std::string page = RandomPage(rng, keys);
        ASSERT_TRUE(SameAsLiteral(extractor, rows, page, rng)) << "round " << round;
    }
}

TEST(ScanPhoneNumbers, SameCandidatesAsLiteralPerRow) {
    const std::vector<std::string> keys = KeysOf(Table());
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        std::string page = RandomPage(rng, keys);
        // Scans with every row of the table on each page. Both versions get the same limit,
        // country number and key, and must give the same candidates in the same order.
        for (const STRUCT_COUNTRY_CODE& row : Table()) {
            std::vector<std::string> fast, slow;
            ScanPhoneNumbers(row.maxLen, &fast, row.countryNo, page, row.key);
            literal_extraction::ScanPhoneNumbers(row.maxLen, &slow, row.countryNo, page, row.key);
            ASSERT_EQ(fast, slow) << row.key << " in " << testing::PrintToString(page);
        }
    }
}
