#pragma once
// Hand-over from the worker threads to the phone list page: found numbers and log lines.
// The queues exist without any window, so a search runs headless; the page attaches later.
#include <string>

#include "foundation/SharedText.h"
#include "foundation/SyncContainers.h"

// The page address and the country name are shared, never copied: a page's numbers all hold its one
// address, so a row costs about what its number costs, however long the address.
struct STRUCT_PHONE_ADD {
    int countryNo = 0;    // 1..243, or 0 for none (the flag strip's globe)
    std::string phone;    // ASCII, as cut from the page
    CSharedText url;      // UTF-8 page address, may be empty
    CSharedText country;  // UTF-8 display name, "" when countryNo is 0
};

struct STRUCT_PRINT {
    std::string text;  // whole line with time prefix and "\r\n"
    int colour = 0;    // RGB
};

// "[HH:MM:SS] text\r\n" (local time), cut as PrintLog cuts it: the page log's one line format.
std::string FormatLogLine(const char* text);

// The page's two incoming queues, owned by the process rather than by a window. The phone list page
// drains them on its timer (phoneQueue from the front, logQueue as it likes); workers only append.
class CDlg_Mail_List_Queues {
  public:
    // Queues "[HH:MM:SS] text\r\n" (local time) with colour 0, from any thread; dropped once the
    // close has begun (g_AppAlive false). A line longer than the log's limit (20480 bytes) is cut,
    // keeping its "\r\n" and whole UTF-8 characters. A null text counts as "". Called through the
    // page pointers below, like every other use of the queues.
    void PrintLog(const char* text);
    // printf-style form of PrintLog, for formats the program itself controls.
    void PrintLogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CSyncList<STRUCT_PHONE_ADD> phoneQueue;
    CSyncList<STRUCT_PRINT> logQueue;
};

// The only way to reach the one instance: the engines, the crawl and extraction use the Worker
// pointer; the controller, the URL workers, the UI and the tests the other. The instance is built
// before any static initialiser that can see this header runs and is never destroyed, since workers
// may append until the process ends; both pointers hold its address from the start and never
// change, so they cannot dangle.
extern CDlg_Mail_List_Queues* const g_pDlgMailListWorker;
extern CDlg_Mail_List_Queues* const g_pDlgMailList;

namespace page_queues_detail {
struct Initializer {
    Initializer();
};
static const Initializer initializer;
}  // namespace page_queues_detail
