// The address reader and the text helpers that see addresses and markup from the web, and the
// template formatter that sees engine definitions from outside. An address the user typed keeps no
// user name or password in anything the program keeps or shows of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TextUtil.h"
#include "foundation/Url.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> p = fuzz::Pieces(data, size, 4);
    const std::string& text = p[0];

    std::string key;
    // A key is one label: at most the text, or a label's longest ASCII form for a host in its own script.
    if (GetSiteKey(text, &key)) TELV_FUZZ_CHECK(key.size() <= text.size() + 16 || key.size() <= 63);
    std::string host;
    if (AsciiHostName(text, &host)) {
        for (const char c : host)
            TELV_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z'));
        TELV_FUZZ_CHECK(!host.empty() && host.back() != '.');
        std::string again;
        TELV_FUZZ_CHECK(AsciiHostName(host, &again) && again == host);
    }
    const TypedAddress typed = ReadTypedAddress(text);
    TELV_FUZZ_CHECK(WithoutCredentials(typed.shown) == typed.shown);
    for (const unsigned char c : typed.shown) TELV_FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    if (typed.readable) {
        const std::string& start = typed.start.fetchUrl;
        TELV_FUZZ_CHECK(start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0);
        for (const unsigned char c : start) TELV_FUZZ_CHECK(c > 0x20 && c < 0x7f);
        TELV_FUZZ_CHECK(typed.start.key == UrlKey(start));
        TELV_FUZZ_CHECK(!typed.start.site.empty() && UrlSite(start) == typed.start.site);
        TELV_FUZZ_CHECK(WithoutCredentials(start) == start);
        // The start is the page its own links to it name.
        WebLink again;
        TELV_FUZZ_CHECK(CUrlResolver(start).Resolve(start, &again) && again.key == typed.start.key);
        // What is shown of it holds no user-info, read as the crawl reads it.
        if (!typed.credentials.empty()) TELV_FUZZ_CHECK(ReadTypedAddress(typed.shown).credentials.empty());
    }
    const std::string clean = WithoutCredentials(text);
    TELV_FUZZ_CHECK(WithoutCredentials(clean) == clean);

    const std::string dir = GetUrlDirectory(text);
    TELV_FUZZ_CHECK(dir.size() <= text.size());
    TELV_FUZZ_CHECK(text.compare(0, dir.size(), dir) == 0);

    for (bool lower : {false, true}) {
        const std::string between = GetTextBetween(text, p[1], p[2], lower);
        TELV_FUZZ_CHECK(between.size() <= text.size());
    }

    std::vector<std::string> pieces;
    SplitString(text, p[1], &pieces);
    std::size_t total = 0;
    for (const std::string& piece : pieces) {
        total += piece.size();
        if (!p[1].empty()) TELV_FUZZ_CHECK(piece.find(p[1]) == std::string::npos);
    }
    TELV_FUZZ_CHECK(total <= text.size());

    std::string trimmed = text;
    TrimLeft(trimmed);
    TrimRight(trimmed);
    TELV_FUZZ_CHECK(trimmed.size() <= text.size());

    // Arguments alternate text and number; the number is read from the third piece's bytes.
    unsigned long long bits = 0;
    for (char c : p[2]) bits = bits * 131 + static_cast<unsigned char>(c);
    const long long number = static_cast<long long>(bits);
    const std::vector<TemplateArg> args = {TemplateArg::S(p[1]), TemplateArg::D(number), TemplateArg::S(p[3])};
    for (std::size_t n = 0; n <= args.size(); ++n) {
        const std::vector<TemplateArg> some(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string filled = FormatUrlTemplate(text, some);
        TELV_FUZZ_CHECK(filled.size() <= text.size() + p[1].size() + p[3].size() + 24);
    }
    return 0;
}
