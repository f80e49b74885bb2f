/*
 * Checks the global phone list g_PhoneMap as the owner of listed numbers. InsertIfNew keys each
 * record by its trimmed, lower-cased number and keeps the first record stored under a key, while
 * g_SearchController.phoneCount goes up with every successful insert and is lowered by neither
 * Remove nor Clear. The fixture empties the list and zeroes the count before each test, and
 * empties the list after it, because both are process-wide globals that every test shares. All
 * inserts go through the Insert helper, and the last test runs eight threads against the same
 * numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "search/SearchController.h"

namespace {

class PhoneListOwnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_PhoneMap.Clear();
        g_SearchController.phoneCount = 0;
    }
    void TearDown() override { g_PhoneMap.Clear(); }

    // Builds a record whose number is `phone` and whose url is `url` (empty by default), with the
    // first field 0 and the last empty. Returns InsertIfNew's answer, which is true only when the
    // number was not listed yet.
    static bool Insert(const std::string& phone, const std::string& url = "") {
        STRUCT_PHONE_ADD record{0, phone, url, ""};
        return g_PhoneMap.InsertIfNew(record);
    }
    // Collects the keys in the order Snapshot visits them, which the first test compares against a
    // fixed vector.
    static std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        g_PhoneMap.Snapshot([&](const std::string& key, const STRUCT_PHONE_ADD&) { keys.push_back(key); });
        return keys;
    }
};

TEST_F(PhoneListOwnerTest, SpellingsOfOneNumberAreListedOnceUnderTheTrimmedLowerCasedKey) {
    const struct {
        const char* phone;
        bool isNew;
    } cases[] = {
        {"  +49 30 1234 EXT 5\t", true},
        {"+49 30 1234 ext 5", false},
        {"+49 30 1234 Ext 5  ", false},
        {"+49 30 1234 ext 6", true},
    };
    // Passing the spelling as the url too lets the test see afterwards which spelling's record was
    // kept.
    for (const auto& c : cases) EXPECT_EQ(Insert(c.phone, c.phone), c.isNew) << c.phone;

    EXPECT_EQ(Keys(), (std::vector<std::string>{"+49 30 1234 ext 5", "+49 30 1234 ext 6"}));
    EXPECT_EQ(g_SearchController.phoneCount.load(), 2);
    STRUCT_PHONE_ADD stored;
    ASSERT_TRUE(g_PhoneMap.Lookup("+49 30 1234 ext 5", &stored));
    EXPECT_EQ(stored.phone, "+49 30 1234 ext 5");
    EXPECT_EQ(stored.url, "  +49 30 1234 EXT 5\t") << "the first record is the one kept";
}

TEST_F(PhoneListOwnerTest, RemovedNumbersComeBackAsNewAndTheCountIsNotLowered) {
    ASSERT_TRUE(Insert("0800 1"));
    ASSERT_TRUE(Insert("0800 2"));
    EXPECT_TRUE(g_PhoneMap.Remove("0800 1"));
    EXPECT_FALSE(g_PhoneMap.Remove("0800 1"));
    EXPECT_FALSE(g_PhoneMap.Contains("0800 1"));
    EXPECT_EQ(g_SearchController.phoneCount.load(), 2);
    EXPECT_TRUE(Insert("0800 1"));
    g_PhoneMap.Clear();
    EXPECT_EQ(g_PhoneMap.Count(), 0);
    EXPECT_TRUE(Insert("0800 2"));
    // Worked count: the inserts of 0800 1, 0800 2, 0800 1 again and 0800 2 after Clear each
    // succeed, so the count is 4 although the list now holds one number.
    EXPECT_EQ(g_SearchController.phoneCount.load(), 4);
}

TEST_F(PhoneListOwnerTest, MarkListedAnswersEveryNumberOfABatch) {
    ASSERT_TRUE(Insert("111"));
    ASSERT_TRUE(Insert("333"));
    const std::string a = "111", b = "222", c = "333";
    // Filled with 7 so the test can see that MarkListed writes every slot, the 0s as well as the
    // 1s.
    std::vector<char> listed(3, 7);
    g_PhoneMap.MarkListed({&a, &b, &c}, &listed);
    EXPECT_EQ(listed, (std::vector<char>{1, 0, 1}));
}

TEST_F(PhoneListOwnerTest, ConcurrentInsertsOfTheSameNumbersCountEachOnce) {
    constexpr int kThreads = 8, kNumbers = 500;
    std::vector<std::thread> threads;
    std::vector<int> added(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &added] {
            for (int n = 0; n < kNumbers; ++n)
                // Each thread spells the numbers its own way; they are one number each.
                added[t] += Insert((t % 2 ? " " : "") + std::to_string(100000 + n) + (t % 3 ? "X" : "x"));
        });
    for (std::thread& t : threads) t.join();
    int total = 0;
    for (int a : added) total += a;
    // Eight threads try 500 numbers each, so across all threads exactly 500 inserts may succeed,
    // one per number, whatever the spelling or interleaving.
    EXPECT_EQ(total, kNumbers);
    EXPECT_EQ(g_PhoneMap.Count(), kNumbers);
    EXPECT_EQ(g_SearchController.phoneCount.load(), kNumbers);
}

}  // namespace
