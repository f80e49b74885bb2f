/*
 * Checks two resource sets. The tab-separated flag table in the source tree must give each country
 * number from 1 to 243 exactly one distinct two-letter uppercase code, and its English name must
 * appear in the product table's row of that number. The PNG pictures in the build tree must have
 * the listed width, height, 8-bit depth and colour type, read from each file's IHDR header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "search/ProductInfo.h"

namespace {

const std::filesystem::path kResourceBuildDir = std::filesystem::path(TELV_TEST_BINARY_DIR) / "resources";

struct FlagCode {
    std::string iso;
    std::string name;
};

// The picture table of resources/flag_codes.txt: country number -> ISO code and English name.
// Duplicated numbers are counted so the test can report them.
std::map<int, FlagCode> ReadFlagCodes(std::map<int, int>& timesSeen) {
    std::ifstream in(std::filesystem::path(TELV_SOURCE_DIR) / "resources" / "flag_codes.txt");
    EXPECT_TRUE(in.good()) << "resources/flag_codes.txt not readable";
    std::map<int, FlagCode> codes;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' carry no row.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string no, iso, name;
        std::getline(fields, no, '\t');
        std::getline(fields, iso, '\t');
        std::getline(fields, name);
        // std::stoi throws on a first field that is not a number, which fails the test.
        const int n = std::stoi(no);
        ++timesSeen[n];
        // A repeated number overwrites the earlier row, so codes.size() cannot show duplicates;
        // timesSeen counts them instead.
        codes[n] = {iso, name};
    }
    return codes;
}

TEST(FlagCodes, CoverEveryCountryNumberOnceWithItsOwnCountry) {
    std::map<int, int> timesSeen;
    const auto codes = ReadFlagCodes(timesSeen);
    ASSERT_EQ(codes.size(), 243u);
    // A sorted map with 243 distinct keys, first 1 and last 243, holds exactly the numbers 1 to
    // 243.
    EXPECT_EQ(codes.begin()->first, 1);
    EXPECT_EQ(codes.rbegin()->first, 243);
    for (const auto& [no, times] : timesSeen) EXPECT_EQ(times, 1) << "country " << no;

    std::set<std::string> isoSeen;
    for (const auto& [no, code] : codes) {
        // The cast to unsigned char keeps std::isupper defined for bytes above 127.
        EXPECT_TRUE(code.iso.size() == 2 && std::isupper(static_cast<unsigned char>(code.iso[0])) &&
                    std::isupper(static_cast<unsigned char>(code.iso[1])))
            << no << " " << code.iso;
        // insert returns false in .second when the code is already in the set.
        EXPECT_TRUE(isoSeen.insert(code.iso).second) << code.iso << " given to two countries";
    }
    // Each picture names the country that the table numbers so: a renumbered table shows up here.
    int rowsChecked = 0;
    for (const auto& row : g_ProductInfo.countries) {
        // Rows numbered 0 are neither looked up nor counted toward the 243.
        if (row.countryNo == 0) continue;
        ++rowsChecked;
        const auto it = codes.find(row.countryNo);
        ASSERT_NE(it, codes.end()) << row.countryNo;
        // A substring match, so the product table's name may carry more text around the picture
        // table's name.
        EXPECT_NE(row.name.find(it->second.name), std::string::npos)
            << row.countryNo << ": table says \"" << row.name << "\", picture table says \""
            << it->second.name << "\"";
    }
    EXPECT_EQ(rowsChecked, 243);
}

struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
};

bool ReadPngHeader(const std::filesystem::path& file, PngHeader& header) {
    std::ifstream in(file, std::ios::binary);
    // 26 bytes hold the 8-byte signature, the 4-byte chunk length, the 4-byte type, width, height,
    // bit depth and colour type.
    std::array<unsigned char, 26> b{};
    if (!in.read(reinterpret_cast<char*>(b.data()), b.size())) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A file shorter than 26 bytes or with another signature returns false, and the ASSERT names
    // it.
    if (!std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) return false;
    if (std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return false;
    // Big-endian: the bytes 00 00 0F 40 give 3904.
    auto be32 = [&](int at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
               b[at + 3];
    };
    // Width starts at byte 16, height at 20; bit depth and colour type are the single bytes 24 and
    // 25.
    header = {be32(16), be32(20), b[24], b[25]};
    return true;
}

struct PictureCase {
    const char* file;
    std::uint32_t width, height;
    int colourType;  // 2 RGB, 6 RGB with alpha
};

// The build makes the pictures only with the desktop program; its resources folder then exists.
TEST(ResourcePictures, HaveTheSizesTheWindowsCutThemBy) {
    if (!std::filesystem::is_directory(kResourceBuildDir))
        GTEST_SKIP() << "built without the desktop program";
    const PictureCase kCases[] = {
        {"flags.png", 3904, 16, 2}, {"ribbon_small.png", 176, 16, 6}, {"ribbon_large.png", 640, 32, 6},
        {"tabs.png", 80, 16, 6},    {"extract.png", 16, 16, 6},       {"stop.png", 16, 16, 6},
        {"clear.png", 16, 16, 6},   {"app_icon.png", 32, 32, 6},      {"app_icon_16.png", 16, 16, 6},
    };
    for (const auto& c : kCases) {
        PngHeader h;
        ASSERT_TRUE(ReadPngHeader(kResourceBuildDir / c.file, h)) << c.file;
        EXPECT_EQ(h.width, c.width) << c.file;
        EXPECT_EQ(h.height, c.height) << c.file;
        EXPECT_EQ(h.bitDepth, 8) << c.file;
        EXPECT_EQ(h.colourType, c.colourType) << c.file;
    }
}

}  // namespace
