/*
 * Checks that GetOsDescriptionFrom builds one wide string from a release file and the locale
 * environment; U8 turns it into UTF-8 for comparison. The first test writes a temporary release
 * file and, for each case, sets LC_ALL, LC_MESSAGES and LANG before checking for the pretty name,
 * "()(", a language name and ")". The second test checks that a missing file, or one without a
 * pretty name, empties the output.
 */
#include <gtest/gtest.h>

#include "foundation/OsDescription.h"
#include "platform/Text.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

std::string U8(const CStringW& w) { return platform::WideToUtf8(w); }

TEST(OsText, DescriptionAndLanguageFollowTheLocale) {
    TempFolder temp;
    const std::string release = temp / "os-release";
    WriteFile(release,
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty LC_ALL counts as unset. An
    // "@latin" modifier picks the Latin script, a bare "fr" still gives France, and unmapped, C or
    // unset locales give "unknow".
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "English-United States"},
        {nullptr, nullptr, "de_AT.UTF-8", "German-Austria"},
        {nullptr, nullptr, "nb_NO.UTF-8", "Norwegian-Bokm\u00e5l"},
        {nullptr, nullptr, "uz_UZ.UTF-8", "Uzbek\u2013Latin"},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", "Serbian-Latin"},
        {nullptr, nullptr, "sr_RS.UTF-8", "Serbian-Cyrillic"},
        {nullptr, nullptr, "fr", "French-France"},
        {nullptr, nullptr, "en_IN.UTF-8", "unknow"},
        {nullptr, nullptr, "C.UTF-8", "unknow"},
        {nullptr, nullptr, nullptr, "unknow"},
        {"ja_JP.UTF-8", "ko_KR.UTF-8", "en_US.UTF-8", "Japanese"},
        {"", "ko_KR.UTF-8", "en_US.UTF-8", "Korean"},
    };
    for (const Case& c : cases) {
        // The three ScopedEnv objects live inside the loop body, so each case's settings are
        // limited to its own iteration.
        ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
        CStringW out;
        GetOsDescriptionFrom(release.c_str(), out);
        EXPECT_EQ(U8(out), std::string("Debian GNU/Linux 12 (bookworm)()(") + c.language + ")")
            << (c.lang ? c.lang : "");
    }
}

TEST(OsText, UnreadableSystemNameGivesEmptyText) {
    TempFolder temp;
    WriteFile(temp / "no-pretty", "NAME=Debian\n");
    for (const std::string& path : {temp / "missing", temp / "no-pretty"}) {
        // Starting from "old" shows that the function clears its output when it cannot read a
        // pretty name.
        CStringW out = L"old";
        GetOsDescriptionFrom(path.c_str(), out);
        EXPECT_EQ(out, L"") << path;
    }
}

}  // namespace
