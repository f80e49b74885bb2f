// The loopback test servers themselves, as every later network test relies on them.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/HttpClient.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawServer.h"

using testkit::LoopbackServer;
using testkit::RawServer;

namespace {

// Every field starts at -99, so a value the client never wrote cannot pass for a real return code
// or HTTP status.
struct Fetched {
    int rc = -99;
    int status = -99;
    std::string header;
    std::string body;
};

// An empty postData sends a GET and a non-empty one a POST; the recorded requests below confirm
// this and show the form content type arriving as a request header.
Fetched Get(const std::string& url, const std::string& postData = "") {
    CHttpClient client;
    Fetched f;
    f.rc = client.Request(&f.status, &f.header, &f.body, url, "", postData, "", "",
                          "application/x-www-form-urlencoded");
    return f;
}

TEST(LoopbackServer, RoutesByMethodAndPathAndRecordsEachRequest) {
    LoopbackServer server;
    ASSERT_TRUE(server.Running());
    server.Route("/echo", LoopbackServer::Echo());
    // The method-specific route answers the POST, while the GET to the same path still reaches
    // Echo, as the assertions below check.
    server.Route("POST", "/echo", LoopbackServer::Text("posted", 201));

    const Fetched get = Get(server.Url("/echo?x=1&y=%20"));
    EXPECT_EQ(get.status, 200);
    // rfind at position 0 tests for a prefix: Echo's body starts with the request line, and the
    // query keeps its %20 undecoded.
    EXPECT_EQ(get.body.rfind("GET /echo?x=1&y=%20\n", 0), 0u) << get.body;
    EXPECT_NE(get.body.find("\nAccept-Language: en-US,en;q=0.5\n"), std::string::npos) << get.body;
    // Echo reports only what the client sent, so no server-side variables such as the peer address
    // appear.
    EXPECT_EQ(get.body.find("REMOTE_ADDR"), std::string::npos) << get.body;

    const Fetched post = Get(server.Url("/echo"), "a=1");
    EXPECT_EQ(post.status, 201);
    EXPECT_EQ(post.body, "posted");

    EXPECT_EQ(Get(server.Url("/nowhere")).status, 404);

    // All three requests are recorded in arrival order, including the one answered with 404.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/echo");
    EXPECT_EQ(requests[0].query, "x=1&y=%20");
    EXPECT_FALSE(requests[0].HasHeader("REMOTE_PORT"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "a=1");
    EXPECT_EQ(requests[1].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[2].path, "/nowhere");
    EXPECT_EQ(server.InFlight(), 0);
    // The client calls run one after another, so at most one request was ever open at a time.
    EXPECT_EQ(server.MaxInFlight(), 1);
}

TEST(RawServer, RecordsRawBytesAndCanResetMidBody) {
    // The reply promises 100 body bytes but carries only "partial" (7 bytes), so the client must
    // end with a receive error.
    RawServer raw({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 0, true});
    ASSERT_TRUE(raw.Running());
    const Fetched f = Get(raw.Url("/r"), "k=v");
    EXPECT_EQ(f.rc, CURLE_RECV_ERROR);
    // Bytes received before the error are still handed back in the body.
    EXPECT_EQ(f.body, "partial");
    // Requests()[0] is indexed only once a request has been seen; otherwise the index could be out
    // of range.
    ASSERT_TRUE(raw.WaitForRequests(1));
    const std::string wire = raw.Requests()[0];
    EXPECT_EQ(wire.rfind("POST /r HTTP/1.1\r\n", 0), 0u);
    // The last 7 bytes are the 4-byte header terminator followed directly by the 3-byte body
    // "k=v", showing the raw bytes are kept unaltered.
    EXPECT_EQ(wire.substr(wire.size() - 7), "\r\n\r\nk=v");
}

}  // namespace
