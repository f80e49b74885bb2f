#pragma once
// The web the acceptance cases run against, all on loopback: the vendor service (no update, a
// definition for each engine that has one), the seven engines with a few result pages each, the
// contact pages they lead to (numbers of many countries, some pages shared by several engines,
// links that fail, stall or redirect), and a small web site for the site crawl. What the program
// must find is written out by hand here, not derived from the program's own code.
#include <string>
#include <vector>

#include "tests/support/FakeEngineServer.h"
#include "tests/support/FakeVendorService.h"
#include "tests/ui/GuiHarness.h"

namespace acceptance {

// One row of the phone list as the export with every column writes it.
struct ExpectedRow {
    std::string phone;
    std::string country;
    std::string url;
};

class FakeWorld {
  public:
    FakeWorld();
    bool Running() const;

    // The settings file of a program run that talks only to this world; the boxes' texts go to
    // `messageLog`. `theme` 0 leaves the theme unset (a first start).
    guitest::SettingsValues Settings(const std::string& messageLog, int theme) const;

    // Waits until the program has taken the definitions: an engine reads its definition when a
    // search starts, so one that arrives later leaves that engine out of the search.
    bool WaitForDefinitions(int timeoutMs = testkit::kHangMs) const;

    // What a keyword search lists, sorted by number.
    std::vector<ExpectedRow> KeywordRows() const;
    // The site crawl's start address and what it lists, sorted by number.
    std::string SiteAddress() const;
    std::vector<ExpectedRow> SiteRows() const;

    // The export files' bytes for `rows`: CSV with every column, text with the numbers only.
    static std::string CsvWithAllColumns(const std::vector<ExpectedRow>& rows);
    static std::string TextWithNumbers(const std::vector<ExpectedRow>& rows);

    testkit::FakeVendorService vendor;
    testkit::FakeEngineServer engines;
    testkit::FakeSite contacts;
    testkit::FakeSite site;

  private:
    std::string LinkTo(testkit::EngineKind kind, const std::string& path) const;
};

}  // namespace acceptance
