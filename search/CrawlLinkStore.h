#pragma once
// The links of one crawl: every link it has recorded, so that none is fetched twice, and the queue
// of those still to fetch. Each link's text is held once, in memory of the store's own that goes
// back to the system whole when the store is cleared, without help from the process's allocator.
// Bounded in links and in bytes: what the store holds (texts, the index, the queue) never passes its
// byte budget, whatever the links' length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Lock.h"

class CCrawlLinkStore {
  public:
    CCrawlLinkStore();
    ~CCrawlLinkStore();
    CCrawlLinkStore(const CCrawlLinkStore&) = delete;
    CCrawlLinkStore& operator=(const CCrawlLinkStore&) = delete;

    // At most `linkLimit` links recorded and `byteBudget` bytes held.
    void SetBounds(int linkLimit, size_t byteBudget);

    enum class Result {
        Queued,      // recorded and queued
        Recorded,    // recorded, not queued
        Seen,        // recorded before (UrlKey alike): nothing changes
        LinkLimit,   // not recorded: the link bound is reached
        ByteBudget,  // not recorded: it would pass the byte budget
        CannotGrow,  // not recorded: the system gave no more memory; the budget is now what is held
    };
    // Records `url` (an address as CrawlLinkResolver gives it) and, when `queue`, appends it to the
    // queue.
    Result Add(std::string_view url, bool queue);
    // Appends `url` to the queue without recording it (the start address: a link back to it is
    // fetched again). False when it would pass the byte budget or the memory cannot grow.
    bool QueueUnrecorded(std::string_view url);
    // The system gave no more memory to read links with: the store takes no more (CannotGrow).
    Result StopGrowing();
    // Takes the first queued link. False when the queue is empty.
    bool PopFront(std::string* out);
    // Forgets every link and gives all the store's memory back to the system.
    void Clear();
    // Whether Add has refused a link for the link bound, the byte budget or memory since the last Clear:
    // the crawl then records no further links, and need not look at them.
    bool Full();

    int RecordedCount();
    int QueuedCount();
    // Bytes the store holds now: never more than ByteBudget().
    size_t HeldBytes();
    int LinkLimit();
    size_t ByteBudget();

    // Taken by every operation; callers hold it to make several one step.
    CCriticalSection lock;

  private:
    struct State;
    std::unique_ptr<State> state;  // guarded by lock
};
