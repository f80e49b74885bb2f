/*
 * Gathers SQL error texts in a shared queue and sends them to the vendor service from short-lived
 * threads. Start-up first installs a reporter that only queues. InstallErrorLogReporter then swaps
 * in ReportErrorLog, which queues the text and starts a thread whose UploadErrorLog drains the
 * whole queue into one "memo" post. Threads may overlap, and each sends what is queued when it
 * drains, so a later thread can post an empty memo.
 */
#include "service/ErrorLog.h"

#include <exception>

#include "foundation/AppContext.h"
#include "foundation/SqlStatement.h"
#include "platform/Threads.h"
#include "service/ServiceClient.h"

CSyncList<std::string>& g_ErrorLogQueue = *new CSyncList<std::string>;

void ReportErrorLog(std::string text) {
    try {
        g_ErrorLogQueue.Add(text, true);
        if (platform::IsShuttingDown()) return;
        // A thread that cannot start leaves the text for the next upload.
        platform::StartThread("error-log", [] { ErrorLogThreadProc(nullptr); });
    } catch (const std::exception&) {
    }
}

void UploadErrorLog() {
    try {
        std::string memo;
        std::string text;
        while (g_ErrorLogQueue.PopFront(&text)) memo += text;

        Json::Value root;
        std::string timeToken;
        FillRequestEnvelope(root, timeToken);
        root["memo"] = memo;
        std::string reply;
        PostServiceRequest(g_AppContext.errorLogUrl, root, &reply);
    } catch (const std::exception&) {
    }
}

unsigned ErrorLogThreadProc(void* /*unused*/) {
    UploadErrorLog();
    return 0;
}

void InstallErrorLogQueue() {
    SetSqlErrorReporter([](std::string text) {
        try {
            g_ErrorLogQueue.Add(std::move(text), true);
        } catch (const std::exception&) {
        }
    });
}

void InstallErrorLogReporter() {
    SetSqlErrorReporter([](std::string text) { ReportErrorLog(std::move(text)); });
    // One thread sends whatever the queue-only reporter collected before this point.
    if (g_ErrorLogQueue.GetCount() > 0 && !platform::IsShuttingDown())
        platform::StartThread("error-log", [] { ErrorLogThreadProc(nullptr); });
}
