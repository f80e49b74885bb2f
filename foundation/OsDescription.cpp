/*
 * Builds the operating-system text from the PRETTY_NAME entry of an os-release file plus the
 * user's language name. GetOsDescription tries /etc/os-release and falls back to
 * /usr/lib/os-release only when the first yields "".
 */
#include "foundation/OsDescription.h"

#include <fstream>
#include <string>

#include "foundation/LanguageNames.h"
#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

bool ReadPrettyName(const char* path, std::string& name) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    // At most 1000 lines are read. The first PRETTY_NAME line decides, even when its value is
    // empty.
    for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = ShellAssignmentValue(line);
            return !name.empty();
        }
    }
    return false;
}

}  // namespace

void GetOsDescriptionFrom(const char* osReleasePath, CStringW& out) {
    // Cleared first, so any failed read leaves "", which is the fallback test in GetOsDescription.
    out = L"";
    std::string product;
    if (!ReadPrettyName(osReleasePath, product)) return;
    CStringW language;
    GetSystemLanguageName(language);
    // The service-pack slot stays empty. For example, "Example OS" gives "Example OS()(English)".
    out = platform::Utf8ToWide(product) + L"()(" + language + L")";
}

void GetOsDescription(CStringW& out) {
    GetOsDescriptionFrom("/etc/os-release", out);
    if (out.empty()) GetOsDescriptionFrom("/usr/lib/os-release", out);
}
