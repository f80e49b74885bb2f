/*
 * Checks that the batch extraction entry point, which hands all of a page's numbers to one look-up
 * callback, matches the per-number extractor run over the tag-stripped page. It must queue the
 * same records, look up the same numbers in the same order and read the session as often. The
 * first test sweeps 300 generated pages with random known sets and stop points. The second drives
 * the search controller's page step through the shared phone list and queue.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/TextUtil.h"
#include "search/PhoneExtractor.h"
#include "tests/support/ContactPages.h"
#include "tests/support/SearchTestKit.h"

namespace {

using Record = std::tuple<int, std::string, std::string, std::string>;  // countryNo, phone, url, country

// Flattens a record into a tuple so that vectors of records compare field by field and in order
// with ==.
Record Tuple(const STRUCT_PHONE_ADD& r) { return {r.countryNo, r.phone, r.url, r.country}; }

// What one page gives: its records, the numbers looked up (in order) and how often the session was read.
struct Outcome {
    std::vector<Record> records;
    std::vector<std::string> lookups;
    int sessionReads = 0;
    // Counted only by the batch form; the test expects one call per page, or none when the page
    // has no numbers.
    int lookUpCalls = 0;
};

// Because of the short-circuit, a negative stopAfter always answers true and leaves sessionReads
// at zero. Otherwise stopAfter 2 answers true, true, false and leaves the count at 3.
std::function<bool()> Session(Outcome& o, int stopAfter) {
    return [&o, stopAfter] { return stopAfter < 0 || o.sessionReads++ < stopAfter; };
}

const std::string kUrl = "http://example.test/directory/page?id=42";

// Reference run: it strips tags itself before calling the per-number extractor, and the look-up
// callback records each number before answering from known.
Outcome OneByOne(std::string page, const std::set<std::string>& known, int stopAfter) {
    Outcome o;
    StripHtmlTags(page);
    CPhoneExtractor::ForCountryTable().Extract(
        page, kUrl, Session(o, stopAfter),
        [&](const std::string& phone) {
            o.lookups.push_back(phone);
            return known.count(phone) != 0;
        },
        [&](STRUCT_PHONE_ADD&& r) { o.records.push_back(Tuple(r)); });
    return o;
}

// Batch run: the page goes in with its tags, so matching the reference also requires the batch
// form to handle tags itself. The callback fills one mark per number, and true means already
// known.
Outcome AllAtOnce(std::string page, const std::set<std::string>& known, int stopAfter) {
    Outcome o;
    std::list<STRUCT_PHONE_ADD> out;
    ExtractPhoneRecords(
        page, kUrl, Session(o, stopAfter),
        [&](const std::vector<const std::string*>& phones, std::vector<char>* marks) {
            ++o.lookUpCalls;
            EXPECT_EQ(marks->size(), phones.size());
            for (std::size_t i = 0; i < phones.size(); ++i) {
                o.lookups.push_back(*phones[i]);
                (*marks)[i] = known.count(*phones[i]) != 0;
            }
        },
        &out);
    for (const STRUCT_PHONE_ADD& r : out) o.records.push_back(Tuple(r));
    return o;
}

// The batch form must queue exactly what the one-by-one form queues, with one look-up call per page,
// whatever is already listed and wherever the session stops.
TEST(PageBatch, SameRecordsAsOneByOneWithOneLookUpPerPage) {
    std::mt19937 rng(7);
    int pagesWithRecords = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        // Fixed seed so a failing seed repeats; every third page is a large generated contact
        // page, the rest are short snippets.
        std::string page =
            seed % 3 == 0 ? contact_pages::MakeContactPage(20000, seed) : contact_pages::MakeSnippet(seed);
        ReplaceAtMarks(page);
        // A first pass with nothing known and no stop collects the page's numbers, of which about
        // one in three is then marked known.
        const Outcome all = OneByOne(page, {}, -1);
        std::set<std::string> known;
        for (const Record& r : all.records)
            if (rng() % 3 == 0) known.insert(std::get<1>(r));
        // A stop point from 0 to the number of look-ups, inclusive.
        const int somewhere = static_cast<int>(rng() % (all.lookups.size() + 1));
        pagesWithRecords += all.records.empty() ? 0 : 1;
        // -1 never stops, and 0 refuses the very first session read.
        for (int stopAfter : {-1, 0, somewhere}) {
            const Outcome expected = OneByOne(page, known, stopAfter);
            const Outcome got = AllAtOnce(page, known, stopAfter);
            ASSERT_EQ(got.records, expected.records) << "seed " << seed << " stop " << stopAfter;
            ASSERT_EQ(got.lookups, expected.lookups) << "seed " << seed << " stop " << stopAfter;
            ASSERT_EQ(got.sessionReads, expected.sessionReads) << "seed " << seed << " stop " << stopAfter;
            EXPECT_EQ(got.lookUpCalls, expected.lookups.empty() ? 0 : 1);
        }
    }
    // Guards against the generators giving pages with nothing to compare.
    EXPECT_GT(pagesWithRecords, 200);
}

class PageBatchControllerTest : public testkit::SearchRuntimeTest {};

// The worker's page step goes through the shared phone list and queue: listed numbers are skipped,
// the rest are appended behind what is already queued, in page order.
TEST_F(PageBatchControllerTest, QueuesTheUnlistedNumbersBehindTheQueuedOnes) {
    const std::string page =
        "<p>Tel: +44 20 7946 0000</p><p>Fax: +49 30 1234 5678</p><p>+33 1 23 45 67 89</p>";
    std::string copy = page;
    // The reference treats the +49 number as known, matching the entry put into the shared phone
    // map below.
    const Outcome expected = OneByOne(copy, {"+49 30 1234 5678"}, -1);
    ASSERT_FALSE(expected.records.empty());

    STRUCT_PHONE_ADD listed{0, "+49 30 1234 5678", "", ""};
    g_PhoneMap.InsertIfNew(listed);
    // A record queued before the page runs must stay at the head of the queue.
    g_pDlgMailList->phoneQueue.AddTail(STRUCT_PHONE_ADD{1, "first", "", ""});
    // The page step runs once with the session stopped and once running. The queue must then hold
    // the page's records just once, so the stopped run must queue nothing.
    for (bool running : {false, true}) {
        g_SearchController.sessionRunning = running;
        std::string body = page;
        g_SearchController.ExtractPhones(body, kUrl);
    }
    std::vector<Record> queued;
    // The preset record must come first and the rest must equal the reference records exactly.
    for (const STRUCT_PHONE_ADD& r : testkit::DrainPhones()) queued.push_back(Tuple(r));
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(std::get<1>(queued.front()), "first");
    queued.erase(queued.begin());
    EXPECT_EQ(queued, expected.records);
}

}  // namespace
