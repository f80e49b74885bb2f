#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/CrawlLinkStore.h"
#include "tests/support/EndlessSite.h"

namespace {

std::string LinkOf(size_t bytes, int n) {
    std::string link = "http://www.example.com/p?n=" + std::to_string(n);
    if (link.size() + 5 < bytes) link += "&pad=" + std::string(bytes - link.size() - 5, 'x');
    return link;
}

// The sanitizers' allocators keep freed blocks (the test's own link texts) resident, and the thread
// sanitizer shadows every byte written; resident memory tells the store's cost only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// Whatever the links' length, the store stops at its byte budget and never passes it, in its own
// count and in the memory the process holds for it (peak resident memory, which also shows a link's
// cost that the count leaves out and memory mapped but not used), and a link's text is held once:
// the budget takes nearly as many links as their text alone would fill.
TEST(CrawlLinkStore, TheByteBudgetHoldsForAnyLinkLength) {
    // Large beside what else the process may take meanwhile, where resident memory is read.
    constexpr size_t kBudget = kPlainAllocator ? 16 << 20 : 1 << 20;
    constexpr size_t kMostPerLink = 128;  // besides the text: queue record, set node, alignment
    // What else the process may take meanwhile: the test's own texts and the allocator's pages.
    constexpr long kElseKiB = 1024;
    for (size_t bytes : {30u, 300u, 1900u}) {
        SCOPED_TRACE(std::to_string(bytes) + "-byte links");
        const long beforeKiB = testkit::ResidentKiB();
        const bool peakReset = testkit::ResetPeakResident();
        CCrawlLinkStore store;
        store.SetBounds(1000000, kBudget);
        int n = 0;
        CCrawlLinkStore::Result result = CCrawlLinkStore::Result::Queued;
        while ((result = store.Add(LinkOf(bytes, n), n % 2 == 0)) != CCrawlLinkStore::Result::ByteBudget) {
            ASSERT_EQ(result,
                      n % 2 == 0 ? CCrawlLinkStore::Result::Queued : CCrawlLinkStore::Result::Recorded);
            ASSERT_LE(store.HeldBytes(), kBudget) << n;
            ++n;
        }
        if (kPlainAllocator) {
            ASSERT_TRUE(peakReset);
            EXPECT_LE(testkit::PeakResidentKiB() - beforeKiB, static_cast<long>(kBudget / 1024) + kElseKiB);
        }
        EXPECT_LE(store.HeldBytes(), kBudget);
        EXPECT_GT(store.HeldBytes() + bytes + kMostPerLink, kBudget) << "stopped early";
        EXPECT_EQ(store.RecordedCount(), n);
        EXPECT_GE(static_cast<size_t>(n), kBudget / (bytes + kMostPerLink));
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
