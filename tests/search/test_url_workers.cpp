#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Threads.h"
#include "search/ProductInfo.h"
#include "search/UrlWorker.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawServer.h"
#include "tests/support/SearchTestKit.h"
#include "tests/support/TestNet.h"

namespace {

using testkit::LoopbackServer;
using testkit::WaitUntil;

TEST(ResolveRedirectTarget, TakesLocationOn302AndTheFirstHrefOtherwise) {
    const std::string kHead = "HTTP/1.1 302 Found\r\nContent-Length: 0";
    const struct {
        int status;
        std::string header, body, target;
    } cases[] = {
        {302, kHead + "\r\nLocation: http://t/a\r\nServer: x", "", "http://t/a"},
        {302, kHead + "\r\nLocation: http://t/last", "", "http://t/last"},  // last line: no CR LF after it
        {302, kHead + "\r\nLocation: ", "", ""},
        {302, kHead + "\r\nlocation: http://t/a", "<a href=\"http://t/b\">", ""},  // header case matters
        {302, kHead, "<a href=\"http://t/b\">", ""},  // a 302 never looks at the body
        {200, "HTTP/1.1 200 OK\r\nLocation: http://t/a", "x <a href=\"/rel\">1</a><a href=\"http://t/2\">",
         "/rel"},
        {301, "HTTP/1.1 301 Moved\r\nLocation: http://t/a", "<a href='http://t/b'>", ""},
        {-1, "", "<a href=\"http://t/partial", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveRedirectTarget(c.status, c.header, c.body), c.target) << c.header << " | " << c.body;
}

// The one row of the country table with the key "+49".
STRUCT_COUNTRY_CODE GermanyRow() {
    std::vector<STRUCT_COUNTRY_CODE> rows;
    for (const auto& row : g_ProductInfo.countries)
        if (row.key == "+49") rows.push_back(row);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? STRUCT_COUNTRY_CODE{} : rows[0];
}

using Found = std::tuple<std::string, std::string>;  // phone, page address

class UrlWorkerTest : public testkit::SearchRuntimeTest {
  protected:
    void SetUp() override {
        SearchRuntimeTest::SetUp();
        testkit::ShortenSearchTimes();
        ASSERT_TRUE(server.Running());
        // A search in progress with no engine armed: numbers are queued, the watchdog has no report
        // to start.
        g_SearchController.sessionRunning = true;
        g_SearchController.StartSearchThreads();
    }

    // Waits for `count` records and checks each carries Germany; returns (phone, page) of each.
    std::multiset<Found> TakePhones(size_t count) {
        std::vector<STRUCT_PHONE_ADD> records;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (auto& r : testkit::DrainPhones()) records.push_back(r);
                return records.size() >= count;
            },
            testkit::kHangMs))
            << records.size();
        std::multiset<Found> found;
        for (const auto& r : records) {
            EXPECT_EQ(r.countryNo, germany.countryNo);
            EXPECT_EQ(r.country, germany.name);
            found.emplace(r.phone, r.url);
        }
        return found;
    }

    LoopbackServer server;
    const STRUCT_COUNTRY_CODE germany = GermanyRow();
};

