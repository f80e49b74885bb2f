// Hostile engines during a keyword search: block pages without end, empty and garbage result pages,
// result pages with thousands of links, and definitions from outside that cannot be used. One engine
// in trouble costs only its own part: the others go on, the search ends on its own, what was found
// stays found, and the close in the middle of the fault ends within its bound.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/Threads.h"
#include "tests/support/EngineTestKit.h"

namespace {

using testkit::EngineKind;
using testkit::EngineName;
using testkit::FakeSite;
using testkit::PlainPage;
using testkit::ResultPage;
using testkit::WaitUntil;

constexpr EngineKind kHostile = EngineKind::Google;
const std::string kBlockText = "we cannot process your request right now";
const std::string kBeforeFault = "+49 30 1000 0201";

std::string ContactPage(const std::string& number) {
    return "<html><body><p>Phone: " + number + "</p></body></html>";
}

// A number per engine that only its own result page leads to.
std::string NumberOf(EngineKind kind) {
    return "+49 30 3000 03" + std::to_string(10 + static_cast<int>(kind));
}

std::string Garbage(size_t bytes) {
    std::mt19937 random(3);
    std::string out;
    const char* pieces[] = {"<h3 ", "</h3>", "<a href=\"", "\"", "\xff\xfe", "<li class=\"b_algo\">",
                            "%",    "\0"};
    while (out.size() < bytes) {
        if (random() % 4 == 0)
            out += pieces[random() % 8];
        else
            out.push_back(static_cast<char>(random() & 0xff));
    }
    return out;
}

// What the hostile engine serves and which definition it works from.
struct EngineCase {
    const char* name;
    // Its n-th page (0-based) of a search; `links` are the links its result pages may lead to:
    // [0] the contact page of kBeforeFault, the rest addresses that refuse connections.
    std::function<std::string(size_t n, const std::vector<std::string>& links)> page;
    std::string templ;  // "" keeps the engine's usual definition; "%BASE%" stands for its address
    std::string regex;
    bool findsBefore;  // kBeforeFault comes from a result page served before the fault
    bool blockWaits;   // the engine meets block pages: each one is waited out
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

std::string FirstThen(size_t n, const std::vector<std::string>& links, const std::string& then) {
    return n == 0 ? ResultPage(kHostile, {links[0]}) : then;
}

std::vector<EngineCase> EngineCases() {
    using L = const std::vector<std::string>&;
    const std::string base = "%BASE%";
    return {
        {"BlockPagesForever", [](size_t n, L l) { return FirstThen(n, l, PlainPage(kBlockText)); }, "", "",
         true, true},
        {"EmptyResultPages", [](size_t n, L l) { return FirstThen(n, l, ""); }, "", "", true, false},
        {"GarbageResultPages", [](size_t n, L l) { return FirstThen(n, l, Garbage(200 * 1024)); }, "", "",
         true, false},
        {"ThousandsOfResultLinks",
         // On its second page, so the other engines' first links are queued before these.
         [](size_t n, L l) {
             return n == 0 ? ResultPage(kHostile, {l[0]}) : n == 1 ? ResultPage(kHostile, l) : "";
         },
         "", "", true, false},
        {"RegexThatDoesNotCompile", [](size_t, L l) { return ResultPage(kHostile, {l[0]}); },
         base + "?q=%s&start=%d", "<h3 (unclosed", false, false},
        {"CatastrophicBacktracking", [](size_t, L) { return std::string(2000, 'a'); },
         base + "?q=%s&start=%d", "(a*)*b", false, false},
        {"TemplateWithStrayCodes", [](size_t, L l) { return ResultPage(kHostile, {l[0]}); },
         base + "?q=%s&start=%d%x%n%p%1$s%%%", "<h3 (.*?)</h3>", false, false},
        {"TemplateWithTooManyCodes", [](size_t, L l) { return ResultPage(kHostile, {l[0]}); },
         base + "?q=%s&start=%d&x=%s%d%s%d", "<h3 (.*?)</h3>", false, false},
        {"HugeTemplate", [](size_t, L l) { return ResultPage(kHostile, {l[0]}); },
         base + "?q=%s&start=%d&pad=" + std::string(2u << 20, 'p'), "<h3 (.*?)</h3>", false, false},
        {"HugeRegex", [](size_t, L l) { return ResultPage(kHostile, {l[0]}); }, base + "?q=%s&start=%d",
         std::string(200000, '(') + "<h3 (.*?)</h3>", false, false},
    };
}

// Program time runs ten times faster. A block wait lasts half its production time, three real
// seconds, and an engine is given up after five of them without progress: room for two block
// waits on a loaded machine under a sanitizer, where the production limit of two production block
// waits left under five seconds.
class HostileEngineTest : public testkit::EngineRuntimeTest,
                          public ::testing::WithParamInterface<EngineCase> {
  protected:
    HostileEngineTest() : EngineRuntimeTest(10) {}
    void SetUp() override {
        EngineRuntimeTest::SetUp();
        ASSERT_TRUE(contacts.server.Running());
        // Long slices: every late wake-up of a busy machine counts against the stall limit.
        g_SearchConfig.sliceMs = 5000;
        g_SearchConfig.blockWaitMs /= 2;
        g_SearchConfig.stallLimitMs = 5 * g_SearchConfig.blockWaitMs;
        SetSearchEvents(events);
        controller.StartSearchThreads();
    }

    bool WaitForCompletion(uint64_t id, int timeoutMs) { return phones.WaitForCompletion(*events, id, timeoutMs); }
    size_t Listed(const std::string& number) const { return phones.Count(number); }
    std::string RequestCounts() const {
        std::string out = "requests:";
        for (EngineKind kind : testkit::kAllEngineKinds)
            out += std::string(" ") + EngineName(kind) + " " + std::to_string(engines.CountOf(kind));
        return out;
    }
    std::vector<uint32_t> HostileTimes() {
        std::lock_guard<std::mutex> hold(timesLock);
        return times;
    }

    CSearchController& controller = g_SearchController;
    FakeSite contacts;
    testkit::RefusingPort refusing;
    std::shared_ptr<testkit::RecordingSearchEvents> events =
        std::make_shared<testkit::RecordingSearchEvents>();
    testkit::PhoneListPlayer phones;
    std::mutex timesLock;
    std::vector<uint32_t> times;  // guarded by timesLock; program time of each hostile request
};

TEST_P(HostileEngineTest, TheOtherEnginesGoOnAndTheSearchEndsAndCloses) {
    const EngineCase& c = GetParam();
    contacts.Page("/before.html", ContactPage(kBeforeFault));
    std::vector<std::string> links = {contacts.server.Url("/before.html")};
    // Five thousand links, of which more than the URL queue's limit are new, so every engine meets
    // the back-pressure; few enough that the URL workers drain them well within an engine's stall
    // limit on a busy machine.
    const int distinct = g_SearchConfig.urlQueueLimit + 300;
    for (int i = 0; i < 5000; ++i) links.push_back(refusing.Url("/r" + std::to_string(i % distinct)));

    for (EngineKind kind : testkit::kAllEngineKinds) {
        if (kind == kHostile) continue;
        const std::string path = std::string("/") + EngineName(kind) + ".html";
        contacts.Page(path, ContactPage(NumberOf(kind)));
        // Baidu's result links are its own redirect links.
        const std::string link = kind == EngineKind::Baidu ? engines.server.Url("/baidu/link?to=" + path)
                                                           : contacts.server.Url(path);
        engines.Script(kind, {ResultPage(kind, {link})});
    }
    engines.server.Route("/baidu/link", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(contacts.server.Url(req.get_param_value("to")), 302);
    });
    engines.Script(kHostile, [this, c, links](size_t n) {
        {
            std::lock_guard<std::mutex> hold(timesLock);
            times.push_back(platform::GetTickCount());
        }
        return c.page(n, links);
    });
    if (!c.templ.empty()) {
        std::string templ = c.templ;
        templ.replace(0, 6, engines.server.BaseUrl() + testkit::FakeEngineServer::ResultPath(kHostile));
        g_EngineDefinitions.RemoveKey(testkit::EngineDefinitionIndex(kHostile));
        g_EngineDefinitions.SetAt(testkit::EngineDefinitionIndex(kHostile),
                                  STRUCT_ENGINE_URL{templ, c.regex});
    }

