// What the phone list's rows hold: a page's address once for all its rows, a bound in bytes that a
// new number may not pass, and the bound read from the settings at each search's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Settings.h"
#include "search/PhoneExtractor.h"
#include "search/SearchController.h"
#include "tests/support/SearchTestKit.h"

namespace {

class PhoneListBoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_PhoneMap.Clear();
        g_PhoneMap.SetByteBound(0);
    }
    void TearDown() override {
        g_PhoneMap.Clear();
        g_PhoneMap.SetByteBound(0);
    }

    // Lists "+49 30 <n>" found on `page`; true when it was listed, and *full tells why not.
    static bool Insert(int n, const CSharedText& page, bool* full = nullptr) {
        STRUCT_PHONE_ADD record{82, "+49 30 " + std::to_string(1000000 + n), page, kGermany};
        return g_PhoneMap.InsertIfNew(record, full);
    }
    static inline const CSharedText kGermany{"Germany(Deutschland)"};
};

const std::string kLongAddress = "http://www.example.com/listing?" + std::string(1900, 'q');

// A page of 3,000 numbers with a 1,900-byte address: the rows hold the address once, so each costs
// what its own entry costs, and the stored records are the page's very text.
TEST_F(PhoneListBoundTest, RowsOfOnePageHoldItsAddressOnce) {
    const CSharedText page(kLongAddress);
    ASSERT_TRUE(Insert(0, page));
    const size_t first = g_PhoneMap.HeldBytes();
    for (int n = 1; n < 3000; ++n) ASSERT_TRUE(Insert(n, page));
    STRUCT_PHONE_ADD probe{82, "+49 30 1000000", page, kGermany};
    EXPECT_EQ(g_PhoneMap.HeldBytes() - first, 2999 * CPhoneList::RowBytes(probe));
    EXPECT_GT(first, kLongAddress.size()) << "the page itself counts";
    EXPECT_LT(CPhoneList::RowBytes(probe), 400u);
    STRUCT_PHONE_ADD stored;
    ASSERT_TRUE(g_PhoneMap.Lookup("+49 30 1002999", &stored));
    EXPECT_TRUE(stored.url.SameAs(page));
    EXPECT_TRUE(stored.country.SameAs(kGermany));
}

// A shared text counts while any row holds it: removing rows gives back their own bytes, and the
// page's only with its last row.
TEST_F(PhoneListBoundTest, APagesBytesGoWithItsLastRow) {
    const CSharedText pageA(kLongAddress + "a"), pageB(kLongAddress + "b");
    ASSERT_TRUE(Insert(0, CSharedText("http://www.example.com/")));  // the country is held from here on
    const size_t before = g_PhoneMap.HeldBytes();
    ASSERT_TRUE(Insert(1, pageA));
    const size_t oneRowOfA = g_PhoneMap.HeldBytes() - before;
    ASSERT_TRUE(Insert(2, pageA));
    const size_t twoRowsOfA = g_PhoneMap.HeldBytes() - before;
    ASSERT_TRUE(Insert(3, pageB));
    const size_t withB = g_PhoneMap.HeldBytes() - before;
    const size_t row = twoRowsOfA - oneRowOfA;
    EXPECT_EQ(withB - twoRowsOfA, oneRowOfA) << "a new page costs as A's first row did";
    EXPECT_GT(oneRowOfA, row + kLongAddress.size());

    ASSERT_TRUE(g_PhoneMap.Remove("+49 30 1000002"));
    EXPECT_EQ(g_PhoneMap.HeldBytes() - before, withB - row);
    ASSERT_TRUE(g_PhoneMap.Remove("+49 30 1000003"));
    EXPECT_EQ(g_PhoneMap.HeldBytes() - before, oneRowOfA);
    g_PhoneMap.Clear();
    EXPECT_EQ(g_PhoneMap.HeldBytes(), 0u);
}

// At the bound a new number is refused and said to be refused; nothing listed goes, a number listed
// already is still only a duplicate, and room made by Delete takes the next number.
TEST_F(PhoneListBoundTest, ANumberPastTheBoundIsRefusedAndNothingListedGoes) {
    const CSharedText page("http://www.example.com/");
    g_PhoneMap.SetByteBound(100 * 1024);
    int n = 0;
    bool full = false;
    while (n < 1000000 && Insert(n, page, &full)) ++n;
    EXPECT_TRUE(full);
    EXPECT_GT(n, 100);
    EXPECT_EQ(g_PhoneMap.Count(), n);
    EXPECT_LE(g_PhoneMap.HeldBytes(), 100u * 1024u);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(g_PhoneMap.Contains("+49 30 " + std::to_string(1000000 + i)));
    EXPECT_FALSE(Insert(0, page, &full));
    EXPECT_FALSE(full) << "a number listed already is no overflow";
    ASSERT_TRUE(g_PhoneMap.Remove("+49 30 1000000"));
    EXPECT_TRUE(Insert(n, page, &full));
    EXPECT_FALSE(Insert(n + 1, page, &full));
    EXPECT_TRUE(full);
}

class PhoneListBoundSettingTest : public testkit::SearchRuntimeTest {};

