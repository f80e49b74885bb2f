#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppContext.h"
#include "foundation/HttpClient.h"
#include "foundation/ServiceSettings.h"
#include "foundation/Settings.h"
#include "platform/Threads.h"
#include "tests/foundation/FoundationTestKit.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessLimits.h"
#include "tests/support/RawServer.h"
#include "tests/support/TestNet.h"

using testkit::LoopbackServer;
using testkit::RawServer;

namespace {

const char* const kForm = "application/x-www-form-urlencoded";

struct Args {
    std::string referer;
    std::string postData;
    std::string cookieFile;
    std::string cookieLines;
    std::string contentType = kForm;

    Args& Referer(std::string v) {
        referer = std::move(v);
        return *this;
    }
    Args& Post(std::string v) {
        postData = std::move(v);
        return *this;
    }
    Args& CookieFile(std::string v) {
        cookieFile = std::move(v);
        return *this;
    }
    Args& CookieLines(std::string v) {
        cookieLines = std::move(v);
        return *this;
    }
};

struct Result {
    int rc = -99;
    int status = -99;
    std::string header;
    std::string body;
};

Result Fetch(CHttpClient& client, const std::string& url, const Args& args = {}) {
    Result r;
    r.rc = client.Request(&r.status, &r.header, &r.body, url, args.referer, args.postData, args.cookieFile,
                          args.cookieLines, args.contentType);
    return r;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running());
        CHttpClient::SetExtraCaFile("");
    }
    void TearDown() override { CHttpClient::SetExtraCaFile(""); }

    LoopbackServer server;
    CHttpClient client;
};

TEST(HttpClientWriteCallback, AppendsToTargetAndRefusesNullTarget) {
    std::string target = "a";
    EXPECT_EQ(CHttpClient::WriteCallback("bcd", 1, 3, &target), 3u);
    EXPECT_EQ(target, "abcd");
    EXPECT_EQ(CHttpClient::WriteCallback("xyz", 1, 3, nullptr), 0u);
}

