#include "search/UrlWorker.h"

#include <cstddef>

#include "foundation/TextUtil.h"
#include "foundation/Url.h"
#include "platform/Threads.h"
#include "search/SearchConfig.h"
#include "search/SearchController.h"

namespace {
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
// A worker keeps its page buffers from one page to the next up to this size: a fresh 50 KB buffer
// per page cost an allocation and page faults on every page.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

void ReleaseIfLarge(std::string& buffer) {
    if (buffer.capacity() > kKeptBufferBytes) std::string().swap(buffer);
}
}  // namespace

std::string ResolveRedirectTarget(int status, const std::string& header, const std::string& body) {
    if (status == 302) {
        // The header text has no line end after its last line, so the target of a last "Location: "
        // runs to the end of the text.
        static const std::string kLocation = "Location: ";
        const size_t at = header.find(kLocation);
        if (at == std::string::npos) return "";
        const size_t from = at + kLocation.size();
        const size_t end = header.find("\r\n", from);
        return header.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return GetTextBetween(body, "href=\"", "\"", false);
}

void CSearchController::RunUrlWorker() {
    CWorkerHttpClient client(*this);
    std::string header, body;
    while (KeepRunning()) {
        STRUCT_URL item;
        if (!g_UrlQueue.PopFront(&item)) {
            platform::Sleep(g_SearchConfig.urlIdlePollMs, &running);
            continue;
        }
        try {
            int status = -1;
            client->transferGroup = item.transferGroup;
            client->followLocation = item.follow;
            const int rc =
                client->Request(&status, &header, &body, item.fetchUrl, "", "", "", "", kFormContentType);
            if (item.follow == 0) {
                item.url = ResolveRedirectTarget(status, header, body);
                if (!item.url.empty()) {
                    g_pDlgMailList->PrintLog(WithoutCredentials(item.url).c_str());
                    client->followLocation = 1;
                    client->Request(&status, &header, &body, item.url, "", "", "", "", kFormContentType);
                }
            }
            if (rc == 0) {
                ReplaceAtMarks(body);
                // A user name and password in a link are never shown with its numbers.
                ExtractPhones(body, WithoutCredentials(item.url));
            }
        } catch (...) {
            // A page that cannot be handled (out of memory on a huge one, say) is dropped like a
            // failed fetch; the worker goes on with the next link.
        }
        ReleaseIfLarge(header);
        ReleaseIfLarge(body);
    }
}

int UrlWorkerThreadProc(CSearchController* controller) {
    controller->RunUrlWorker();
    return 0;
}
