// A crawl fetch follows a redirect only while it stays on the crawl's site: every hop is checked
// before it is requested. Three loopback servers stand for the site over http (www.site.localhost
// and site.localhost), the same site over https (site.localhost), and another site
// (other.localhost); the HTTP client resolves every name under "localhost" to 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/HttpClient.h"
#include "search/CrawlFetch.h"
#include "tests/support/LoopbackServer.h"

namespace {

using testkit::LoopbackServer;

// Replaces {A}, {B} and {C} by the three servers' ports.
std::string WithPorts(std::string text, int a, int b, int c) {
    const std::pair<const char*, int> ports[] = {{"{A}", a}, {"{B}", b}, {"{C}", c}};
    for (const auto& [mark, port] : ports)
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, 3, std::to_string(port));
    return text;
}

struct RedirectCase {
    const char* name;
    std::string path;                                            // asked first, on `start`
    std::vector<std::pair<std::string, std::string>> redirects;  // path on the http site -> Location
    std::string want;                // "followed to X", "fetched X" or "stopped, not requested: X"
    std::vector<std::string> asked;  // every request of the fetch, as "host:port/path"
    std::string start = "www.site.localhost:{A}";  // where the crawl started, on the http site
};

class CrawlFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site.Running() && tls.Running() && other.Running());
        CHttpClient::SetExtraCaFile(LoopbackServer::CaFile());
        for (LoopbackServer* server : {&site, &tls, &other})
            for (const char* page : {"/new.html", "/home.html", "/page.html", "/x.html", "/index.html"})
                server->Route(page, LoopbackServer::Text(std::string("<p>") + page + "</p>"));
        client.connectTimeoutMs = 5000;
        client.timeoutMs = 10000;
    }
    void TearDown() override { CHttpClient::SetExtraCaFile(""); }

    std::string Ports(const std::string& text) const {
        return WithPorts(text, site.Port(), tls.Port(), other.Port());
    }

    // Every request the servers saw, in the order each server saw them (servers in turn).
    std::vector<std::string> Asked() const {
        std::vector<std::string> asked;
        for (const LoopbackServer* server : {&site, &tls, &other})
            for (const auto& r : server->Requests()) asked.push_back(r.Header("Host") + r.path);
        return asked;
    }

    LoopbackServer site, tls{LoopbackServer::Scheme::Https}, other;
    CHttpClient client;
};

std::string Describe(const CrawlFetch& fetch) {
    switch (fetch.outcome) {
        case CrawlFetch::Outcome::Fetched:
            return (fetch.redirects > 0 ? "followed to " : "fetched ") + fetch.url;
        case CrawlFetch::Outcome::Stopped:
            return "stopped, not requested: " + fetch.refused;
        case CrawlFetch::Outcome::Failed:
            break;
    }
    return "failed";
}