struct WireCase {
    const char* name;
    std::string cookie;
    Args args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(HttpClientWire, RequestCarriesExactlyTheProfileHeaders) {
    const std::vector<std::string> profile = {
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:69.0) Gecko/20100101 Firefox/69.0\r\n",
        "Accept-Encoding: gzip, deflate\r\n", "Accept-Language: en-US,en;q=0.5\r\n",
        "Accept-Charset: utf-8;q=0.7,*;q=0.3\r\n"};
    const std::vector<WireCase> cases = {
        {"get with content type given",
         "",
         Args(),
         {"GET /p?q=1 HTTP/1.1\r\n"},
         {"Content-Type", "Referer", "Cookie", "Expect"}},
        {"post",
         "",
         Args().Post("a=1&b=%20x"),
         {"POST /p?q=1 HTTP/1.1\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "Content-Length: 10\r\n", "\r\n\r\na=1&b=%20x"},
         {"Referer"}},
        {"referer",
         "",
         Args().Referer("http://example.test/from"),
         {"\r\nReferer: http://example.test/from\r\n"},
         {}},
        {"cookie text", "a=1; b=two", Args(), {"\r\nCookie: a=1; b=two\r\n"}, {}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer raw;
        ASSERT_TRUE(raw.Running());
        CHttpClient client;
        client.cookie = c.cookie;
        const Result r = Fetch(client, raw.Url("/p?q=1"), c.args);
        EXPECT_EQ(r.rc, CURLE_OK);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "ok");
        ASSERT_EQ(raw.Requests().size(), 1u);
        const std::string wire = raw.Requests()[0];
        for (const std::string& text : profile) EXPECT_NE(wire.find(text), std::string::npos) << text << wire;
        for (const std::string& text : c.present)
            EXPECT_NE(wire.find(text), std::string::npos) << text << wire;
        for (const std::string& name : c.absent)
            EXPECT_EQ(wire.find("\r\n" + name + ":"), std::string::npos) << wire;
        if (c.cookie.empty()) {
            EXPECT_EQ(wire.find("\r\nCookie:"), std::string::npos);
        }
    }
}

TEST_F(HttpClientTest, HeaderIsTheFinalBlockWithoutItsBlankLine) {
    server.Route("/from", LoopbackServer::Redirect("/to"));
    server.Route("/to", LoopbackServer::Text("final page"));

    client.followLocation = 1;
    Result r = Fetch(client, server.Url("/from"));
    EXPECT_EQ(r.rc, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "final page");
    EXPECT_EQ(r.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.header;
    EXPECT_EQ(r.header.find("302"), std::string::npos) << r.header;
    EXPECT_EQ(r.header.find("Location: "), std::string::npos) << r.header;
    EXPECT_FALSE(EndsWith(r.header, "\n")) << r.header;
    EXPECT_EQ(server.RequestCount(), 2u);

    client.followLocation = 0;
    r = Fetch(client, server.Url("/from"));
    EXPECT_EQ(r.rc, CURLE_OK);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << r.header;
    EXPECT_NE(r.header.find("\r\nLocation: /to"), std::string::npos) << r.header;
    EXPECT_FALSE(EndsWith(r.header, "\n")) << r.header;
    EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(HttpClientTest, CookieJarRoundTrip) {
    testkit::ScratchDir dir;
    const std::string jar = dir.File("engine");
    server.Route("/set", LoopbackServer::SetCookie({"sid=abc123; Path=/"}));
    server.Route("/echo", LoopbackServer::Echo());

    EXPECT_EQ(Fetch(client, server.Url("/set"), Args().CookieFile(jar)).rc, CURLE_OK);
    EXPECT_NE(testkit::ReadFileText(jar).find("\tsid\tabc123"), std::string::npos)
        << testkit::ReadFileText(jar);

    const std::string extraLine = "127.0.0.1\tFALSE\t/\tFALSE\t0\textra\tone";
    EXPECT_EQ(
        Fetch(client, server.Url("/echo"), Args().CookieFile(jar).CookieLines("\n" + extraLine + "\n")).rc,
        CURLE_OK);
    const std::string sent = server.LastRequest().Header("Cookie");
    EXPECT_NE(sent.find("sid=abc123"), std::string::npos) << sent;
    EXPECT_NE(sent.find("extra=one"), std::string::npos) << sent;
    EXPECT_NE(testkit::ReadFileText(jar).find("\textra\tone"), std::string::npos);

    // Without the file name the cookies stay out of the request, and cookieLines is ignored.
    EXPECT_EQ(Fetch(client, server.Url("/echo"), Args().CookieLines(extraLine)).rc, CURLE_OK);
    EXPECT_FALSE(server.LastRequest().HasHeader("Cookie"));
}

TEST_F(HttpClientTest, TimeOutKeepsPartialBodyWithStatusMinusOne) {
    server.Route("/slow", server.Stall(0, "partial", 20000, "rest"));
    Result r;
    // A loaded machine may need longer before the first part is in; the result must be the same.
    for (long timeoutMs : {300L, 1500L, 5000L, 15000L}) {
        client.timeoutMs = timeoutMs;
        r = Fetch(client, server.Url("/slow"));
        if (!r.body.empty()) break;
    }
    EXPECT_EQ(r.rc, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.body, "partial");
    EXPECT_EQ(r.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.header;
}

TEST_F(HttpClientTest, FailuresGiveCurlCodeAndStatusMinusOne) {
    testkit::RefusingPort refusing;
    server.Route("/to-file", LoopbackServer::Redirect("file:///etc/passwd"));
    server.Route("/reset", server.Reset("first bytes"));
    struct Case {
        const char* name;
        std::string url;
        int rc;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"refused", refusing.Url("/"), CURLE_COULDNT_CONNECT, ""},
        {"file scheme", "file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL, ""},
        {"other scheme", "ftp://127.0.0.1:" + std::to_string(refusing.Port()) + "/",
         CURLE_UNSUPPORTED_PROTOCOL, ""},
        {"redirect to file", server.Url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL, ""},
        {"reset mid-body", server.Url("/reset"), CURLE_RECV_ERROR, "first bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Fetch(client, c.url);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(HttpClientTest, RedirectLimitIsThirty) {
    server.Route("/loop", LoopbackServer::Redirect("/loop"));
    EXPECT_EQ(Fetch(client, server.Url("/loop")).rc, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(server.RequestCount(), 31u);
}

TEST_F(HttpClientTest, EncodedBodiesAreDecoded) {
    std::string page;
    for (int i = 0; i < 2000; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
    for (const char* encoding : {"gzip", "deflate"}) {
        SCOPED_TRACE(encoding);
        server.Route("/packed", LoopbackServer::Encoded(page, encoding));
        const Result r = Fetch(client, server.Url("/packed"));
        EXPECT_EQ(r.rc, CURLE_OK);
        EXPECT_EQ(r.body, page);
        EXPECT_NE(r.header.find(std::string("Content-Encoding: ") + encoding), std::string::npos);
        EXPECT_EQ(server.LastRequest().Header("Accept-Encoding"), "gzip, deflate");
    }
}

TEST_F(HttpClientTest, TlsIsVerifiedAgainstSystemStorePlusExtraCa) {
    LoopbackServer secure(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(secure.Running());
    secure.Route("/hello", LoopbackServer::Text("secure"));
    const std::string viaName = "https://localhost:" + std::to_string(secure.Port()) + "/hello";
    struct Case {
        const char* name;
        std::string caFile;
        std::string url;
        int rc;
    };
    const std::vector<Case> cases = {
        {"system store only", "", secure.Url("/hello"), CURLE_PEER_FAILED_VERIFICATION},
        {"unreadable extra file", "/nonexistent/ca.pem", secure.Url("/hello"),
         CURLE_PEER_FAILED_VERIFICATION},
        {"test CA, by address", LoopbackServer::CaFile(), secure.Url("/hello"), CURLE_OK},
        {"test CA, by name", LoopbackServer::CaFile(), viaName, CURLE_OK},
    };
    // The connect time-out covers the handshake and loading the CA store, slow under the sanitizers.
    client.connectTimeoutMs = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpClient::SetExtraCaFile(c.caFile);
        EXPECT_EQ(CHttpClient::GetExtraCaFile(), c.caFile);
        const Result r = Fetch(client, c.url);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.status, c.rc == CURLE_OK ? 200 : -1);
        EXPECT_EQ(r.body, c.rc == CURLE_OK ? "secure" : "");
    }
}

// A hashed CA directory as the system keeps one: each certificate of `pem` under its subject hash.
void WriteHashedCaDirectory(const std::string& pem, const std::string& dir) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    ASSERT_NE(in, nullptr);
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        char name[16];
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
        BIO* out = BIO_new_file((dir + "/" + name).c_str(), "w");
        ASSERT_NE(out, nullptr);
        PEM_write_bio_X509(out, cert);
        BIO_free(out);
        X509_free(cert);
    }
    BIO_free(in);
}

// The system's CA directory is what a handshake trusts, with or without an extra CA file: a server
// whose CA is only in that directory stays trusted while the extra file holds another CA.
TEST_F(HttpClientTest, ExtraCaFileKeepsTheSystemDirectoryTrusted) {
    LoopbackServer secure(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(secure.Running());
    secure.Route("/hello", LoopbackServer::Text("secure"));
    testkit::ScratchDir scratch;
    const std::string withTestCa = scratch.File("with-test-ca"), empty = scratch.File("empty");
    ASSERT_EQ(::mkdir(withTestCa.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    WriteHashedCaDirectory(testkit::ReadFileText(LoopbackServer::CaFile()), withTestCa);
    // Any other CA: the first of the system bundle.
    const std::string bundle = testkit::ReadFileText("/etc/ssl/certs/ca-certificates.crt");
    const std::string endMark = "-----END CERTIFICATE-----\n";
    ASSERT_NE(bundle.find(endMark), std::string::npos);
    const std::string otherCa = scratch.File("other-ca.pem");
    telv_test::WriteFile(otherCa, bundle.substr(0, bundle.find(endMark) + endMark.size()));

    struct Case {
        const char* name;
        std::string directory, extraFile;
        int rc;
    };
    const std::vector<Case> cases = {
        {"test CA in the directory, another CA in the extra file", withTestCa, otherCa, CURLE_OK},
        {"test CA in the extra file, directory without it", empty, LoopbackServer::CaFile(), CURLE_OK},
        {"test CA in neither", empty, otherCa, CURLE_PEER_FAILED_VERIFICATION},
        {"test CA in the directory, no extra file", withTestCa, "", CURLE_OK},
        {"no extra file, directory without it", empty, "", CURLE_PEER_FAILED_VERIFICATION},
    };
    client.connectTimeoutMs = 20000;  // a handshake under the sanitizers on a busy machine
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpClient::SetSystemCaDirectory(c.directory);
        CHttpClient::SetExtraCaFile(c.extraFile);
        const Result r = Fetch(client, secure.Url("/hello"));
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.body, c.rc == CURLE_OK ? "secure" : "");
    }
    CHttpClient::SetSystemCaDirectory("");
}

// A CA file setting that names something other than a small regular file is ignored with a line on
// standard error: start-up neither reads a device dry nor waits on a FIFO, and TLS is still verified
// against the system store (which does not hold the test CA). The calls are start-up's own.
TEST_F(HttpClientTest, CaFileThatIsNoRegularFileIsIgnoredAtOnceAndTlsStaysVerified) {
    LoopbackServer secure(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(secure.Running());
    secure.Route("/hello", LoopbackServer::Text("secure"));
    testkit::ScratchDir scratch;
    const std::string fifo = scratch.File("ca.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = scratch.File("big.pem");
    telv_test::WriteFile(big, std::string(5u << 20, '-'));
    client.connectTimeoutMs = 20000;  // loading the system store is slow under the sanitizers
    for (const std::string& bad : {std::string("/dev/zero"), fifo, scratch.Path(), big}) {
        SCOPED_TRACE(bad);
        const std::string settingsPath = scratch.File("settings.ini");
        telv_test::WriteFile(settingsPath, "[Http]\ncaFile=" + bad + "\n");
        CSettingsFile settings;
        ASSERT_TRUE(settings.Load(settingsPath));
        STRUCT_APP_CONTEXT context;
        ApplyServiceSettings(settings, context);
        ::testing::internal::CaptureStderr();
        // Only a wait on the FIFO could hold the step up for ever: if it has not returned by a
        // generous deadline, a writer that opens and closes the FIFO lets it go, and the test fails.
        auto step = std::async(std::launch::async, [&] { CHttpClient::SetExtraCaFile(context.caFile); });
        const bool prompt =
            step.wait_for(std::chrono::milliseconds(testkit::kHangMs)) == std::future_status::ready;
        if (!prompt) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        step.wait();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(prompt) << "the CA file was waited on";
        const Result r = Fetch(client, secure.Url("/hello"));
        EXPECT_NE(said.find(bad), std::string::npos) << said;
        EXPECT_NE(said.find("system store is used"), std::string::npos) << said;
        EXPECT_EQ(r.rc, CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(r.body, "");
    }
    // The same server is trusted once the test CA is added: the refusals above were verification.
    CHttpClient::SetExtraCaFile(LoopbackServer::CaFile());
    EXPECT_EQ(Fetch(client, secure.Url("/hello")).body, "secure");
}

// A body over the cap is cut there and the page counts as fetched, so its first part is scanned.
TEST_F(HttpClientTest, DecodedBodyOverTheCapIsCutAtTheCapAndCountsAsFetched) {
    client.maxBodyBytes = 1000;
    const std::string text = "<p>+49 30 1000 0001</p>" + std::string(5000, 'a');
    server.Route("/exact", server.Huge(1000));
    server.Route("/over", LoopbackServer::Text(text));
    server.Route("/bomb", LoopbackServer::Encoded(text + std::string(200000, 'a')));
    struct Case {
        const char* path;
        std::string body;
    };
    for (const Case& c : {Case{"/exact", std::string(1000, 'x')}, Case{"/over", text.substr(0, 1000)},
                          Case{"/bomb", text.substr(0, 1000)}}) {
        SCOPED_TRACE(c.path);
        const Result r = Fetch(client, server.Url(c.path));
        EXPECT_EQ(r.rc, CURLE_OK);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), 1000u);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(HttpClientTest, DefaultCapIsSixteenMebibytes) {
    const size_t cap = 16u * 1024u * 1024u;
    EXPECT_EQ(client.maxBodyBytes, cap);
    server.Route("/over-cap", server.Huge(20u * 1024u * 1024u));
    const Result r = Fetch(client, server.Url("/over-cap"));
    EXPECT_EQ(r.rc, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), cap);
}

// A page whose announced length the system will not give at once (an address-space limit) still
// keeps what memory allows, its first part at least: an empty body would lose the page's numbers.
TEST_F(HttpClientTest, ABodyTheSystemWillNotSizeAtOnceKeepsItsFirstPart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no address-space limit under a sanitizer";
#endif
    constexpr size_t kMiB = 1024 * 1024;
    server.Route("/big", server.Huge(64 * kMiB, 'q'));
    client.maxBodyBytes = 64 * kMiB;
    // The server's threads start with its first request, before the limit.
    server.Route("/warm", LoopbackServer::Text("warm"));
    ASSERT_EQ(Fetch(client, server.Url("/warm")).body, "warm");
    Result r;
    {
        // Far less than the length.
        testkit::AddressSpaceLimit limit(24 * kMiB);
        ASSERT_TRUE(limit.Active());
        r = Fetch(client, server.Url("/big"));
    }
    EXPECT_EQ(r.rc, CURLE_OK);
    EXPECT_GE(r.body.size(), 64 * 1024u) << "the page kept nothing";
    EXPECT_LT(r.body.size(), 64 * kMiB) << "the limit did not bite";
    EXPECT_EQ(r.body.find_first_not_of('q'), std::string::npos);
}

// A page sent without a length grows its buffer as it arrives, and a length may be false (a
// compressed page announces its compressed size). Either way the buffer never holds more memory than
// the cap, so fifteen workers' pages stay within fifteen caps.
TEST_F(HttpClientTest, BodyMemoryStaysWithinTheCapWithOrWithoutALength) {
    // In 16 KiB pieces, without a length.
    auto unsized = [this](size_t bytes) {
        return [this, bytes](const httplib::Request&, httplib::Response& res) {
            auto piece = std::make_shared<const std::string>(16 * 1024, 'y');
            res.set_chunked_content_provider(
                "text/html", [this, piece, bytes](size_t sent, httplib::DataSink& sink) {
                    if (server.Stopping()) return false;
                    if (sent >= bytes) {
                        sink.done();
                        return true;
                    }
                    return sink.write(piece->data(), std::min(piece->size(), bytes - sent));
                });
        };
    };
    constexpr size_t kMiB = 1024 * 1024;
    // Not a step of any doubling, so a buffer that doubles past it is seen.
    constexpr size_t kCap = 3 * kMiB + 1000;
    server.Route("/sized", server.Huge(5 * kMiB));
    server.Route("/unsized", unsized(5 * kMiB));
    server.Route("/unsized-under", unsized(2 * kMiB));
    server.Route("/unsized-small", unsized(40 * 1024));
    server.Route("/unsized-huge", unsized(20 * kMiB));
    server.Route("/false-length", LoopbackServer::Encoded(std::string(2 * kMiB + 500 * 1024, 'z')));
    struct Case {
        const char* path;
        size_t cap;
        size_t size;
    };
    for (const Case& c :
         {Case{"/sized", kCap, kCap}, Case{"/unsized", kCap, kCap}, Case{"/unsized-under", kCap, 2 * kMiB},
          Case{"/unsized-small", kCap, 40 * 1024}, Case{"/false-length", kCap, 2 * kMiB + 500 * 1024},
          Case{"/unsized-huge", CHttpClient::kDefaultMaxBodyBytes, 16 * kMiB}}) {
        SCOPED_TRACE(c.path);
        client.maxBodyBytes = c.cap;
        const Result r = Fetch(client, server.Url(c.path));
        EXPECT_EQ(r.rc, CURLE_OK);
        EXPECT_EQ(r.body.size(), c.size);
        EXPECT_LE(r.body.capacity(), c.cap);
    }
}

// The transfer is stalled inside the server; `stop` must end it before the 25 s time-out does.
void ExpectAbortEndsStalledTransfer(LoopbackServer& server, CHttpClient& client,
                                    const std::function<void()>& stop) {
    server.Route("/stall", server.Stall(20000, "", 0));
    auto pending = std::async(std::launch::async, [&] { return Fetch(client, server.Url("/stall")); });
    EXPECT_TRUE(server.WaitForRequests(1));
    stop();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Result r = pending.get();
    EXPECT_EQ(r.rc, CURLE_ABORTED_BY_CALLBACK);  // not CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(r.status, -1);
}

TEST_F(HttpClientTest, AbortFlagEndsTransferPromptly) {
    ExpectAbortEndsStalledTransfer(server, client, [&] { client.abortTransfers = true; });
    // While the flag stays set, a new transfer does not start.
    EXPECT_EQ(Fetch(client, server.Url("/stall")).rc, CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(HttpClientTest, AbortCallEndsTransferPromptly) {
    ExpectAbortEndsStalledTransfer(server, client, [&] { client.Abort(); });
}

// A search's transfers form a group: ending the groups ends their transfers at once, running or
// later, and leaves alone a transfer in no group and every group given afterwards.
TEST_F(HttpClientTest, EndingTransferGroupsEndsTheirTransfersAndNoOthers) {
    server.Route("/slow", server.Stall(1500, "kept", 0));
    server.Route("/fine", LoopbackServer::Text("fine"));
    client.transferGroup = CHttpClient::NewTransferGroup();
    CHttpClient ungrouped;
    auto kept = std::async(std::launch::async, [&] { return Fetch(ungrouped, server.Url("/slow")); });
    ExpectAbortEndsStalledTransfer(server, client, [] { CHttpClient::EndTransferGroups(); });
    EXPECT_EQ(kept.get().body, "kept");
    EXPECT_EQ(Fetch(client, server.Url("/fine")).rc, CURLE_ABORTED_BY_CALLBACK);
    client.transferGroup = CHttpClient::NewTransferGroup();
    EXPECT_EQ(Fetch(client, server.Url("/fine")).body, "fine");
}

// The close: from Closing on every transfer ends but the spared one (a usage report that is due),
// which runs to its end; from Final on that one ends too.
TEST_F(HttpClientTest, CloseEndsEveryTransferButTheSparedOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            server.Route("/slow", server.Stall(1000, "report taken", 0));
            server.Route("/stall", server.Stall(20000, "", 0));
            CHttpClient spared;
            spared.spareOnClose = true;
            auto kept = std::async(std::launch::async, [&] { return Fetch(spared, server.Url("/slow")); });
            auto plain = std::async(std::launch::async, [&] { return Fetch(client, server.Url("/stall")); });
            EXPECT_TRUE(server.WaitForRequests(2));
            CHttpClient::AbortTransfersFrom(CHttpClient::CloseLevel::Closing);
            EXPECT_EQ(plain.get().rc, CURLE_ABORTED_BY_CALLBACK);
            const Result report = kept.get();
            EXPECT_EQ(report.rc, CURLE_OK);
            EXPECT_EQ(report.body, "report taken");
            auto late = std::async(std::launch::async, [&] { return Fetch(spared, server.Url("/stall")); });
            EXPECT_TRUE(server.WaitForRequests(3));
            CHttpClient::AbortTransfersFrom(CHttpClient::CloseLevel::Final);
            EXPECT_EQ(late.get().rc, CURLE_ABORTED_BY_CALLBACK);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClientTest, ShutdownEndsTransferPromptly) {
    // Shutdown cannot be undone, so it runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExpectAbortEndsStalledTransfer(server, client, [] { platform::RequestShutdown(); });
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClientTest, OneClientRunsOneTransferAtATime) {
    constexpr int kThreads = 3;
    // Each request waits in the server until all three are there, or `waitMs` pass.
    auto gather = [](int waitMs) {
        auto arrived = std::make_shared<std::atomic<int>>(0);
        return [arrived, waitMs](const httplib::Request&, httplib::Response& res) {
            ++*arrived;
            testkit::WaitUntil([arrived] { return arrived->load() >= kThreads; }, waitMs);
            res.set_content("done", "text/plain");
        };
    };
    auto runAll = [&](auto clientFor) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(
                [&, i] { EXPECT_EQ(Fetch(clientFor(i), server.Url("/gather")).rc, CURLE_OK); });
        for (std::thread& t : threads) t.join();
    };

    server.Route("/gather", gather(200));
    runAll([&](int) -> CHttpClient& { return g_HttpClient; });
    EXPECT_EQ(server.MaxInFlight(), 1);

    CHttpClient own[kThreads];
    server.Route("/gather", gather(5000));
    runAll([&](int i) -> CHttpClient& { return own[i]; });
    EXPECT_EQ(server.MaxInFlight(), kThreads);
}

}  // namespace
