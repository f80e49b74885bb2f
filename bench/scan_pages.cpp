// Runs saved pages through what a URL worker does to a fetched body (ReplaceAtMarks, tag removal,
// extraction with the session running) and prints each record that would reach the phone queue:
// number TAB country number TAB country name TAB page address LF, in queue order.
//
//   scan_pages [--stats] [--known FILE] --url URL FILE
//   scan_pages [--stats] [--known FILE] --batch DIR
//
// --known lists numbers the phone list already shows, one per line. --batch takes every file of DIR
// whose name ends in ".html", in byte order of the names, with the address "http://corpus.test/" +
// name. --stats prints pages, bytes, records and MB/s on standard error; the rate is of the page step
// and the formatting of its lines, without reading and writing files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/PhoneExtractor.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::fputs(
        "usage: scan_pages [--stats] [--known FILE] --url URL FILE\n"
        "       scan_pages [--stats] [--known FILE] --batch DIR\n",
        stderr);
    return kExitUsage;
}

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buffer).str();
    return true;
}

struct Stats {
    std::size_t pages = 0;
    std::size_t bytes = 0;
    std::size_t records = 0;
    std::chrono::steady_clock::duration busy{};
};

class Scanner {
  public:
    explicit Scanner(std::set<std::string> known) : known_(std::move(known)) {
        CPhoneExtractor::ForCountryTable();  // built once, outside the measured time
    }

    void Scan(std::string body, const std::string& url) {
        stats_.pages++;
        stats_.bytes += body.size();
        out_.clear();
        std::size_t records = 0;
        const auto start = std::chrono::steady_clock::now();
        ReplaceAtMarks(body);
        ExtractPhoneRecords(
            body, url, [] { return true; },
            [this](const std::string& phone) { return known_.count(phone) != 0; },
            [this, &records](STRUCT_PHONE_ADD&& r) {
                ++records;
                out_ += r.phone;
                out_ += '\t';
                out_ += std::to_string(r.countryNo);
                out_ += '\t';
                out_ += r.country;
                out_ += '\t';
                out_ += r.url;
                out_ += '\n';
            });
        stats_.busy += std::chrono::steady_clock::now() - start;
        stats_.records += records;
        std::fwrite(out_.data(), 1, out_.size(), stdout);
    }

    void PrintStats() const {
        const double seconds = std::chrono::duration<double>(stats_.busy).count();
        const double mbPerSecond = seconds > 0 ? static_cast<double>(stats_.bytes) / 1e6 / seconds : 0.0;
        std::fprintf(stderr, "pages %zu\nbytes %zu\nrecords %zu\nMB/s %.1f\n", stats_.pages, stats_.bytes,
                     stats_.records, mbPerSecond);
    }

  private:
    std::set<std::string> known_;
    Stats stats_;
    std::string out_;  // one page's lines, kept between pages for its capacity
};

// The phone list keys its numbers by the trimmed, lower-cased text; a known file is read the same way.
bool ReadKnown(const std::string& path, std::set<std::string>& known) {
    std::string text;
    if (!ReadFile(path, text)) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        TrimRight(line);
        TrimLeft(line);
        if (line.empty() || platform::IsCSpace(static_cast<unsigned char>(line[0]))) continue;
        known.insert(platform::AsciiLower(line));
    }
    return true;
}

bool ListBatch(const std::string& dir, std::vector<std::string>& names) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error) return false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".html") != 0) continue;
        if (!entry.is_regular_file(error)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool stats = false;
    std::string knownPath, url, batchDir, file;
    bool haveUrl = false, haveBatch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stats") {
            stats = true;
        } else if (arg == "--known" && i + 1 < argc) {
            knownPath = argv[++i];
        } else if (arg == "--url" && i + 1 < argc) {
            url = argv[++i];
            haveUrl = true;
        } else if (arg == "--batch" && i + 1 < argc) {
            batchDir = argv[++i];
            haveBatch = true;
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            return Usage();
        }
    }
    if (haveUrl == haveBatch || (haveUrl && file.empty()) || (haveBatch && !file.empty())) return Usage();

    std::set<std::string> known;
    if (!knownPath.empty() && !ReadKnown(knownPath, known)) {
        std::fprintf(stderr, "scan_pages: cannot read %s\n", knownPath.c_str());
        return kExitFailure;
    }
    Scanner scanner(std::move(known));
    int status = 0;
    if (haveUrl) {
        std::string body;
        if (!ReadFile(file, body)) {
            std::fprintf(stderr, "scan_pages: cannot read %s\n", file.c_str());
            return kExitFailure;
        }
        scanner.Scan(std::move(body), url);
    } else {
        std::vector<std::string> names;
        if (!ListBatch(batchDir, names)) {
            std::fprintf(stderr, "scan_pages: cannot list %s\n", batchDir.c_str());
            return kExitFailure;
        }
        for (const std::string& name : names) {
            std::string body;
            if (!ReadFile((std::filesystem::path(batchDir) / name).string(), body)) {
                std::fprintf(stderr, "scan_pages: cannot read %s\n", name.c_str());
                status = kExitFailure;
                continue;
            }
            scanner.Scan(std::move(body), "http://corpus.test/" + name);
        }
    }
    std::fflush(stdout);
    if (stats) scanner.PrintStats();
    return status;
}
