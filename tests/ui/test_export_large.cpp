// A list large enough that the writer's in-memory file grows several times and is written in many
// chunks: the file is still exactly its lines, in key order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/ui/ExportTestData.h"
#include "ui/ExportWriter.h"

namespace {

TEST(ExportWriterLarge, ManyMegabytesGiveExactlyTheLinesInKeyOrder) {
    char pattern[] = "/tmp/telv-export-large-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    PhoneMap map;
    // Some fields need quotes in CSV; the address length varies so lines straddle every boundary.
    for (int i = 0; i < 150000; ++i) {
        const std::string number = "+44 20 " + std::to_string(7000000 + i * 7 % 150000);
        map.SetAt(number,
                  exporttest::Record(number, 1 + i % 243, i % 5 == 0 ? "Korea, Republic of" : "Germany",
                                     "https://example.test/" + std::string(i % 97, 'p') +
                                         (i % 11 == 0 ? "?q=\"a,b\"" : "")));
    }
    for (int mode : {0, 1}) {
        std::string expected = mode == 0 ? kUtf8Bom : "";
        for (const auto& [key, entry] : map.items) expected += FormatExportLine(key, entry, true, true, mode);
        ASSERT_GT(expected.size(), 8u << 20);  // past two growths of the buffer

        STRUCT_EXPORT_REQUEST request;
        request.mode = mode;
        request.country = request.url = true;
        request.path = dir + "/big" + (mode == 0 ? ".txt" : ".csv");
        request.total = map.GetCount();
        int rows = 0;
        ASSERT_TRUE(CExportWriter::Write(request, map, {}, [&](int row) { rows = row; }));
        EXPECT_EQ(rows, 150000);
        EXPECT_TRUE(exporttest::ReadBytes(request.path) == expected) << "mode " << mode;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
