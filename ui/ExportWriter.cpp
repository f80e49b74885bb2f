#include "ui/ExportWriter.h"

#include <deque>

#include "foundation/FileUtil.h"
#include "platform/Threads.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kShutdownCheckRows = 1000;

// One entry as the export takes it under the list's lock: the number and references to the texts
// it shares, so a snapshot of the whole list costs far less than the list, whatever its addresses.
struct ExportRow {
    std::string number;
    CSharedText country;
    CSharedText url;
};

// A plain loop: find_first_of with a set of four looks each byte up in the set through a call.
bool NeedsCsvQuotes(const std::string& value) {
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

// Appends the field as a line of the file holds it: in a CSV file quoted when it holds a comma, a
// double quote or a line break.
void AppendField(std::string& out, const std::string& value, int mode) {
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

// The number, then ",<country>" and ",<address>" for the columns asked for (null: not asked for).
void AppendExportLine(std::string& out, const std::string& number, const std::string* country,
                      const std::string* url, int mode) {
    AppendField(out, number, mode);
    for (const std::string* field : {country, url}) {
        if (!field) continue;
        out.push_back(',');
        AppendField(out, *field, mode);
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
    AppendExportLine(line, number, country ? &entry.country.str() : nullptr, url ? &entry.url.str() : nullptr,
                     mode);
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

    // One locked walk takes what the lines need, so no lock is held while the disk is written and
    // the list goes on growing meanwhile. The lines are built only while writing, a chunk at a time:
    // a file of long addresses may be many times the size of the list itself.
    std::deque<ExportRow> rows;
    walk([&](const std::string& key, const STRUCT_PHONE_ADD& record) {
        rows.push_back(ExportRow{key, request.country ? record.country : CSharedText(),
                                 request.url ? record.url : CSharedText()});
    });

    // Replacing keeps the file's mode and writes through a symbolic link; a new file gets the
    // usual mode from the umask.
    CFileReplacement file;
    if (!file.Begin(request.path, 0666)) return false;

    std::string chunk;
    chunk.reserve(2 * kChunkBytes);
    if (request.mode == 0) chunk.append(kUtf8Bom);
    int row = 0;
    for (const ExportRow& r : rows) {
        ++row;
        if (row % kShutdownCheckRows == 0 && platform::IsShuttingDown()) return false;
        if (IsExportStatusRow(row) && status) status(ExportRowStatus(request.mode, row, request.total));
        AppendExportLine(chunk, r.number, request.country ? &r.country.str() : nullptr,
                         request.url ? &r.url.str() : nullptr, request.mode);
        if (chunk.size() >= kChunkBytes) {
            if (!file.Write(chunk)) return false;
            chunk.clear();
        }
        if (progress) progress(row);
    }
    if (!file.Write(chunk) || !file.Commit()) return false;
    if (status) status(ExportFinalStatus(request.total));
    return true;
}
