#pragma once
// A site without end, for the crawl's bounds: every page carries links to pages never served before;
// what the process holds meanwhile; and what Stop must leave of such a crawl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "search/SearchController.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestNet.h"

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

// The most this process has held resident, in KiB (VmHWM; 0 when it cannot be read): unlike samples
// of ResidentKiB, it misses no peak, however short.
inline long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Starts the peak afresh from what is resident now, so PeakResidentKiB covers only what follows.
inline bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A crawl that met a bound goes on with what it holds; Stop then ends it and lets go of every link,
// and soon no worker holds the crawl (the crawler keeps it as its last one).
inline void ExpectGoesOnThenStopLetsGoOfEveryLink(CSearchController& controller,
                                                  const std::shared_ptr<STRUCT_SITE_CRAWL>& crawl) {
    EXPECT_TRUE(crawl->active.load()) << "the crawl goes on with what it holds";
    controller.StopSearchSession();
    EXPECT_FALSE(controller.crawler.active.load());
    EXPECT_EQ(crawl->links.QueuedCount(), 0);
    EXPECT_EQ(crawl->links.HeldBytes(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return crawl.use_count() <= 2; })) << crawl.use_count();
}

}  // namespace testkit
