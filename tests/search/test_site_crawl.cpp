#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Threads.h"
#include "search/CrawlLinks.h"
#include "tests/support/AloneRun.h"
#include "tests/support/EndlessSite.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::FakeSite;
using testkit::LoopbackServer;
using testkit::WaitUntil;

std::string ContactPage(const std::string& number, const std::string& links) {
    return "<html><body><h1>Contact</h1><p>Call us: " + number + " today.</p>\n" + links + "\n</body></html>";
}

class SiteCrawlTest : public testkit::EngineRuntimeTest {
protected:
    // Slow enough that the crawl workers (who leave after about six seconds without work) outlast
    // the start page on a busy machine.
    SiteCrawlTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        SetSearchEvents(events);
        reports.Install();
        controller.StartSearchThreads();
    }

    // Starts a site search and plays the UI until its completion notice; returns the search's id.
    uint64_t CrawlToTheEnd(const std::string& startUrl) {
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", startUrl});
        const uint64_t id = controller.sessionId.load();
        EXPECT_TRUE(WaitUntil(
            [&] {
                phones.Drain();
                for (uint64_t notice : events->Notices())
                    if (notice == id) return true;
                return false;
            },
            testkit::kHangMs));
        phones.Drain();
        EXPECT_TRUE(controller.StopIfCurrentSession(id));
        return id;
    }

    std::map<std::string, std::string> NumbersByPage() const {
        std::map<std::string, std::string> out;
        for (const auto& r : phones.listed) out[r.phone] = r.url;
        return out;
    }

    CSearchController& controller = g_SearchController;
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::UsageReportRecorder reports;
    testkit::PhoneListPlayer phones;
};

// An https start address without a path, whose site key is empty: relative links resolve against the
// address itself, only its own host is crawled, fragments are dropped, mixed-case paths are fetched
// as written and links that differ only in case are one link.
TEST_F(SiteCrawlTest, CrawlsItsOwnHttpsHostAndFindsEveryNumberOnce) {
    FakeSite site(LoopbackServer::Scheme::Https);
    FakeSite elsewhere;
    ASSERT_TRUE(site.server.Running() && elsewhere.server.Running());
    const std::string root = "https://localhost:" + std::to_string(site.server.Port());
    site.Page("/",
              ContactPage("+49 30 1234501",
                          "<a href=\"about.html\">About</a> <a href=\"Team/Contact.html#call\">Team</a>\n"
                          "<a href=\"#top\">Top</a> <A HREF=\"x\">not an href</A>\n"
                          "<a href=\"HTTPS://LOCALHOST:" +
                              std::to_string(site.server.Port()) +
                              "/About.html\">About again</a>\n"
                              "<a href=\"" +
                              elsewhere.server.Url("/offsite.html") +
                              "\">Elsewhere</a>\n"
                              "<a href=\"mailto:info@localhost\">Mail</a>\n"
                              "<a href=\"" +
                              root + "/\">Home</a>"));
    site.Page("/about.html", ContactPage("+33 1 42 68 53 02", "<a href=\"faq.html#q1\">FAQ</a>"));
    site.Page("/Team/Contact.html", ContactPage("+81 3 1234 5603", "<a href=\"#call\">again</a>"));
    site.Page("/faq.html", ContactPage("+49 89 7654303", "<p>mail: info#localhost</p>"));
    elsewhere.Page("/offsite.html", ContactPage("+49 40 9999999", ""));

    CrawlToTheEnd(root);

    const testkit::FakeSite& s = site;
    EXPECT_EQ(s.Hits("/"), 1u) << "the start address and the page's own link to \"/\" are one page";
    EXPECT_EQ(s.Hits("/about.html"), 1u);
    EXPECT_EQ(s.Hits("/About.html"), 0u);
    EXPECT_EQ(s.Hits("/Team/Contact.html"), 1u);
    EXPECT_EQ(s.Hits("/faq.html"), 1u);
    EXPECT_EQ(s.server.RequestCount(), 4u);
    EXPECT_EQ(elsewhere.server.RequestCount(), 0u);

    const std::map<std::string, std::string> want = {
        {"+49 30 1234501", root},
        {"+33 1 42 68 53 02", root + "/about.html"},
        {"+81 3 1234 5603", root + "/Team/Contact.html"},
        {"+49 89 7654303", root + "/faq.html"},
    };
    EXPECT_EQ(NumbersByPage(), want);
    for (const auto& r : phones.listed) {
        const STRUCT_COUNTRY_CODE row = testkit::CountryRow(r.phone.substr(0, 3));
        EXPECT_EQ(r.countryNo, row.countryNo) << r.phone;
        EXPECT_EQ(r.country, row.name) << r.phone;
    }
    EXPECT_FALSE(controller.crawler.active.load());
    EXPECT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
}

