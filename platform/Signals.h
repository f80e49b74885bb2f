#pragma once
// The system's requests to end the program (SIGTERM from a logout or a service manager, SIGINT
// from Ctrl+C, SIGHUP from a closed terminal) take the program's own close. The handler only notes
// the first signal and wakes the event loop through a pipe; the loop then closes as the window's
// close button does. Every later signal is ignored: the close already does what it asks and is
// bounded, and SIGKILL stays the way to force an end.
namespace platform {

// Installs the handlers; only the first call does anything. The program calls it first thing in
// main, so a signal that comes while the toolkit starts waits for the loop. False when the pipe or
// a handler cannot be set up: the signals then keep their default, which ends the process.
bool InstallCloseSignals();

// The pipe's read end, readable once a close signal has been noted; -1 before InstallCloseSignals.
int CloseSignalFd();

// Whether a close signal has been noted (the loop may not have seen it yet).
bool CloseSignalNoted();

// Empties the pipe and returns the signal noted first (0 for none).
int TakeCloseSignal();

// The close has begun: a close signal from now on is ignored, as it would only ask for it again.
void NoteCloseBegun();

// For a program whose loop cannot watch the pipe: the signals get their default action back, so
// none is swallowed. Returns the signal noted before (0 for none), which the caller still acts on.
int TakeDownCloseSignals();

}  // namespace platform
