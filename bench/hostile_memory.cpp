// What hostile sites make the real program hold, on its own Xvfb against loopback sites, driven from
// outside as the acceptance suite drives it: the peak (VmHWM) of each case beside the ceiling the
// README states (the program before the search, the crawl's links, a body per worker, the rows).
//   build/bench/hostile_memory [case ...]     cases: flood unsized sized dense cycles linkstore (all when
//   none) TELV_FLOOD_SECONDS=60 build/bench/hostile_memory flood         a shorter flood (120 s by default)
//   TELV_PROGRAM=/other/build/ui/telvanis build/bench/hostile_memory flood   another build
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/GuiBench.h"
#include "tests/acceptance/FakeWorld.h"
#include "tests/acceptance/HostileSites.h"
#include "tests/acceptance/ProgramDriver.h"

namespace {

using namespace acceptance;
using testkit::LoopbackServer;
using Clock = std::chrono::steady_clock;

constexpr int kBlueTheme = 25;
// kBodies is one 16 MiB body for each of fifteen workers, 240 MiB; with the link and row budgets
// the printed ceiling is idlePeak + 560 MiB, e.g. 660 MB for a 100 MiB idle peak.
constexpr long kLinkBudget = 64 * kMiB;
constexpr long kBodies = 15 * 16 * kMiB;
constexpr long kRowBudget = 256 * kMiB;
// Matched as a prefix with rfind(kListFull, 0) == 0, so any message starting with this text counts
// as the full-list box.
const std::string kListFull = "The phone list is full";

// Whole seconds, truncated, so 9.9 s reads as 9.
long Seconds(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
}
long Millis(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// One run of the program with the world's settings, [Search] additions and the two logs.
struct Run {
    // The case's Search entries override the world's settings and the page log goes into this
    // run's home before the settings file is written and the program started; ok is true only when
    // every step succeeded, and the idle figures are read only then.
    Run(FakeWorld& world, const std::string& name, const std::map<std::string, std::string>& search,
        std::vector<std::string> launcher = {})
        : home(guitest::MakeRunHome("hostile-" + name)), program(name, home) {
        guitest::SettingsValues settings = world.Settings(program.MessageLogPath(), kBlueTheme);
        for (const auto& [key, value] : search) settings["Search"][key] = value;
        settings["UI"]["pageLog"] = home + "/page.log";
        program.SetLauncher(std::move(launcher));
        ok = guitest::WriteSettingsFileAt(guitest::SettingsFilePathFor(home), settings) &&
             program.StartAgain() && program.WaitForMainWindow() && world.WaitForDefinitions();
        if (ok) {
            ::usleep(2000 * 1000);  // the search threads settle
            pid = program.Pid();
            idleThreads = ThreadCount(pid);
            before = StatusBytes(pid, "VmRSS");
            idlePeak = StatusBytes(pid, "VmHWM");
        } else {
            std::fprintf(stderr, "%s: the program did not come up\n%s", name.c_str(),
                         program.ErrorOutput().c_str());
        }
    }
    // Closes only a program that came up, waiting up to 60 s; exit code and time are discarded.
    ~Run() {
        int code = -1;
        long took = 0;
        if (ok) program.CloseAndWait(60000, &code, &took);
    }
    bool Start(const std::string& address) {
        return program.TypeKeywords(address) && program.Click(where::kExtractButton);
    }
    bool SaidFull() const {
        for (const std::string& line : program.Messages())
            if (line.rfind(kListFull, 0) == 0) return true;
        return false;
    }
    long Mb(const char* field) const { return StatusBytes(pid, field) / kMiB; }
    // Waits up to 120 s for no transfers in flight and no more threads than when idle; every
    // caller ignores the result.
    bool Settle(LoopbackServer& site) {
        return guitest::WaitUntil([&] { return site.InFlight() == 0 && ThreadCount(pid) <= idleThreads; },
                                  120000, false);
    }

    // home is declared before program, so it is initialised first; program's initialiser depends
    // on it.
    std::string home;
    ProgramRun program;
    bool ok = false;
    pid_t pid = -1;
    int idleThreads = 0;
    long before = 0, idlePeak = 0;
};

// The number flood at the default bounds: pages of 3,000 new numbers and 500 new links of 1,900
// bytes, for TELV_FLOOD_SECONDS or until the list is full; then Stop, an export of the numbers and
// Clear.
void Flood(FakeWorld& world) {
    const char* env = std::getenv("TELV_FLOOD_SECONDS");
    // At least 10 s: unset gives 120, while "5" or text atol reads as 0 gives 10.
    const long seconds = env ? std::max(10L, std::atol(env)) : 120;
    LoopbackServer site(LoopbackServer::Scheme::Http, 32);
    site.Route("/f", FloodPages("/f", 3000, 500));
    Run run(world, "flood", {});
    if (!run.ok || !run.Start(site.Url("/f?n=0"))) return;
    const auto start = Clock::now();
    long full = -1, nextReport = 10;
    while (Seconds(start) < seconds) {
        // Keeps the first second at which the box was seen; the flood goes on for the full time
        // either way.
        if (full < 0 && run.SaidFull()) full = Seconds(start);
        if (Seconds(start) >= nextReport) {
            std::printf("  flood %3ld s: resident %5ld MB, peak %5ld MB%s\n", Seconds(start), run.Mb("VmRSS"),
                        run.Mb("VmHWM"), full >= 0 ? " (list full)" : "");
            std::fflush(stdout);
            nextReport += 10;
        }
        ::usleep(200 * 1000);
    }
    // The peak is read before Stop or the box's answer, so it covers the crawl only.
    const long peak = StatusBytes(run.pid, "VmHWM");
    // A full list is left by answering every full-list box with Return; only a list that never
    // filled is stopped with the Stop button.
    if (full >= 0) {
        for (const std::string& line : run.program.Messages())
            if (line.rfind(kListFull, 0) == 0) run.program.AnswerBox(line, "Return");
    } else {
        run.program.Click(where::kStopButton);
    }
    run.Settle(site);
    ::usleep(2000 * 1000);
    const long afterStop = run.Mb("VmRSS");
    // The peak is reset so that the VmHWM read right after the export measures the export rather
    // than the crawl.
    ResetPeak(run.pid);
    const std::string txt = run.home + "/numbers.txt";
    const auto exporting = Clock::now();
    const bool exported = run.program.Export(false, false, txt);
    const long exportMs = Millis(exporting);
    const long exportPeak = run.Mb("VmHWM");
    // Zero rows when the export failed.
    const size_t rows = exported ? LinesOf(txt).size() : 0;
    run.program.Click(where::kClearButton);
    ::usleep(3000 * 1000);
    int boxes = 0;
    // Counts every full-list message seen during the run; the bool adds 0 or 1.
    for (const std::string& line : run.program.Messages()) boxes += line.rfind(kListFull, 0) == 0;
    // A list that never filled prints its time as -1.
    std::printf(
        "flood, %ld s: peak %ld MB (ceiling %ld MB); list full after %ld s, said %d time(s), %d log line(s); "
        "resident %ld MB before, %ld MB after Stop, %ld MB after Clear; export of %zu rows in %ld ms, "
        "peak while exporting %ld MB\n",
        seconds, peak / kMiB, (run.idlePeak + kLinkBudget + kBodies + kRowBudget) / kMiB, full, boxes,
        LinesHolding(run.home + "/page.log", "Phone list memory of"), run.before / kMiB, afterStop,
        run.Mb("VmRSS"), rows, exportMs, exportPeak);
}

// Pages of 16 MiB dense with numbers never seen before (about 600,000 each), each linking to two
// more, crawled by fifteen workers for 60 s or until the list is full.
void DensePages(FakeWorld& world) {
    LoopbackServer site(LoopbackServer::Scheme::Http, 32);
    // Shared and atomic because the route's handler keeps its own copy of the counter; each page
    // takes two fresh values, so n=0 links to 1 and 2, the next page served to 3 and 4, and no
    // link repeats.
    auto next = std::make_shared<std::atomic<long>>(1);
    site.Route("/d", [next](const httplib::Request& req, httplib::Response& res) {
        const long page = PageNumber(req.target);
        std::string body = "<html><body><a href=\"d?n=" + std::to_string((*next)++) +
                           "\">a</a><a href=\"d?n=" + std::to_string((*next)++) + "\">b</a>\n";
        body.reserve(16 * kMiB + 64);
        for (long i = 0; body.size() < static_cast<size_t>(16 * kMiB) - 40; ++i)
            body += "<p>+49 30 " + std::to_string(100000000 + page * 1000000 + i) + "</p>\n";
        res.set_content(body + "</body></html>", "text/html");
    });
    Run run(world, "dense", {});
    if (!run.ok || !run.Start(site.Url("/d?n=0"))) return;
    const auto start = Clock::now();
    long full = -1;
    // Ends after 60 s or at the first full-list message, whichever comes first.
    while (Seconds(start) < 60 && full < 0) {
        if (run.SaidFull()) full = Seconds(start);
        ::usleep(200 * 1000);
    }
    const long peak = StatusBytes(run.pid, "VmHWM");
    if (full < 0) run.program.Click(where::kStopButton);
    run.Settle(site);
    std::printf(
        "16 MiB pages dense with numbers: peak %ld MB (ceiling %ld MB); list full after %ld s; %zu pages "
        "asked; resident %ld MB after Stop\n",
        peak / kMiB, (run.idlePeak + kLinkBudget + kBodies + kRowBudget) / kMiB, full, site.RequestCount(),
        run.Mb("VmRSS"));
}

// Pages of 16 MiB full of links, sent over about 8 s each to fifteen crawl workers, with their length
// or without it; 40 s of crawl, then Stop.
void LinkPages16(FakeWorld& world, bool sized) {
    LoopbackServer site(LoopbackServer::Scheme::Http, 32);
    site.Route("/l", LinkPages(site, "/l", 16 * kMiB, 8, sized));
    Run run(world, sized ? "sized" : "unsized", {});
    if (!run.ok || !run.Start(site.Url("/l?n=0"))) return;
    const auto start = Clock::now();
    while (Seconds(start) < 40) ::usleep(500 * 1000);
    const long peak = StatusBytes(run.pid, "VmHWM");
    run.program.Click(where::kStopButton);
    run.Settle(site);
    // This ceiling leaves out kRowBudget, as the printed breakdown shows: idle peak, links and
    // bodies only.
    std::printf(
        "16 MiB link pages %s a length, 40 s: peak %ld MB (ceiling %ld MB: %ld MB before, 64 MiB "
        "of links, 15 x 16 MiB of bodies), %zu pages asked, resident %ld MB after Stop\n",
        sized ? "with" : "without", peak / kMiB, (run.idlePeak + kLinkBudget + kBodies) / kMiB,
        run.idlePeak / kMiB, site.RequestCount(), run.Mb("VmRSS"));
}

// Six Stop / Extract cycles on pages that take 20 s each (Extract, 4 s, Stop, 0.7 s), then Stop
// during an engine page that does not come, and Extract.
void Cycles(FakeWorld& world) {
    LoopbackServer site(LoopbackServer::Scheme::Http, 64);
    // Counts slow pages sent to their end; SlowPage takes it by reference.
    std::atomic<int> completed{0};
    std::string links;
    // Sixty 20 s pages, all linked from one index page.
    for (int i = 0; i < 60; ++i) {
        site.Route("/slow-" + std::to_string(i), SlowPage(site, 20, completed));
        links += "<a href=\"slow-" + std::to_string(i) + "\">p</a>\n";
    }
    site.Route("/index.html", LoopbackServer::Text("<html><body>" + links + "</body></html>"));
    Run run(world, "cycles", {});
    // The address is typed once; each Extract below uses it again.
    if (!run.ok || !run.program.TypeKeywords(site.Url("/index.html"))) return;
    std::vector<long> goneMs;
    int mostThreads = 0;
    // Each cycle: Extract, 4 s of crawl, Stop, the milliseconds until no transfer is in flight (up
    // to 60 s), then 0.7 s before the thread count is sampled.
    for (int cycle = 0; cycle < 6; ++cycle) {
        run.program.Click(where::kExtractButton);
        ::usleep(4000 * 1000);
        run.program.Click(where::kStopButton);
        const auto stopped = Clock::now();
        guitest::WaitUntil([&] { return site.InFlight() == 0; }, 60000, false);
        goneMs.push_back(Millis(stopped));
        ::usleep(700 * 1000);
        mostThreads = std::max(mostThreads, ThreadCount(run.pid));
    }
    run.Settle(site);
    std::string gone;
    for (long ms : goneMs) gone += std::to_string(ms) + " ";
    std::printf(
        "six Stop / Extract cycles on 20 s pages: last transfer gone %sms after each Stop; %d sent to "
        "their end; at most %d at once; threads %d between searches, at most %d 0.7 s after a Stop, "
        "%d at the end; peak %ld MB\n",
        gone.c_str(), completed.load(), site.MaxInFlight(), run.idleThreads, mostThreads,
        ThreadCount(run.pid), run.Mb("VmHWM"));

    // The Bing request is held before the keyword search so that Stop comes while that request is
    // in flight.
    world.engines.Hold(testkit::EngineKind::Bing);
    const size_t asked = world.engines.CountOf(testkit::EngineKind::Bing);
    run.program.TypeKeywords("shoe shop");
    run.program.Click(where::kExtractButton);
    // asked + 1 waits for the held request; asked + 2 further down is the first Bing request of
    // the search started after Stop. Neither wait's result is checked, so a timeout shows as about
    // 60000 ms.
    world.engines.WaitForRequests(testkit::EngineKind::Bing, asked + 1, 60000);
    ::usleep(3000 * 1000);
    run.program.Click(where::kStopButton);
    run.program.Click(where::kExtractButton);
    const auto again = Clock::now();
    world.engines.WaitForRequests(testkit::EngineKind::Bing, asked + 2, 60000);
    std::printf(
        "Stop 3 s into an engine page that does not come, then Extract: the new search's first "
        "request %ld ms after Extract\n",
        Millis(again));
    run.program.Click(where::kStopButton);
    // Released only after the second search is stopped, so no held request outlives the case.
    world.engines.Release(testkit::EngineKind::Bing);
}

// The link store at its 1 GiB maximum (and its link limit at its most) under prlimit --as=3200000000, on
// pages of one number, two links to new pages and 500 long links to images; the crawl runs to its end.
void LinkStore(FakeWorld& world) {
    LoopbackServer site(LoopbackServer::Scheme::Http, 32);
    GrowingSite growing;
    site.Route("/g", growing.Pages("/g"));
    // The prlimit launcher sets the process's address-space limit to 3200000000 bytes; the link
    // store is allowed 1 GiB and 10000000 links.
    Run run(world, "linkstore", {{"crawlLinkBytes", "1073741824"}, {"crawlLinkLimit", "10000000"}},
            {"/usr/bin/prlimit", "--as=3200000000", "--"});
    if (!run.ok || !run.Start(site.Url("/g?n=0"))) return;
    const auto start = Clock::now();
    long said = -1;
    // Runs until the completion message, the end of the process, or 30 minutes.
    while (!run.program.Said(kCompletedText) && run.program.Running() && Seconds(start) < 1800) {
        // Keeps the first second at which the page log shows the link-memory line.
        if (said < 0 && LinesHolding(run.home + "/page.log", "Link memory could not grow") > 0)
            said = Seconds(start);
        ::usleep(500 * 1000);
    }
    const bool ended = run.program.Said(kCompletedText) && run.program.AnswerBox(kCompletedText, "Return");
    const std::string csv = run.home + "/pages.csv";
    std::set<long> listed;
    if (ended && run.program.Export(true, true, csv))
        for (const std::string& line : LinesOf(csv)) listed.insert(GrowingSite::PageOfRow(line));
    const std::set<long> fetched = growing.Fetched();
    size_t missing = 0;
    // Pages the site served whose number is missing from the export.
    for (long page : fetched) missing += listed.count(page) == 0;
    std::printf(
        "link store at 1 GiB under prlimit --as=3200000000: %s after %ld s; line at %ld s (%d line(s)); "
        "%zu pages fetched, %zu numbers listed, %zu pages without their number; peak %ld MB\n",
        ended ? "crawl ended" : "no end", Seconds(start), said,
        LinesHolding(run.home + "/page.log", "Link memory could not grow"), fetched.size(), listed.size(),
        missing, run.Mb("VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
    // Names that match no case run nothing, and repeated names count once.
    std::set<std::string> cases(argv + 1, argv + argc);
    if (cases.empty()) cases = {"flood", "unsized", "sized", "dense", "cycles", "linkstore"};
    const std::unique_ptr<STRUCT_GUI_BENCH> bench = StartGuiBench();
    if (!bench) return 1;
    FakeWorld& world = bench->world;
    const std::vector<std::pair<std::string, std::function<void()>>> all = {
        {"flood", [&] { Flood(world); }},
        {"unsized", [&] { LinkPages16(world, false); }},
        {"sized", [&] { LinkPages16(world, true); }},
        {"dense", [&] { DensePages(world); }},
        {"cycles", [&] { Cycles(world); }},
        {"linkstore", [&] { LinkStore(world); }},
    };
    // Cases run in the fixed order of this table, not in the order given.
    for (const auto& [name, run] : all) {
        if (!cases.count(name)) continue;
        // Cleared before each case so that the definition calls counted belong to this case's run.
        world.vendor.ClearCalls();
        run();
        std::fflush(stdout);
    }
    return 0;
}
