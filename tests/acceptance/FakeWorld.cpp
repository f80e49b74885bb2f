#include "tests/acceptance/FakeWorld.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "foundation/AppContext.h"
#include "tests/support/TestNet.h"

namespace acceptance {
namespace {

using testkit::EngineKind;
using testkit::LoopbackServer;

// A number planted on a page: the page's text around it and the row it must give.
struct Planted {
    const char* path;
    const char* text;   // as the page writes it
    const char* phone;  // as the list shows it
    // A number found by its label takes the country of a number with a prefix on the same page,
    // "" when the page has none.
    const char* country;
};

// The contact pages of the keyword search. Each engine links two pages of its own, the shared page
// and one of the troublesome links below.
constexpr Planted kContactNumbers[] = {
    {"/c0.html", "Phone: +49 30 1234501", "+49 30 1234501", "Germany(Deutschland)"},
    {"/c1.html", "Tel: +33 1 42 68 53 02", "+33 1 42 68 53 02", "France(République française)"},
    {"/c2.html", "Tel: +81 3 1234 5603", "+81 3 1234 5603", "Japan(日本)"},
    {"/c3.html", "Call us +44 20 7946 0004", "+44 20 7946 0004", "United Kingdom"},
    {"/c4.html", "Phone: +61 2 9876 5405", "+61 2 9876 5405", "Australia"},
    {"/c5.html", "Mob: +55 11 3456 7806", "+55 11 3456 7806", "Brazil(Brasil)"},
    {"/c6.html", "Tel: +91 22 2345 6707", "+91 22 2345 6707", "India(भारत)"},
    {"/c7.html", "Phone: +7 495 123 45 08", "+7 495 123 45 08", "Russia(Россия)"},
    {"/c8.html", "Tel: +27 21 555 0110", "+27 21 555 0110", "South Africa"},
    {"/c9.html", "Tel: +86 10 5555 0111", "+86 10 5555 0111", "China(中国)"},
    {"/c10.html", "Phone: +52 55 5555 0112", "+52 55 5555 0112", "Mexico(México)"},
    {"/c11.html", "Tel: +34 91 555 01 13", "+34 91 555 01 13", "Spain(España)"},
    {"/c12.html", "Fax: 0123 456 7815", "0123 456 7815", ""},
    {"/c13.html", "Tel: (555) 123-4516", "(555) 123-4516", ""},
    {"/shared.html", "Call +1242 555 0117", "+1242 555 0117", "Bahamas"},
    {"/shared.html", "Phone: +39 06 5555 0118", "+39 06 5555 0118", "Italy(Italia)"},
    // Answers only after a few seconds, still well inside the fetch time-out.
    {"/stall.html", "Tel: +358 9 5555 0119", "+358 9 5555 0119", "Finland(Suomi)"},
    // Reached through "/moved.html"; the row names the address the engine linked.
    {"/target.html", "Tel: +212 522 555 020", "+212 522 555 020",
     "Morocco(\u202B"
     "المغرب"
     "\u202C\u200E)"},
};
constexpr const char* kUniquePages[] = {"/c0.html",  "/c1.html",  "/c2.html",  "/c3.html", "/c4.html",
                                        "/c5.html",  "/c6.html",  "/c7.html",  "/c8.html", "/c9.html",
                                        "/c10.html", "/c11.html", "/c12.html", "/c13.html"};
// Not found, a server error, a stall and a redirect, in turn over the engines.
constexpr const char* kTroublesomeLinks[] = {"/missing.html", "/stall.html", "/moved.html", "/broken.html"};

// The site of the crawl: three pages that link each other and one link that fails.
constexpr Planted kSiteNumbers[] = {
    {"/index.html", "Tel: +44 161 496 0101", "+44 161 496 0101", "United Kingdom"},
    {"/a.html", "Phone: +33 4 91 00 00 02", "+33 4 91 00 00 02", "France(République française)"},
    {"/b.html", "Mob: +49 89 1234503", "+49 89 1234503", "Germany(Deutschland)"},
    {"/b.html", "Fax: 0123 456 7804", "0123 456 7804", "Germany(Deutschland)"},
};
const std::map<std::string, std::string> kSiteLinks = {
    {"/index.html",
     "<a href=\"a.html\">About</a> <a href=\"b.html\">Offices</a> <a href=\"gone.html\">Old</a>"},
    {"/a.html", "<a href=\"index.html\">Home</a> <a href=\"b.html\">Offices</a>"},
    {"/b.html", "<a href=\"/index.html\">Home</a>"},
};

// A definition index that no engine uses: the vendor has no definition for it, so it is retried.
constexpr int kIndexWithoutEngine = 2;

std::string ContactPage(const std::string& lines, const std::string& extra = "") {
    return "<html><head><title>Contact</title></head><body><h2>Contact</h2>" + lines + extra +
           "<p>Opening hours&nbsp;9-17</p></body></html>";
}

// Page path -> its text, from a table of planted numbers.
std::map<std::string, std::string> PagesOf(const Planted* begin, const Planted* end) {
    std::map<std::string, std::string> lines;
    for (const Planted* p = begin; p != end; ++p) lines[p->path] += std::string("<p>") + p->text + ";</p>";
    return lines;
}

std::vector<ExpectedRow> SortedRows(std::vector<ExpectedRow> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const ExpectedRow& a, const ExpectedRow& b) { return a.phone < b.phone; });
    return rows;
}

}  // namespace

