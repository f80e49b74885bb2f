// What the two reading calls make of every kind of bad reply: they fail, store nothing, write no
// descriptor, and the program goes on. The one-way reports survive the same transfers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Des.h"
#include "service/EngineDefinitions.h"
#include "service/ErrorLog.h"
#include "service/Updater.h"
#include "service/UsageReport.h"
#include "tests/service/VendorTestFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;
using testkit::VendorCall;
using testkit::VendorFault;

// Parses with a jsoncpp reader. Bad text is only a non-fatal expectation failure that shows the
// text, so the caller still gets a value back and the test carries on.
Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// The JSON is parsed once, when the handler is built. The lambda holds that parsed copy and
// returns the same members for every call, whatever the request contains.
FakeVendorService::MembersFn Fixed(const std::string& json) {
    const Json::Value members = ParseJson(json);
    return [members](const VendorCall&) { return members; };
}

// Reads the descriptor file as hex text and deciphers it with the update-file key. The tests
// compare the result with the full plain text, including its trailing newline.
std::string DecipherDescriptor(const std::string& path) {
    std::string plain;
    DesDecryptHex(plain, kUpdateFileKey, testkit::ReadFileText(path));
    return plain;
}

// Sorting makes the comparison independent of directory order. This directory_iterator constructor
// throws if the folder is missing, so callers rely on the data folder existing.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// An update offer with status "1" and an https address. It is served only on the update path; the
// definition path keeps the fake's default members.
constexpr const char* kOffer =
    R"({"status":"1","updateurl":"https://dl.example.test/telvanis-5.2.0.0.run","version":"5.2.0.0"})";

// Each test starts with definition 3 holding `kept` and the descriptor file holding the plain word
// "earlier". Any store or write made by a failing call therefore shows up in ExpectNothingChanged.
class ReadingCalls : public VendorTest {
  protected:
    void SetUp() override {
        VendorTest::SetUp();
        // When the base fixture was skipped or failed fatally, the fake service may not exist, so
        // nothing below may touch it.
        if (IsSkipped() || HasFatalFailure()) return;
        // The definition store is global and outlives each test, so it is emptied first; otherwise
        // GetCount() == 1 would depend on earlier tests.
        g_EngineDefinitions.RemoveAll();
        g_EngineDefinitions.SetAt(3, kept);
        // The temporary stream is flushed and closed at the end of this statement, so the file
        // exists before any call under test runs.
        std::ofstream(DescriptorPath()) << "earlier";
        vendor->SetMembers(FakeVendorService::kUpdatePath, Fixed(kOffer));
    }

    // The store still holds exactly the earlier definition and the data folder the earlier file.
    void ExpectNothingChanged() {
        STRUCT_ENGINE_URL now;
        ASSERT_TRUE(g_EngineDefinitions.Lookup(3, &now));
        EXPECT_EQ(now.urlTemplate, kept.urlTemplate);
        EXPECT_EQ(now.resultRegex, kept.resultRegex);
        EXPECT_EQ(g_EngineDefinitions.GetCount(), 1);
        // Only the descriptor's own file may be in the data folder; any other file, such as a
        // leftover temporary, fails this check.
        EXPECT_EQ(FilesIn(scratch.File("data")), std::vector<std::string>{"update.utmp"});
        EXPECT_EQ(testkit::ReadFileText(DescriptorPath()), "earlier");
    }

    // Both strings differ from the fake's default definition, so an overwrite by a reading call is
    // detectable.
    const STRUCT_ENGINE_URL kept{"https://kept.test/?q=%s", "<kept>(.*?)</kept>"};
};

// The baseline: with the same setup and no fault, both calls succeed. This shows that the fault
// cases fail because of their fault.
TEST_F(ReadingCalls, SucceedWithoutAFault) {
    EXPECT_TRUE(FetchEngineDefinition(3));
    STRUCT_ENGINE_URL now;
    ASSERT_TRUE(g_EngineDefinitions.Lookup(3, &now));
    EXPECT_EQ(now.urlTemplate, FakeVendorService::DefaultDefinition(3)["engine_url"].asString());
    EXPECT_EQ(now.resultRegex, FakeVendorService::DefaultDefinition(3)["regstr"].asString());
    EXPECT_TRUE(CheckForUpdate());
    // The descriptor keeps only the offer's address as "u" and its version as "v", one JSON line
    // ending in a newline.
    EXPECT_EQ(DecipherDescriptor(DescriptorPath()),
              "{\"u\":\"https://dl.example.test/telvanis-5.2.0.0.run\",\"v\":\"5.2.0.0\"}\n");
}

struct FaultCase {
    const char* name;
    VendorFault fault;
};