// A crawl follows the links to every host of the start address's registrable domain, the bare name
// included, and none elsewhere, even where the host holds the same letters; a page that cannot be
// fetched is tried three times and dropped; a hostile page ends nothing.
TEST_F(SiteCrawlTest, FollowsTheSitesOwnHostsOnlyAndSurvivesBadPages) {
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    const std::string port = std::to_string(site.server.Port());
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "<a href=\"x";
    site.Page("/dir/index.html",
              ContactPage("+49 30 1234511",
                          "<a href=\"/Products/List.html\">Products</a>\n"
                          "<a href=\"http://www.elsewhere.localhost:" +
                              port +
                              "/x.html\">x</a>\n"
                              "<a href=\"http://shop.elsewhere.localhost:" +
                              port +
                              "/x.html\">x</a>\n"
                              "<a href=\"http://shop.localhost:" +
                              port +
                              "/y.html\">y</a>\n"
                              "<a href=\"tel:+4930999\">call</a> <a href=\"javascript:void(0)\">js</a>\n"
                              "<a href=\"broken.html\">broken</a> <a href=\"hostile.html\">h</a>"));
    site.Page("/Products/List.html", ContactPage("+33 4 91 00 00 12", ""));
    site.Page("/y.html", ContactPage("+81 6 6666 6613", ""));
    site.Page("/dir/hostile.html", "<p>Call +49 30 1234514 now</p>" + hostile + "<a href=\"z.html\">");
    site.Page("/x.html", ContactPage("+49 30 9999999", ""));
    site.server.Route("/dir/broken.html", site.server.Reset("<html>"));

    CrawlToTheEnd("http://www.shop.localhost:" + port + "/dir/index.html");

    EXPECT_EQ(site.Hits("/dir/broken.html"), 3u);
    EXPECT_EQ(site.Hits("/x.html"), 0u) << "elsewhere.localhost is another site";
    EXPECT_EQ(site.Hits("/y.html"), 1u);
    EXPECT_EQ(site.Hits("/Products/List.html"), 1u) << "a root-relative link starts at the root";
    for (const auto& r : site.server.Requests()) {
        if (r.path == "/y.html") {
            EXPECT_EQ(r.Header("Host"), "shop.localhost:" + port);
        }
        EXPECT_EQ(r.path.find("tel:"), std::string::npos) << r.path;
        EXPECT_EQ(r.path.find("javascript"), std::string::npos) << r.path;
    }
    std::set<std::string> numbers;
    for (const auto& r : phones.listed) numbers.insert(r.phone);
    EXPECT_EQ(numbers, (std::set<std::string>{"+49 30 1234511", "+33 4 91 00 00 12", "+81 6 6666 6613",
                                              "+49 30 1234514"}));
}

// A start page slower than the workers' patience: every worker is still there when it arrives, and the
// pages it links to are fetched side by side.
TEST_F(SiteCrawlTest, ASlowStartPageKeepsEveryWorker) {
    const int workers = g_SearchConfig.crawlWorkerCount;
    std::atomic<int> arrived{0};  // both outlive the server, whose handlers count on them
    std::atomic<int> waitedInVain{0};
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    std::string links;
    for (int i = 0; i < workers; ++i) links += "<a href=\"page-" + std::to_string(i) + ".html\">p</a>\n";
    site.server.Route("/index.html", [&site, links](const httplib::Request&, httplib::Response& res) {
        site.server.Pause(static_cast<int>(platform::ToRealMs(10000)));
        res.set_content(ContactPage("+49 30 1234530", links), "text/html");
    });
    // Each linked page waits until all of them are being fetched together (or a generous deadline
    // passes, which counts as waiting in vain).
    for (int i = 0; i < workers; ++i)
        site.server.Route(
            "/page-" + std::to_string(i) + ".html",
            [&site, &arrived, &waitedInVain, workers](const httplib::Request&, httplib::Response& res) {
                ++arrived;
                if (!WaitUntil([&] { return arrived.load() >= workers || site.server.Stopping(); }, 60000))
                    ++waitedInVain;
                res.set_content(ContactPage("+33 1 00 00 00 31", ""), "text/html");
            });

    CrawlToTheEnd(site.server.Url("/index.html"));

    EXPECT_EQ(waitedInVain.load(), 0) << "the pages waited in vain";
    EXPECT_EQ(arrived.load(), workers);
    for (int i = 0; i < workers; ++i) EXPECT_EQ(site.Hits("/page-" + std::to_string(i) + ".html"), 1u) << i;
}

