/*
 * Runs a scalable program clock on the steady clock. ProgramNowMs maps elapsed real time through a
 * base pair and a scale, and SetTimeScale re-bases that pair before changing the scale.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<double> g_scale{1.0};
// Program time = base + (real - realBase) * scale, re-based when the scale changes so it never jumps back.
std::atomic<int64_t> g_programBaseMs{0};
std::atomic<int64_t> g_realBaseMs{0};

int64_t RealNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
const int64_t g_startMs = RealNowMs();

int64_t ProgramNowMs() {
    const int64_t real = RealNowMs() - g_startMs;
    return g_programBaseMs.load() + static_cast<int64_t>((real - g_realBaseMs.load()) * g_scale.load());
}
}  // namespace

void SetTimeScale(double scale) {
    if (scale <= 0) scale = 1.0;
    // This is read before re-basing, so program time continues from where the old scale left it.
    const int64_t now = ProgramNowMs();
    g_realBaseMs = RealNowMs() - g_startMs;
    g_programBaseMs = now;
    g_scale = scale;
}

double GetTimeScale() { return g_scale.load(); }

uint32_t GetTickCount() { return static_cast<uint32_t>(ProgramNowMs()); }

int64_t ToRealMs(int64_t programMs) {
    if (programMs <= 0) return 0;
    const int64_t real = static_cast<int64_t>(programMs / g_scale.load());
    // Division truncates, so a short wait under a large scale is kept at 1 ms. For example, 5 ms
    // at scale 10 gives 0.5, which becomes 1.
    return real > 0 ? real : 1;
}

}  // namespace platform
