#pragma once
// What the search machinery tells the user interface. The UI implements it by posting to its main
// thread; headless runs and tests implement it themselves. Until one is installed, nothing is told.
#include <cstdint>
#include <memory>

class ISearchEvents {
  public:
    virtual ~ISearchEvents() = default;

    // A search ran out of work (any thread). The receiver, on its own thread, ends the search only
    // when it is still the current one: g_SearchController.StopIfCurrentSession(searchId). An old
    // notice thus never stops a search started after it.
    virtual void OnSearchCompleted(uint64_t searchId) = 0;

    // A new search starts (the thread of StartSearchSession): empty the log box.
    virtual void ClearLogBox() = 0;
};

void SetSearchEvents(std::shared_ptr<ISearchEvents> events);  // null: nobody is told
std::shared_ptr<ISearchEvents> GetSearchEvents();