// The bound comes from the settings file: past it no link is queued, the log says so once, and the
// crawl goes on with the links it holds, the start address among them.
TEST_F(SiteCrawlTest, TheLinkBoundIsASetting) {
    EXPECT_TRUE(g_Settings.SetInt(kEngineSettingsSection, kCrawlLinkLimitKey, 3));
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    std::string links;
    for (int i = 0; i < 10; ++i) {
        links += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        site.Page("/p" + std::to_string(i) + ".html", ContactPage("+49 30 12345" + std::to_string(40 + i), links));
    }
    site.Page("/index.html", ContactPage("+49 30 1234539", links));

    CrawlToTheEnd(site.server.Url("/index.html"));

    EXPECT_EQ(site.server.RequestCount(), 3u)
        << "the start page and two links: the start is one of the three";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(site.Hits("/p" + std::to_string(i) + ".html"), 1u) << i;
    int limitLines = 0;
    STRUCT_PRINT line;
    while (g_pDlgMailList->logQueue.PopFront(&line)) limitLines += line.text.find("Link limit of 3 reached") != std::string::npos;
    EXPECT_EQ(limitLines, 1);
    g_Settings.RemoveKey(kEngineSettingsSection, kCrawlLinkLimitKey);
}

// A site without end whose links run to about 1,900 bytes: the crawl stops recording links at its
// byte budget, never passes it, says so once, goes on with what it holds, and Stop ends it and
// lets go of every link. (What the links hold in resident memory is measured against the budget in
// the store's own test, and the process's through the program's own start-up in tests/app.)
TEST_F(SiteCrawlTest, LongLinksMeetTheByteBudget) {
    EXPECT_TRUE(g_Settings.SetString(kEngineSettingsSection, kCrawlLinkBytesKey, "4000000"));
    std::atomic<uint64_t> next{0};
    LoopbackServer server(LoopbackServer::Scheme::Http, 4);
    server.Route("/p", testkit::EndlessPages(next, 2000, 1900));
    ASSERT_TRUE(server.Running());
    int budgetLines = 0, otherBoundLines = 0;
    auto drainLog = [&] {
        STRUCT_PRINT line;
        while (g_pDlgMailList->logQueue.PopFront(&line)) {
            budgetLines +=
                line.text.find("Link memory of 4000000 bytes reached: no further links are queued.") !=
                std::string::npos;
            otherBoundLines += line.text.find("Link limit of") != std::string::npos;
        }
    };

    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", server.Url("/p?n=start")});
    const std::shared_ptr<STRUCT_SITE_CRAWL> crawl = controller.crawler.CurrentCrawl();
    ASSERT_TRUE(crawl);
    CCrawlLinkStore& links = crawl->links;
    EXPECT_EQ(links.ByteBudget(), 4000000u);
    size_t mostHeld = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            drainLog();
            mostHeld = std::max(mostHeld, links.HeldBytes());
            return budgetLines > 0 && links.QueuedCount() < links.RecordedCount();
        },
        testkit::kHangMs));
    drainLog();
    EXPECT_LE(mostHeld, 4000000u);
    EXPECT_GT(links.HeldBytes() + 2 * kMaxCrawlLinkBytes, 4000000u);
    // Held once: the budget takes nearly as many links as their text alone would fill.
    EXPECT_GE(links.RecordedCount(), 4000000 / (1900 + 128));
    EXPECT_EQ(g_VisitedUrls.GetCount(), 0) << "the crawl keeps its links to itself";
    EXPECT_EQ(budgetLines, 1);
    EXPECT_EQ(otherBoundLines, 0);

    testkit::ExpectGoesOnThenStopLetsGoOfEveryLink(controller, crawl);
    drainLog();
    EXPECT_EQ(budgetLines, 1);
    g_Settings.RemoveKey(kEngineSettingsSection, kCrawlLinkBytesKey);
}

