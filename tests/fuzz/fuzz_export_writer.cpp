// The export files over hostile field texts: every row comes back from the file as it went in.
// The first byte picks the file kind and the columns; the rest is number, country and page
// address of each row in turn, separated by the byte 0x01.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "ui/ExportWriter.h"

namespace {

constexpr std::size_t kMaxRows = 64;

const std::string& ScratchDir() {
    static const std::string dir = [] {
        char pattern[] = "/dev/shm/telv-fuzz-export-XXXXXX";
        char fallback[] = "/tmp/telv-fuzz-export-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) made = ::mkdtemp(fallback);
        TELV_FUZZ_CHECK(made != nullptr);
        return std::string(made);
    }();
    return dir;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads CSV as the common spreadsheet programs do: fields split at commas, records end at CR LF,
// a field that starts with a double quote runs to the closing quote, with "" for a quote inside.
// False on text that no writer of valid CSV could have produced.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= text.size()) return false;
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') return false;
                    field += text[i++];
                }
            }
            row.push_back(field);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.compare(i, 2, "\r\n") != 0) return false;
            i += 2;
            break;
        }
        rows->push_back(row);
    }
    return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const int mode = (flags & 0x08) ? 2 + (flags >> 4) : (flags & 1);  // now and then not a kind at all
    const bool country = flags & 2;
    const bool url = flags & 4;
    const std::vector<std::string> p =
        fuzz::Pieces(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0, 3 * kMaxRows);

    PhoneMap map;
    std::map<std::string, STRUCT_PHONE_ADD> expected;  // the writer's order, first key wins
    for (std::size_t r = 0; r < kMaxRows; ++r) {
        const std::string& number = p[3 * r];
        if (r > 0 && number.empty() && p[3 * r + 1].empty() && p[3 * r + 2].empty()) break;
        STRUCT_PHONE_ADD entry;
        entry.phone = number;
        entry.country = p[3 * r + 1];
        entry.url = p[3 * r + 2];
        map.SetAt(number, entry);
        expected.emplace(number, entry);
    }

    std::string lines;
    for (const auto& [number, entry] : expected) {
        const std::string line = FormatExportLine(number, entry, country, url, mode);
        TELV_FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
        lines += line;
    }

    const std::string path = ScratchDir() + (mode == 1 ? "/out.csv" : "/out.txt");
    ::unlink(path.c_str());
    STRUCT_EXPORT_REQUEST request;
    request.mode = mode;
    request.country = country;
    request.url = url;
    request.path = path;
    request.total = static_cast<int>(expected.size());
    std::vector<std::string> statuses;
    int lastRow = 0;
    bool inOrder = true;
    const bool written = CExportWriter::Write(
        request, map, [&](const std::string& s) { statuses.push_back(s); },
        [&](int row) {
            inOrder = inOrder && row == lastRow + 1;
            lastRow = row;
        });

    if (mode != 0 && mode != 1) {
        TELV_FUZZ_CHECK(!written);
        TELV_FUZZ_CHECK(::access(path.c_str(), F_OK) != 0);
        return 0;
    }
    TELV_FUZZ_CHECK(written);
    TELV_FUZZ_CHECK(inOrder && lastRow == static_cast<int>(expected.size()));
    std::size_t announced = 0;
    for (std::size_t row = 1; row <= expected.size(); ++row)
        announced += IsExportStatusRow(static_cast<int>(row));
    TELV_FUZZ_CHECK(statuses.size() == announced + 1);
    TELV_FUZZ_CHECK(statuses.back() == ExportFinalStatus(request.total));

    const std::string file = ReadAll(path);
    ::unlink(path.c_str());
    if (mode == 0) {
        // A text file: the byte-order mark, then each row's fields as they are.
        TELV_FUZZ_CHECK(file == kUtf8Bom + lines);
        std::string want;
        bool breaks = false;
        for (const auto& [number, entry] : expected) {
            want += number;
            if (country) want += "," + entry.country.str();
            if (url) want += "," + entry.url.str();
            want += "\r\n";
            breaks = breaks || HasLineBreak(number) || (country && HasLineBreak(entry.country)) ||
                     (url && HasLineBreak(entry.url));
        }
        TELV_FUZZ_CHECK(lines == want);
        if (!breaks) {
            std::size_t count = 0;
            for (std::size_t at = lines.find("\r\n"); at != std::string::npos;
                 at = lines.find("\r\n", at + 2))
                ++count;
            TELV_FUZZ_CHECK(count == expected.size());
        }
        return 0;
    }

    // A CSV file reads back to the very fields that went in, row by row.
    TELV_FUZZ_CHECK(file == lines);
    std::vector<std::vector<std::string>> rows;
    TELV_FUZZ_CHECK(ParseCsv(file, &rows));
    TELV_FUZZ_CHECK(rows.size() == expected.size());
    std::size_t r = 0;
    for (const auto& [number, entry] : expected) {
        std::vector<std::string> want = {number};
        if (country) want.push_back(entry.country);
        if (url) want.push_back(entry.url);
        TELV_FUZZ_CHECK(rows[r] == want);
        ++r;
    }
    return 0;
}
