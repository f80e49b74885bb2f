// A crawl's link store whose memory the system will not grow (an address-space limit): it counts as
// its budget reached, and keeps serving what it holds.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "search/CrawlLinkStore.h"
#include "tests/support/ProcessLimits.h"

namespace {

// The sanitizers reserve their own address space and cannot run under a limit on it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

std::string LinkOf(int n) {
    return "http://www.example.com/p?n=" + std::to_string(n) + std::string(1900, 'x');
}

// With a budget of 1 GiB and 48 MiB of address space left, the store meets the system's refusal
// first: it says so once (CannotGrow), then counts as full, and every link it holds stays usable.
TEST(CrawlLinkStoreGrowth, AStoreTheSystemWillNotGrowCountsAsFull) {
    if (!kPlainAllocator) GTEST_SKIP() << "no address-space limit under a sanitizer";
    CCrawlLinkStore store;
    store.SetBounds(10000000, size_t{1} << 30);
    int n = 0;
    CCrawlLinkStore::Result result = CCrawlLinkStore::Result::Queued;
    {
        testkit::AddressSpaceLimit limit(48l << 20);
        ASSERT_TRUE(limit.Active());
        while ((result = store.Add(LinkOf(n), true)) == CCrawlLinkStore::Result::Queued) ++n;
        EXPECT_EQ(result, CCrawlLinkStore::Result::CannotGrow);
        EXPECT_EQ(store.Add(LinkOf(n + 1), true), CCrawlLinkStore::Result::ByteBudget) << "said once";
        EXPECT_EQ(store.Add(LinkOf(0), true), CCrawlLinkStore::Result::Seen);
        EXPECT_FALSE(store.QueueUnrecorded(LinkOf(-1)));
    }
    EXPECT_GT(n, 1000) << "the limit came before the store had grown";
    EXPECT_EQ(store.RecordedCount(), n);
    EXPECT_LE(store.HeldBytes(), store.ByteBudget());
    std::string first;
    ASSERT_TRUE(store.PopFront(&first));
    EXPECT_EQ(first, LinkOf(0));
    store.Clear();
    EXPECT_EQ(store.HeldBytes(), 0u);
}

}  // namespace