TEST_F(CrawlFetchTest, EachRedirectHopIsCheckedBeforeItIsRequested) {
    const std::string www = "www.site.localhost:{A}";
    std::vector<RedirectCase> cases = {
        {"a moved page",
         "/moved",
         {{"/moved", "/new.html"}},
         "followed to http://" + www + "/new.html",
         {www + "/moved", www + "/new.html"}},
        {"two relative hops",
         "/a/b",
         {{"/a/b", "c"}, {"/a/c", "../new.html"}},
         "followed to http://" + www + "/new.html",
         {www + "/a/b", www + "/a/c", www + "/new.html"}},
        {"http to https",
         "/secure",
         {{"/secure", "https://site.localhost:{B}/page.html"}},
         "followed to https://site.localhost:{B}/page.html",
         {www + "/secure", "site.localhost:{B}/page.html"}},
        {"www to the bare name",
         "/bare",
         {{"/bare", "http://site.localhost:{A}/home.html"}},
         "followed to http://site.localhost:{A}/home.html",
         {www + "/bare", "site.localhost:{A}/home.html"}},
        {"the host spelt otherwise",
         "/spelt",
         {{"/spelt", "HTTP://WWW.Site.LOCALHOST.:{A}/new.html"}},
         "followed to http://" + www + "/new.html",
         {www + "/spelt", www + "/new.html"}},
        {"off the site at once",
         "/away",
         {{"/away", "http://other.localhost:{C}/x.html"}},
         "stopped, not requested: http://other.localhost:{C}/x.html",
         {www + "/away"}},
        {"off the site after an on-site hop",
         "/hop",
         {{"/hop", "/away"}, {"/away", "//other.localhost:{C}/x.html"}},
         "stopped, not requested: http://other.localhost:{C}/x.html",
         {www + "/hop", www + "/away"}},
        {"to an address on the local network",
         "/lan",
         {{"/lan", "http://192.168.1.1/admin"}},
         "stopped, not requested: http://192.168.1.1/admin",
         {www + "/lan"}},
        {"to the same machine by its address",
         "/port",
         {{"/port", "http://127.0.0.1:{C}/x.html"}},
         "stopped, not requested: http://127.0.0.1:{C}/x.html",
         {www + "/port"}},
        // A named site is its registrable domain, whatever the port; an address by number is a site
        // only with its port.
        {"to the same host on another port",
         "/named-port",
         {{"/named-port", "http://www.site.localhost:{C}/x.html"}},
         "followed to http://www.site.localhost:{C}/x.html",
         {www + "/named-port", "www.site.localhost:{C}/x.html"}},
        {"to the same address on another port",
         "/number-port",
         {{"/number-port", "http://127.0.0.1:{C}/x.html"}},
         "stopped, not requested: http://127.0.0.1:{C}/x.html",
         {"127.0.0.1:{A}/number-port"},
         "127.0.0.1:{A}"},
        {"to the same address and port",
         "/number-same",
         {{"/number-same", "http://127.0.0.1:{A}/new.html"}},
         "followed to http://127.0.0.1:{A}/new.html",
         {"127.0.0.1:{A}/number-same", "127.0.0.1:{A}/new.html"},
         "127.0.0.1:{A}"},
        {"to itself",
         "/loop",
         {{"/loop", "/loop"}},
         "stopped, not requested: http://" + www + "/loop",
         {www + "/loop", www + "/loop"}},
        {"round two pages",
         "/ping",
         {{"/ping", "/pong"}, {"/pong", "/ping"}},
         "stopped, not requested: http://" + www + "/ping",
         {www + "/ping", www + "/pong", www + "/ping", www + "/pong"}},
        {"to ftp",
         "/ftp",
         {{"/ftp", "ftp://site.localhost/file.txt"}},
         "stopped, not requested: ftp://site.localhost/file.txt",
         {www + "/ftp"}},
        {"to mail",
         "/mail",
         {{"/mail", "mailto:info@site.localhost"}},
         "stopped, not requested: mailto:site.localhost",
         {www + "/mail"}},
        {"to a script",
         "/js",
         {{"/js", "javascript:alert(1)"}},
         "stopped, not requested: javascript:alert(1)",
         {www + "/js"}},
        {"with a password on the site",
         "/pw",
         {{"/pw", "http://user:pw@" + www + "/new.html"}},
         "followed to http://" + www + "/new.html",
         {www + "/pw", www + "/new.html"}},
        {"with a password elsewhere",
         "/pw-away",
         {{"/pw-away", "http://user:pw@other.localhost:{C}/x.html"}},
         "stopped, not requested: http://other.localhost:{C}/x.html",
         {www + "/pw-away"}},
        {"to a host in its own script",
         "/idn",
         {{"/idn",
           "http://b\xc3\xbc"
           "cher.localhost:{C}/x.html"}},
         "stopped, not requested: http://xn--bcher-kva.localhost:{C}/x.html",
         {www + "/idn"}},
        {"no redirect", "/index.html", {}, "fetched http://" + www + "/index.html", {www + "/index.html"}},
    };
    // A chain one hop longer than the limit: the last hop is not requested.
    RedirectCase chain{"past the hop limit", "/n/0", {}, "", {}};
    for (int i = 0; i <= kCrawlMaxRedirects; ++i) {
        chain.redirects.push_back({"/n/" + std::to_string(i), std::to_string(i + 1)});
        chain.asked.push_back(www + "/n/" + std::to_string(i));
    }
    chain.want = "stopped, not requested: http://" + www + "/n/" + std::to_string(kCrawlMaxRedirects + 1);
    cases.push_back(chain);

    for (const RedirectCase& c : cases) {
        CCrawlScope scope;
        scope.Set(Ports("http://" + c.start + "/"));
        for (LoopbackServer* server : {&site, &tls, &other}) server->ClearRequests();
        for (const auto& [path, location] : c.redirects)
            site.Route(path, LoopbackServer::Redirect(Ports(location), path == "/moved" ? 301 : 302));
        CrawlFetch fetch;
        FetchWithinSite(client, scope, Ports("http://" + c.start + c.path), "", &fetch);
        EXPECT_EQ(Describe(fetch), Ports(c.want)) << c.name;
        std::vector<std::string> asked;
        for (const std::string& a : c.asked) asked.push_back(Ports(a));
        EXPECT_EQ(Asked(), asked) << c.name;
        if (fetch.outcome == CrawlFetch::Outcome::Stopped) {
            EXPECT_TRUE(fetch.body.empty()) << c.name << ": a page not followed is not scanned";
            EXPECT_NE(fetch.note.find(fetch.refused), std::string::npos) << fetch.note;
        } else {
            EXPECT_EQ(fetch.status, 200) << c.name;
        }
    }
}

