#pragma once
// The re-entrant lock that stands in for a critical section.
#include <mutex>

using CCriticalSection = std::recursive_mutex;
using CAutoLock = std::lock_guard<std::recursive_mutex>;