// An on-site page that redirects to another host: the other host gets no request, none of its
// numbers is listed, and the log names the address that left the site. A redirect on the site is
// followed, and the links of the page it leads to are read against that page's address.
TEST_F(SiteCrawlTest, ARedirectOffTheSiteIsNotFollowed) {
    FakeSite site, other;
    ASSERT_TRUE(site.server.Running() && other.server.Running());
    const std::string www = "http://www.site.localhost:" + std::to_string(site.server.Port());
    const std::string away =
        "http://other.localhost:" + std::to_string(other.server.Port()) + "/numbers.html";
    site.Page("/index.html",
              ContactPage("+49 30 1234550", "<a href=\"go.html\">go</a> <a href=\"moved.html\">m</a>"));
    site.server.Route("/go.html", LoopbackServer::Redirect(away));
    site.server.Route("/moved.html", LoopbackServer::Redirect("/new/here.html", 301));
    site.Page("/new/here.html", ContactPage("+33 1 42 68 53 51", "<a href=\"next.html\">next</a>"));
    site.Page("/new/next.html", ContactPage("+81 3 1234 5652", ""));
    other.Page("/numbers.html", ContactPage("+49 40 9999953", "<a href=\"more.html\">more</a>"));

    CrawlToTheEnd(www + "/index.html");

    EXPECT_EQ(other.server.RequestCount(), 0u);
    EXPECT_EQ(site.Hits("/go.html"), 1u) << "a page that left the site is not tried again";
    EXPECT_EQ(site.Hits("/new/next.html"), 1u);
    const std::map<std::string, std::string> want = {
        {"+49 30 1234550", www + "/index.html"},
        {"+33 1 42 68 53 51", www + "/moved.html"},
        {"+81 3 1234 5652", www + "/new/next.html"},
    };
    EXPECT_EQ(NumbersByPage(), want);
    int leftLines = 0;
    STRUCT_PRINT line;
    while (g_pDlgMailList->logQueue.PopFront(&line))
        leftLines += line.text.find("Redirect from " + www + "/go.html to " + away +
                                    " leaves the site: not followed.") != std::string::npos;
    EXPECT_EQ(leftLines, 1);
}

// A start address typed with a user name and password, on a site whose page plants others: no
// address the program records, logs or reports carries either, and the typed ones go to the start
// address's own scheme, host and port alone; the planted ones nowhere.
TEST_F(SiteCrawlTest, CredentialsGoToTheStartHostAloneAndAreRecordedNowhere) {
    FakeSite site, other;
    FakeSite tls(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(site.server.Running() && other.server.Running() && tls.server.Running());
    const std::string port = std::to_string(site.server.Port());
    const std::string www = "www.site.localhost:" + port;
    const std::string bare = "site.localhost:" + port;
    const std::string secure = "site.localhost:" + std::to_string(tls.server.Port());
    const std::string elsewhere = "other.localhost:" + std::to_string(other.server.Port());
    site.Page("/index.html", ContactPage("+49 30 1234560",
                                         "<a href=\"planted.html\">a</a>\n"
                                         "<a href=\"http://user:pw@" +
                                             www +
                                             "/own.html\">b</a>\n"
                                             "<a href=\"http://user:pw@" +
                                             bare +
                                             "/bare.html\">c</a>\n"
                                             "<a href=\"https://user:pw@" +
                                             secure +
                                             "/tls.html\">d</a>\n"
                                             "<a href=\"http://user:pw@" +
                                             elsewhere + "/x.html\">e</a>\n"));
    for (const char* page : {"/planted.html", "/own.html", "/bare.html"})
        site.Page(page, ContactPage("", ""));
    tls.Page("/tls.html", ContactPage("+33 1 42 68 53 61", ""));
    other.Page("/x.html", ContactPage("+49 40 9999962", ""));

    const std::string typed = "http://user:secret@" + www + "/index.html";
    const STRUCT_SEARCH_REQUEST request = SearchRequestFor(typed);
    controller.StartSearchSession(request);
    const uint64_t id = controller.sessionId.load();
    ASSERT_TRUE(phones.WaitForCompletion(*events, id, testkit::kHangMs));
    EXPECT_TRUE(controller.StopIfCurrentSession(id));

    const std::string typedAuth = "Basic dXNlcjpzZWNyZXQ=";  // user:secret
    struct Want {
        const FakeSite& server;
        std::string host, path, authorization;  // "" for none
    } wants[] = {
        {site, www, "/index.html", typedAuth}, {site, www, "/planted.html", typedAuth},
        {site, www, "/own.html", typedAuth},   {site, bare, "/bare.html", ""},
        {tls, secure, "/tls.html", ""},
    };
    for (const Want& w : wants) {
        bool found = false;
        for (const auto& r : w.server.server.Requests())
            if (r.path == w.path) {
                found = true;
                EXPECT_EQ(r.Header("Host"), w.host) << w.path;
                EXPECT_EQ(r.Header("Authorization"), w.authorization) << w.path;
            }
        EXPECT_TRUE(found) << w.path;
    }
    EXPECT_EQ(other.server.RequestCount(), 0u);

    // Recorded, logged, reported: never the user name or a password.
    ASSERT_FALSE(phones.listed.empty());
    for (const auto& r : phones.listed) EXPECT_EQ(r.url.str().find('@'), std::string::npos) << r.url;
    STRUCT_PRINT line;
    int logged = 0;
    while (g_pDlgMailList->logQueue.PopFront(&line)) {
        ++logged;
        EXPECT_EQ(line.text.find("user"), std::string::npos) << line.text;
    }
    EXPECT_GT(logged, 3);
    EXPECT_EQ(controller.crawler.startUrl, "http://" + www + "/index.html");
    EXPECT_EQ(SearchTextToKeep(request), "http://" + www + "/index.html");
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
    EXPECT_EQ(reports.Calls()[0].keywords, "http://" + www + "/index.html");
    // Nor in any file the crawl wrote (its cookie file).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("secret"), std::string::npos) << entry.path();
        }
}

