// The schema synchroniser's script handling, over a database in memory. Statements that could reach
// a file (ATTACH, VACUUM INTO) are left out: the script is the program's own, never the web's.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SchemaSync.h"
#include "platform/UserNotifier.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

struct SilentNotifier : platform::IUserNotifier {
    void ShowPlainMessage(const std::string&, const std::string&) override {}
    void ShowStyledMessage(const std::string&) override {}
    void RequestQuit() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        platform::SetUserNotifier(std::make_shared<SilentNotifier>());
        return true;
    }();
    (void)installed;
    if (size > 8192) return 0;
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::string lower = script;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("attach") != std::string::npos || lower.find("vacuum") != std::string::npos) return 0;
    if (lower.find("load_extension") != std::string::npos) return 0;

    const std::vector<std::string> p = fuzz::Pieces(data, size, 3);
    const std::string between = GetBetweenOrRest(p[0], p[1], p[2]);
    TELV_FUZZ_CHECK(between.size() <= p[0].size());

    SyncDatabaseSchema(script, ":memory:");
    return 0;
}
