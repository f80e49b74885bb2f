#pragma once
// The system's requests to end the program (SIGTERM from a logout or a service manager, SIGINT
// from Ctrl+C, SIGHUP from a closed terminal) take the program's own close. The handler only notes
// the signal and wakes the event loop through a pipe; the loop then closes as the window's close
// button does. A second signal, or one that arrives once the close has begun, ends the process at
// once, as if the program had no handler.
namespace platform {

// Installs the handlers; only the first call does anything. False when the pipe cannot be made:
// the signals then keep their default, which ends the process.
bool InstallCloseSignals();

// The pipe's read end, readable once a close signal has been noted; -1 before InstallCloseSignals.
int CloseSignalFd();

// Empties the pipe and returns the signal noted first (0 for none).
int TakeCloseSignal();

// From now on a close signal ends the process at once: nothing is left to do that it would wait for.
void NoteCloseBegun();

}  // namespace platform