// A start address typed with its host in its own script crawls that host; links to it in either
// spelling, in capitals or with a trailing dot are one link, and numbers carry its ASCII spelling.
TEST_F(SiteCrawlTest, AStartAddressInTheHostsOwnScriptCrawlsThatSite) {
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    const std::string port = std::to_string(site.server.Port());
    const std::string ascii = "http://xn--bcher-kva.localhost:" + port;
    site.Page("/index.html", ContactPage("+49 30 1234570",
                                         "<a href=\"http://B\xc3\x9c"
                                         "CHER.localhost:" +
                                             port +
                                             "/a.html\">1</a>\n"
                                             "<a href=\"" +
                                             ascii +
                                             "/a.html\">2</a>\n"
                                             "<a href=\"http://b\xc3\xbc"
                                             "cher.localhost.:" +
                                             port + "/a.html\">3</a>\n"));
    site.Page("/a.html", ContactPage("+33 1 42 68 53 71", ""));

    CrawlToTheEnd(
        "http://b\xc3\xbc"
        "cher.localhost:" +
        port + "/index.html");

    EXPECT_EQ(site.Hits("/index.html"), 1u);
    EXPECT_EQ(site.Hits("/a.html"), 1u);
    for (const auto& r : site.server.Requests())
        EXPECT_EQ(r.Header("Host"), "xn--bcher-kva.localhost:" + port);
    const std::map<std::string, std::string> want = {
        {"+49 30 1234570", ascii + "/index.html"},
        {"+33 1 42 68 53 71", ascii + "/a.html"},
    };
    EXPECT_EQ(NumbersByPage(), want);
}

