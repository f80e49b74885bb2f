// The page step of a URL worker (ReplaceAtMarks, tag removal, extraction) on generated contact pages
// and on hostile pages, with its references beside it in the same run: the row-by-row method, a plain
// multi-pattern search for the table's keys that only counts, and a loop that only reads the bytes.
// The summary at the end gives the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/SitePages.h"
#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/PhoneExtractor.h"
#include "search/ProductInfo.h"
#include "tests/support/ContactPages.h"
#include "tests/support/LiteralExtraction.h"

namespace {

// Decimal megabyte: page sizes, the AsPages cut and the summary's MB/s figures all count 10^6
// bytes, which matches the summary's header.
constexpr std::size_t kMB = 1000 * 1000;
const std::string kUrl = "http://corpus.test/page.html";

// Builds each size's contact page once, on first request, and keeps it for the rest of the
// process. The returned reference stays valid because std::map nodes never move when other sizes
// are added.
const std::string& RealisticPage(std::size_t megabytes) {
    static std::map<std::size_t, std::string> pages;
    auto& page = pages[megabytes];
    if (page.empty()) page = contact_pages::MakeContactPage(megabytes * kMB, 1);
    return page;
}

// A corpus of 50 KB site pages (about three numbers per kilobyte), as the URL workers fetch them.
const std::string& SiteCorpus(std::size_t megabytes) {
    // Appends 50 KB pages with seeds 1, 2, 3 and so on until the total reaches the requested size.
    // It stops at the first page that brings the total to that size or past it. A later call finds
    // the corpus already full and only returns it.
    static std::map<std::size_t, std::string> corpora;
    auto& corpus = corpora[megabytes];
    for (std::uint32_t seed = 1; corpus.size() < megabytes * kMB; ++seed)
        corpus += site_pages::MakeSitePage(50 * 1000, seed);
    return corpus;
}

// The order must match kHostileNames. The benchmarks' DenseRange(0, kHostileCount - 1) argument
// indexes both, and main's summary loops over the same range.
enum Hostile { kPlusOnes, kOpenBrackets, kLabels, kDigitRun, kHostileCount };
const char* const kHostileNames[] = {"+1+1+1", "<<<<", "Tel:Tel:", "digits"};

const std::string& HostilePage(int kind) {
    static std::map<int, std::string> pages;
    auto& page = pages[kind];
    if (page.empty()) {
        // Any kind past the first three repeats "7". Each unit's length divides 5,000,000, so
        // every page is exactly 5 MB: 2,500,000 copies of "+1" or 1,250,000 copies of "Tel:".
        const char* unit = kind == kPlusOnes       ? "+1"
                           : kind == kOpenBrackets ? "<"
                           : kind == kLabels       ? "Tel:"
                                                   : "7";
        while (page.size() < 5 * kMB) page += unit;
    }
    return page;
}

// Both forms see the same callbacks: an empty phone map, and a queue that only counts, so the
// measurement is of the page step and not of the page's queue.
struct Sinks {
    std::set<std::string> known;
    std::size_t records = 0;
    std::size_t phoneBytes = 0;

