#include "search/PhoneList.h"

#include <cstdint>

#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/SearchController.h"

namespace {

// A row's node in the list's tree (the record and the tree's links) and its row in the grid: 157
// bytes measured over a million rows (bench_grid), with room to spare.
constexpr size_t kRowBytes = 192;
// What the list's count of a shared text's rows costs beside it.
constexpr size_t kSharedUseBytes = 64;

// Heap bytes of a string's own text; a short one lives inside the string.
size_t TextHeapBytes(const std::string& text) {
    constexpr size_t kInline = 15;
    return text.size() > kInline ? (text.size() + 1 + 8 + 15) / 16 * 16 : 0;
}

}  // namespace

size_t CPhoneList::RowBytes(const STRUCT_PHONE_ADD& record) {
    // The number is held twice: by the list and by the grid.
    return kRowBytes + 2 * TextHeapBytes(record.phone);
}

size_t CPhoneList::CostLocked(const STRUCT_PHONE_ADD& record) const {
    size_t cost = RowBytes(record);
    for (const CSharedText* text : {&record.url, &record.country})
        if (!text->empty() && !sharedUses.count(text->Identity()))
            cost += text->HeldBytes() + kSharedUseBytes;
    return cost;
}

void CPhoneList::HoldLocked(const CSharedText& text) {
    if (text.empty()) return;
    SharedUse& use = sharedUses[text.Identity()];
    if (use.rows++ == 0) {
        use.bytes = text.HeldBytes() + kSharedUseBytes;
        heldBytes += use.bytes;
    }
}

void CPhoneList::ReleaseLocked(const CSharedText& text) {
    if (text.empty()) return;
    auto it = sharedUses.find(text.Identity());
    if (it == sharedUses.end() || --it->second.rows > 0) return;
    heldBytes -= it->second.bytes;
    sharedUses.erase(it);
}

bool CPhoneList::InsertIfNew(STRUCT_PHONE_ADD& record, bool* full) {
    TrimRight(record.phone);
    TrimLeft(record.phone);
    for (char& ch : record.phone) ch = platform::AsciiLowerChar(ch);
    if (full) *full = false;
    {
        // Held over the look-up and the insertion, so no one inserts the same number in between.
        CAutoLock hold(lock);
        if (rows.count(record.phone)) return false;
        const size_t cost = CostLocked(record);
        if (byteBound != 0 && heldBytes + cost > byteBound) {
            if (full) *full = true;
            return false;
        }
        const STRUCT_PHONE_ADD& kept = *rows.insert(record).first;
        heldBytes += RowBytes(kept);
        HoldLocked(kept.url);
        HoldLocked(kept.country);
    }
    ++g_SearchController.phoneCount;
    return true;
}

bool CPhoneList::Remove(const std::string& key) {
    CAutoLock hold(lock);
    auto it = rows.find(key);
    if (it == rows.end()) return false;
    heldBytes -= RowBytes(*it);
    ReleaseLocked(it->url);
    ReleaseLocked(it->country);
    rows.erase(it);
    return true;
}

void CPhoneList::Clear() {
    CAutoLock hold(lock);
    rows.clear();
    // Swapped out, so the table's buckets go back as well.
    std::unordered_map<const void*, SharedUse>().swap(sharedUses);
    heldBytes = 0;
}

bool CPhoneList::Contains(const std::string& key) {
    CAutoLock hold(lock);
    return rows.count(key) != 0;
}

bool CPhoneList::Lookup(const std::string& key, STRUCT_PHONE_ADD* out) {
    CAutoLock hold(lock);
    auto it = rows.find(key);
    if (it == rows.end()) return false;
    *out = *it;
    return true;
}

int CPhoneList::Count() {
    CAutoLock hold(lock);
    return static_cast<int>(rows.size());
}

void CPhoneList::MarkListed(const std::vector<const std::string*>& numbers, std::vector<char>* listed) {
    CAutoLock hold(lock);
    for (std::size_t i = 0; i < numbers.size(); ++i) (*listed)[i] = rows.count(*numbers[i]) != 0;
}

void CPhoneList::Snapshot(const Visitor& visit) {
    CAutoLock hold(lock);
    for (const STRUCT_PHONE_ADD& record : rows) visit(record.phone, record);
}

void CPhoneList::SetByteBound(size_t bytes) {
    CAutoLock hold(lock);
    byteBound = bytes;
}

size_t CPhoneList::ByteBound() {
    CAutoLock hold(lock);
    return byteBound;
}

size_t CPhoneList::HeldBytes() {
    CAutoLock hold(lock);
    return heldBytes;
}

size_t CPhoneList::RoomRows() {
    CAutoLock hold(lock);
    if (byteBound == 0) return SIZE_MAX;
    return byteBound > heldBytes ? (byteBound - heldBytes) / kRowBytes : 0;
}
