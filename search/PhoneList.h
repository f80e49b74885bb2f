#pragma once
// The numbers the list shows, keyed by their trimmed, lower-cased text. This is the one place that
// writes them: the page inserts what extraction queued, the grid's Delete removes, Clear and the
// close empty; extraction and the monitor only ask, the export walks a snapshot.
#include <functional>
#include <string>
#include <vector>

#include "foundation/SyncContainers.h"
#include "search/PageQueues.h"

class CPhoneList {
  public:
    using Visitor = std::function<void(const std::string& key, const STRUCT_PHONE_ADD& record)>;

    // Normalises record.phone in place (trimmed, lower-cased) and lists the record under it unless
    // the number is there already; a new number raises the search's count. True when it was new.
    bool InsertIfNew(STRUCT_PHONE_ADD& record);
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

  private:
    CSyncMap<std::string, STRUCT_PHONE_ADD> map;
};
