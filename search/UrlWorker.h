#pragma once
// The URL workers: fifteen threads that take links from g_UrlQueue, fetch the pages, resolve the
// engines' redirect links and hand the page text to extraction.
#include <string>

class CSearchController;

// Thread procedure of one URL worker: runs controller->RunUrlWorker(); returns 0.
int UrlWorkerThreadProc(CSearchController* controller);

// Where a redirect link (follow 0) leads. On status 302 the text after the header line start
// "Location: " (exactly that case) up to the line's CR LF or the end of the header text; otherwise the
// text between the body's first `href="` and the next `"`. "" when there is none.
std::string ResolveRedirectTarget(int status, const std::string& header, const std::string& body);