    // The set stays empty, so every number counts as new and each extracted record reaches Emit.
    bool IsKnown(const std::string& phone) const { return known.count(phone) != 0; }
    // Summing the phone lengths gives the measured calls a result that DoNotOptimize can keep
    // alive.
    void Emit(STRUCT_PHONE_ADD&& record) {
        ++records;
        phoneBytes += record.phone.size();
    }
};

// Takes the page by value. Measure moves each prepared copy in, so the timed part copies nothing
// and ReplaceAtMarks edits that copy in place.
void RunFast(std::string page, Sinks& sinks) {
    ReplaceAtMarks(page);
    ExtractPhoneRecords(
        page, kUrl, [] { return true; }, [&](const std::string& phone) { return sinks.IsKnown(phone); },
        [&](STRUCT_PHONE_ADD&& record) { sinks.Emit(std::move(record)); });
}

// Follows the same steps as RunFast but calls literal_extraction::ExtractPhones with the product's
// country table, so both forms are timed on identical input and sinks.
void RunLiteral(std::string page, Sinks& sinks) {
    ReplaceAtMarks(page);
    literal_extraction::ExtractPhones(
        page, kUrl, g_ProductInfo.countries, [] { return true; },
        [&](const std::string& phone) { return sinks.IsKnown(phone); },
        [&](STRUCT_PHONE_ADD&& record) { sinks.Emit(std::move(record)); });
}

// The corpus as pages of at most 1 MB, cut after a line: a worker never scans more of one page than
// its first CPhoneExtractor::kMostCandidates numbers, and a page of contacts holds far fewer.
std::vector<std::string> AsPages(const std::string& corpus) {
    constexpr std::size_t kPageBytes = 1000000;
    std::vector<std::string> pages;
    for (std::size_t at = 0; at < corpus.size();) {
        std::size_t end = std::min(corpus.size(), at + kPageBytes);
        // Finds the last newline at or before the last byte the 1,000,000-byte window would take.
        const std::size_t line = corpus.rfind('\n', end - 1);
        // Cuts after that newline only when more corpus follows and the newline lies past the page
        // start; otherwise the page is a hard slice or the tail. For example, with at = 0 and a
        // newline at 999,950, the first page is 999,951 bytes and the next page starts there.
        if (end < corpus.size() && line != std::string::npos && line > at) end = line + 1;
        pages.push_back(corpus.substr(at, end - at));
        at = end;
    }
    return pages;
}

// The worker owns the fetched body, so the copy each round works on is made outside the measured time.
template <void (*Run)(std::string, Sinks&)>
void Measure(benchmark::State& state, const std::string& corpus) {
    Sinks sinks;
    // Called before the loop, so whatever it sets up is not charged to the first round.
    CPhoneExtractor::ForCountryTable();
    const std::vector<std::string> pages = AsPages(corpus);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> bodies = pages;
        state.ResumeTiming();
        for (std::string& body : bodies) Run(std::move(body), sinks);
    }
    benchmark::DoNotOptimize(sinks.phoneBytes);
    // Throughput counts the whole corpus once per round.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
    // The sinks keep counting across rounds, so the division gives one round's records: three
    // rounds with 12,000 records in total show 4,000.
    state.counters["records"] = static_cast<double>(sinks.records) / static_cast<double>(state.iterations());
}

void BM_PagePipeline_Fast(benchmark::State& state) {
    Measure<RunFast>(state, RealisticPage(static_cast<std::size_t>(state.range(0))));
}
void BM_PagePipeline_Literal(benchmark::State& state) {
    Measure<RunLiteral>(state, RealisticPage(static_cast<std::size_t>(state.range(0))));
}
void BM_SitePages_Fast(benchmark::State& state) {
    Measure<RunFast>(state, SiteCorpus(static_cast<std::size_t>(state.range(0))));
}
void BM_SitePages_Literal(benchmark::State& state) {
    Measure<RunLiteral>(state, SiteCorpus(static_cast<std::size_t>(state.range(0))));
}

// Tag removal and extraction alone, on a page that already went through ReplaceAtMarks; the copy of
// the page that each round works on is made outside the measured time.
template <void (*Extract)(std::string&, Sinks&)>
void MeasureExtraction(benchmark::State& state, std::string corpus) {
    // ReplaceAtMarks runs once, outside the loop, on this function's own copy of the page. The
    // cached page is left as it was, and each round times only extraction.
    ReplaceAtMarks(corpus);
    Sinks sinks;
    CPhoneExtractor::ForCountryTable();
    const std::vector<std::string> pages = AsPages(corpus);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> bodies = pages;
        state.ResumeTiming();
        for (std::string& body : bodies) Extract(body, sinks);
    }
    benchmark::DoNotOptimize(sinks.phoneBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
    state.counters["records"] = static_cast<double>(sinks.records) / static_cast<double>(state.iterations());
}

void ExtractFast(std::string& body, Sinks& sinks) {
    ExtractPhoneRecords(
        body, kUrl, [] { return true; }, [&](const std::string& phone) { return sinks.IsKnown(phone); },
        [&](STRUCT_PHONE_ADD&& record) { sinks.Emit(std::move(record)); });
}

void ExtractLiteral(std::string& body, Sinks& sinks) {
    literal_extraction::ExtractPhones(
        body, kUrl, g_ProductInfo.countries, [] { return true; },
        [&](const std::string& phone) { return sinks.IsKnown(phone); },
        [&](STRUCT_PHONE_ADD&& record) { sinks.Emit(std::move(record)); });
}

