#pragma once
// Events that reach the main thread from the worker threads, and the receiver of the search
// machinery's notices. Workers never touch a window: they queue events, which are thread-safe.
#include <wx/event.h>

#include <cstdint>
#include <mutex>

#include "search/SearchEvents.h"

// A search ran out of work; the payload is the search id (uint64_t).
wxDECLARE_EVENT(EVT_TELV_SESSION_COMPLETE, wxThreadEvent);
// A new search starts: empty the page's log box.
wxDECLARE_EVENT(EVT_TELV_CLEAR_LOG, wxThreadEvent);

// Forwards the search notices to one window as queued events. Detach() before that window goes:
// a notice after it is dropped.
class CUiSearchEvents : public ISearchEvents {
public:
    explicit CUiSearchEvents(wxEvtHandler* target) : target_(target) {}
    void Detach();

    void OnSearchCompleted(uint64_t searchId) override;
    void ClearLogBox() override;

private:
    void Post(wxThreadEvent* event);

    std::mutex lock_;
    wxEvtHandler* target_;  // guarded by lock_
};
