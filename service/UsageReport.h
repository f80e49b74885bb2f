#pragma once
// The usage report: one per search, sent when the search ends, on a thread of its own. The search
// controller decides when (once per search) and calls SendUsageReport through its usage-report hook.
#include <string>

// Builds and posts one report; always true, whatever became of the transfer. Safe to call from
// any number of threads at once: the transfers queue on the shared client's lock.
bool SendUsageReport(int phoneCount, int timeUsed, std::string country, std::string keywords);

// The body of the last report's reply; nothing in the program reads it.
std::string GetUsageReportReply();