// The link bound and the byte budget from the settings file: a value that is not a positive whole
// number gives the default, one below the minimum the minimum, one past the maximum the maximum,
// each with one line on standard error the first time it is read; a missing one is written with the
// default.
TEST(CrawlBounds, SettingsValuesAreChecked) {
    // Each bad value is said once in a process's life: the cases need a process of their own.
    if (testkit::RanAlone()) return;
    struct Key {
        const char* key;
        int64_t fallback, least, most;
    } keys[] = {{kCrawlLinkLimitKey, 200000, kCrawlLinkLimitMin, kCrawlLinkLimitMax},
                {kCrawlLinkBytesKey, 64 << 20, kCrawlLinkBytesMin, kCrawlLinkBytesMax}};
    EXPECT_EQ(kCrawlLinkBytesMin, 1 << 20);
    ForgetBoundReportsForTests();
    for (const Key& k : keys) {
        const std::string most = std::to_string(k.most);
        struct Case {
            std::string text;
            int64_t want;
            int lines;
        } cases[] = {
            {std::to_string(k.least + 499), k.least + 499, 0},
            {"00" + std::to_string(k.least + 6), k.least + 6, 0},
            {" " + std::to_string(k.least + 41) + " ", k.least + 41, 0},
            {std::to_string(k.least), k.least, 0},
            {most, k.most, 0},
            {"0" + std::to_string(k.least - 1), k.least > 1 ? k.least : k.fallback, 1},
            {"100", k.least > 100 ? k.least : 100, k.least > 100 ? 1 : 0},
            {"0", k.fallback, 1},
            {"000", k.fallback, 1},
            {"-5", k.fallback, 1},
            {"+3", k.fallback, 1},
            {"12x", k.fallback, 1},
            {"1e6", k.fallback, 1},
            {"abc", k.fallback, 1},
            {"", k.fallback, 1},
            {std::to_string(k.most + 1), k.most, 1},
            {"99999999999999999999999999", k.most, 1},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(g_Settings.SetString(kEngineSettingsSection, k.key, c.text));
            ::testing::internal::CaptureStderr();
            const int64_t got = ReadCrawlBound(k.key, k.fallback, k.least, k.most);
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(got, c.want) << k.key << "=" << c.text;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines)
                << k.key << "=" << c.text << ": " << err;
            if (c.lines) {
                EXPECT_NE(err.find(k.key), std::string::npos) << err;
                // Every crawl start reads the bounds again; the same value is not reported twice.
                ::testing::internal::CaptureStderr();
                EXPECT_EQ(ReadCrawlBound(k.key, k.fallback, k.least, k.most), c.want);
                EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << k.key << "=" << c.text;
            }
            const size_t first = c.text.find_first_not_of(' ');
            const std::string stored = first == std::string::npos
                                           ? ""
                                           : c.text.substr(first, c.text.find_last_not_of(' ') - first + 1);
            EXPECT_EQ(g_Settings.GetString(kEngineSettingsSection, k.key), stored)
                << "left as the user wrote it";
        }
        g_Settings.RemoveKey(kEngineSettingsSection, k.key);
        EXPECT_EQ(ReadCrawlBound(k.key, k.fallback, k.least, k.most), k.fallback);
        EXPECT_EQ(g_Settings.GetString(kEngineSettingsSection, k.key), std::to_string(k.fallback));
        g_Settings.RemoveKey(kEngineSettingsSection, k.key);
    }
}

// An address that cannot be read, one the link filter refuses and one too long for the smallest
// link budget: each ends its search at once, without a crawl, a request or a worker, and the log
// says why, naming the address without its user name and password.
TEST_F(SiteCrawlTest, ARefusedStartAddressEndsTheSearchAtOnce) {
    FakeSite site;
    ASSERT_TRUE(site.server.Running());
    EXPECT_TRUE(g_Settings.SetString(kEngineSettingsSection, kCrawlLinkBytesKey, "100"));  // 1 MiB is used
    const std::string host = "127.0.0.1:" + std::to_string(site.server.Port());
    const std::string huge = "http://" + host + "/?q=" + std::string(1 << 20, 'q');
    // A crawl before them, which Stop retires: it is no longer current.
    site.Page("/index.html", ContactPage("+49 30 1234560", ""));
    CrawlToTheEnd(site.server.Url("/index.html"));
    ASSERT_EQ(site.server.RequestCount(), 1u);
    ASSERT_NE(controller.crawler.CurrentCrawl(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
    struct Case {
        std::string typed, line;
    } cases[] = {
        {"mailto:someone@www.example.com",
         "Cannot read the address mailto:www.example.com: nothing is crawled."},
        {"http://user:se@cret@" + host + "/",
         "Cannot read the address http://" + host + "/: nothing is crawled."},
        {"http://user:secret@" + host + "/photo.jpg",
         "The address http://" + host + "/photo.jpg is not a page the crawl fetches: nothing is crawled."},
        {huge, "The start address does not fit the link memory of 1048576 bytes: nothing is crawled."},
    };
    ::testing::internal::CaptureStderr();
    size_t reported = reports.Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 60));
        g_pDlgMailList->logQueue.RemoveAll();
        const size_t noticesBefore = events->Notices().size();
        controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", c.typed});
        const uint64_t id = controller.sessionId.load();
        ASSERT_EQ(events->Notices().size(), noticesBefore + 1);
        EXPECT_EQ(events->Notices().back(), id);
        EXPECT_FALSE(controller.crawler.active.load());
        EXPECT_EQ(controller.crawler.CurrentCrawl(), nullptr) << "no crawl, no crawl worker";
        std::vector<std::string> lines;
        STRUCT_PRINT line;
        while (g_pDlgMailList->logQueue.PopFront(&line))
            lines.push_back(line.text.substr(line.text.find("] ") + 2));
        EXPECT_EQ(lines, (std::vector<std::string>{"begin search...\r\n", c.line + "\r\n"}));
        // And the watchdog agrees.
        ASSERT_TRUE(WaitUntil([&] { return events->Notices().size() >= noticesBefore + 2; }));
        EXPECT_TRUE(controller.StopIfCurrentSession(id));
        ++reported;
        EXPECT_TRUE(WaitUntil([&] { return reports.Count() == reported; }));
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(site.server.RequestCount(), 1u);
    g_Settings.RemoveKey(kEngineSettingsSection, kCrawlLinkBytesKey);
}

