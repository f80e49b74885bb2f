#pragma once
// The phone lists the export tests write, and the files they must give.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/PageQueues.h"

namespace exporttest {

struct Entry {
    std::string key;
    STRUCT_PHONE_ADD record;
};

inline STRUCT_PHONE_ADD Record(const std::string& phone, int countryNo = 0, const std::string& country = "",
                               const std::string& url = "") {
    STRUCT_PHONE_ADD r;
    r.phone = phone;
    r.countryNo = countryNo;
    r.country = country;
    r.url = url;
    return r;
}

// Given out of key order on purpose; the files list them in ascending byte order of the key.
inline std::vector<Entry> PlainList() {
    return {
        {"0800123456", Record("0800123456", 0, "", "https://example.org/a?b=1&c=2")},
        {"+33142685300", Record("+33142685300", 73, "France", "http://www.exemple.fr/\xC3\xA9quipe.html")},
        {"+14155550123", Record("+14155550123", 226, "United States", "https://example.com/contact")},
        {"+493012345678", Record("+493012345678", 80, "Germany", "")},
        {"+2250701020304", Record("+2250701020304", 52, "C\xC3\xB4te d'Ivoire", "https://ci.example/")},
    };
}

// Fields with a comma and with double quotes.
inline std::vector<Entry> CommaList() {
    return {
        {"+82212345678",
         Record("+82212345678", 115, "Korea, Republic of", "https://example.kr/list?ids=1,2")},
        {"+15551234567", Record("+15551234567", 226, "United States", "https://example.com/say\"hi\"")},
    };
}

// `count` numbers with every column filled: a file far over a few kilobytes.
inline std::vector<Entry> ManyRows(int count) {
    std::vector<Entry> rows;
    for (int i = 0; i < count; ++i) {
        const std::string phone = "+1555" + std::to_string(1000000 + i);
        rows.push_back({phone, Record(phone, 1, "Country", "https://a.example/")});
    }
    return rows;
}

struct Columns {
    bool country;
    bool url;
    const char* fixture;  // file name without extension
};
inline const Columns kColumnCases[] = {
    {false, false, "export_number"},
    {true, false, "export_number_country"},
    {false, true, "export_number_url"},
    {true, true, "export_number_country_url"},
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Fixture(const std::string& name) {
    return ReadBytes(std::string(TELV_SOURCE_DIR) + "/tests/ui/fixtures/" + name);
}

}  // namespace exporttest
