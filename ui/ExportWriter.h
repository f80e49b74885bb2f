#pragma once
// The export files, written without any window: the dialog hands over a snapshot of its choices,
// and the writer reports through callbacks that never touch a window.
#include <functional>
#include <string>

#include "foundation/SyncContainers.h"
#include "search/PageQueues.h"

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

    // Writes every entry of `source` in key order to request.path. The map is read in one locked
    // walk into memory, so its lock is not held while the disk is written. The file is built next
    // to the target (the file behind a symbolic link) and renamed over it only when every byte is
    // written, so a failure leaves any earlier file as it was; a replaced file keeps its mode. A
    // shutdown of the program abandons the file. False on any failure.
    static bool Write(const STRUCT_EXPORT_REQUEST& request, PhoneMap& source, const StatusSink& status,
                      const ProgressSink& progress);
};
