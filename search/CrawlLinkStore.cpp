#include "search/CrawlLinkStore.h"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory_resource>
#include <new>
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

// A link's text, its place in the queue, and its place in its chain of the index.
struct Link {
    Link* next = nullptr;
    Link* chain = nullptr;
    uint32_t hash = 0;
    uint32_t size = 0;
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

// What one link costs besides its text: its record and alignment. The index's buckets are counted
// as they are mapped.
constexpr size_t kPerLinkBytes = sizeof(Link) + 8;

// How the crawl knows a link (UrlKey) without building the key: one trailing "/" off, letters in
// lower case.
std::string_view KeyPart(std::string_view url) {
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return url;
}

bool SameKey(std::string_view a, std::string_view b) {
    a = KeyPart(a);
    b = KeyPart(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::AsciiLowerChar(a[i]) != platform::AsciiLowerChar(b[i])) return false;
    return true;
}

// The seen links' index: a chained hash table whose buckets have a mapping of their own, doubled
// as links come (the old mapping goes back at once). The hash is SipHash under a key drawn afresh
// for each crawl, so no site can make its links collide; a budget too small to double the buckets
// only makes the chains longer.
class LinkIndex {
  public:
    LinkIndex() { Rekey(); }
    ~LinkIndex() { Release(); }
    LinkIndex(const LinkIndex&) = delete;
    LinkIndex& operator=(const LinkIndex&) = delete;

    size_t Bytes() const { return buckets * sizeof(Link*); }
    size_t Count() const { return count; }

    uint32_t Hash(std::string_view url) {
        const std::string_view key = KeyPart(url);
        lowered.resize(key.size());
        for (size_t i = 0; i < key.size(); ++i) lowered[i] = platform::AsciiLowerChar(key[i]);
        unsigned char out[crypto_shorthash_BYTES];
        crypto_shorthash(out, reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size(),
                         hashKey);
        uint32_t hash = 0;
        std::memcpy(&hash, out, sizeof(hash));
        return hash;
    }
    bool Contains(std::string_view url, uint32_t hash) const {
        if (!slots) return false;
        for (const Link* link = slots[hash & (buckets - 1)]; link; link = link->chain)
            if (link->hash == hash && SameKey(std::string_view(link->Text(), link->size), url)) return true;
        return false;
    }
    // The bytes the next doubling would add while the current buckets are still held; 0 when none
    // is due.
    size_t GrowthBytes() const {
        if (count < buckets) return 0;
        return (buckets == 0 ? kFirstBuckets : buckets * 2) * sizeof(Link*);
    }
    // Doubles the buckets; false, with the index as it was, when no mapping could be had.
    bool Grow() {
        const size_t grown = buckets == 0 ? kFirstBuckets : buckets * 2;
        void* at = ::mmap(nullptr, grown * sizeof(Link*), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
        if (at == MAP_FAILED) return false;
        Link** fresh = static_cast<Link**>(at);  // zero-filled by the system
        for (size_t b = 0; b < buckets; ++b)
            for (Link* link = slots[b]; link;) {
                Link* following = link->chain;
                Link*& head = fresh[link->hash & (grown - 1)];
                link->chain = head;
                head = link;
                link = following;
            }
        Unmap();
        slots = fresh;
        buckets = grown;
        return true;
    }
    // `link` (whose hash is set) must not be in the index yet.
    void Insert(Link* link) {
        Link*& head = slots[link->hash & (buckets - 1)];
        link->chain = head;
        head = link;
        ++count;
    }
    void Release() {
        Unmap();
        count = 0;
        lowered.clear();
        lowered.shrink_to_fit();
        Rekey();
    }

  private:
    static constexpr size_t kFirstBuckets = 512;  // one page of buckets

    void Unmap() {
        if (slots) ::munmap(slots, Bytes());
        slots = nullptr;
        buckets = 0;
    }
    void Rekey() {
        static const int ready = sodium_init();  // makes the random source ready; any result will do
        (void)ready;
        randombytes_buf(hashKey, sizeof(hashKey));
    }

    Link** slots = nullptr;
    size_t buckets = 0;  // a power of two, or 0
    size_t count = 0;
    unsigned char hashKey[crypto_shorthash_KEYBYTES];
    std::string lowered;  // the key being hashed
};

}  // namespace

struct CCrawlLinkStore::State {
    LinkArena arena;
    LinkIndex index;
    Link* head = nullptr;
    Link* tail = nullptr;
    int queued = 0;
    int linkLimit = 0;
    size_t byteBudget = 0;
    bool full = false;

