// The exact bytes of each vendor-service request. The expected ciphertexts were computed apart from
// this program: the request text zero-filled to whole blocks and run through
// `openssl enc -des-ecb -provider legacy -provider default -nopad -K <hex of "Kb0dy!23">`; the time
// token is `printf '%s' "2024-03-05 07:08:09" | md5sum`, upper-cased.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "service/EngineDefinitions.h"
#include "service/ErrorLog.h"
#include "service/Updater.h"
#include "service/UsageReport.h"
#include "tests/service/VendorTestFixture.h"

namespace telv_test {
namespace {

using testkit::FakeVendorService;

// Setting TZ to UTC0 fixes how kFixedNow is rendered as local time. The variable stays set for the
// rest of the process.
TEST(TimeToken, IsTheMd5OfTheLocalTimeToTheSecond) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ(MakeTimeToken(kFixedNow), kFixedToken);
    EXPECT_EQ(MakeTimeToken(kFixedNow + 1), "0BE78386C73D1F051831A9D89297B016");  // "2024-03-05 07:08:10"
}

struct WireCase {
    const char* name;
    const char* path;
    // Run with the fake's calls cleared. It must make exactly one request, to `path`.
    std::function<void()> call;
    const char* text;  // the request text the ciphertext holds
    const char* hex;   // its independently computed ciphertext
};

class RequestBytes : public VendorTest {};

TEST_F(RequestBytes, EachCallSendsExactlyTheExpectedBody) {
    // Status "0" makes the update check return false without writing a descriptor, so its request
    // can be captured alone.
    vendor->SetMembers(FakeVendorService::kUpdatePath, [](const testkit::VendorCall&) {
        Json::Value m;
        m["status"] = "0";
        return m;
    });
    // Every text shows members in sorted key order and ends in a newline. The envelope's appid,
    // os, time and version appear in each request; each call adds its own members, such as debug,
    // enindex, memo or the report's counts.
    const WireCase cases[] = {
        {"update check", FakeVendorService::kUpdatePath, [] { EXPECT_FALSE(CheckForUpdate()); },
         "{\"appid\":200,\"debug\":0,\"os\":\"Debian GNU/Linux 12 (bookworm)()(English-United States)\","
         "\"time\":\"B452A3F051F542429137913FB947949E\",\"version\":\"5.1.1.7\"}\n",
         "59FD35B62E07C4F6FA80747D0CDC6166F1683466102C3F68093426D136862FE7DDB8C0706CCDF45D36D9FEFB55AFB9D23CF"
         "4E875"
         "0198CBCAB0B1D0A685D40BF6331182F4FB29F58A5458A8AE2305EAC2BDF397E8387920E29FFD6BEC9F53E29E0D5C9DF50FE"
         "69F9C"
         "6951DD0A8EF2D71D92D50C3C2D0D74A20AD0468EBBB2D604978725F3667BBDE90E4C028001D5E03E0D00E069EA484252"},
        {"definition fetch", FakeVendorService::kDefinitionPath,
         [] { EXPECT_TRUE(FetchEngineDefinition(5)); },
         "{\"appid\":200,\"enindex\":5,\"os\":\"Debian GNU/Linux 12 (bookworm)()(English-United States)\","
         "\"time\":\"B452A3F051F542429137913FB947949E\",\"version\":\"5.1.1.7\"}\n",
         "59FD35B62E07C4F65119E452A04773DD16F832D04FAB2AAA0BCF4D8F2F0BCD7F2F6FD7E65C04836E689C12615F30A3F0F01"
         "D307B"
         "3E9EF77987BB2A5455E7E5FA68F18CB7A47B4BD3B852D9887E0F23667FA7077102E80B9CBCCAB86F4F293B88A8A20BB1A06"
         "60B9E"
         "82C76A6C616BD8DB14DA50E236B2EF911FF9F75FD1737D2F1D8827E0D2AA77761A61F41B83E6398637449098C4DE95E4"},
        {"error log", FakeVendorService::kErrorLogPath,
         [] {
             // The quotes inside the queued text reach the request escaped as \" within the memo
             // member.
             g_ErrorLogQueue.Add("[SQLITE_BUSY][UPDATE config SET cval='say \"hi\"' WHERE cid=1]", true);
             UploadErrorLog();
         },
         "{\"appid\":200,\"memo\":\"[SQLITE_BUSY][UPDATE config SET cval='say \\\"hi\\\"' WHERE cid=1]\","
         "\"os\":\"Debian GNU/Linux 12 (bookworm)()(English-United States)\","
         "\"time\":\"B452A3F051F542429137913FB947949E\",\"version\":\"5.1.1.7\"}\n",
         "59FD35B62E07C4F6257A31FF7A0959833E3CB7BABB238F8E5B1743ABC93270215F513B458F825E0FE0F2B6E1E922921B44B"
         "99BC7"
         "D3E8B98A19B5FE76910A849326E8F721D65DB4441AB9AF69B18E7E9FE6577D07B0625EF67A804256B5EAC97C9D1C50219F1"
         "82A02"
         "EA2CAC485A415BAEED8933DFC895C5BEBE1B6812DFE0A6CFAA4FCD788C2CBC54A0096D56AA5627F138A833B29177EA1AF25"
         "8CEE0"
         "B078DA0D44B93CA56755AA1A210664BBB26EA12F6D788EA918FE6ABEB0EDEC7F90EEC6005D89E6A84B1F26A39C9C474483E"
         "DAD23"
         "70431412FDBCEFFB"},
        // 216 bytes, a whole number of blocks: no zero fill.
        {"usage report", FakeVendorService::kUsageReportPath,
         [] { EXPECT_TRUE(SendUsageReport(42, 90, "", "dentists in potsdam")); },
         "{\"appid\":200,\"country\":\"\",\"keywords\":\"dentists in potsdam\","
         "\"os\":\"Debian GNU/Linux 12 (bookworm)()(English-United States)\",\"phone_count\":42,"
         "\"time\":\"B452A3F051F542429137913FB947949E\",\"timeused\":90,\"version\":\"5.1.1.7\"}\n",
         "59FD35B62E07C4F6692A02D77F88B4E934D220B384E364B9A044F296500C1364EA91FE6764577E9798D4EED746773EDB0AD"
         "730A1"
         "BD6711BDA98DCFFF760F26D9CD5D32042080FA33C9F3F76691CB4F300AC2F637BF488ECEAB3253CF9992B53E723FF71D5EB"
         "0E0A2"
         "DB552DE9C9CA6C22CB9E29DAEDB843CDD44ABFEC1ED5D1039E1637DC6E9C3C3CFAB3DCAFAE9A90CFAFF814571A61D954600"
         "C7C02"
         "D323E044B4CE8F6BD7EB48ADA752D542F0D2F4BF37B5F392DB6562ED397D42A8321C76CB537B7D16CA77BF24864F30A1C2D"
         "1F060"
         "BC1CE9DA5286860C"},
    };
    // An ASSERT failure returns from the whole test body, so the remaining cases are skipped after
    // the first mismatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vendor->ClearCalls();
        c.call();
        const auto calls = vendor->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].path, c.path);
        // The body is a single form field, `code=`, followed by the upper-case hex of the
        // ciphertext.
        EXPECT_EQ(calls[0].rawBody, std::string("code=") + c.hex);
        EXPECT_EQ(calls[0].plainText, c.text);
    }
}

