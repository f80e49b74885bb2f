#pragma once
// A site without end, for the crawl's bounds: every page carries links to pages never served before.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/LoopbackServer.h"

namespace testkit {

// The handler of "/p": each request serves `perPage` links "p?n=<number>", numbers counting up from
// `next`, which the caller keeps alive for as long as the server runs. With `linkBytes`, each link
// is padded ("&pad=xxx...") to that many bytes.
inline LoopbackServer::Handler EndlessPages(std::atomic<uint64_t>& next, int perPage, size_t linkBytes = 0) {
    return [&next, perPage, linkBytes](const httplib::Request&, httplib::Response& res) {
        const uint64_t first = next.fetch_add(static_cast<uint64_t>(perPage));
        std::string page = "<html><body>\n";
        page.reserve(static_cast<size_t>(perPage) * (linkBytes + 40));
        for (int i = 0; i < perPage; ++i) {
            std::string link = "p?n=" + std::to_string(first + i);
            if (link.size() + 5 < linkBytes) link += "&pad=" + std::string(linkBytes - link.size() - 5, 'x');
            page += "<a href=\"" + link + "\">more</a>\n";
        }
        res.set_content(page + "</body></html>", "text/html");
    };
}

// The resident memory of this process in KiB (0 when it cannot be read).
inline long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace testkit
