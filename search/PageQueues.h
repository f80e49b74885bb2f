#pragma once
// Hand-over from the worker threads to the phone list page: found numbers and log lines.
// The queues exist without any window, so a search runs headless; the page attaches later.
#include <string>

#include "foundation/SyncContainers.h"

struct STRUCT_PHONE_ADD {
    int countryNo = 0;    // 1..243, or 0 for none (the flag strip's globe)
    std::string phone;    // ASCII, as cut from the page
    std::string url;      // UTF-8 page address, may be empty
    std::string country;  // UTF-8 display name, "" when countryNo is 0
};

struct STRUCT_PRINT {
    std::string text;  // whole line with time prefix and "\r\n"
    int colour = 0;    // RGB
};
