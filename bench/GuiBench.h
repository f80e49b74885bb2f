#pragma once
// What the tools that drive the real program share: a display of their own (Xvfb) and the acceptance
// suite's loopback world.
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/acceptance/FakeWorld.h"

struct STRUCT_GUI_BENCH {
    wxInitializer wx;  // image loading for the screenshots
    acceptance::FakeWorld world;
};

// The display and the world for this process; null, said on standard error, when either cannot be had.
inline std::unique_ptr<STRUCT_GUI_BENCH> StartGuiBench() {
    std::string error;
    if (!guitest::PrepareGuiProcess(&error)) {
        std::fprintf(stderr, "no display: %s\n", error.c_str());
        return nullptr;
    }
    auto bench = std::make_unique<STRUCT_GUI_BENCH>();
    if (!bench->world.Running()) {
        std::fprintf(stderr, "the loopback world did not start\n");
        return nullptr;
    }
    return bench;
}
