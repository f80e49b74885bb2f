// Close time of the real program on its own Xvfb: from the close request (WM_DELETE_WINDOW) to the
// end of the process, in five states beside the close before any search as the reference. Runs
// against the acceptance suite's loopback world (vendor, engines, sites).
//   build/bench/close_time [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/GuiBench.h"
#include "tests/acceptance/FakeWorld.h"
#include "tests/acceptance/ProgramDriver.h"

namespace {

using acceptance::FakeWorld;
using acceptance::ProgramRun;
namespace where = acceptance::where;
using testkit::EngineKind;

constexpr int kBlueTheme = 25;

// Waits up to 90 s for the completion message and then answers its box with Return, so that the
// idle state meets the close request with no box open.
bool WaitForCompletion(ProgramRun& run) {
    return guitest::WaitUntil([&] { return run.Said(acceptance::kCompletedText); }, 90000, false) &&
           run.AnswerBox(acceptance::kCompletedText, "Return");
}

// The text is keywords or, for the crawl state, a site address; false at either the typing or the
// click.
bool StartSearch(ProgramRun& run, const std::string& text) {
    if (!run.TypeKeywords(text)) {
        std::fprintf(stderr, "the keywords could not be typed\n");
        return false;
    }
    return run.Click(where::kExtractButton);
}

// The name is both the printed label and the key into the figures map, so two states with one name
// would pool their times.
struct State {
    const char* name;
    // Brings the running program into the state; false when it could not.
    std::function<bool(FakeWorld&, ProgramRun&)> prepare;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 3 runs; an argument that atoi reads as zero or less is clamped to 1, so each
    // state is measured at least once.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::unique_ptr<STRUCT_GUI_BENCH> bench = StartGuiBench();
    if (!bench) return 1;
    FakeWorld& world = bench->world;

    const std::vector<State> states = {
        {"before any search (reference)", [](FakeWorld&, ProgramRun&) { return true; }},
        {"idle after a completed search",
         [](FakeWorld&, ProgramRun& run) { return StartSearch(run, "shoe shop") && WaitForCompletion(run); }},
        {"during a keyword search",
         [](FakeWorld& w, ProgramRun& run) {
             // Counting before Extract makes asked + 1 wait for a request of this search, not one
             // left over in the shared world from an earlier state.
             const size_t asked = w.engines.CountOf(EngineKind::Google);
             return StartSearch(run, "shoe shop") && w.engines.WaitForRequests(EngineKind::Google, asked + 1, 20000);
         }},
        {"during a site crawl",
         [](FakeWorld& w, ProgramRun& run) {
             // Same pattern as the engine count: only a hit beyond those already served shows that
             // this run's crawl has begun.
             const size_t hits = w.site.Hits("/index.html");
             return StartSearch(run, w.SiteAddress()) &&
                    guitest::WaitUntil([&] { return w.site.Hits("/index.html") > hits; }, 20000, false);
         }},
        {"with a transfer stalled in flight",
         [](FakeWorld& w, ProgramRun& run) {
             // Held before Extract so that the search's own request is the one kept in flight when
             // the close request comes.
             w.engines.Hold(EngineKind::Google);
             const size_t asked = w.engines.CountOf(EngineKind::Google);
             return StartSearch(run, "shoe shop") && w.engines.WaitForRequests(EngineKind::Google, asked + 1, 20000);
         }},
    };

    std::map<std::string, std::vector<long>> figures;
    for (int r = 0; r < runs; ++r) {
        for (const State& state : states) {
            // Each run and state gets its own home, named by run and state index, e.g. close-1-3
            // for the second run of the fourth state.
            const std::string home = guitest::MakeRunHome("close-" + std::to_string(r) + "-" + std::to_string(&state - &states[0]));
            ProgramRun run("close-time", home);
            // The definitions asked for by this run, not by an earlier one.
            world.vendor.ClearCalls();
            if (!run.Start(world.Settings(run.MessageLogPath(), kBlueTheme)) || !run.WaitForMainWindow() ||
                !world.WaitForDefinitions()) {
                std::fprintf(stderr, "%s: the program did not start\n%s", state.name, run.ErrorOutput().c_str());
                return 1;
            }
            if (!state.prepare(world, run)) {
                std::fprintf(stderr, "%s: the state was not reached\n%s", state.name, run.ErrorOutput().c_str());
                return 1;
            }
            int code = -1;
            long took = -1;
            long hidden = -1;
            const bool ended = run.CloseAndWait(10000, &code, &took, &hidden);
            // Released after every close, whether or not the state held anything or the program
            // ended, so a held request never reaches the next state.
            world.engines.Release(EngineKind::Google);
            // Any failure ends the whole bench with exit code 1 and no summary.
            if (!ended) {
                std::fprintf(stderr, "%s: still running 10 s after the close request\n", state.name);
                return 1;
            }
            std::printf("run %d, %-36s %5ld ms, window gone after %5ld ms (exit code %d)\n", r + 1, state.name,
                        took, hidden, code);
            std::fflush(stdout);
            // Only the time to process end is summarised; the window time is only printed per run.
            figures[state.name].push_back(took);
        }
    }
    std::printf("\nclose time, from WM_DELETE_WINDOW to the end of the process (min / median / max of %d):\n", runs);
    for (const State& state : states) {
        std::vector<long>& v = figures[state.name];
        std::sort(v.begin(), v.end());
        // Each vector holds exactly runs entries, at least one; after sorting, v[size / 2] is the
        // median for odd counts and the upper middle one for even counts, e.g. v[2] of four.
        std::printf("  %-36s %5ld / %5ld / %5ld ms\n", state.name, v.front(), v[v.size() / 2], v.back());
    }
    return 0;
}
