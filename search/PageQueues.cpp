#include "search/PageQueues.h"

#include <cstdarg>
#include <ctime>
#include <new>

#include "foundation/TextUtil.h"
#include "platform/Text.h"
#include "search/AppAlive.h"
#include "search/SearchConfig.h"

namespace {

// Storage set up at compile time, so the pointers below are valid before any constructor runs; the
// object is placed in it on first use and deliberately never destroyed.
union PageQueuesStorage {
    constexpr PageQueuesStorage() : unused() {}
    ~PageQueuesStorage() {}
    char unused;
    CDlg_Mail_List_Queues queues;
};

constinit PageQueuesStorage s_storage;

CDlg_Mail_List_Queues* BuildPageQueues() {
    static CDlg_Mail_List_Queues* const built = new (&s_storage.queues) CDlg_Mail_List_Queues();
    return built;
}

// Longest prefix of `text` no longer than `limit` bytes that does not end inside a UTF-8 sequence.
size_t CutPoint(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t p = limit;
    // Back off over at most three continuation bytes to the start of the character cut in two.
    for (int i = 0; i < 3 && p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80; ++i) --p;
    if ((static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) p = limit;  // not UTF-8: cut anywhere
    return p;
}

}  // namespace

constinit CDlg_Mail_List_Queues* const g_pDlgMailListWorker = &s_storage.queues;
constinit CDlg_Mail_List_Queues* const g_pDlgMailList = &s_storage.queues;

page_queues_detail::Initializer::Initializer() { BuildPageQueues(); }

std::string FormatLogLine(const char* text) {
    const std::string stamp = platform::FormatLocalTime("%H:%M:%S", std::time(nullptr));
    const std::string body = text ? text : "";
    std::string line;
    line.reserve(stamp.size() + body.size() + 5);
    line.append("[").append(stamp).append("] ");
    const size_t limit = static_cast<size_t>(g_SearchConfig.logLineMaxBytes);
    const size_t room = limit > line.size() + 2 ? limit - line.size() - 2 : 0;
    line.append(body, 0, CutPoint(body, room));
    line.append("\r\n");
    return line;
}

void CDlg_Mail_List_Queues::PrintLog(const char* text) {
    if (!g_AppAlive.load()) return;
    logQueue.AddTail(STRUCT_PRINT{FormatLogLine(text), 0});
}

void CDlg_Mail_List_Queues::PrintLogFormat(const char* format, ...) {
    if (!format || !g_AppAlive.load()) return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    PrintLog(text.c_str());
}
