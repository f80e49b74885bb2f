#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/CrawlLinkStore.h"

namespace {

std::string LinkOf(size_t bytes, int n) {
    std::string link = "http://www.example.com/p?n=" + std::to_string(n);
    if (link.size() + 5 < bytes) link += "&pad=" + std::string(bytes - link.size() - 5, 'x');
    return link;
}

// Whatever the links' length, the store stops at its byte budget and never passes it, and a link's
// text is held once: the budget takes nearly as many links as their text alone would fill.
TEST(CrawlLinkStore, TheByteBudgetHoldsForAnyLinkLength) {
    constexpr size_t kBudget = 1 << 20;
    constexpr size_t kMostPerLink = 128;  // besides the text: queue record, set node, alignment
    for (size_t bytes : {30u, 300u, 1900u}) {
        CCrawlLinkStore store;
        store.SetBounds(1000000, kBudget);
        int n = 0;
        CCrawlLinkStore::Result result = CCrawlLinkStore::Result::Queued;
        while ((result = store.Add(LinkOf(bytes, n), n % 2 == 0)) != CCrawlLinkStore::Result::ByteBudget) {
            ASSERT_EQ(result,
                      n % 2 == 0 ? CCrawlLinkStore::Result::Queued : CCrawlLinkStore::Result::Recorded);
            ASSERT_LE(store.HeldBytes(), kBudget) << bytes << "-byte links, " << n;
            ++n;
        }
        EXPECT_LE(store.HeldBytes(), kBudget);
        EXPECT_GT(store.HeldBytes() + bytes + kMostPerLink, kBudget) << "stopped early";
        EXPECT_EQ(store.RecordedCount(), n);
        EXPECT_GE(static_cast<size_t>(n), kBudget / (bytes + kMostPerLink)) << bytes << "-byte links";
        EXPECT_EQ(store.QueuedCount(), (n + 1) / 2);
        // Past the budget: a link already held is still known, nothing new comes in.
        EXPECT_EQ(store.Add(LinkOf(bytes, 0), true), CCrawlLinkStore::Result::Seen);
        EXPECT_EQ(store.Add(LinkOf(bytes, n + 1), true), CCrawlLinkStore::Result::ByteBudget);

        store.Clear();
        EXPECT_EQ(store.HeldBytes(), 0u);
        EXPECT_EQ(store.RecordedCount(), 0);
        EXPECT_EQ(store.QueuedCount(), 0);
        std::string out;
        EXPECT_FALSE(store.PopFront(&out));
        EXPECT_EQ(store.Add(LinkOf(bytes, 0), true), CCrawlLinkStore::Result::Queued) << "usable after Clear";
    }
}

// Links that differ only in letter case or one trailing "/" are one link; the queue gives links back
// in the order they came, as written; the start address is queued without being recorded.
TEST(CrawlLinkStore, OneLinkPerKeyInArrivalOrder) {
    CCrawlLinkStore store;
    store.SetBounds(3, 1 << 20);
    EXPECT_TRUE(store.QueueUnrecorded("http://www.Example.com/"));
    struct Step {
        const char* url;
        bool queue;
        CCrawlLinkStore::Result want;
    } steps[] = {
        {"http://www.Example.com/", true, CCrawlLinkStore::Result::Queued},
        {"http://www.example.com", true, CCrawlLinkStore::Result::Seen},
        {"http://www.example.com/A.html", true, CCrawlLinkStore::Result::Queued},
        {"HTTP://WWW.EXAMPLE.COM/a.html/", true, CCrawlLinkStore::Result::Seen},
        {"http://www.example.com/a.html//", false, CCrawlLinkStore::Result::Recorded},
        {"http://www.example.com/b.jpg", false, CCrawlLinkStore::Result::LinkLimit},
        {"http://www.example.com/a.HTML", true, CCrawlLinkStore::Result::Seen},
    };
    for (const auto& s : steps) EXPECT_EQ(store.Add(s.url, s.queue), s.want) << s.url;
    EXPECT_EQ(store.RecordedCount(), 3);

    std::vector<std::string> popped;
    for (std::string url; store.PopFront(&url);) popped.push_back(url);
    EXPECT_EQ(popped, (std::vector<std::string>{"http://www.Example.com/", "http://www.Example.com/",
                                                "http://www.example.com/A.html"}));
    EXPECT_EQ(store.QueuedCount(), 0);
}

}  // namespace
