#include "ui/UiEvents.h"

#include <wx/thread.h>

wxDEFINE_EVENT(EVT_TELV_SESSION_COMPLETE, wxThreadEvent);
wxDEFINE_EVENT(EVT_TELV_CLEAR_LOG, wxThreadEvent);

void CUiSearchEvents::Detach() {
    std::lock_guard<std::mutex> hold(lock_);
    target_ = nullptr;
}

void CUiSearchEvents::Post(wxThreadEvent* event) {
    std::lock_guard<std::mutex> hold(lock_);
    if (target_)
        wxQueueEvent(target_, event);
    else
        delete event;
}

void CUiSearchEvents::OnSearchCompleted(uint64_t searchId) {
    auto* event = new wxThreadEvent(EVT_TELV_SESSION_COMPLETE);
    event->SetPayload<uint64_t>(searchId);
    Post(event);
}

void CUiSearchEvents::ClearLogBox() {
    auto* event = new wxThreadEvent(EVT_TELV_CLEAR_LOG);
    if (wxIsMainThread()) {
        // Straight away on the main thread: the search's first log line follows at once and
        // must not be cleared by a late event.
        std::unique_lock<std::mutex> hold(lock_);
        wxEvtHandler* target = target_;
        hold.unlock();
        if (target) target->ProcessEvent(*event);
        delete event;
        return;
    }
    Post(event);
}