// Found by gtest through argument-dependent lookup, so a failing case prints its name rather than
// raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReplyFaults : public ReadingCalls, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplyFaults, FailAndChangeNothing) {
    // A hang ends at the client's total time-out; long enough for a TLS handshake of a sanitizer
    // build on a loaded machine (over 5 s seen), far below the hang's ten minutes.
    const bool hang = GetParam().fault == VendorFault::Hang;
    // Only the hang case raises the shared client's total time-out. The other faults end on their
    // own well before it.
    if (hang) g_HttpClient.timeoutMs = 15000;
    // All four paths get the fault, so the one-way reports below meet the same bad reply as the
    // reading calls.
    for (const char* path : {FakeVendorService::kUpdatePath, FakeVendorService::kDefinitionPath,
                             FakeVendorService::kErrorLogPath, FakeVendorService::kUsageReportPath})
        vendor->SetFault(path, GetParam().fault);
    EXPECT_FALSE(FetchEngineDefinition(3));
    EXPECT_FALSE(CheckForUpdate());
    ExpectNothingChanged();
    // Exactly one request per reading call: a bad reply is never retried.
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kDefinitionPath), 1u);
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 1u);
    if (hang) return;  // the one-way reports meet a hang in the error log's shutdown test

    // The usage report still returns true because its result does not depend on the reply.
    // UploadErrorLog returns nothing, so only its arrival at the fake is checked.
    EXPECT_TRUE(SendUsageReport(1, 2, "", "k"));
    UploadErrorLog();
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kUsageReportPath), 1u);
    EXPECT_EQ(vendor->CallCount(FakeVendorService::kErrorLogPath), 1u);
}

// Each name becomes part of a test name through the generator below, so it must be a valid
// identifier and unique in this table.
const FaultCase kFaults[] = {
    {"EmptyBody", VendorFault::EmptyBody},
    {"Exact404", VendorFault::Exact404},
    {"Prefix404", VendorFault::Prefix404},
    {"ErrorStatus", VendorFault::ErrorStatus},
    {"BadHex", VendorFault::BadHex},
    {"LowerHex", VendorFault::LowerHex},
    {"WrongKey", VendorFault::WrongKey},
    {"NotJson", VendorFault::NotJson},
    {"ArrayRoot", VendorFault::ArrayRoot},
    {"TrailingGarbage", VendorFault::TrailingGarbage},
    {"MissingTime", VendorFault::MissingTime},
    {"WrongTime", VendorFault::WrongTime},
    {"PlainTime", VendorFault::PlainTime},
    {"TimeNotText", VendorFault::TimeNotText},
    {"NoReply", VendorFault::NoReply},
    {"Truncated", VendorFault::Truncated},
    {"Hang", VendorFault::Hang},
};
INSTANTIATE_TEST_SUITE_P(Table, ReplyFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadingCalls, RefusedConnectionFailsAndChangesNothing) {
    testkit::RefusingPort refusing;
    // The service address is rebuilt to point at a local port that refuses connections. The
    // identity's usage-report address is pointed at the same port, so every request fails to
    // connect.
    g_AppContext.apiBase = "127.0.0.1:" + std::to_string(refusing.Port()) + "/api";
    g_AppContext.RebuildServiceUrls();
    SetServiceIdentity({200, "https://" + g_AppContext.apiBase + "/logphone/extractor_add"});
    EXPECT_FALSE(FetchEngineDefinition(3));
    EXPECT_FALSE(CheckForUpdate());
    ExpectNothingChanged();
    EXPECT_TRUE(SendUsageReport(1, 2, "", "k"));
    // A report that never connected leaves the stored reply empty.
    EXPECT_EQ(GetUsageReportReply(), "");
    UploadErrorLog();
    // No request reached the fake on any path.
    EXPECT_EQ(vendor->CallCount(), 0u);
}

TEST_F(ReadingCalls, ReplyProvingAnEarlierSecondFails) {
    for (const char* path : {FakeVendorService::kUpdatePath, FakeVendorService::kDefinitionPath})
        vendor->SetMembers(path, [this](const VendorCall&) {
            Json::Value m = ParseJson(kOffer);
            m["engine_url"] = "u";
            m["regstr"] = "r";
            // The fake's own time member is replaced by the proven token for one second before
            // kFixedNow. The reply is otherwise complete for both calls, so only the time can make
            // them fail.
            m["time"] = vendor->ProveToken(MakeTimeToken(kFixedNow - 1));
            return m;
        });
    EXPECT_FALSE(FetchEngineDefinition(3));
    EXPECT_FALSE(CheckForUpdate());
    ExpectNothingChanged();
}

