#include "search/SearchEvents.h"

#include <mutex>

namespace {
struct EventsHolder {
    std::mutex lock;
    std::shared_ptr<ISearchEvents> events;  // guarded by lock
};

// Never destroyed: a worker may still post a notice while static destructors run.
EventsHolder& Holder() {
    static EventsHolder* holder = new EventsHolder;
    return *holder;
}
}  // namespace

void SetSearchEvents(std::shared_ptr<ISearchEvents> events) {
    EventsHolder& h = Holder();
    std::lock_guard<std::mutex> hold(h.lock);
    h.events = std::move(events);
}

std::shared_ptr<ISearchEvents> GetSearchEvents() {
    EventsHolder& h = Holder();
    std::lock_guard<std::mutex> hold(h.lock);
    return h.events;
}