    size_t Held() const { return arena.Used() + index.Bytes(); }
    bool Fits(std::string_view url, size_t more = 0) const {
        return Held() + more + url.size() + kPerLinkBytes <= byteBudget;
    }
    Link* Keep(std::string_view url, uint32_t hash) {
        void* at = arena.allocate(sizeof(Link) + url.size(), alignof(Link));
        Link* link = new (at) Link;
        link->hash = hash;
        link->size = static_cast<uint32_t>(url.size());
        std::memcpy(link + 1, url.data(), url.size());
        return link;
    }
    // A mapping the system refused (an address-space limit, say) ends the store's growth as its
    // budget would; what it holds stays usable.
    Result CannotGrow() {
        byteBudget = Held();
        full = true;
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
    State& s = *state;
    // One larger than the whole budget cannot have been recorded: it is not even hashed.
    if (url.size() + kPerLinkBytes > s.byteBudget) {
        s.full = true;
        return Result::ByteBudget;
    }
    try {
        const uint32_t hash = s.index.Hash(url);
        if (s.index.Contains(url, hash)) return Result::Seen;
        if (static_cast<int64_t>(s.index.Count()) >= s.linkLimit) {
            s.full = true;
            return Result::LinkLimit;
        }
        if (!s.Fits(url)) {
            s.full = true;
            return Result::ByteBudget;
        }
        // The buckets are doubled only when the doubling fits beside the old ones; else chains grow.
        const size_t growth = s.index.GrowthBytes();
        if (growth > 0 && s.Fits(url, growth) && !s.index.Grow() && s.index.Bytes() == 0) return s.CannotGrow();
        if (s.index.Bytes() == 0) {
            s.full = true;
            return Result::ByteBudget;
        }
        Link* link = s.Keep(url, hash);
        s.index.Insert(link);
        if (!queue) return Result::Recorded;
        s.Queue(link);
        return Result::Queued;
    } catch (const std::bad_alloc&) {
        // A mapping the system refused (an address-space limit, say).
        return s.CannotGrow();
    }
}

bool CCrawlLinkStore::QueueUnrecorded(std::string_view url) {
    CAutoLock hold(lock);
    if (!state->Fits(url)) return false;
    try {
        state->Queue(state->Keep(url, 0));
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
    state->index.Release();
    state->head = state->tail = nullptr;
    state->queued = 0;
    state->full = false;
    state->arena.Release();
}

int CCrawlLinkStore::RecordedCount() {
    CAutoLock hold(lock);
    return static_cast<int>(state->index.Count());
}

int CCrawlLinkStore::QueuedCount() {
    CAutoLock hold(lock);
    return state->queued;
}

size_t CCrawlLinkStore::HeldBytes() {
    CAutoLock hold(lock);
    return state->Held();
}

CCrawlLinkStore::Result CCrawlLinkStore::StopGrowing() {
    CAutoLock hold(lock);
    return state->CannotGrow();
}

bool CCrawlLinkStore::Full() {
    CAutoLock hold(lock);
    return state->full;
}

int CCrawlLinkStore::LinkLimit() {
    CAutoLock hold(lock);
    return state->linkLimit;
}

size_t CCrawlLinkStore::ByteBudget() {
    CAutoLock hold(lock);
    return state->byteBudget;
}
