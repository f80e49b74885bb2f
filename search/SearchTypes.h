#pragma once
// The records that travel between the search controller, its workers and the phone list page.
#include <cstdint>
#include <string>

// One queued link.
struct STRUCT_URL {
    // 1: the HTTP client follows redirects itself. 0: an engine's redirect link that the URL worker
    // resolves itself (the Location of a 302, else the first href of the body) and fetches again.
    int follow = 1;
    std::string url;       // UTF-8 address reported with the numbers found on the page
    std::string fetchUrl;  // UTF-8 address requested first
    // The transfer group of the search that found it (CHttpClient::NewTransferGroup): its fetch ends
    // when that search is stopped.
    uint64_t transferGroup = 0;
};

// What the phone list page asks for when it starts a search.
struct STRUCT_SEARCH_REQUEST {
    int mode = 0;         // 1: site mode (text is the start address); anything else: keyword mode
    std::string country;  // UTF-8 country text for the query; the page passes ""
    std::string text;     // UTF-8 keywords, or the start address
};

// The request for what the user typed (trimmed already): text starting with "http" is a start
// address as it is, text starting with "www" one with "http://" put in front (both case-sensitive);
// anything else is keywords.
STRUCT_SEARCH_REQUEST SearchRequestFor(std::string typed);
// The request's text as the program may keep, show or send it: a start address without the user
// name and password it was typed with (those go to its own host only); keywords as they are.
std::string SearchTextToKeep(const STRUCT_SEARCH_REQUEST& request);
