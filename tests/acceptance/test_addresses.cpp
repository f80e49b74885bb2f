// Addresses a new user types in unusual ways, against the loopback site: a user name and password in
// them go to that site alone and are found nowhere the program keeps, shows or sends anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/AcceptanceFixture.h"
#include "tests/support/TestNet.h"

namespace acceptance {
namespace {

// Every piece of the two passwords typed below.
const std::vector<std::string> kSecrets = {"S3cret", "se@cret", "@cret"};

// The secrets `text` holds.
std::vector<std::string> SecretsIn(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& secret : kSecrets)
        if (text.find(secret) != std::string::npos) found.push_back(secret);
    return found;
}

class AddressesAcceptance : public AcceptanceFixture<> {};

// The one-slash form is read as browsers read it and crawled with its credentials sent to its own
// host; the form with an "@" in the password cannot be read and is refused with a line in the log.
// Then the grid (through both exports), the data folder's u100.dll and m.dll, the settings file,
// the page log, standard error and the vendor's usage reports hold neither password.
TEST_F(AddressesAcceptance, TypedCredentialsAreFoundNowhere) {
    auto run = StartRun("addresses", kBlueTheme);
    ASSERT_TRUE(run->WaitForMainWindow()) << run->ErrorOutput() << Joined(run->Messages());
    const std::string hostPort = "127.0.0.1:" + std::to_string(world.site.server.Port());

    ASSERT_TRUE(run->TypeKeywords("http:/user:S3cret@" + hostPort + "/index.html"));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    ASSERT_TRUE(run->AnswerBox(kCompletedText, "Return", 1, 90000))
        << run->ErrorOutput() << Joined(run->Messages());
    const size_t crawled = world.site.server.RequestCount();
    EXPECT_GE(crawled, 3u);
    bool authorised = false;
    for (const testkit::RecordedRequest& r : world.site.server.Requests())
        authorised = authorised || r.Header("Authorization") == "Basic dXNlcjpTM2NyZXQ=";  // user:S3cret
    EXPECT_TRUE(authorised) << "the typed credentials go to the typed host";

    ASSERT_TRUE(run->TypeKeywords("http://user:se@cret@" + hostPort + "/"));
    ASSERT_TRUE(run->Click(where::kExtractButton));
    ASSERT_TRUE(run->AnswerBox(kCompletedText, "Return", 2, 90000))
        << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(world.site.server.RequestCount(), crawled) << "an address that cannot be read is not fetched";
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            return run->PageLog().find("Cannot read the address http://" + hostPort +
                                       "/: nothing is crawled.") != std::string::npos;
        },
        20000, false))
        << run->PageLog();
    run->Shot("refused");

    const std::string csv = home + "/site.csv", txt = home + "/site.txt";
    ASSERT_TRUE(run->Export(true, true, csv)) << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(testkit::ReadFileText(csv), FakeWorld::CsvWithAllColumns(world.SiteRows()));
    ASSERT_TRUE(run->Export(false, false, txt)) << run->ErrorOutput() << Joined(run->Messages());
    EXPECT_EQ(testkit::ReadFileText(txt), FakeWorld::TextWithNumbers(world.SiteRows()));
    CloseWithExitCodeZero(*run);

    ASSERT_TRUE(world.vendor.WaitForCalls(testkit::FakeVendorService::kUsageReportPath, 2, 20000));
    std::vector<std::string> keywords;
    for (const testkit::VendorCall& call : world.vendor.Calls(testkit::FakeVendorService::kUsageReportPath)) {
        keywords.push_back(call.members["keywords"].asString());
        EXPECT_EQ(SecretsIn(call.members.toStyledString()), std::vector<std::string>{}) << call.members;
    }
    EXPECT_EQ(keywords,
              (std::vector<std::string>{"http://" + hostPort + "/index.html", "http://" + hostPort + "/"}));
    EXPECT_EQ(SecretsIn(run->ErrorOutput()), std::vector<std::string>{}) << run->ErrorOutput();

    // Every file of the run's home: the exports, the settings file, the data folder (u100.dll, m.dll,
    // the cookie file) and the page log.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        files.push_back(entry.path().filename().string());
        EXPECT_EQ(SecretsIn(testkit::ReadFileText(entry.path().string())), std::vector<std::string>{})
            << entry.path();
    }
    for (const char* kept : {"site.csv", "site.txt", "u100.dll", "m.dll", "page.log", "app-200-6.ini"})
        EXPECT_NE(std::find(files.begin(), files.end(), kept), files.end()) << kept << " was not looked at";
}

}  // namespace
}  // namespace acceptance