// What extraction queues for a page shares the page's one address and the countries' own names.
TEST_F(PhoneListBoundSettingTest, ThePagesRecordsShareItsAddress) {
    std::string body = "<p>+49 30 1234501</p><p>+33 1 42 68 53 02</p><p>Tel: 0123 456 7815</p>";
    g_SearchController.sessionRunning = true;
    g_SearchController.ExtractPhones(body, kLongAddress);
    g_SearchController.sessionRunning = false;
    const std::vector<STRUCT_PHONE_ADD> records = testkit::DrainPhones();
    ASSERT_GE(records.size(), 3u);
    for (const STRUCT_PHONE_ADD& r : records) {
        EXPECT_EQ(r.url, kLongAddress);
        EXPECT_TRUE(r.url.SameAs(records[0].url)) << r.phone;
    }
    EXPECT_TRUE(records[0].country.SameAs(records.back().country))
        << "the label number takes the page's country";
}

// The bound comes from [Search] phoneListBytes at each search start, through the checked reading of
// the search's bounds: missing gives the default (written back, for the user to see), a bad value
// the default, one past the most the most.
TEST_F(PhoneListBoundSettingTest, TheBoundIsReadFromTheSettingsAtEachStart) {
    const int64_t kDefault = g_SearchConfig.phoneListBytes;
    EXPECT_EQ(kDefault, int64_t{256} << 20);
    const struct {
        const char* value;  // nullptr: no such key
        int64_t bound;
    } cases[] = {
        {nullptr, kDefault},
        {"1048576", 1048576},
        {"many", kDefault},
        {"-5", kDefault},
        {"99999999999999999999", kPhoneListBytesMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        if (c.value)
            g_Settings.SetString(kEngineSettingsSection, kPhoneListBytesKey, c.value);
        else
            g_Settings.RemoveKey(kEngineSettingsSection, kPhoneListBytesKey);
        g_SearchController.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "shoe shop"});
        g_SearchController.StopSearchSession();
        EXPECT_EQ(g_PhoneMap.ByteBound(), static_cast<size_t>(c.bound));
        if (!c.value) {
            EXPECT_EQ(g_Settings.GetString(kEngineSettingsSection, kPhoneListBytesKey), "268435456");
        }
    }
    g_Settings.RemoveKey(kEngineSettingsSection, kPhoneListBytesKey);
    g_PhoneMap.SetByteBound(0);
}

// A page dense with numbers gives those of its first candidates up to the cap, in text order, and
// then no more: what one page holds while its numbers are cut stays small however dense it is.
TEST(PageCandidateCap, ADensePageGivesItsFirstNumbersUpToTheCap) {
    std::string body;
    for (int i = 0; i < 40000; ++i) body += "<p>+49 30 " + std::to_string(10000000 + i) + "</p>\n";
    std::vector<std::string> phones;
    ExtractPhoneRecords(
        body, CSharedText("http://dense.test/"), [] { return true; },
        [](const std::string&) { return false; }, [&](STRUCT_PHONE_ADD&& r) { phones.push_back(r.phone); });
    ASSERT_EQ(phones.size(), CPhoneExtractor::kMostCandidates);
    EXPECT_EQ(phones.front(), "+49 30 10000000");
    EXPECT_EQ(phones.back(), "+49 30 " + std::to_string(10000000 + CPhoneExtractor::kMostCandidates - 1));
}

// While the list has a bound, records waiting to be listed never pass the queue's limit by more than
// one page, however fast eight workers extract dense pages and however slowly the page drains; and
// every number still arrives.
TEST_F(PhoneListBoundSettingTest, WorkersWaitForTheQueueToDrainAndNothingIsLost) {
    constexpr int kWorkers = 8, kPagesEach = 5, kPerPage = 3000;
    g_SearchConfig.phoneQueueLimit = 2000;
    g_SearchConfig.phoneQueueWaitMs = 2;
    g_PhoneMap.SetByteBound(size_t{256} << 20);
    g_SearchController.sessionRunning = true;
    std::atomic<int> working{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w, &working] {
            for (int p = 0; p < kPagesEach; ++p) {
                std::string body;
                const int first = ((w * kPagesEach) + p) * kPerPage;
                for (int i = 0; i < kPerPage; ++i)
                    body += "<p>+49 30 " + std::to_string(10000000 + first + i) + "</p>\n";
                g_SearchController.ExtractPhones(body, "http://dense.test/" + std::to_string(first));
            }
            --working;
        });
    // A slow page: a few hundred records every few milliseconds.
    size_t most = 0;
    STRUCT_PHONE_ADD record;
    while (working.load() > 0 || g_pDlgMailList->phoneQueue.GetCount() > 0) {
        most = std::max(most, static_cast<size_t>(g_pDlgMailList->phoneQueue.GetCount()));
        for (int i = 0; i < 300 && g_pDlgMailList->phoneQueue.PopFront(&record); ++i)
            g_PhoneMap.InsertIfNew(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread& t : workers) t.join();
    g_SearchController.sessionRunning = false;
    EXPECT_LE(most, static_cast<size_t>(g_SearchConfig.phoneQueueLimit + kPerPage));
    EXPECT_EQ(g_PhoneMap.Count(), kWorkers * kPagesEach * kPerPage);
}

}  // namespace
