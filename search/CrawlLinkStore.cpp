#include "search/CrawlLinkStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "platform/Text.h"

namespace {

// Memory mapped in blocks and handed out in order; nothing goes back until Release, which unmaps it
// all. A crawl's links only grow until the crawl is cleared, so nothing is wasted, and none of a
// crawl's memory is left to the process's allocator, whose arenas would keep much of it resident.
class LinkArena final : public std::pmr::memory_resource {
  public:
    ~LinkArena() override { Release(); }
    LinkArena() = default;
    LinkArena(const LinkArena&) = delete;
    LinkArena& operator=(const LinkArena&) = delete;

    size_t Used() const { return used; }
    void Release() {
        for (const Block& b : blocks) ::munmap(b.base, b.size);
        blocks.clear();
        blocks.shrink_to_fit();
        next = end = 0;
        used = 0;
    }

  private:
    static constexpr size_t kBlockBytes = 1 << 20;
    struct Block {
        void* base;
        size_t size;
    };

    void* Map(size_t bytes) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t size = (bytes + page - 1) / page * page;
        blocks.reserve(blocks.size() + 1);  // so that the push below cannot throw
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        blocks.push_back({base, size});
        return base;
    }

    void* do_allocate(size_t bytes, size_t align) override {
        // A large request gets a mapping of its own, so the block in use goes on being filled.
        if (bytes > kBlockBytes / 4) {
            used += bytes;
            return Map(bytes);
        }
        uintptr_t at = (next + align - 1) & ~(uintptr_t{align} - 1);
        if (next == 0 || at + bytes > end) {
            next = reinterpret_cast<uintptr_t>(Map(kBlockBytes));
            end = next + kBlockBytes;
            at = next;
        }
        used += at + bytes - next;
        next = at + bytes;
        return reinterpret_cast<void*>(at);
    }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::vector<Block> blocks;
    uintptr_t next = 0, end = 0;
    size_t used = 0;
};

// A link's text, and its place in the queue.
struct Link {
    Link* next = nullptr;
    size_t size = 0;
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

// CrawlLinkKey order without building the keys: one trailing "/" off, letters in lower case.
struct KeyLess {
    static std::string_view Key(std::string_view url) {
        if (!url.empty() && url.back() == '/') url.remove_suffix(1);
        return url;
    }
    bool operator()(std::string_view a, std::string_view b) const {
        a = Key(a);
        b = Key(b);
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(platform::AsciiLowerChar(x)) <
                   static_cast<unsigned char>(platform::AsciiLowerChar(y));
        });
    }
};

// An upper bound of what one link costs besides its text: its queue record and alignment, and the
// set's node (a tree node rather than a hash table: a hostile site cannot make look-ups slow).
constexpr size_t kPerLinkBytes = sizeof(Link) + 8 + 64 + 8;

}  // namespace

struct CCrawlLinkStore::State {
    LinkArena arena;
    std::optional<std::pmr::set<std::string_view, KeyLess>> recorded;
    Link* head = nullptr;
    Link* tail = nullptr;
    int queued = 0;
    int linkLimit = 0;
    size_t byteBudget = 0;

    std::pmr::set<std::string_view, KeyLess>& Recorded() {
        if (!recorded) recorded.emplace(&arena);
        return *recorded;
    }
    bool Fits(std::string_view url) const { return arena.Used() + url.size() + kPerLinkBytes <= byteBudget; }
    Link* Keep(std::string_view url) {
        void* at = arena.allocate(sizeof(Link) + url.size(), alignof(Link));
        Link* link = new (at) Link;
        link->size = url.size();
        std::memcpy(link + 1, url.data(), url.size());
        return link;
    }
    // A mapping the system refused (an address-space limit, say) ends the store's growth as its
    // budget would; what it holds stays usable.
    Result CannotGrow() {
        byteBudget = arena.Used();
        return Result::CannotGrow;
    }
    void Queue(Link* link) {
        (tail ? tail->next : head) = link;
        tail = link;
        ++queued;
    }
};

CCrawlLinkStore::CCrawlLinkStore() : state(std::make_unique<State>()) {}

CCrawlLinkStore::~CCrawlLinkStore() = default;

void CCrawlLinkStore::SetBounds(int linkLimit, size_t byteBudget) {
    CAutoLock hold(lock);
    state->linkLimit = linkLimit;
    state->byteBudget = byteBudget;
}

CCrawlLinkStore::Result CCrawlLinkStore::Add(std::string_view url, bool queue) {
    CAutoLock hold(lock);
    auto& recorded = state->Recorded();
    if (recorded.count(url)) return Result::Seen;
    if (static_cast<int64_t>(recorded.size()) >= state->linkLimit) return Result::LinkLimit;
    if (!state->Fits(url)) return Result::ByteBudget;
    try {
        Link* link = state->Keep(url);
        recorded.insert(std::string_view(link->Text(), link->size));
        if (!queue) return Result::Recorded;
        state->Queue(link);
        return Result::Queued;
    } catch (const std::bad_alloc&) {
        return state->CannotGrow();
    }
}

bool CCrawlLinkStore::QueueUnrecorded(std::string_view url) {
    CAutoLock hold(lock);
    if (!state->Fits(url)) return false;
    try {
        state->Queue(state->Keep(url));
    } catch (const std::bad_alloc&) {
        state->CannotGrow();
        return false;
    }
    return true;
}

bool CCrawlLinkStore::PopFront(std::string* out) {
    CAutoLock hold(lock);
    Link* link = state->head;
    if (!link) return false;
    out->assign(link->Text(), link->size);
    state->head = link->next;
    if (!state->head) state->tail = nullptr;
    --state->queued;
    return true;
}

void CCrawlLinkStore::Clear() {
    CAutoLock hold(lock);
    state->recorded.reset();
    state->head = state->tail = nullptr;
    state->queued = 0;
    state->arena.Release();
}

int CCrawlLinkStore::RecordedCount() {
    CAutoLock hold(lock);
    return state->recorded ? static_cast<int>(state->recorded->size()) : 0;
}

int CCrawlLinkStore::QueuedCount() {
    CAutoLock hold(lock);
    return state->queued;
}

size_t CCrawlLinkStore::HeldBytes() {
    CAutoLock hold(lock);
    return state->arena.Used();
}

int CCrawlLinkStore::LinkLimit() {
    CAutoLock hold(lock);
    return state->linkLimit;
}

size_t CCrawlLinkStore::ByteBudget() {
    CAutoLock hold(lock);
    return state->byteBudget;
}