// The reader throws on nesting deeper than its limit; the call must fail, not end the program.
TEST_F(ReadingCalls, DeeplyNestedReplyFailsWithoutAnEscapingException) {
    // A well-formed object holding every member both calls read, plus one array nested 5000 deep.
    const std::string text =
        "{\"engine_url\":\"u\",\"regstr\":\"r\",\"status\":\"1\",\"time\":\"x\",\"deep\":" +
        std::string(5000, '[') + std::string(5000, ']') + "}";
    for (const char* path : {FakeVendorService::kUpdatePath, FakeVendorService::kDefinitionPath})
        vendor->SetRawReply(path, 200, vendor->Encipher(text));
    EXPECT_FALSE(FetchEngineDefinition(3));
    EXPECT_FALSE(CheckForUpdate());
    ExpectNothingChanged();
}

// A genuine reply whose hex happens to begin with "404": only the update check refuses it.
TEST_F(ReadingCalls, HexBeginningWith404FailsOnlyTheUpdateCheck) {
    // Tries names AAA, AAB, … ZZZ in order, stopping at the first match. `{"` plus three letters
    // plus `":1` is exactly eight bytes, one DES block, so the reply's hex starts with that
    // block's hex.
    std::string key;
    for (char a = 'A'; a <= 'Z' && key.empty(); ++a)
        for (char b = 'A'; b <= 'Z' && key.empty(); ++b)
            for (char c = 'A'; c <= 'Z' && key.empty(); ++c) {
                const std::string name{a, b, c};
                std::string hex;  // the first block of the reply text is `{"XYZ":1`
                DesEncryptHex(hex, kBodyKey, "{\"" + name + "\":1");
                // rfind from position 0 is a prefix test.
                if (hex.rfind("404", 0) == 0) key = name;
            }
    // Without a matching name, the rest of the test would prove nothing.
    ASSERT_FALSE(key.empty());
    for (const char* path : {FakeVendorService::kUpdatePath, FakeVendorService::kDefinitionPath})
        vendor->SetMembers(path, [key](const VendorCall&) {
            Json::Value m = ParseJson(kOffer);
            // jsoncpp keeps object members sorted by key, and upper-case letters sort before every
            // lower-case member name here. The added member is therefore first in the reply text,
            // giving it the searched first block.
            m[key] = 1;
            m["engine_url"] = "https://e.test/%s";
            m["regstr"] = "r";
            return m;
        });
    // The update check refuses the reply from its "404" prefix and leaves "earlier" in place. The
    // definition fetch reads the same kind of reply and stores it.
    EXPECT_FALSE(CheckForUpdate());
    EXPECT_EQ(testkit::ReadFileText(DescriptorPath()), "earlier");
    EXPECT_TRUE(FetchEngineDefinition(3));
    STRUCT_ENGINE_URL now;
    ASSERT_TRUE(g_EngineDefinitions.Lookup(3, &now));
    EXPECT_EQ(now.urlTemplate, "https://e.test/%s");
}

struct DefinitionCase {
    const char* name;
    // Stored is false when the fetch must fail and leave the store unchanged; the two expected
    // strings are then unused.
    const char* members;  // the reply without "time"
    bool stored;
    const char* urlTemplate;
    const char* resultRegex;
};

void PrintTo(const DefinitionCase& c, std::ostream* os) { *os << c.name; }

class DefinitionMembers : public ReadingCalls, public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(DefinitionMembers, AreReadAsTextOrFail) {
    const DefinitionCase& c = GetParam();
    vendor->SetMembers(FakeVendorService::kDefinitionPath, Fixed(c.members));
    EXPECT_EQ(FetchEngineDefinition(3), c.stored);
    // Returning a void expression ends the test after checking that nothing changed.
    if (!c.stored) return ExpectNothingChanged();
    STRUCT_ENGINE_URL now;
    ASSERT_TRUE(g_EngineDefinitions.Lookup(3, &now));
    EXPECT_EQ(now.urlTemplate, c.urlTemplate);
    EXPECT_EQ(now.resultRegex, c.resultRegex);
}