TEST_F(UrlWorkerTest, FifteenWorkersFetchAtOnceAndQueueTheNewNumbers) {
    const int kPages = 20;
    for (int i = 0; i < kPages; ++i) {
        const std::string body = "<p>Call <b>+49 30 1000 " + std::to_string(1000 + i) + "</b> now</p>";
        server.Route("/p" + std::to_string(i), [this, body](const httplib::Request&, httplib::Response& res) {
            // Hold every answer until fifteen requests were open at the same time (or give up).
            for (int waited = 0; server.MaxInFlight() < 15 && waited < 20000 && server.Pause(5);
                 waited += 5) {
            }
            res.set_content(body, "text/html");
        });
    }
    STRUCT_PHONE_ADD listed{0, "+49 30 1000 1003", "", ""};  // already listed: skipped
    g_PhoneMap.InsertIfNew(listed);
    // Links go in one at a time, each once the previous one's request arrived: the test server's
    // small listen backlog would otherwise drop part of a burst of fifteen connects on a slow machine.
    for (int i = 0; i < kPages; ++i) {
        const std::string url = server.Url("/p" + std::to_string(i));
        g_UrlQueue.AddTail(STRUCT_URL{1, url, url});
        ASSERT_TRUE(server.WaitForRequests(static_cast<size_t>(i) + 1, testkit::kHangMs)) << i;
    }

    const auto found = TakePhones(kPages - 1);
    EXPECT_EQ(server.MaxInFlight(), 15);
    EXPECT_EQ(server.RequestCount(), static_cast<size_t>(kPages));
    std::multiset<Found> expected;
    for (int i = 0; i < kPages; ++i)
        if (i != 3)
            expected.emplace("+49 30 1000 " + std::to_string(1000 + i), server.Url("/p" + std::to_string(i)));
    EXPECT_EQ(found, expected);
}

TEST_F(UrlWorkerTest, RedirectLinksAreResolvedByLocationOrFirstHrefAndFetchedAgain) {
    for (const char* n : {"1", "2", "3", "4"})
        server.Route(std::string("/t") + n,
                     LoopbackServer::Text(std::string("Tel. +49 30 ") + n + "000 0000"));
    server.Route("/r302", LoopbackServer::Redirect(server.Url("/t1")));
    // The first body's own number is not reported: the second response replaces it.
    server.Route("/href",
                 LoopbackServer::Text("<a href=\"" + server.Url("/t2") + "\">go</a> +49 30 9000 0000"));
    server.Route("/moved", LoopbackServer::Redirect("/t3"));
    // A Location that is the last header line, with nothing after it but the blank line.
    testkit::RawServer raw(testkit::RawServer::Reply{
        "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\nLocation: " + server.Url("/t4") +
        "\r\n\r\n"});
    testkit::RefusingPort refused;

    g_UrlQueue.AddTail(STRUCT_URL{1, refused.Url("/"), refused.Url("/")});  // dropped, nothing else happens
    g_UrlQueue.AddTail(STRUCT_URL{0, "", server.Url("/r302")});
    g_UrlQueue.AddTail(STRUCT_URL{0, "", server.Url("/href")});
    g_UrlQueue.AddTail(STRUCT_URL{1, server.Url("/moved"), server.Url("/moved")});
    g_UrlQueue.AddTail(STRUCT_URL{0, "", raw.Url("/x")});

    const auto found = TakePhones(4);
    const std::multiset<Found> expected = {
        {"+49 30 1000 0000", server.Url("/t1")},
        {"+49 30 2000 0000", server.Url("/t2")},
        {"+49 30 3000 0000", server.Url("/moved")},  // followed by the client: reported as queued
        {"+49 30 4000 0000", server.Url("/t4")},
    };
    EXPECT_EQ(found, expected);

    std::multiset<std::string> logged;
    for (const std::string& line : testkit::DrainLog()) logged.insert(line.substr(11));
    EXPECT_EQ(logged, (std::multiset<std::string>{server.Url("/t1") + "\r\n", server.Url("/t2") + "\r\n",
                                                  server.Url("/t4") + "\r\n"}));
    std::multiset<std::string> paths;
    for (const auto& r : server.Requests()) paths.insert(r.path);
    EXPECT_EQ(paths, (std::multiset<std::string>{"/r302", "/t1", "/href", "/t2", "/moved", "/t3", "/t4"}));
}

// Judged once the workers have gone round their idle wait a few times each, not after a fixed
// time a loaded machine may spend before any worker has looked at the queue.
TEST_F(UrlWorkerTest, AnEmptyQueueMakesNoRequest) {
    const uint64_t before = platform::SleepsBegun();
    ASSERT_TRUE(WaitUntil([&] {
        return platform::SleepsBegun() - before >= 3u * static_cast<uint64_t>(g_SearchConfig.urlWorkerCount);
    }));
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(testkit::DrainPhones().size(), 0u);
}

}  // namespace
