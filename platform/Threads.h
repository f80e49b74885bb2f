#pragma once
// Thread start and bounded shutdown. The program starts its workers fire-and-forget;
// the registry lets shutdown stop them, wake them and join them within a time bound
// before any shared object is destroyed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Starts a thread that the registry knows. Exceptions escaping `body` are caught and logged.
// False, with a line on stderr, when the system cannot start one (no exception escapes). A thread
// is joined soon after its body returns, so a finished thread holds no stack.
bool StartThread(std::string name, std::function<void()> body);

// Sets the process-wide shutdown flag and wakes every interruptible sleep.
void RequestShutdown();
bool IsShuttingDown();

// Waits until every registered thread has ended, at most `boundMs` real milliseconds.
// Ended threads are joined; the rest are detached and the result is false.
bool JoinAllThreads(int64_t boundMs);

// Threads that have been started and not yet ended.
int RunningThreadCount();

// Interruptible sleep of `programMs` program milliseconds (see Clock.h). Returns false when
// woken early because of shutdown, or because `keepRunning` (if given) turned false.
bool Sleep(int64_t programMs, const std::atomic<bool>* keepRunning = nullptr);

// Wakes every sleeper so it re-checks its flag; call after clearing a flag that sleepers watch.
void WakeSleepers();

// How many interruptible sleeps have begun in this process: a test sees a thread settle into a
// wait, slice after slice, without sleeping itself.
uint64_t SleepsBegun();

}  // namespace platform
