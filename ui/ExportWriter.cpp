#include "ui/ExportWriter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/FileUtil.h"
#include "platform/Threads.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kShutdownCheckRows = 1000;

// The bytes of a whole export file, kept in memory between the locked walk and the writes. Anonymous
// memory that asks for huge pages and grows in place: first-touch page faults over tens of megabytes
// (and the copies of a doubling string) cost more than the formatting itself. After a failure to
// grow, appends do nothing and ok() is false.
class FileBytes {
  public:
    FileBytes() = default;
    ~FileBytes() {
        if (data_ != nullptr) ::munmap(data_, capacity_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    void append(const char* bytes, size_t count) {
        if (count == 0) return;  // nothing to copy, and the buffer may not exist yet
        if (count > capacity_ - size_ && !Grow(count)) return;
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void append(const std::string& text) { append(text.data(), text.size()); }
    void push_back(char c) { append(&c, 1); }

    bool ok() const { return ok_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    static constexpr size_t kFirstCapacity = 4 << 20;

    bool Grow(size_t count) {
        size_t capacity = std::max(capacity_, kFirstCapacity);
        while (ok_ && capacity - size_ < count) {
            ok_ = capacity <= SIZE_MAX / 2;
            capacity *= 2;
        }
        if (!ok_) return false;
        void* grown = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        ok_ = grown != MAP_FAILED;
        if (!ok_) return false;
        // Only a hint; a kernel without huge pages ignores it.
        ::madvise(grown, capacity, MADV_HUGEPAGE);
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        return true;
    }

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool ok_ = true;
};

// A plain loop: find_first_of with a set of four looks each byte up in the set through a call.
bool NeedsCsvQuotes(const std::string& value) {
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

// Appends the field as a line of the file holds it: in a CSV file quoted when it holds a comma, a
// double quote or a line break.
template <typename Out>
void AppendField(Out& out, const std::string& value, int mode) {
    if (mode != 1 || !NeedsCsvQuotes(value)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

template <typename Out>
void AppendExportLine(Out& out, const std::string& number, const STRUCT_PHONE_ADD& entry, bool country,
                      bool url, int mode) {
    AppendField(out, number, mode);
    if (country) {
        out.push_back(',');
        AppendField(out, entry.country, mode);
    }
    if (url) {
        out.push_back(',');
        AppendField(out, entry.url, mode);
    }
    out.append("\r\n", 2);
}

}  // namespace

std::string QuoteCsvField(const std::string& field) {
    std::string quoted;
    AppendField(quoted, field, 1);
    return quoted;
}

std::string FormatExportLine(const std::string& number, const STRUCT_PHONE_ADD& entry, bool country, bool url,
                             int mode) {
    std::string line;
    AppendExportLine(line, number, entry, country, url, mode);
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
    const Walk walk = [&source](const CPhoneList::Visitor& visit) {
        CAutoLock hold(source.lock);
        for (const auto& [key, record] : source.items) visit(key, record);
    };
    return Write(request, walk, status, progress);
}

bool CExportWriter::Write(const STRUCT_EXPORT_REQUEST& request, const Walk& walk, const StatusSink& status,
                          const ProgressSink& progress) {
    if (request.mode != 0 && request.mode != 1) return false;
    if (request.path.empty() || request.path.back() == '/') return false;

    // One locked walk; the lines are kept, so no lock is held while the disk is written and the
    // list goes on growing meanwhile. The file's bytes are built in one buffer, its byte-order mark
    // included, and written from it in chunks.
    FileBytes bytes;
    if (request.mode == 0) bytes.append(kUtf8Bom, std::strlen(kUtf8Bom));
    std::vector<size_t> lineEnds;
    walk([&](const std::string& key, const STRUCT_PHONE_ADD& record) {
        AppendExportLine(bytes, key, record, request.country, request.url, request.mode);
        lineEnds.push_back(bytes.size());
    });
    if (!bytes.ok()) return false;

    // Replacing keeps the file's mode and writes through a symbolic link; a new file gets the
    // usual mode from the umask.
    CFileReplacement file;
    if (!file.Begin(request.path, 0666)) return false;

    // The chunk is bytes[chunkStart, end of the current line): whole lines, written once they reach
    // kChunkBytes.
    size_t chunkStart = 0;
    for (size_t i = 0; i < lineEnds.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (row % kShutdownCheckRows == 0 && platform::IsShuttingDown()) return false;
        if (IsExportStatusRow(row) && status) status(ExportRowStatus(request.mode, row, request.total));
        if (lineEnds[i] - chunkStart >= kChunkBytes) {
            if (!file.Write(bytes.data() + chunkStart, lineEnds[i] - chunkStart)) return false;
            chunkStart = lineEnds[i];
        }
        if (progress) progress(row);
    }
    if (!file.Write(bytes.data() + chunkStart, bytes.size() - chunkStart) || !file.Commit()) return false;
    if (status) status(ExportFinalStatus(request.total));
    return true;
}
