#pragma once
// A test that needs a process of its own, whatever ran before it in this one and however often the
// test program repeats: the program's close is final for its process, and a fork would copy the
// locks and condition variables that other threads (the thread reaper) hold or wait on, so the child
// can hang on them. The test program is started again, fresh, for the current test alone.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testkit {

// True inside a test program that StartAlone started.
bool IsAlone();

// True when this process runs the current test alone and once (as ctest runs every case): it is a
// process of its own already.
bool RunsThisTestAlone();

// The threads of this process (from /proc/self/task); a fork is safe while there is one.
int ThreadsOfThisProcess();

// Starts this test program again, running only the test now running, with TELV_ALONE=1 and each
// "NAME=value" of `env` added to its environment. `quiet` sends its standard output to /dev/null.
// Descriptors without close-on-exec are inherited. -1 when it could not start.
pid_t StartAlone(const std::vector<std::string>& env = {}, bool quiet = false);

// Waits for `child` to end, at most `timeoutMs`; a child still running then is killed. True with
// its wait status in *status when it ended by itself.
bool WaitForChild(pid_t child, int timeoutMs, int* status);

// In a process that runs other tests too: starts the program StartAlone starts for the current test,
// expects it to end cleanly within minutes (its failures are printed as they happen) and returns
// true, and the caller returns. Inside that program, or in a process of the test's own already:
// returns false, and the caller runs the test. At the top of a test:
//     if (testkit::RanAlone()) return;
bool RanAlone();

// The same for a body: run here in a process of the test's own, in a new one otherwise.
inline void RunAlone(const std::function<void()>& body) {
    if (!RanAlone()) body();
}

}  // namespace testkit
