#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/SyncContainers.h"

TEST(SyncMap, SetAtNeverOverwritesUntilKeyRemoved) {
    CSyncMap<std::string, int> map;
    map.SetAt("k", 1);
    map.SetAt("k", 2);
    int v = 0;
    ASSERT_TRUE(map.Lookup("k", &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(map.RemoveKey("k"));
    map.SetAt("k", 2);
    ASSERT_TRUE(map.Lookup("k", &v));
    EXPECT_EQ(v, 2);
}

TEST(SyncMap, AbsentKeyLeavesOutParameterAndMapAlone) {
    CSyncMap<std::string, int> map;
    map.SetAt("a", 1);
    int v = 77;
    EXPECT_FALSE(map.Lookup("b", &v));
    EXPECT_EQ(v, 77);
    EXPECT_FALSE(map.RemoveKey("b"));
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.Find("b"), nullptr);
    EXPECT_NE(map.Find("a"), nullptr);
}

TEST(SyncMap, LockedWalkVisitsKeysInByteOrder) {
    CSyncMap<std::string, int> map;
    for (const char* k : {"banana", "Zebra", "apple", "+44 1", "Apple"}) map.SetAt(k, 0);
    std::vector<std::string> seen;
    {
        CAutoLock hold(map.lock);
        for (map.cursor = map.items.begin(); map.cursor != map.items.end(); ++map.cursor)
            seen.push_back(map.cursor->first);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"+44 1", "Apple", "Zebra", "apple", "banana"}));
}

TEST(SyncList, FrontAndBackOrder) {
    CSyncList<std::string> list;
    list.Add("a", true);
    list.Add("b", true);
    list.Add("c", false);
    std::string out;
    ASSERT_TRUE(list.PopFront(&out));
    EXPECT_EQ(out, "c");
    ASSERT_TRUE(list.PopBack(&out));
    EXPECT_EQ(out, "b");
    ASSERT_TRUE(list.PopFront(&out));
    EXPECT_EQ(out, "a");
    out = "untouched";
    EXPECT_FALSE(list.PopFront(&out));
    EXPECT_FALSE(list.PopBack(&out));
    EXPECT_EQ(out, "untouched");
}

TEST(SyncContainers, HolderOfTheLockCanCallOperations) {
    CSyncList<int> list;
    CSyncMap<int, int> map;
    CAutoLock holdList(list.lock);
    CAutoLock holdMap(map.lock);
    list.AddTail(1);
    map.SetAt(1, 1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(map.RemoveKey(1));
    list.RemoveAll();
    map.RemoveAll();
    EXPECT_EQ(list.GetCount() + map.GetCount(), 0);
}

// Many producers and consumers: every item arrives exactly once (and TSan sees no race).
TEST(SyncList, ManyProducersManyConsumersLoseNothing) {
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 5000;
    CSyncList<int> queue;
    CSyncMap<int, int> seen;
    std::atomic<int> producersLeft{kProducers};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) queue.AddTail(p * kPerProducer + i);
            --producersLeft;
        });
    std::atomic<int> duplicates{0};
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            int v;
            for (;;) {
                if (queue.PopFront(&v)) {
                    CAutoLock hold(seen.lock);
                    if (seen.Find(v)) ++duplicates;
                    seen.SetAt(v, 1);
                } else if (producersLeft == 0 && queue.GetCount() == 0) {
                    return;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(seen.GetCount(), kProducers * kPerProducer);
}
