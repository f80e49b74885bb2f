/*
 * Forwards the search machinery's two hook calls unchanged to the service's engine-definition
 * fetch and usage-report sender.
 */
#include "app/ServiceHooks.h"

#include "service/EngineDefinitions.h"
#include "service/UsageReport.h"

bool FetchEngineDefinitionHook(int index) {
    return FetchEngineDefinition(index);
}

void SendUsageReportHook(int phoneCount, int secondsUsed, const std::string& country, const std::string& keywords) {
    SendUsageReport(phoneCount, secondsUsed, country, keywords);
}
