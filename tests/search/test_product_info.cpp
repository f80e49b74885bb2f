/*
 * Checks the global g_ProductInfo: its identity fields, the usage-report address built by
 * RefreshUsageReportUrl, the 248-row country table and what FreeProductInfo leaves behind. The
 * first 243 rows map "+digits" prefixes to a country number and a display name. They are grouped
 * from four-digit prefixes down to one-digit ones, so a longer prefix is tried before any shorter
 * prefix it begins with. The last five rows are labels with number 0 and an empty name.
 * PrefixDigits sorts keys into these groups, and FoldForSort gives an accent- and case-blind form
 * of a name for the alphabetical check. The free check runs in a death-test child process, so the
 * emptied globals never reach later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "search/ProductInfo.h"

namespace {

// Read by another file's static initialiser: the table must already be complete then.
const std::size_t g_rowsSeenAtStaticInit = g_ProductInfo.countries.size();

// These are the three marks the right-to-left test searches for, held as UTF-8 so they can be
// found in the names directly.
const std::string kRle = "\u202B";
const std::string kPdf = "\u202C";
const std::string kLrm = "\u200E";

const std::vector<STRUCT_COUNTRY_CODE>& Rows() { return g_ProductInfo.countries; }

// Number of digits of a "+digits" key, or -1 for a label.
int PrefixDigits(const std::string& key) {
    // An empty key, a lone "+" and anything not starting with '+' count as labels. Example:
    // "+1242" gives 4 and "Tel:" gives -1.
    if (key.size() < 2 || key[0] != '+') return -1;
    for (std::size_t i = 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return -1;
    return static_cast<int>(key.size()) - 1;
}

// Case- and accent-blind form of a name, enough for the Latin letters of the English names.
std::wstring FoldForSort(const std::string& utf8) {
    // Each group of accented letters folds to one lower-case base letter. Letters outside these
    // groups pass through, and only ASCII capitals are lowered below.
    static const std::pair<std::wstring, wchar_t> kBases[] = {
        {L"ÀÁÂÃÄÅàáâãäå", L'a'}, {L"Çç", L'c'},         {L"ÈÉÊËèéêë", L'e'}, {L"ÌÍÎÏìíîï", L'i'},
        {L"Ññ", L'n'},           {L"ÒÓÔÕÖòóôõö", L'o'}, {L"ÙÚÛÜùúûü", L'u'},
    };
    std::wstring folded;
    for (wchar_t c : platform::Utf8ToWide(utf8)) {
        for (const auto& [accented, base] : kBases)
            if (accented.find(c) != std::wstring::npos) c = base;
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        folded += c;
    }
    return folded;
}

TEST(ProductInfo, IdentityIsBuiltOnceBeforeStaticInitialisersRead) {
    // The value captured at static initialisation must already show all 248 rows.
    EXPECT_EQ(g_rowsSeenAtStaticInit, 248u);
    EXPECT_EQ(InitProductInfo(), &g_ProductInfo);
    EXPECT_EQ(Rows().size(), 248u) << "a second InitProductInfo must not append the table again";

    EXPECT_EQ(g_ProductInfo.productId, 200);
    EXPECT_EQ(g_ProductInfo.productName, L"Telvanis");
    EXPECT_EQ(g_ProductInfo.productAbbrev, L"QRT");
    EXPECT_EQ(g_ProductInfo.userSettingsId, 100);
    EXPECT_TRUE(g_ProductInfo.savedKeywords.empty());
    EXPECT_STREQ(kProductVersion, "5.1.1.7");
    EXPECT_STREQ(kProductVersionSuffix, "");
}

TEST(ProductInfo, UsageReportUrlJoinsThePartsWithNothingAddedOrRemoved) {
    const std::string saved = g_ProductInfo.usageReportUrl;
    const struct {
        std::string apiBase, url;
    } cases[] = {
        {"www.example.test/api", "https://www.example.test/api/logphone/extractor_add"},
        {"host/api/", "https://host/api//logphone/extractor_add"},
        {"127.0.0.1:8443/api", "https://127.0.0.1:8443/api/logphone/extractor_add"},
        {"", "https:///logphone/extractor_add"},
    };
    for (const auto& c : cases) {
        RefreshUsageReportUrl(c.apiBase);
        EXPECT_EQ(g_ProductInfo.usageReportUrl, c.url) << c.apiBase;
    }
    // Restores the address so later tests see the value they started with.
    g_ProductInfo.usageReportUrl = saved;
}

TEST(CountryTable, GroupsStandInOrderWithAscendingPrefixes) {
    ASSERT_EQ(Rows().size(), 248u);
    const struct {
        std::size_t first, last;  // 1-based rows
        int digits;
    } groups[] = {{1, 21, 4}, {22, 186, 3}, {187, 237, 2}, {238, 243, 1}};
    for (const auto& g : groups) {
        for (std::size_t row = g.first; row <= g.last; ++row) {
            const auto& r = Rows()[row - 1];
            ASSERT_EQ(PrefixDigits(r.key), g.digits) << "row " << row << " " << r.key;
            EXPECT_GE(r.countryNo, 1) << "row " << row;
            EXPECT_NE(r.name, "") << "row " << row;
            if (g.digits == 4) {
                EXPECT_EQ(r.key.substr(0, 2), "+1") << "row " << row;
            }
            if (row > g.first) {
                // Within a group, prefixes run in non-decreasing numeric order. Equal neighbours
                // are allowed because several countries share one prefix.
                EXPECT_LE(std::stoi(Rows()[row - 2].key.substr(1)), std::stoi(r.key.substr(1)))
                    << "row " << row;
            }
        }
    }
    // "Fax:" appears twice, so the labels are compared by position and not as a set.
    const char* labels[] = {"Tel:", "Fax:", "Phone:", "Mob:", "Fax:"};
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        const auto& r = Rows()[243 + i];
        EXPECT_EQ(r.key, labels[i]);
        EXPECT_EQ(r.countryNo, 0);
        EXPECT_EQ(r.name, "");
    }

    EXPECT_EQ(Rows().front().key, "+1242");
    EXPECT_EQ(Rows().front().countryNo, 16);
    EXPECT_EQ(Rows().front().name, "Bahamas");
    const std::vector<std::string> oneDigit = {"+1", "+1", "+1", "+1", "+7", "+7"};
    // Rows 238–243 hold four "+1" rows, then two "+7" rows, and row 238 is the first "+1" country.
    for (std::size_t i = 0; i < oneDigit.size(); ++i) EXPECT_EQ(Rows()[237 + i].key, oneDigit[i]);
    EXPECT_EQ(Rows()[237].name, "United States");
    EXPECT_EQ(Rows()[237].countryNo, 232);

    // A prefix is tried before every shorter prefix it begins with.
    for (std::size_t i = 0; i < 243; ++i)
        for (std::size_t j = i + 1; j < 243; ++j)
            EXPECT_FALSE(Rows()[j].key.size() > Rows()[i].key.size() &&
                         Rows()[j].key.compare(0, Rows()[i].key.size(), Rows()[i].key) == 0)
                << Rows()[j].key << " (row " << j + 1 << ") comes after " << Rows()[i].key;
}

TEST(CountryTable, SharedPrefixesStandTogetherFirstCountryFirst) {
    std::map<std::string, std::vector<std::size_t>> rowsOfKey;
    std::map<int, std::set<std::string>> distinctByDigits;
    // Only the 243 country rows are grouped here, because the labels would add a -1 bucket.
    for (std::size_t i = 0; i < 243; ++i) {
        rowsOfKey[Rows()[i].key].push_back(i);
        distinctByDigits[PrefixDigits(Rows()[i].key)].insert(Rows()[i].key);
    }
    EXPECT_EQ(distinctByDigits[4].size(), 21u);
    EXPECT_EQ(distinctByDigits[3].size(), 159u);
    EXPECT_EQ(distinctByDigits[2].size(), 44u);

    std::map<std::string, std::size_t> shared;
    for (const auto& [key, rows] : rowsOfKey) {
        if (rows.size() < 2) continue;
        shared[key] = rows.size();
        // The rows of a shared prefix must be adjacent, so the span from the first row to the last
        // equals their count.
        EXPECT_EQ(rows.back() - rows.front() + 1, rows.size()) << key << " rows are not consecutive";
    }
    const std::map<std::string, std::size_t> expected = {
        {"+1", 4},   {"+44", 4},  {"+590", 3}, {"+61", 3}, {"+212", 2}, {"+262", 2},
        {"+358", 2}, {"+599", 2}, {"+39", 2},  {"+47", 2}, {"+7", 2},
    };
    // Worked count: these 11 keys cover 28 rows, 17 more than their number of keys. 243 − 17 = 226
    // distinct keys, which is 21 + 159 + 44 plus "+1" and "+7".
    EXPECT_EQ(shared, expected);
    // For a shared key, the first of its rows names the country that is tried first.
    EXPECT_EQ(Rows()[rowsOfKey["+44"].front()].name, "United Kingdom");
}

TEST(CountryTable, CountryNumbersAreAPermutationInEnglishAlphabeticalOrder) {
    std::map<int, const STRUCT_COUNTRY_CODE*> byNumber;
    // Each number occurs once, so 243 rows with smallest 1 and largest 243 means the numbers are
    // exactly 1 to 243.
    for (std::size_t i = 0; i < 243; ++i)
        EXPECT_TRUE(byNumber.emplace(Rows()[i].countryNo, &Rows()[i]).second)
            << "number " << Rows()[i].countryNo << " occurs twice";
    ASSERT_EQ(byNumber.size(), 243u);
    EXPECT_EQ(byNumber.begin()->first, 1);
    EXPECT_EQ(byNumber.rbegin()->first, 243);

    // Two rows lead with another name and sort under the English one in their parentheses.
    auto sortName = [](const STRUCT_COUNTRY_CODE& r) {
        // Strips the leading local name and its "(", so the row sorts under the text inside the
        // parentheses, closing ")" included.
        for (const char* local : {"Ahvenanmaa(", "Ivory Coast("})
            if (r.name.rfind(local, 0) == 0) return r.name.substr(std::string(local).size());
        return r.name;
    };
    EXPECT_EQ(sortName(*byNumber[2]), "Åland Islands)");
    EXPECT_EQ(sortName(*byNumber[54]), "Côte d'Ivoire)");
    // Neighbouring numbers must compare strictly less after folding, so the numbering follows the
    // folded English names and has no ties.
    for (int n = 2; n <= 243; ++n)
        EXPECT_LT(FoldForSort(sortName(*byNumber[n - 1])), FoldForSort(sortName(*byNumber[n])))
            << byNumber[n - 1]->name << " / " << byNumber[n]->name;
}

TEST(CountryTable, RightToLeftNativeNamesAreEmbeddedAndMarked) {
    const std::set<int> expectedRtl = {203, 146, 240, 4,   222, 122, 136, 206, 49,  119, 110, 212, 102,
                                       115, 190, 241, 163, 166, 230, 105, 17,  175, 65,  164, 1,   101};
    std::set<int> rtl;
    for (const auto& r : Rows()) {
        const std::size_t rle = r.name.find(kRle);
        // A row without the opening mark must carry neither of the other two marks.
        if (rle == std::string::npos) {
            EXPECT_EQ(r.name.find(kPdf), std::string::npos) << r.name;
            EXPECT_EQ(r.name.find(kLrm), std::string::npos) << r.name;
            continue;
        }
        rtl.insert(r.countryNo);
        // An embedded native name starts with the opening mark right after "(" and ends with the
        // closing mark, the second mark and ")".
        const std::string tail = kPdf + kLrm + ")";
        ASSERT_GT(rle, 0u);
        EXPECT_EQ(r.name[rle - 1], '(') << r.name;
        ASSERT_GE(r.name.size(), rle + kRle.size() + tail.size()) << r.name;
        EXPECT_EQ(r.name.substr(r.name.size() - tail.size()), tail) << r.name;
        // The text between the marks must be non-empty, must hold no further marks, and no "(" may
        // follow the opening mark.
        const std::string native =
            r.name.substr(rle + kRle.size(), r.name.size() - tail.size() - rle - kRle.size());
        EXPECT_FALSE(native.empty()) << r.name;
        for (const std::string& mark : {kRle, kPdf, kLrm})
            EXPECT_EQ(native.find(mark), std::string::npos) << r.name;
        EXPECT_EQ(r.name.find('(', rle), std::string::npos) << r.name;
    }
    EXPECT_EQ(rtl, expectedRtl);

    EXPECT_EQ(Rows()[21].name,
              "South Sudan(\xE2\x80\xAB\u062C\u0646\u0648\u0628 "
              "\u0627\u0644\u0633\u0648\u062F\u0627\u0646\xE2\x80\xAC\xE2\x80\x8E)");
    const auto djibouti =
        std::find_if(Rows().begin(), Rows().end(), [](const auto& r) { return r.countryNo == 61; });
    ASSERT_NE(djibouti, Rows().end());
    // This row's name follows the "(" directly with no opening mark, which is why its number 61 is
    // absent from expectedRtl.
    EXPECT_EQ(djibouti->name.rfind("Djibouti(\u062C", 0), 0u) << "Arabic name without marks";
}

TEST(CountryTable, RowsAreWellFormed) {
    std::size_t withParentheses = 0;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        const auto& r = Rows()[i];
        EXPECT_EQ(r.maxLen, 0) << "row " << i + 1;
        // Keys are printable ASCII with no spaces.
        for (unsigned char c : r.key) EXPECT_TRUE(c > 0x20 && c < 0x7F) << "row " << i + 1;
        // The name must survive a UTF-8 round trip unchanged and decode without replacement
        // characters, so an invalid byte sequence in the table fails here.
        EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(r.name)), r.name) << "row " << i + 1;
        EXPECT_EQ(platform::Utf8ToWide(r.name).find(L'\uFFFD'), std::wstring::npos) << "row " << i + 1;
        // No space may precede "(", keeping the "Name(native)" form that the other tests take
        // apart.
        EXPECT_EQ(r.name.find(" ("), std::string::npos) << r.name;
        if (r.countryNo != 0 && r.name.find('(') != std::string::npos) ++withParentheses;
    }
    // Counts country rows only; the labels' empty names hold no parentheses anyway.
    EXPECT_EQ(withParentheses, 162u);
}

TEST(ProductInfoDeathTest, FreeReleasesTableAndTexts) {
    // EXPECT_EXIT runs the body in a child process, so freeing the globals there leaves them
    // intact for the other tests. The exit code carries the result back.
    EXPECT_EXIT(
        {
            g_ProductInfo.savedKeywords = L"remembered";
            RefreshUsageReportUrl("host/api");
            FreeProductInfo();
            const bool empty = g_ProductInfo.countries.empty() && g_ProductInfo.countries.capacity() == 0 &&
                               g_ProductInfo.savedKeywords.empty() && g_ProductInfo.usageReportUrl.empty() &&
                               g_ProductInfo.productAbbrev.empty() && g_ProductInfo.productName.empty();
            std::_Exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
