// What the engines do with result pages: links, redirects, decoding, and result blocks found with
// expressions and templates from an engine definition, hostile ones included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/EngineText.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> p = fuzz::Pieces(data, size, 3);
    const std::string& page = p[0];

    const std::string decoded = UrlDecode(page);
    TELV_FUZZ_CHECK(decoded.size() <= page.size());
    HrefLink(page);
    UnwrapGoogleLink(page);
    std::string link;
    YahooLink(page, &link);
    FindBlockAction(page, {{"blocked", BlockAction::Wait}, {"captcha", BlockAction::DeleteAndWait}});

    // The page's own expression, and the fixed ones, over the page; every block's links after them.
    std::vector<std::string> links;
    int blocks = 0;
    auto onBlock = [&](const std::string& block) {
        TELV_FUZZ_CHECK(!block.empty());
        links.push_back(UnwrapGoogleLink(HrefLink(block)));
        return ++blocks < 1000;
    };
    if (p[1].size() <= 256) {
        std::string error;
        if (!ForEachResultBlock(page, p[1], onBlock, &error)) TELV_FUZZ_CHECK(!error.empty());
    }
    ForEachResultBlock(page, kBingResultRegex, onBlock);
    ForEachResultBlock(page, kYandexResultRegex, onBlock);
    const std::string signature = PageSignature(links);
    TELV_FUZZ_CHECK(signature.size() == 32);

    const std::string filled = FillAddressTemplate(p[2], {TemplateArg::S(p[1]), TemplateArg::D(static_cast<long long>(size))});
    TELV_FUZZ_CHECK(filled.empty() || filled.rfind("http://", 0) == 0 || filled.rfind("https://", 0) == 0);
    BingTemplate(p[1]);
    YandexAddress(p[1], p[2], static_cast<int>(size % 100), 1700000000);
    return 0;
}
