// The phone list page's timer tick under load: 20,000 numbers that arrived within one second are
// drained, de-duplicated, listed and drawn by one FlushPhones. The reference beside it is the bare
// cost of de-duplicating the same numbers into a phone map, without any window.
// Runs on a private Xvfb screen when no DISPLAY is set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AppPaths.h"
#include "foundation/SyncContainers.h"
#include "search/PageQueues.h"
#include "search/ProductInfo.h"
#include "search/SearchController.h"
#include "ui/DlgMailList.h"
#include "ui/GridCtrl.h"

namespace {

constexpr int kBatch = 20000;

pid_t g_xvfb = -1;
std::string g_home;

void StopXvfb() {
    if (g_xvfb > 0) {
        ::kill(g_xvfb, SIGTERM);
        ::waitpid(g_xvfb, nullptr, 0);
    }
    if (!g_home.empty()) std::filesystem::remove_all(g_home);
}

// Starts Xvfb on a free display and points DISPLAY at it; it names the display once it is ready.
bool StartXvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 3);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                "tcp", "-nolisten", "local", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) return false;
    g_xvfb = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// The toolkit, a frame and the real page, made once for the whole run.
CDlg_Mail_List* Page() {
    static CDlg_Mail_List* page = [] {
        std::atexit(StopXvfb);
        char home[] = "/tmp/telv-bench-XXXXXX";
        if (::mkdtemp(home)) {
            g_home = home;
            ::setenv("HOME", home, 1);
        }
        const char* display = std::getenv("DISPLAY");
        if ((!display || !*display) && !StartXvfb()) {
            std::fprintf(stderr, "no display and Xvfb did not start\n");
            std::exit(1);
        }
        wxApp::SetInstance(new wxApp);
        static char arg0[] = "bench_grid";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
            std::fprintf(stderr, "the toolkit did not start\n");
            std::exit(1);
        }
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        if (!InitAppPaths(g_ProductInfo.productName).Ready()) {
            std::fprintf(stderr, "the data folder could not be prepared\n");
            std::exit(1);
        }
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1200, 900));
        auto* created = new CDlg_Mail_List(frame);
        frame->Show();
        frame->Update();
        wxTheApp->Yield(true);
        return created;
    }();
    return page;
}

// The shape of a round's pages: how many numbers each page gives and how long its address is.
struct PageShape {
    int numbersPerPage = 4;
    size_t addressBytes = 0;  // 0: a short address ("http://directory1.test/listing/12.html")
};

// 20,000 numbers, as extraction hands them over: the records of one page are copies of one record
// that holds the page's address and country.
std::vector<STRUCT_PHONE_ADD> MakeBatch(int round, PageShape shape = {}) {
    static const std::pair<int, const char*> countries[] = {{82, "Germany(Deutschland)"},
                                                            {75, "France(République française)"},
                                                            {230, "United States"},
                                                            {109, "Japan(日本)"},
                                                            {0, ""}};
    std::vector<STRUCT_PHONE_ADD> batch;
    batch.reserve(kBatch);
    STRUCT_PHONE_ADD page[5];
    for (int i = 0; i < kBatch; ++i) {
        const int c = (i / shape.numbersPerPage) % 5;
        if (i % shape.numbersPerPage == 0) {
            std::string address = "http://directory" + std::to_string(round) + ".test/listing/" +
                                  std::to_string(i / shape.numbersPerPage) + ".html";
            if (address.size() + 3 < shape.addressBytes)
                address += "?q=" + std::string(shape.addressBytes - address.size() - 3, 'q');
            page[c].countryNo = countries[c].first;
            page[c].country = countries[c].second;
            page[c].url = address;
        }
        STRUCT_PHONE_ADD r = page[c];
        r.phone = "+" + std::to_string(10 + i % 80) + " " + std::to_string(round) + " " +
                  std::to_string(1000000 + i);
        batch.push_back(std::move(r));
    }
    return batch;
}

void Queue(const std::vector<STRUCT_PHONE_ADD>& batch) {
    for (const STRUCT_PHONE_ADD& r : batch) g_pDlgMailListWorker->phoneQueue.AddTail(r);
}

// One tick with 20,000 new numbers on an empty list: drained, listed and drawn.
void BM_FlushPhones20000(benchmark::State& state) {
    CDlg_Mail_List* page = Page();
    const std::vector<STRUCT_PHONE_ADD> batch = MakeBatch(0);
    double worstMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page->OnClear();
        Queue(batch);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        page->FlushPhones();
        page->Grid()->Update();
        worstMs = std::max(
            worstMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (page->Grid()->GetNumberRows() != kBatch) state.SkipWithError("not every number became a row");
    state.counters["rows_per_tick"] = kBatch;
    state.counters["worst_tick_ms"] = worstMs;
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FlushPhones20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The reference: the same numbers de-duplicated into a phone map, nothing else.
void BM_PhoneMapOnly20000(benchmark::State& state) {
    const std::vector<STRUCT_PHONE_ADD> batch = MakeBatch(0);
    for (auto _ : state) {
        CSyncMap<std::string, STRUCT_PHONE_ADD> map;
        for (const STRUCT_PHONE_ADD& r : batch) {
            CAutoLock hold(map.lock);
            if (!map.Find(r.phone)) map.SetAt(r.phone, r);
        }
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PhoneMapOnly20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A list growing to 1,000,000 numbers in ticks of 20,000: the last tick's time and the memory that
// the phone map and the grid hold then, in all and per row. Short addresses, four numbers a page;
// then the number flood's pages: 3,000 numbers on each, behind an address of 1,900 bytes.
void GrowToOneMillion(benchmark::State& state, PageShape shape) {
    CDlg_Mail_List* page = Page();
    for (auto _ : state) {
        state.PauseTiming();
        page->OnClear();
        const long before = ResidentKiB();
        double lastMs = 0, worstMs = 0;
        for (int round = 0; round < 50; ++round) {
            Queue(MakeBatch(round + 1, shape));
            const auto start = std::chrono::steady_clock::now();
            page->FlushPhones();
            page->Grid()->Update();
            lastMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            worstMs = std::max(worstMs, lastMs);
        }
        state.counters["rows"] = page->Grid()->GetNumberRows();
        state.counters["last_tick_ms"] = lastMs;
        state.counters["worst_tick_ms"] = worstMs;
        const double bytes = (ResidentKiB() - before) * 1024.0;
        state.counters["memory_MB"] = bytes / (1024.0 * 1024.0);
        state.counters["bytes_per_row"] = bytes / page->Grid()->GetNumberRows();
        // What Clear leaves of it.
        page->OnClear();
        state.counters["after_clear_MB"] = (ResidentKiB() - before) / 1024.0;
        state.ResumeTiming();
    }
}
void BM_GrowToOneMillion(benchmark::State& state) { GrowToOneMillion(state, PageShape{}); }
void BM_GrowToOneMillionFloodPages(benchmark::State& state) {
    GrowToOneMillion(state, PageShape{3000, 1900});
}
BENCHMARK(BM_GrowToOneMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrowToOneMillionFloodPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