    // The search ends on its own once every engine is done, the hostile one included.
    const int blockWaitsBefore = testkit::EngineOf(kHostile).blockWaits.load();
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "dentist"});
    const uint64_t id = controller.sessionId.load();
    // The numbers first: the notice stops the search, and links still queued then are dropped.
    std::vector<std::string> want;
    for (EngineKind kind : testkit::kAllEngineKinds)
        if (kind != kHostile) want.push_back(NumberOf(kind));
    if (c.findsBefore) want.push_back(kBeforeFault);
    EXPECT_TRUE(WaitUntil([&] {
        phones.Drain();
        for (const std::string& n : want)
            if (Listed(n) == 0) return false;
        return true;
    })) << RequestCounts();
    ASSERT_TRUE(WaitForCompletion(id, testkit::kHangMs)) << c.name;
    EXPECT_TRUE(controller.StopIfCurrentSession(id));
    phones.Drain();
    for (const std::string& n : want) EXPECT_EQ(Listed(n), 1u) << n;
    EXPECT_EQ(Listed(kBeforeFault), c.findsBefore ? 1u : 0u);
    const int blockWaits = testkit::EngineOf(kHostile).blockWaits.load() - blockWaitsBefore;
    if (c.blockWaits) {
        // Each block page is waited out in full before the same page is asked again, and an engine
        // that gets nothing but block pages is given up at its stall limit: after the result page,
        // at most one block page per block wait the limit holds, and one more.
        const std::vector<uint32_t> t = HostileTimes();
        ASSERT_GE(t.size(), 3u);
        for (size_t i = 2; i < t.size(); ++i)
            EXPECT_GE(t[i] - t[i - 1], static_cast<uint32_t>(g_SearchConfig.blockWaitMs)) << i;
        EXPECT_LE(t.size(), 2u + g_SearchConfig.stallLimitMs / g_SearchConfig.blockWaitMs);
        EXPECT_GE(blockWaits, static_cast<int>(t.size()) - 2);
    } else {
        // A page that is not a block page is never waited out. (Not told from the gaps between
        // requests: the queue's back-pressure may hold the engine as long on a busy machine.)
        EXPECT_EQ(blockWaits, 0);
    }

    // A second search stopped and closed while the hostile engine is in its fault, in real time now,
    // so that a block wait lasts half a real minute. The others are let done first: a TLS handshake of a
    // sanitizer build is not what this close is about.
    platform::SetTimeScale(1);
    const size_t before = HostileTimes().size();
    std::map<EngineKind, size_t> asked;
    for (EngineKind kind : testkit::kAllEngineKinds) asked[kind] = engines.CountOf(kind);
    controller.StartSearchSession(STRUCT_SEARCH_REQUEST{0, "", "again"});
    EXPECT_TRUE(WaitUntil([&] {
        for (EngineKind kind : testkit::kAllEngineKinds)
            if (kind != kHostile &&
                (engines.CountOf(kind) == asked[kind] || testkit::EngineOf(kind).active.load()))
                return false;
        return true;
    })) << RequestCounts();
    // Timed from the hostile engine's request of this search, which comes before any wait of its
    // step: a Stop that waited out the block wait (30 s now) would end that long after it.
    uint32_t askedAt = platform::GetTickCount();
    if (!c.templ.empty() && engines.CountOf(kHostile) == 0) {
        EXPECT_TRUE(WaitUntil([&] { return !controller.google.active.load(); }));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return HostileTimes().size() > before; }));
        askedAt = HostileTimes()[before];
    }
    controller.StopSearchSession();
    EXPECT_LT(platform::GetTickCount() - askedAt, static_cast<uint32_t>(g_SearchConfig.blockWaitMs))
        << "Stop waited for the engine";
    EXPECT_TRUE(controller.AllSearchersIdle());
    EXPECT_EQ(g_UrlQueue.GetCount(), 0);
    for (EngineKind kind : testkit::kAllEngineKinds) {
        if (kind != kHostile) {
            EXPECT_TRUE(g_PhoneMap.Contains(NumberOf(kind))) << EngineName(kind);
        }
    }
    // The close (tear-down) must end every thread within its bound, a block wait in progress included.
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEngineTest, ::testing::ValuesIn(EngineCases()),
                         [](const ::testing::TestParamInfo<EngineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