// A member is read as text: booleans become their word and null becomes empty, while numbers,
// arrays and objects fail. A reply with no "regstr" fails, yet one whose only "regstr" sits inside
// another value is stored with an empty regex.
const DefinitionCase kDefinitionCases[] = {
    {"Strings", R"({"engine_url":"https://a.test/?q=%s&p=%d","regstr":"<h3>(.*?)</h3>"})", true,
     "https://a.test/?q=%s&p=%d", "<h3>(.*?)</h3>"},
    {"EmptyStringsAreStored", R"({"engine_url":"","regstr":""})", true, "", ""},
    {"BooleanReadsAsItsWord", R"({"engine_url":true,"regstr":false})", true, "true", "false"},
    {"NullReadsEmpty", R"({"engine_url":null,"regstr":"r"})", true, "", "r"},
    {"WordOnlyInsideAValueReadsEmpty", R"({"engine_url":"u regstr"})", true, "u regstr", ""},
    {"NumberFails", R"({"engine_url":5,"regstr":"r"})", false, "", ""},
    {"ArrayFails", R"({"engine_url":"u","regstr":["r"]})", false, "", ""},
    {"ObjectFails", R"({"engine_url":{"x":"u"},"regstr":"r"})", false, "", ""},
    {"MissingRegstrFails", R"({"engine_url":"u"})", false, "", ""},
    {"MissingEngineUrlFails", R"({"regstr":"r"})", false, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Table, DefinitionMembers, ::testing::ValuesIn(kDefinitionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadingCalls, SecondFetchReplacesBothStrings) {
    vendor->SetMembers(FakeVendorService::kDefinitionPath, Fixed(R"({"engine_url":"first","regstr":"one"})"));
    ASSERT_TRUE(FetchEngineDefinition(6));
    vendor->SetMembers(FakeVendorService::kDefinitionPath, Fixed(R"({"engine_url":"second","regstr":""})"));
    // The second fetch for the same index replaces both strings. An empty regstr overwrites "one"
    // rather than keeping it.
    ASSERT_TRUE(FetchEngineDefinition(6));
    STRUCT_ENGINE_URL now;
    ASSERT_TRUE(g_EngineDefinitions.Lookup(6, &now));
    EXPECT_EQ(now.urlTemplate, "second");
    EXPECT_EQ(now.resultRegex, "");
}

struct UpdateCase {
    const char* name;
    const char* members;     // the reply without "time"
    // This fixture derives from VendorTest, not ReadingCalls, so no earlier descriptor exists and
    // the data folder starts empty, as the else branch checks.
    const char* descriptor;  // what the descriptor deciphers to; null when none may be written
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateMembers : public VendorTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateMembers, DecideWhetherADescriptorIsWritten) {
    const UpdateCase& c = GetParam();
    vendor->SetMembers(FakeVendorService::kUpdatePath, Fixed(c.members));
    // The check succeeds exactly when a descriptor is expected.
    EXPECT_EQ(CheckForUpdate(), c.descriptor != nullptr);
    if (c.descriptor) {
        EXPECT_EQ(DecipherDescriptor(DescriptorPath()), c.descriptor);
        EXPECT_EQ(FilesIn(scratch.File("data")), std::vector<std::string>{"update.utmp"});
    } else {
        EXPECT_TRUE(FilesIn(scratch.File("data")).empty());
    }
}

// Only the string "0" means no update. A numeric status fails, and any other status value, or
// none, counts as an update. The version keeps its JSON type and is null when absent, but only if
// the word "version" still appears in the reply. The scheme is compared without case, and only
// https is accepted.
const UpdateCase kUpdateCases[] = {
    {"StatusZeroIsNoUpdate", R"({"status":"0","updateurl":"https://x.test/a","version":"5.2"})", nullptr},
    {"StatusNumberFails", R"({"status":1,"updateurl":"https://x.test/a","version":"5.2"})", nullptr},
    {"OtherStatusIsAnUpdate", R"({"status":"1","updateurl":"https://x.test/a","version":"5.2"})",
     "{\"u\":\"https://x.test/a\",\"v\":\"5.2\"}\n"},
    {"BooleanStatusIsAnUpdate", R"({"status":false,"updateurl":"https://x.test/a","version":"5.2"})",
     "{\"u\":\"https://x.test/a\",\"v\":\"5.2\"}\n"},
    {"MissingStatusIsAnUpdate", R"({"note":"status","updateurl":"https://x.test/a","version":"5.2"})",
     "{\"u\":\"https://x.test/a\",\"v\":\"5.2\"}\n"},
    {"NumericVersionStaysANumber", R"({"status":"1","updateurl":"https://x.test/a","version":52})",
     "{\"u\":\"https://x.test/a\",\"v\":52}\n"},
    {"MissingVersionIsNull", R"({"status":"1","updateurl":"https://x.test/version"})",
     "{\"u\":\"https://x.test/version\",\"v\":null}\n"},
    {"SchemeCaseDoesNotMatter", R"({"status":"1","updateurl":"HTTPS://X.test/a","version":"5.2"})",
     "{\"u\":\"HTTPS://X.test/a\",\"v\":\"5.2\"}\n"},
    {"NoUpdateurlWordFails", R"({"status":"1","version":"5.2"})", nullptr},
    {"NoVersionWordFails", R"({"status":"1","updateurl":"https://x.test/a"})", nullptr},
    {"UpdateurlNumberFails", R"({"status":"1","updateurl":7,"version":"5.2"})", nullptr},
    {"PlainHttpAddressIsRefused", R"({"status":"1","updateurl":"http://x.test/a","version":"5.2"})", nullptr},
    {"OtherSchemeIsRefused", R"({"status":"1","updateurl":"file:///etc/passwd","version":"5.2"})", nullptr},
    {"EmptyAddressIsRefused", R"({"status":"1","updateurl":"","version":"5.2"})", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Table, UpdateMembers, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telv_test
