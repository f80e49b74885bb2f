/*
 * Checks how ApplyServiceSettings copies the service section of a settings file into an app
 * context. The three protocol keys are taken only when IsValidProtocolKey accepts them; otherwise
 * each field keeps the context's default. A configured API base is rebuilt into https addresses,
 * but a base holding a blank leaves apiBase at its default. Each key case loads its own temporary
 * file, so no state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include "foundation/AppContext.h"
#include "foundation/ServiceSettings.h"
#include "foundation/Settings.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

TEST(ServiceSettings, KeysAreTakenOnlyWhenExactlyEightPrintableAsciiCharacters) {
    struct Case {
        std::string key;
        bool taken;
    };
    const Case cases[] = {
        {"Ab3$Cd4%", true},
        {"a b~c!d#", true},
        {"short", false},
        {"nine_char", false},
        {"", false},
        {"ab\tdefgh", false},
        {"abcd\x7f"
         "fgh",
         false},
        {"caf\xc3\xa9xyz", false},  // 8 bytes, but not ASCII
    };
    for (const Case& c : cases) {
        // The same key goes into all three fields, so one validity rule is checked against each of
        // them. The streamed key names the failing case in the output.
        EXPECT_EQ(IsValidProtocolKey(c.key), c.taken) << c.key;
        TempFolder temp;
        CSettingsFile settings(temp / "s.ini");
        // Written by hand, as a user would: the settings API itself refuses line breaks only.
        WriteFile(temp / "s.ini", "[Service]\nbodyKey=" + c.key + "\nreplyTimeKey=" + c.key +
                                      "\nupdateFileKey=" + c.key + "\n");
        settings.Load();
        STRUCT_APP_CONTEXT context;
        // A default-constructed context supplies the values that a rejected key must leave in
        // place.
        const STRUCT_APP_CONTEXT defaults;
        ApplyServiceSettings(settings, context);
        const bool expectTaken = c.taken;
        EXPECT_EQ(context.bodyKey, expectTaken ? c.key : defaults.bodyKey) << c.key;
        EXPECT_EQ(context.replyTimeKey, expectTaken ? c.key : defaults.replyTimeKey) << c.key;
        EXPECT_EQ(context.updateFileKey, expectTaken ? c.key : defaults.updateFileKey) << c.key;
    }
}

TEST(ServiceSettings, EveryAddressIsRebuiltFromTheConfiguredBase) {
    TempFolder temp;
    CSettingsFile settings(temp / "s.ini");
    settings.SetString(kServiceSection, kApiBaseKey, "127.0.0.1:8443/api");
    settings.SetString(kHttpSection, kCaFileKey, "/etc/test-ca.pem");
    STRUCT_APP_CONTEXT context;
    ApplyServiceSettings(settings, context);
    EXPECT_EQ(context.updateCheckUrl, "https://127.0.0.1:8443/api/cmd2976e02e");
    EXPECT_EQ(context.engineDefinitionUrl, "https://127.0.0.1:8443/api/pmdf2bx9f2o");
    EXPECT_EQ(context.errorLogUrl, "https://127.0.0.1:8443/api/logmail/errorlog");
    EXPECT_EQ(context.caFile, "/etc/test-ca.pem");

    settings.SetString(kServiceSection, kApiBaseKey, "bad host/api");  // a blank cannot be in an address
    // A fresh context shows that a rejected base leaves apiBase at its default, not at the
    // previously accepted value.
    STRUCT_APP_CONTEXT untouched;
    ApplyServiceSettings(settings, untouched);
    EXPECT_EQ(untouched.apiBase, STRUCT_APP_CONTEXT().apiBase);
}

}  // namespace