TEST_F(RequestBytes, TransferIsAFormPostWithoutReferrerOrCookies) {
    // The kit's server records the headers.
    testkit::LoopbackServer probe(testkit::LoopbackServer::Scheme::Https);
    // Only this route answers. Pointing the service address at the probe sends the error log
    // upload there instead of to the fake.
    probe.Route("POST", "/api/logmail/errorlog", testkit::LoopbackServer::Text("ok"));
    g_AppContext.apiBase = "127.0.0.1:" + std::to_string(probe.Port()) + "/api";
    g_AppContext.RebuildServiceUrls();
    UploadErrorLog();
    ASSERT_EQ(probe.RequestCount(), 1u);
    const auto req = probe.LastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(req.HasHeader("Referer"));
    EXPECT_FALSE(req.HasHeader("Cookie"));
}

TEST_F(RequestBytes, EnvelopeCarriesTheCurrentOsTextAndVersionSuffix) {
    g_AppContext.SetOsText("Other OS()(unknow)");
    g_AppContext.versionSuffix = " beta";
    Json::Value root(Json::arrayValue);
    std::string token = "stale";
    // The envelope writes its members into `root` and overwrites the token, so "stale" must be
    // replaced.
    FillRequestEnvelope(root, token);
    EXPECT_EQ(token, kFixedToken);
    // The suffix is appended to the version string, with its leading space.
    EXPECT_EQ(WriteRequestText(root), "{\"appid\":200,\"os\":\"Other OS()(unknow)\",\"time\":\"" +
                                          std::string(kFixedToken) + "\",\"version\":\"5.1.1.7 beta\"}\n");
    // The update check sends the version alone.
    EXPECT_FALSE(CheckForUpdate());
    ASSERT_EQ(vendor->CallCount(FakeVendorService::kUpdatePath), 1u);
    EXPECT_EQ(vendor->Calls()[0].members["version"].asString(), "5.1.1.7");
}

TEST_F(RequestBytes, RequestsOfOneSecondShareTheTokenAndTheNextSecondDiffers) {
    std::string first, second, third;
    Json::Value root;
    FillRequestEnvelope(root, first);
    FillRequestEnvelope(root, second);
    // Moving the test clock one second forward must change the token; two fills in the same second
    // must share it.
    g_testNow = kFixedNow + 1;
    FillRequestEnvelope(root, third);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
}

TEST_F(RequestBytes, KeywordsOutsideAsciiArriveAsTheSameUtf8Text) {
    // UTF-8 for "café", two CJK characters, and embedded double quotes. After parsing on the
    // fake's side, the text must match these bytes exactly.
    const std::string keywords = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \"x\"";
    EXPECT_TRUE(SendUsageReport(7, 3, "", keywords));
    const auto calls = vendor->Calls(FakeVendorService::kUsageReportPath);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].parsed);
    EXPECT_EQ(calls[0].members["keywords"].asString(), keywords);
    EXPECT_EQ(calls[0].members["phone_count"].asInt(), 7);
    EXPECT_EQ(calls[0].members["timeused"].asInt(), 3);
}

}  // namespace
}  // namespace telv_test
