// A fetched page's way through a worker: address marks, tag removal, extraction over the country
// table. Small pages are also checked against the step-by-step form: the same stripped text and
// the same records in the same order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/TextUtil.h"
#include "search/PhoneExtractor.h"
#include "search/ProductInfo.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/LiteralExtraction.h"

namespace {

using Record = std::tuple<int, std::string, std::string, std::string>;

struct Run {
    std::vector<Record> records;
    std::vector<std::string> lookups;
};

// Every third lookup says "known", so both paths of the phone-list check get exercised.
auto Emit(Run& run) {
    return [&run](STRUCT_PHONE_ADD&& r) {
        run.records.emplace_back(r.countryNo, std::move(r.phone), std::move(r.url), std::move(r.country));
    };
}
auto IsKnown(Run& run) {
    return [&run](const std::string& phone) {
        run.lookups.push_back(phone);
        return run.lookups.size() % 3 == 0;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto& rows = InitProductInfo()->countries;
    const std::string url = "http://fuzz.test/page";
    std::string page(reinterpret_cast<const char*>(data), size);
    ReplaceAtMarks(page);

    std::string fast = page;
    Run fastRun;
    ExtractPhoneRecords(fast, url, [] { return true; }, IsKnown(fastRun), Emit(fastRun));
    for (const Record& r : fastRun.records) {
        TELV_FUZZ_CHECK(!std::get<1>(r).empty());
        TELV_FUZZ_CHECK(std::get<2>(r) == url);
    }

    if (size > 4096) return 0;  // the step-by-step form is quadratic: keep the comparison small
    std::string literal = page;
    if (!literal_extraction::StripHtmlTags(literal)) return 0;  // the regex gave up: nothing to compare
    TELV_FUZZ_CHECK(literal == fast);
    Run literalRun;
    literal_extraction::ExtractFromText(literal, url, rows, [] { return true; }, IsKnown(literalRun),
                                        Emit(literalRun));
    TELV_FUZZ_CHECK(literalRun.records == fastRun.records);
    TELV_FUZZ_CHECK(literalRun.lookups == fastRun.lookups);
    return 0;
}
