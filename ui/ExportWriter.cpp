#include "ui/ExportWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/Threads.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kShutdownCheckRows = 1000;

std::string Field(const std::string& value, int mode) { return mode == 1 ? QuoteCsvField(value) : value; }

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A new file beside `path`, created exclusively so nothing already there is opened.
int CreateTempBeside(const std::string& path, std::string* tempPath) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
        *tempPath = dir + (dir == "/" ? "" : "/") + ".telv-export-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + "-" + std::to_string(random() % 1000000) + ".part";
        const int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::string QuoteCsvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string FormatExportLine(const std::string& number, const STRUCT_PHONE_ADD& entry, bool country, bool url,
                             int mode) {
    std::string line = Field(number, mode);
    if (country) line += "," + Field(entry.country, mode);
    if (url) line += "," + Field(entry.url, mode);
    line += "\r\n";
    return line;
}

bool IsExportStatusRow(int row) { return row + 1 < 200 || (row + 1) % 200 == 0; }

std::string ExportRowStatus(int mode, int row, int total) {
    return std::to_string(row) + "/" + std::to_string(total) +
           (mode == 1 ? " phones have been exported..." : " phone have been exported...");
}

std::string ExportFinalStatus(int total) { return std::to_string(total) + " phones have been exported..."; }

bool CExportWriter::Write(const STRUCT_EXPORT_REQUEST& request, PhoneMap& source, const StatusSink& status,
                          const ProgressSink& progress) {
    if (request.mode != 0 && request.mode != 1) return false;
    if (request.path.empty() || request.path.back() == '/') return false;

    // One locked walk with the map's cursor; the lines are kept, so the lock is not held while
    // the disk is written and the list goes on growing meanwhile.
    std::string bytes;
    std::vector<size_t> lineEnds;
    {
        CAutoLock hold(source.lock);
        lineEnds.reserve(source.items.size());
        for (source.cursor = source.items.begin(); source.cursor != source.items.end(); ++source.cursor) {
            bytes += FormatExportLine(source.cursor->first, source.cursor->second, request.country,
                                      request.url, request.mode);
            lineEnds.push_back(bytes.size());
        }
        source.cursor = source.items.end();
    }

    std::string tempPath;
    const int fd = CreateTempBeside(request.path, &tempPath);
    if (fd < 0) return false;
    auto fail = [&](bool closed) {
        if (!closed) ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    };

    std::string chunk;
    if (request.mode == 0) chunk = kUtf8Bom;
    size_t lineStart = 0;
    for (size_t i = 0; i < lineEnds.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (row % kShutdownCheckRows == 0 && platform::IsShuttingDown()) return fail(false);
        if (IsExportStatusRow(row) && status) status(ExportRowStatus(request.mode, row, request.total));
        chunk.append(bytes, lineStart, lineEnds[i] - lineStart);
        lineStart = lineEnds[i];
        if (chunk.size() >= kChunkBytes) {
            if (!WriteAll(fd, chunk.data(), chunk.size())) return fail(false);
            chunk.clear();
        }
        if (progress) progress(row);
    }
    if (!WriteAll(fd, chunk.data(), chunk.size())) return fail(false);
    if (::fsync(fd) != 0) return fail(false);
    if (::close(fd) != 0) return fail(true);
    if (::rename(tempPath.c_str(), request.path.c_str()) != 0) return fail(true);
    if (status) status(ExportFinalStatus(request.total));
    return true;
}