FakeWorld::FakeWorld() : vendor(g_AppContext.bodyKey, g_AppContext.replyTimeKey) {
    // A definition for each engine that takes one; the other indexes get a reply without one.
    vendor.SetMembers(testkit::FakeVendorService::kDefinitionPath, [this](const testkit::VendorCall& call) {
        Json::Value members;
        const int index =
            call.members.isObject() && call.members["enindex"].isInt() ? call.members["enindex"].asInt() : -1;
        for (EngineKind kind : testkit::kAllEngineKinds) {
            if (testkit::EngineDefinitionIndex(kind) != index || engines.DefinitionTemplate(kind).empty())
                continue;
            members["engine_url"] = engines.DefinitionTemplate(kind);
            members["regstr"] = testkit::FakeDefinitionRegex(kind);
            return members;
        }
        members["status"] = "1";
        return members;
    });

    for (const auto& [path, lines] : PagesOf(std::begin(kContactNumbers), std::end(kContactNumbers))) {
        if (path == "/stall.html")
            contacts.server.Route(path, contacts.server.Stall(3000, ContactPage(lines), 0));
        else
            contacts.Page(path, ContactPage(lines));
    }
    contacts.server.Route("/moved.html", LoopbackServer::Redirect("/target.html"));
    contacts.server.Route("/broken.html",
                          LoopbackServer::Text("<html><body>Internal error</body></html>", 500));
    // Baidu's result links are redirect links of its own.
    engines.server.Route("/baidu/link", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(contacts.server.Url(req.get_param_value("to")), 302);
    });
    int engine = 0;
    for (EngineKind kind : testkit::kAllEngineKinds) {
        const std::vector<std::string> first = {LinkTo(kind, kUniquePages[2 * engine]),
                                                LinkTo(kind, "/shared.html")};
        const std::vector<std::string> second = {LinkTo(kind, kUniquePages[2 * engine + 1]),
                                                 LinkTo(kind, kTroublesomeLinks[engine % 4]),
                                                 LinkTo(kind, "/shared.html")};
        // Past these two every request gets a page without results, which ends that engine.
        engines.Script(kind, std::vector<std::string>{testkit::ResultPage(kind, first),
                                                      testkit::ResultPage(kind, second)});
        ++engine;
    }

    for (const auto& [path, lines] : PagesOf(std::begin(kSiteNumbers), std::end(kSiteNumbers)))
        site.Page(path, ContactPage(lines, kSiteLinks.at(path)));
}

bool FakeWorld::Running() const {
    return vendor.Running() && engines.Running() && contacts.server.Running() && site.server.Running();
}

bool FakeWorld::WaitForDefinitions(int timeoutMs) const {
    // Every index with a definition was asked for, and an index without one was asked again after
    // its retry pause: the replies to the first round have been taken by then.
    return testkit::WaitUntil(
        [&] {
            std::map<int, int> asked;
            for (const testkit::VendorCall& call : vendor.Calls(testkit::FakeVendorService::kDefinitionPath))
                if (call.members.isObject() && call.members["enindex"].isInt())
                    ++asked[call.members["enindex"].asInt()];
            for (EngineKind kind : testkit::kAllEngineKinds)
                if (!engines.DefinitionTemplate(kind).empty() &&
                    asked[testkit::EngineDefinitionIndex(kind)] == 0)
                    return false;
            return asked[kIndexWithoutEngine] >= 2;
        },
        timeoutMs);
}

std::string FakeWorld::LinkTo(EngineKind kind, const std::string& path) const {
    if (kind == EngineKind::Baidu) return engines.server.Url("/baidu/link?to=" + path);
    return contacts.server.Url(path);
}

guitest::SettingsValues FakeWorld::Settings(const std::string& messageLog, int theme) const {
    guitest::SettingsValues values = {
        {"Service", {{"apiBase", vendor.ApiBase()}}},
        {"Http", {{"caFile", testkit::FakeVendorService::CaFile()}}},
        {"Search", {{"bingHost", engines.Host()}, {"yandexHost", engines.Host()}}},
        {"UI", {{"messageLog", messageLog}}},
    };
    if (theme != 0) values["UI"]["RecentVisualTheme"] = std::to_string(theme);
    return values;
}

std::vector<ExpectedRow> FakeWorld::KeywordRows() const {
    std::vector<ExpectedRow> rows;
    for (const Planted& p : kContactNumbers) {
        const std::string path = std::string(p.path) == "/target.html" ? "/moved.html" : p.path;
        rows.push_back({p.phone, p.country, contacts.server.Url(path)});
    }
    return SortedRows(rows);
}

std::string FakeWorld::SiteAddress() const { return site.server.Url("/index.html"); }

std::vector<ExpectedRow> FakeWorld::SiteRows() const {
    std::vector<ExpectedRow> rows;
    for (const Planted& p : kSiteNumbers) rows.push_back({p.phone, p.country, site.server.Url(p.path)});
    return SortedRows(rows);
}

std::string FakeWorld::CsvWithAllColumns(const std::vector<ExpectedRow>& rows) {
    std::string out;
    for (const ExpectedRow& r : rows) out += r.phone + "," + r.country + "," + r.url + "\r\n";
    return out;
}

std::string FakeWorld::TextWithNumbers(const std::vector<ExpectedRow>& rows) {
    std::string out = "\xEF\xBB\xBF";
    for (const ExpectedRow& r : rows) out += r.phone + "\r\n";
    return out;
}

}  // namespace acceptance
