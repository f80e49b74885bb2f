#pragma once
// The export files, written without any window: the dialog hands over a snapshot of its choices,
// and the writer reports through callbacks that never touch a window.
#include <functional>
#include <string>

#include "foundation/SyncContainers.h"
#include "search/PageQueues.h"
#include "search/PhoneList.h"

// Taken on the UI thread when OK is pressed; the writer never reads the dialog itself.
struct STRUCT_EXPORT_REQUEST {
    int mode = 0;          // 0: text file (with the UTF-8 byte-order mark), 1: CSV file
    bool country = false;  // append ",<country>"
    bool url = false;      // append ",<page address>"
    std::string path;      // UTF-8
    int total = 1;         // the count the status lines name
};

using PhoneMap = CSyncMap<std::string, STRUCT_PHONE_ADD>;

inline constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file, CR LF included. In a CSV file a field holding a comma, a double quote or
// a line break is quoted; every other field, and every field of a text file, is written as it is.
std::string FormatExportLine(const std::string& number, const STRUCT_PHONE_ADD& entry, bool country, bool url,
                             int mode);
std::string QuoteCsvField(const std::string& field);

// Rows 1 to 199 announce themselves, then every row whose successor is a multiple of 200.
bool IsExportStatusRow(int row);

// "%d/%d phone have been exported..." (text file) or "...phones..." (CSV file).
std::string ExportRowStatus(int mode, int row, int total);
// "%d phones have been exported..."
std::string ExportFinalStatus(int total);

class CExportWriter {
  public:
    using StatusSink = std::function<void(const std::string& line)>;
    using ProgressSink = std::function<void(int rowsWritten)>;

    // Hands every entry to the visitor in key order, in one locked walk (CPhoneList::Snapshot).
    using Walk = std::function<void(const CPhoneList::Visitor& visit)>;

    // Writes every entry that `walk` gives to request.path. The entries are read in one walk into a
    // snapshot that shares their texts, so no lock is held while the disk is written; the lines are
    // built a chunk at a time as they are written. The file is built next to the target
    // (the file behind a symbolic link) and renamed over it only when every byte is written, so a
    // failure leaves any earlier file as it was, and no temporary file; a replaced file keeps its
    // mode. A shutdown of the program abandons the file. False on any failure.
    static bool Write(const STRUCT_EXPORT_REQUEST& request, const Walk& walk, const StatusSink& status,
                      const ProgressSink& progress);
    // The same for a plain map that no phone list owns (files built by tests and benchmarks).
    static bool Write(const STRUCT_EXPORT_REQUEST& request, PhoneMap& source, const StatusSink& status,
                      const ProgressSink& progress);
};