void BM_Extraction_Fast(benchmark::State& state) {
    MeasureExtraction<ExtractFast>(state, RealisticPage(static_cast<std::size_t>(state.range(0))));
}
void BM_Extraction_Literal(benchmark::State& state) {
    MeasureExtraction<ExtractLiteral>(state, RealisticPage(static_cast<std::size_t>(state.range(0))));
}

void BM_HostilePage_Fast(benchmark::State& state) {
    // The label shows the unit the hostile page repeats, beside the numeric argument in the run
    // name.
    state.SetLabel(kHostileNames[state.range(0)]);
    Measure<RunFast>(state, HostilePage(static_cast<int>(state.range(0))));
}
void BM_HostilePage_Literal(benchmark::State& state) {
    state.SetLabel(kHostileNames[state.range(0)]);
    Measure<RunLiteral>(state, HostilePage(static_cast<int>(state.range(0))));
}

// A count-only Aho-Corasick automaton over the distinct keys of the country table, A-Z matching a-z:
// the plain multi-pattern search the page step is compared with.
class KeyCounter {
  public:
    // Builds a trie of the distinct lowered keys with node 0 as the root. A child index of 0 means
    // "no edge", because the root is never anyone's child.
    KeyCounter() {
        std::set<std::string> keys;
        for (const auto& row : g_ProductInfo.countries)
            if (!row.key.empty()) keys.insert(platform::AsciiLower(row.key));
        goto_.emplace_back();
        out_.push_back(0);
        for (const std::string& key : keys) {
            std::size_t node = 0;
            for (unsigned char c : key) {
                if (goto_[node][c] == 0) {
                    goto_[node][c] = static_cast<std::uint32_t>(goto_.size());
                    goto_.emplace_back();
                    out_.push_back(0);
                }
                node = goto_[node][c];
            }
            // At this point out_ only marks where a key ends. After the pass below, it holds how
            // many keys end at that node, its own plus those of its suffixes.
            out_[node] = 1;
        }
        // Breadth-first: fail links, then the full transition table (a DFA).
        std::vector<std::uint32_t> fail(goto_.size(), 0), order;
        // Depth-one nodes seed the queue. Their fail link is the root, which the zero-filled fail
        // vector already holds.
        for (int c = 0; c < 256; ++c)
            if (goto_[0][static_cast<std::size_t>(c)] != 0)
                order.push_back(goto_[0][static_cast<std::size_t>(c)]);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t node = order[i];
            // Breadth-first order makes fail[node] shallower and already finished. With keys "ab"
            // and "b", node "ab" fails to node "b", its out_ becomes 2, and Count("ab") returns 2.
            out_[node] += out_[fail[node]];
            for (int c = 0; c < 256; ++c) {
                std::uint32_t& child = goto_[node][static_cast<std::size_t>(c)];
                if (child != 0) {
                    // fail[node] was dequeued earlier, so its row is already a full transition
                    // row. The root's missing edges stay 0, which leads back to the root.
                    fail[child] = goto_[fail[node]][static_cast<std::size_t>(c)];
                    order.push_back(child);
                } else {
                    child = goto_[fail[node]][static_cast<std::size_t>(c)];
                }
            }
        }
        // Case folding happens after the DFA is complete, so each uppercase column copies a
        // finished lowercase column in every node row. The keys were lowered, so only the
        // lowercase columns lead anywhere.
        for (auto& row : goto_)
            for (int c = 'A'; c <= 'Z'; ++c)
                row[static_cast<std::size_t>(c)] = row[static_cast<std::size_t>(c + 32)];
        // Flattens the rows so that a transition is table_[node * 256 + byte].
        for (auto& row : goto_)
            for (std::uint32_t child : row) table_.push_back(child);
    }
    // Does one lookup and one add per byte with no branch on matches; overlapping and nested keys
    // each count once per end position.
    std::size_t Count(const std::string& text) const {
        std::size_t node = 0, found = 0;
        for (unsigned char c : text) {
            node = table_[node * 256 + c];
            found += out_[node];
        }
        return found;
    }

  private:
    std::vector<std::array<std::uint32_t, 256>> goto_;
    std::vector<std::uint32_t> table_;
    std::vector<std::uint32_t> out_;
};

