/*
 * Keeps a registry of started threads. Each one is an Entry that its own thread marks done under
 * the registry mutex just before returning, and a detached reaper waits on the registry's
 * condition variable and joins finished entries outside the lock. StartThread starts the reaper on
 * first use; when it cannot, StartThread joins finished entries itself on each later start.
 * JoinAllThreads drains the same list against a deadline at shutdown and detaches what is left.
 * Sleeps wait on a separate condition variable that RequestShutdown and WakeSleepers notify, and
 * they re-check the shutdown flag and an optional caller flag on each wake.
 */
#include "platform/Threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace platform {
namespace {

// Shared between the list and the thread's own closure, so the thread can still set done after its
// entry has been taken out of the list.
struct Entry {
    std::string name;
    std::thread thread;
    bool done = false;  // guarded by Registry::mutex
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Entry>> entries;  // guarded by mutex
    bool reaperStarted = false;                 // guarded by mutex
    // Limits the reaper-start failure message to one line until a start succeeds again.
    bool reaperRefusalSaid = false;             // guarded by mutex
};

Registry& GetRegistry() {
    // Never destroyed: threads that outlive a bounded join must still find it.
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<bool> g_shutdown{false};
std::atomic<uint64_t> g_sleepsBegun{0};

struct Sleepers {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t generation = 0;  // guarded by mutex
};

Sleepers& GetSleepers() {
    // Never destroyed, for the same reason as the registry.
    static Sleepers* sleepers = new Sleepers;
    return *sleepers;
}

// Takes the finished threads out of the registry; the caller joins them without the lock.
std::vector<std::shared_ptr<Entry>> TakeFinished(Registry& reg) {
    std::vector<std::shared_ptr<Entry>> finished;
    for (auto it = reg.entries.begin(); it != reg.entries.end();) {
        if ((*it)->done) {
            finished.push_back(std::move(*it));
            it = reg.entries.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

// A thread is never joined from itself, which std::thread would reject with an exception; a thread
// that is not joinable is passed over.
void JoinTaken(std::vector<std::shared_ptr<Entry>>& finished) {
    for (auto& e : finished)
        if (e->thread.joinable() && e->thread.get_id() != std::this_thread::get_id()) e->thread.join();
}

// Joins each thread soon after its body has returned. Runs for the life of the process; it owns
// nothing that a static destructor touches.
void RunReaper() {
    Registry& reg = GetRegistry();
    std::unique_lock<std::mutex> hold(reg.mutex);
    for (;;) {
        // The predicate covers spurious wake-ups and a notify sent before the reaper began
        // waiting, because entries already done are found on the first check.
        reg.changed.wait(hold, [&] {
            for (auto& e : reg.entries)
                if (e->done) return true;
            return false;
        });
        auto finished = TakeFinished(reg);
        // The lock is released while joining so that finishing threads can take the mutex to set
        // done.
        hold.unlock();
        JoinTaken(finished);
        hold.lock();
    }
}

}  // namespace

bool StartThread(std::string name, std::function<void()> body) {
    Registry& reg = GetRegistry();
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    std::vector<std::shared_ptr<Entry>> finished;
    bool started = true;
    {
        std::lock_guard<std::mutex> hold(reg.mutex);
        // Without a reaper (it could not start) the finished threads are joined here.
        if (!reg.reaperStarted) finished = TakeFinished(reg);
        try {
            if (!reg.reaperStarted) {
                // Detached, because nothing joins the reaper and it loops for the life of the
                // process.
                std::thread(RunReaper).detach();
                reg.reaperStarted = true;
                reg.reaperRefusalSaid = false;
            }
        } catch (const std::exception& e) {
            // Tried again at the next start; meanwhile finished threads are joined there.
            if (!reg.reaperRefusalSaid)
                std::fprintf(
                    stderr,
                    "thread reaper could not start: %s; finished threads are joined as new ones start\n",
                    e.what());
            reg.reaperRefusalSaid = true;
        }
        try {
            // The closure holds its own shared_ptr to the entry, so done can be set even after
            // JoinAllThreads has dropped the entry on timeout.
            entry->thread = std::thread([entry, body = std::move(body)]() mutable {
                try {
                    body();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "thread %s ended by exception: %s\n", entry->name.c_str(), e.what());
                } catch (...) {
                    std::fprintf(stderr, "thread %s ended by an unknown exception\n", entry->name.c_str());
                }
                // What the body captured goes before the thread counts as ended.
                body = nullptr;
                Registry& r = GetRegistry();
                std::lock_guard<std::mutex> h(r.mutex);
                entry->done = true;
                r.changed.notify_all();
            });
            // Registered only once the thread object exists; if creation throws, nothing is added
            // and the caller gets false.
            reg.entries.push_back(entry);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thread %s could not start: %s\n", entry->name.c_str(), e.what());
            started = false;
        }
    }
    // Joined after the lock is released, as the reaper does.
    JoinTaken(finished);
    return started;
}

void RequestShutdown() {
    // The flag is set before the wake so that each woken sleeper sees it on its re-check.
    g_shutdown = true;
    WakeSleepers();
}

bool IsShuttingDown() { return g_shutdown.load(); }

// Joins done entries one at a time, unlocking for each join, and otherwise waits for a change
// until the deadline. A timeout with nothing done logs and detaches every remaining thread and
// empties the list, which ends the loop with false. A reaper running alongside may also take
// entries, which shortens the list the same way.
bool JoinAllThreads(int64_t boundMs) {
    Registry& reg = GetRegistry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::unique_lock<std::mutex> hold(reg.mutex);
    bool all = true;
    while (!reg.entries.empty()) {
        std::shared_ptr<Entry> finished;
        for (auto& e : reg.entries)
            if (e->done) {
                finished = e;
                break;
            }
        if (finished) {
            reg.entries.remove(finished);
            hold.unlock();
            if (finished->thread.joinable() && finished->thread.get_id() != std::this_thread::get_id())
                finished->thread.join();
            hold.lock();
            continue;
        }
        // Any ending thread can send the notify, so the loop rescans the list rather than trusting
        // the wake.
        if (reg.changed.wait_until(hold, deadline) == std::cv_status::timeout) {
            bool any = false;
            for (auto& e : reg.entries) any = any || e->done;
            // A thread that ended right at the deadline is still joined; on the next pass
            // wait_until times out at once, so the rest are handled without further waiting.
            if (any) continue;
            for (auto& e : reg.entries) {
                std::fprintf(stderr, "thread %s did not end in time\n", e->name.c_str());
                if (e->thread.joinable()) e->thread.detach();
            }
            reg.entries.clear();
            all = false;
        }
    }
    return all;
}

int RunningThreadCount() {
    Registry& reg = GetRegistry();
    std::lock_guard<std::mutex> hold(reg.mutex);
    int n = 0;
    // Ended entries that the reaper has not yet taken are not counted.
    for (auto& e : reg.entries) n += e->done ? 0 : 1;
    return n;
}

bool Sleep(int64_t programMs, const std::atomic<bool>* keepRunning) {
    auto stopped = [&] { return g_shutdown.load() || (keepRunning && !keepRunning->load()); };
    if (stopped()) return false;
    if (programMs <= 0) return true;
    // Counted only for sleeps that will actually wait; sleeps already stopped, or of zero or
    // negative length, return before this point.
    ++g_sleepsBegun;
    Sleepers& s = GetSleepers();
    // ToRealMs turns program milliseconds into real ones for the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ToRealMs(programMs));
    std::unique_lock<std::mutex> hold(s.mutex);
    // Every wake, whether from WakeSleepers or spurious, re-checks both flags, and a stop found
    // before the deadline returns false.
    while (!stopped()) {
        // At the deadline, a stop that arrived in the meantime still makes the result false.
        if (s.cv.wait_until(hold, deadline) == std::cv_status::timeout) return !stopped();
    }
    return false;
}

void WakeSleepers() {
    Sleepers& s = GetSleepers();
    {
        // Taking the mutex, even briefly, means any sleeper that has already checked its flags is
        // waiting by the time notify_all runs, so the wake cannot fall between its check and its
        // wait.
        std::lock_guard<std::mutex> hold(s.mutex);
        ++s.generation;
    }
    s.cv.notify_all();
}

uint64_t SleepsBegun() { return g_sleepsBegun.load(); }

}  // namespace platform
