// The export of a list of 1,000,000 numbers to a text file and to a CSV file (country and page address
// included), beside a plain fwrite of the same bytes to the same disk. Both end with fsync, as the
// export does, so the disk's own speed is in both; the summary gives MB/s and the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "foundation/SyncContainers.h"
#include "search/PageQueues.h"
#include "ui/ExportWriter.h"

namespace {

// The map is keyed by phone number, so this is the count of distinct numbers exported.
constexpr int kRows = 1000000;

using Clock = std::chrono::steady_clock;

// Numbers of many countries and formats, country names (a few with commas, which CSV quotes) and page
// addresses of ordinary length (a few with a comma or a double quote).
struct Shared {
    // Built on the first Get(), inside the first benchmark, but outside its timed region, since
    // timing is manual.
    Shared() {
        static const char* const kCountries[][2] = {
            {"+49", "Germany"},
            {"+44", "United Kingdom"},
            {"+33", "France"},
            {"+1", "United States"},
            {"+82", "Korea, Republic of"},
            {"+86", "China"},
            {"+39", "Italy"},
            {"+34", "Spain"},
            {"+61", "Australia"},
            {"+225", "C\xC3\xB4te d'Ivoire"},
        };
        static const char* const kHosts[] = {"www.example.com", "shop.example.de", "kontakt.beispiel.de",
                                             "directory.example.co.uk", "www.exemple.fr"};
        static const char* const kPaths[] = {"/contact", "/about-us/team.html", "/impressum",
                                             "/en/company/locations/offices.php"};
        static const char* const kOddPaths[] = {"/list?ids=4,5", "/say\"hi\""};
        // A fixed seed, so each run exports the same rows.
        std::mt19937 rng(12345);
        const std::string dir = std::filesystem::temp_directory_path().string();
        // The process id in the name keeps concurrent runs from sharing files.
        base = dir + "/telv-bench-export-" + std::to_string(::getpid());
        // emplace ignores a number already present, so the loop keeps drawing until there are
        // kRows distinct numbers.
        while (map.items.size() < static_cast<std::size_t>(kRows)) {
            const auto& c = kCountries[rng() % std::size(kCountries)];
            STRUCT_PHONE_ADD r;
            // Drawn apart from the country name, from 1 to 243.
            r.countryNo = static_cast<int>(rng() % 243) + 1;
            r.phone = std::string(c[0]) + " " + std::to_string(10 + rng() % 90) + " " +
                      std::to_string(1000 + rng() % 9000) + " " + std::to_string(1000 + rng() % 9000);
            r.country = c[1];
            // About 4 draws in 100 take a path with a comma or a double quote, which the CSV must
            // quote.
            const char* path =
                rng() % 100 < 4 ? kOddPaths[rng() % std::size(kOddPaths)] : kPaths[rng() % std::size(kPaths)];
            r.url = std::string("https://") + kHosts[rng() % std::size(kHosts)] + path;
            map.items.emplace(r.phone, r);
        }
    }
    PhoneMap map;
    std::string base;
    // Indexed by mode (0 text, 1 CSV); main prints a ratio only when both rates of a mode are
    // above zero.
    double exportBytesPerSecond[2] = {0, 0};
    double plainBytesPerSecond[2] = {0, 0};
};

Shared& Get() {
    static Shared shared;
    return shared;
}

// Returns the file's bytes; a file that cannot be opened yields an empty string, which
// BM_PlainFwrite reads as a missing export.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The export itself: the locked walk, the lines, the writes, fsync and the rename.
void BM_Export(benchmark::State& state) {
    Shared& shared = Get();
    // 0 writes the text file, 1 the CSV file, as set by Args.
    const int mode = static_cast<int>(state.range(0));
    STRUCT_EXPORT_REQUEST request;
    request.mode = mode;
    request.country = true;
    request.url = true;
    request.path = shared.base + (mode == 1 ? ".csv" : ".txt");
    request.total = kRows;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const bool ok = CExportWriter::Write(request, shared.map, nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!ok) {
            state.SkipWithError("export failed");
            break;
        }
        // The rate counts the file's size on disk after the write.
        bytes = std::filesystem::file_size(request.path);
        state.SetIterationTime(seconds);
        // Each iteration overwrites it, so the last one is what main reports.
        shared.exportBytesPerSecond[mode] = static_cast<double>(bytes) / seconds;
    }
    // Iterations times the last file size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The reference: the same file's bytes, already in memory, through one fwrite, fflush and fsync.
void BM_PlainFwrite(benchmark::State& state) {
    Shared& shared = Get();
    const int mode = static_cast<int>(state.range(0));
    const std::string source = shared.base + (mode == 1 ? ".csv" : ".txt");
    // Reads the file BM_Export left; BM_Export is registered first and so runs first, and a filter
    // that leaves it out on a fresh run leaves nothing to read.
    const std::string bytes = ReadFile(source);
    if (bytes.empty()) {
        state.SkipWithError("run the export first");
        return;
    }
    const std::string path = shared.base + ".plain";
    for (auto _ : state) {
        const auto begin = Clock::now();
        FILE* f = std::fopen(path.c_str(), "wb");
        // Short-circuit order: fwrite only on an open file, fsync only after a successful fflush,
        // so the timing includes the disk flush, as the export's does.
        const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                        std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
        // Closed whatever the outcome, so a failed write still releases the handle.
        if (f != nullptr) std::fclose(f);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(seconds);
        shared.plainBytesPerSecond[mode] = static_cast<double>(bytes.size()) / seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Only the copy is removed here; main removes the export files.
    std::filesystem::remove(path);
}

void Args(benchmark::internal::Benchmark* b) {
    // The argument is named "csv": 0 for text, 1 for CSV; three iterations each, timed by
    // SetIterationTime.
    b->ArgName("csv")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_Export)->Apply(Args);
BENCHMARK(BM_PlainFwrite)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const Shared& shared = Get();
    const char* const names[] = {"text", "CSV"};
    std::printf("\n");
    // The ratio is export rate over plain rate: 300 MB/s against 600 MB/s prints 0.50.
    for (int mode = 0; mode < 2; ++mode)
        if (shared.exportBytesPerSecond[mode] > 0 && shared.plainBytesPerSecond[mode] > 0)
            std::printf("export to %s: %.0f MB/s, plain fwrite of the same bytes %.0f MB/s: %.2f of it\n",
                        names[mode], shared.exportBytesPerSecond[mode] / 1e6,
                        shared.plainBytesPerSecond[mode] / 1e6,
                        shared.exportBytesPerSecond[mode] / shared.plainBytesPerSecond[mode]);
    // Removes both export files after every benchmark has run.
    for (const char* ext : {".txt", ".csv"}) std::filesystem::remove(shared.base + ext);
    benchmark::Shutdown();
    return 0;
}
