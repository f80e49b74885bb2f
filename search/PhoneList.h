#pragma once
// The numbers the list shows, keyed by their trimmed, lower-cased text. This is the one place that
// writes them: the page inserts what extraction queued, the grid's Delete removes, Clear and the
// close empty; extraction and the monitor only ask, the export walks a snapshot.
//
// What the rows hold is bounded in bytes: a row costs its entry here, its row in the grid and its
// number's text; a page address or country name shared by rows is counted once, while any row holds
// it. A number that would pass the bound is not listed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Lock.h"
#include "search/PageQueues.h"

// Settings key (section "Search") of the most bytes the rows may take, and the largest value it
// accepts.
inline constexpr const char* kPhoneListBytesKey = "phoneListBytes";
inline constexpr int64_t kPhoneListBytesMax = int64_t{4} << 30;

class CPhoneList {
  public:
    using Visitor = std::function<void(const std::string& key, const STRUCT_PHONE_ADD& record)>;

    // Normalises record.phone in place (trimmed, lower-cased) and lists the record under it unless
    // the number is there already or the row would pass the byte bound (then *full, when given, is
    // set); a new number raises the search's count. True when it was listed.
    bool InsertIfNew(STRUCT_PHONE_ADD& record, bool* full = nullptr);
    // Removes one number by its key; false when it was not listed.
    bool Remove(const std::string& key);
    void Clear();

    bool Contains(const std::string& key);
    bool Lookup(const std::string& key, STRUCT_PHONE_ADD* out);
    int Count();
    // Sets (*listed)[i] for every number already listed, under one hold of the lock: fifteen
    // workers ask for every page.
    void MarkListed(const std::vector<const std::string*>& numbers, std::vector<char>* listed);
    // Calls `visit` for every number in key order under one hold of the lock, so the export gets
    // one consistent list; the visitor copies what it needs and must not call back in.
    void Snapshot(const Visitor& visit);

    // The most bytes the rows may take; 0 (the start) sets no bound. Rows already listed stay when
    // the bound is lowered below them.
    void SetByteBound(size_t bytes);
    size_t ByteBound();
    // What the rows take now, by the count above.
    size_t HeldBytes();
    // How many more rows of the least cost would fit; SIZE_MAX without a bound.
    size_t RoomRows();
    // What one row costs besides the texts it shares.
    static size_t RowBytes(const STRUCT_PHONE_ADD& record);

  private:
    struct ByPhone {
        using is_transparent = void;
        bool operator()(const STRUCT_PHONE_ADD& a, const STRUCT_PHONE_ADD& b) const {
            return a.phone < b.phone;
        }
        bool operator()(const STRUCT_PHONE_ADD& a, const std::string& b) const { return a.phone < b; }
        bool operator()(const std::string& a, const STRUCT_PHONE_ADD& b) const { return a < b.phone; }
    };
    // Rows holding one shared text, and what that text costs.
    struct SharedUse {
        size_t rows = 0;
        size_t bytes = 0;
    };

    size_t CostLocked(const STRUCT_PHONE_ADD& record) const;
    void HoldLocked(const CSharedText& text);
    void ReleaseLocked(const CSharedText& text);

    CCriticalSection lock;
    std::set<STRUCT_PHONE_ADD, ByPhone> rows;               // guarded by lock; the number is the key
    std::unordered_map<const void*, SharedUse> sharedUses;  // guarded by lock
    size_t heldBytes = 0;                                   // guarded by lock
    size_t byteBound = 0;                                   // guarded by lock
};
