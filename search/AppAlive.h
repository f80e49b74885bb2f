#pragma once
// The process-wide "program still open" flag, apart from the controller so that the page queues,
// which the controller uses, can read it without including the controller.
#include <atomic>

// True from process start until ShutdownSearch; the definition updaters loop on it and the page log
// drops lines once it is false. Defined with the controller's globals.
extern std::atomic<bool> g_AppAlive;
