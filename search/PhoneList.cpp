#include "search/PhoneList.h"

#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/SearchController.h"

bool CPhoneList::InsertIfNew(STRUCT_PHONE_ADD& record) {
    TrimRight(record.phone);
    TrimLeft(record.phone);
    for (char& ch : record.phone) ch = platform::AsciiLowerChar(ch);
    {
        // Held over the look-up and the insertion, so no one inserts the same number in between.
        CAutoLock hold(map.lock);
        if (map.Find(record.phone)) return false;
        map.SetAt(record.phone, record);
    }
    ++g_SearchController.phoneCount;
    return true;
}

bool CPhoneList::Remove(const std::string& key) { return map.RemoveKey(key); }

void CPhoneList::Clear() { map.RemoveAll(); }

bool CPhoneList::Contains(const std::string& key) { return map.Find(key) != nullptr; }

bool CPhoneList::Lookup(const std::string& key, STRUCT_PHONE_ADD* out) { return map.Lookup(key, out); }

int CPhoneList::Count() { return map.GetCount(); }

void CPhoneList::MarkListed(const std::vector<const std::string*>& numbers, std::vector<char>* listed) {
    CAutoLock hold(map.lock);
    for (std::size_t i = 0; i < numbers.size(); ++i) (*listed)[i] = map.items.count(*numbers[i]) != 0;
}

void CPhoneList::Snapshot(const Visitor& visit) {
    CAutoLock hold(map.lock);
    for (const auto& [key, record] : map.items) visit(key, record);
}