void BM_Reference_MultiPatternCount(benchmark::State& state) {
    // Being static, the counter is built on the first call, before the timed loop starts.
    static const KeyCounter counter;
    const std::string& page = RealisticPage(static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        found = counter.Count(page);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    // Every round scans the same page, so the last round's count stands for all of them.
    state.counters["keys found"] = static_cast<double>(found);
}

void BM_Reference_ReadBytes(benchmark::State& state) {
    const std::string& page = RealisticPage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Touches every byte once and does nothing else, which is the floor the summary prints as
        // "reading the bytes".
        for (unsigned char c : page) sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The argument is the page size in MB.
BENCHMARK(BM_PagePipeline_Fast)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
// Iterations(1) adds "/iterations:1" to the run name, and main looks the result up by that exact
// string.
BENCHMARK(BM_PagePipeline_Literal)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SitePages_Fast)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SitePages_Literal)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reference_MultiPatternCount)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_ReadBytes)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extraction_Fast)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extraction_Literal)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);
// DenseRange runs arguments 0 to 3, one for each hostile kind.
BENCHMARK(BM_HostilePage_Fast)->DenseRange(0, kHostileCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostilePage_Literal)
    ->DenseRange(0, kHostileCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

namespace {

// Keeps each run's CPU seconds per round by name for the summary: the figures are per core, and the
// machine may be busy with other work.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // OO_Tabular prints the counters, such as records, as columns.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // Runs with zero iterations are left out, so the division below never divides by zero.
        for (const Run& run : runs)
            if (run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    // Gives 0 for a run that did not take place. Otherwise it divides the size by the seconds per
    // round: 5 MB in 0.04 s gives 125 MB/s.
    auto mbps = [&](const std::string& name, double megabytes) {
        return s.count(name) ? megabytes / s[name] : 0.0;
    };
    std::printf("\nSummary (5 MB pages, MB = 10^6 bytes, CPU time of the one thread)\n");
    const std::string pipeline = "BM_PagePipeline_Fast/5";
    // The whole summary hangs on the page-step run, because every ratio divides by it or into it.
    if (s.count(pipeline)) {
        std::printf("  page step            %8.1f MB/s\n", mbps(pipeline, 5.0 * kMB / 1e6));
        // The ratio is seconds per round of the row-by-row method over those of the page step: 2.0
        // s against 0.04 s prints 50x.
        if (s.count("BM_PagePipeline_Literal/5/iterations:1"))
            std::printf("  row-by-row method    %8.1f MB/s   page step is %.0fx faster\n",
                        mbps("BM_PagePipeline_Literal/5/iterations:1", 5.0 * kMB / 1e6),
                        s["BM_PagePipeline_Literal/5/iterations:1"] / s[pipeline]);
        if (s.count("BM_Reference_MultiPatternCount/5"))
            std::printf("  multi-pattern count  %8.1f MB/s   page step takes %.2fx its time\n",
                        mbps("BM_Reference_MultiPatternCount/5", 5.0 * kMB / 1e6),
                        s[pipeline] / s["BM_Reference_MultiPatternCount/5"]);
        if (s.count("BM_Reference_ReadBytes/5"))
            std::printf("  reading the bytes    %8.1f MB/s\n",
                        mbps("BM_Reference_ReadBytes/5", 5.0 * kMB / 1e6));
        const std::string site = "BM_SitePages_Fast/5", siteLiteral = "BM_SitePages_Literal/5/iterations:1";
        if (s.count(site)) {
            std::printf("  site pages           %8.1f MB/s\n", mbps(site, 5.0 * kMB / 1e6));
            if (s.count(siteLiteral))
                std::printf("  site pages, row-by-row %6.1f MB/s   page step is %.0fx faster\n",
                            mbps(siteLiteral, 5.0 * kMB / 1e6), s[siteLiteral] / s[site]);
        }
        // Each hostile page's time per round is set against the page step on the 5 MB contact
        // page, since both inputs are requested at 5 MB.
        for (int kind = 0; kind < kHostileCount; ++kind) {
            const std::string name = "BM_HostilePage_Fast/" + std::to_string(kind);
            if (s.count(name))
                std::printf("  hostile %-10s   %8.2f ms     %.2fx the time of ordinary HTML\n",
                            kHostileNames[kind], s[name] * 1e3, s[name] / s[pipeline]);
        }
    }
    // Shutdown comes after the summary, because the reporter's map is read first.
    benchmark::Shutdown();
    return 0;
}
