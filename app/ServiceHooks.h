#pragma once
// The vendor-service calls that the search machinery makes through its hooks. Kept in a file of its
// own so the service and search headers never meet in one translation unit.
#include <string>

bool FetchEngineDefinitionHook(int index);
void SendUsageReportHook(int phoneCount, int secondsUsed, const std::string& country, const std::string& keywords);