// Each of 301, 302, 303, 307 and 308 is a redirect; a 3xx without a Location is a page.
TEST_F(CrawlFetchTest, EveryRedirectStatusIsCheckedAndOtherStatusesArePages) {
    CCrawlScope scope;
    scope.Set(Ports("http://www.site.localhost:{A}/"));
    for (int status : {301, 302, 303, 307, 308}) {
        site.Route("/r", LoopbackServer::Redirect(Ports("http://other.localhost:{C}/x.html"), status));
        CrawlFetch fetch;
        FetchWithinSite(client, scope, Ports("http://www.site.localhost:{A}/r"), "", &fetch);
        EXPECT_EQ(Describe(fetch), Ports("stopped, not requested: http://other.localhost:{C}/x.html"))
            << status;
    }
    site.Route("/no-location", LoopbackServer::Text("<p>moved, somewhere</p>", 302));
    CrawlFetch fetch;
    FetchWithinSite(client, scope, Ports("http://www.site.localhost:{A}/no-location"), "", &fetch);
    EXPECT_EQ(Describe(fetch), Ports("fetched http://www.site.localhost:{A}/no-location"));
    EXPECT_EQ(fetch.status, 302);
    EXPECT_EQ(fetch.body, "<p>moved, somewhere</p>");
    EXPECT_EQ(other.RequestCount(), 0u);
}

// The credentials of a typed start address go with a request only to its own scheme, host and port.
TEST(CrawlScope, CredentialsGoToTheStartAddressesOwnHostOnly) {
    CCrawlScope scope;
    scope.Set("http://user:secret@www.example.com/start.html");
    EXPECT_EQ(scope.StartUrl(), "http://www.example.com/start.html");
    EXPECT_EQ(scope.Site(), "example.com");
    struct Case {
        const char* url;
        const char* request;
    } cases[] = {
        {"http://www.example.com/a.html", "http://user:secret@www.example.com/a.html"},
        {"http://WWW.Example.COM:80/a.html", "http://user:secret@WWW.Example.COM:80/a.html"},
        {"http://www.example.com./a.html", "http://user:secret@www.example.com./a.html"},
        {"https://www.example.com/a.html", "https://www.example.com/a.html"},
        {"http://www.example.com:8080/a.html", "http://www.example.com:8080/a.html"},
        {"http://example.com/a.html", "http://example.com/a.html"},
        {"http://shop.example.com/a.html", "http://shop.example.com/a.html"},
        {"http://www.example.com.evil.test/a.html", "http://www.example.com.evil.test/a.html"},
        {"http://other.test/a.html", "http://other.test/a.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.RequestUrl(c.url), c.request) << c.url;

    CCrawlScope plain;
    plain.Set("http://www.example.com/start.html");
    EXPECT_FALSE(plain.HasCredentials());
    EXPECT_EQ(plain.RequestUrl("http://www.example.com/a.html"), "http://www.example.com/a.html");

    CCrawlScope mail;
    mail.Set("mailto:someone@www.example.com");
    EXPECT_FALSE(mail.Readable()) << "no web address";
    EXPECT_EQ(mail.StartUrl(), "");
    EXPECT_EQ(mail.Site(), "");
    EXPECT_FALSE(mail.HasCredentials());

    CCrawlScope userOnly;
    userOnly.Set("https://someone@www.example.com");
    EXPECT_EQ(userOnly.StartUrl(), "https://www.example.com");
    EXPECT_EQ(userOnly.RequestUrl("https://www.example.com/a"), "https://someone@www.example.com/a");
}

}  // namespace
