#include "service/UsageReport.h"

#include <exception>

#include "foundation/HttpClient.h"
#include "service/ServiceClient.h"

namespace {
// Written only inside a transfer, that is under g_HttpClient.lock. Never destroyed, so a report
// still running at exit cannot write into a dead string.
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
        PostServiceRequest(GetServiceIdentity().usageReportUrl, root, &g_UsageReportReply);
    } catch (const std::exception&) {
    }
    return true;
}

std::string GetUsageReportReply() {
    CAutoLock hold(g_HttpClient.lock);
    return g_UsageReportReply;
}
