#pragma once
#include <cstdint>

namespace platform {

// Program time runs `scale` times faster than real time; tests raise it so that
// paces of seconds pass in milliseconds. Production keeps 1.
void SetTimeScale(double scale);
double GetTimeScale();

// Milliseconds of program time since start, wrapping at 2^32 like the desktop tick count.
uint32_t GetTickCount();

// Converts program milliseconds to real milliseconds under the current scale (at least 1 for >0).
int64_t ToRealMs(int64_t programMs);

}  // namespace platform
