#include "service/UsageReport.h"

#include <exception>

#include "foundation/HttpClient.h"
#include "service/ServiceClient.h"

namespace {

// The usage report has a client of its own: the close gives a report that is due its time while
// every other transfer is aborted, and the report never queues behind another vendor call. Never
// destroyed, like g_HttpClient.
CHttpClient& UsageReportClient() {
    static CHttpClient* client = [] {
        auto* c = new CHttpClient;
        c->spareOnClose = true;
        return c;
    }();
    return *client;
}

// Written only inside a transfer, that is under the report client's lock. Never destroyed, so a
// report still running at exit cannot write into a dead string.
std::string& g_UsageReportReply = *new std::string;

}  // namespace

bool SendUsageReport(int phoneCount, int timeUsed, std::string country, std::string keywords) {
    try {
        Json::Value root;
        std::string timeToken;
        FillRequestEnvelope(root, timeToken);
        root["country"] = country;
        root["keywords"] = keywords;
        root["phone_count"] = phoneCount;
        root["timeused"] = timeUsed;
        CHttpClient& client = UsageReportClient();
        CAutoLock hold(client.lock);  // the time-outs are the shared client's, set while no transfer runs
        client.connectTimeoutMs = g_HttpClient.connectTimeoutMs;
        client.timeoutMs = g_HttpClient.timeoutMs;
        PostServiceRequest(client, GetServiceIdentity().usageReportUrl, root, &g_UsageReportReply);
    } catch (const std::exception&) {
    }
    return true;
}

std::string GetUsageReportReply() {
    CAutoLock hold(UsageReportClient().lock);
    return g_UsageReportReply;
}