// Stop, then a new crawl at once, while the first crawl's workers are still inside slow pages: they
// take nothing of the new crawl, report nothing, and do not end it.
TEST_F(SiteCrawlTest, ANewCrawlIsNotDisturbedByTheOldCrawlsWorkers) {
    FakeSite slow, fresh;
    ASSERT_TRUE(slow.server.Running() && fresh.server.Running());
    std::string links;
    for (int i = 0; i < 30; ++i) links += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
    slow.Page("/index.html", ContactPage("+49 30 1234520", links));
    for (int i = 0; i < 30; ++i)
        slow.server.Route("/p" + std::to_string(i) + ".html",
                          [&slow](const httplib::Request&, httplib::Response& res) {
                              slow.server.Pause(500);
                              res.set_content(ContactPage("+49 30 7777777", ""), "text/html");
                          });
    fresh.Page("/index.html", ContactPage("+33 1 00 00 00 21", "<a href=\"next.html\">next</a>"));
    fresh.Page("/next.html", ContactPage("+81 3 0000 0022", ""));

    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", slow.server.Url("/index.html")});
    const uint64_t first = controller.sessionId.load();
    ASSERT_TRUE(WaitUntil([&] { return slow.server.InFlight() >= 1; }, testkit::kHangMs));
    controller.StopSearchSession();
    const uint64_t second = CrawlToTheEnd(fresh.server.Url("/index.html"));

    EXPECT_EQ(fresh.Hits("/index.html"), 1u);
    EXPECT_EQ(fresh.Hits("/next.html"), 1u);
    std::set<std::string> numbers;
    for (const auto& r : phones.listed) numbers.insert(r.phone);
    EXPECT_EQ(numbers.count("+49 30 7777777"), 0u) << "a page of the stopped crawl counted for the new one";
    EXPECT_EQ(numbers.count("+33 1 00 00 00 21"), 1u);
    EXPECT_EQ(numbers.count("+81 3 0000 0022"), 1u);
    for (uint64_t notice : events->Notices()) EXPECT_NE(notice, first);
    (void)second;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Workers the system will not start count as ended: the crawl still finishes and says so, instead of
// waiting for them until Stop. A fresh process without other threads, whose stacks the system could
// hand on to new ones.
TEST(SiteCrawlStart, WorkersThatCannotStartAreCountedOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto events = std::make_shared<testkit::RecordingSearchEvents>();
            SetSearchEvents(events);
            long vmSizeKb = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmSize:", 0) == 0) vmSizeKb = std::stol(line.substr(7));
            // Room for a little heap, none for a thread's stack.
            rlimit cap{};
            cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(vmSizeKb + 2048) * 1024;
            if (vmSizeKb == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
            g_SearchController.StartSearchSession(STRUCT_SEARCH_REQUEST{1, "", "http://127.0.0.1:1/index.html"});
            const uint64_t id = g_SearchController.sessionId.load();
            const std::vector<uint64_t> notices = events->Notices();
            const bool announced = std::find(notices.begin(), notices.end(), id) != notices.end();
            std::_Exit(announced && !g_SearchController.crawler.active.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "could not start");
}
#endif

}  // namespace
