#pragma once
// Search engines and web sites on loopback for the engine and crawl tests.
//
// FakeEngineServer plays all seven engines, each under its own path: Bing and Yandex on an HTTPS
// server (their built-in addresses are https), the five engines with definitions on a plain one
// (their definitions say where). A test scripts the pages each engine serves, request by request
// or by query, and reads back what each engine sent. Every answer sets the cookie "sid=<engine>".
// ResultPage renders a result page in the form each engine's expression and link rules expect;
// FakeDefinitionRegex gives the expressions that cut it.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/EngineTable.h"
#include "tests/support/LoopbackServer.h"

namespace testkit {

using ::EngineKind;
// Every engine of the program's table, in its order.
inline const std::vector<EngineKind> kAllEngineKinds = [] {
    std::vector<EngineKind> kinds;
    for (const STRUCT_ENGINE_ENTRY& row : EngineTable()) kinds.push_back(row.kind);
    return kinds;
}();

inline const char* EngineName(EngineKind kind) { return EngineEntry(kind).name; }
inline int EngineDefinitionIndex(EngineKind kind) { return EngineEntry(kind).definitionIndex; }
// The expression a definition carries for this engine's fake result pages ("" for Bing and Yandex,
// whose built-in expressions cut them).
std::string FakeDefinitionRegex(EngineKind kind);

struct PageExtras {
    std::string token;      // Ask: "qid=<token>&" in a paging link; AOL: ";oreq=<token>\""
    bool baiduMore = true;  // Baidu: the page holds "rsv_page=1"
    std::string text;       // any further text of the page (a block text, say)
};

// A result page of `kind` whose result blocks lead to `links`, in order. Google wraps each link as
// "/url?q=<link>&amp;sa=U", Yahoo as ".../RU=<percent-encoded link>/RK=2/RS=...", the others put it in
// the href as it is (Baidu's links are the redirect links themselves).
std::string ResultPage(EngineKind kind, const std::vector<std::string>& links, const PageExtras& extras = {});
// A page with `text` and no result block.
std::string PlainPage(const std::string& text);

// What one engine serves for its n-th request (0-based), or for a request's query text.
using PageScript = std::function<std::string(size_t requestIndex)>;
using QueryScript = std::function<std::string(const std::string& query)>;

class FakeEngineServer {
public:
    FakeEngineServer();
    bool Running() const { return server.Running() && tlsServer.Running(); }

    // "127.0.0.1:<port>" of the HTTPS server: the host that the Bing and Yandex settings take.
    std::string Host() const;
    // The address template of a definition for `kind` ("" for Bing and Yandex).
    std::string DefinitionTemplate(EngineKind kind) const;
    // Path under which `kind` answers result-page requests.
    static std::string ResultPath(EngineKind kind);

    // Pages served in order; past the end of `pages` every request gets an empty page.
    void Script(EngineKind kind, std::vector<std::string> pages);
    void Script(EngineKind kind, PageScript script);
    void Script(EngineKind kind, QueryScript script);
    // Holds every answer to `kind` until Release (for a step that must still be running).
    // Drops every script (and what the scripts hold), so a test's state can go once no engine
    // asks any more.
    void Reset();
    void Hold(EngineKind kind);
    void Release(EngineKind kind);

    // Result-page requests of `kind`, in arrival order.
    std::vector<RecordedRequest> RequestsOf(EngineKind kind) const;
    size_t CountOf(EngineKind kind) const { return RequestsOf(kind).size(); }
    // Requests of `kind` whose query holds `text`.
    size_t CountOf(EngineKind kind, const std::string& text) const;
    bool WaitForRequests(EngineKind kind, size_t count, int timeoutMs = kHangMs) const;
    void ClearRequests();
    // The server that plays `kind`.
    LoopbackServer& ServerOf(EngineKind kind);
    const LoopbackServer& ServerOf(EngineKind kind) const;

private:
    struct EngineState {
        PageScript script;
        QueryScript byQuery;
        size_t served = 0;
        bool held = false;
    };
    void Answer(EngineKind kind, const httplib::Request& req, httplib::Response& res);

    mutable std::mutex lock;
    std::map<EngineKind, EngineState> engines;  // guarded by lock
    std::condition_variable released;

public:
    ~FakeEngineServer();
    // Declared last, so they stop (and their handlers end) before the state above goes.
    LoopbackServer server;
    LoopbackServer tlsServer{LoopbackServer::Scheme::Https};
};

// A small web site on loopback: pages by exact path, each a fixed text.
class FakeSite {
public:
    explicit FakeSite(LoopbackServer::Scheme scheme = LoopbackServer::Scheme::Http) : server(scheme) {}
    void Page(const std::string& path, const std::string& html) {
        server.Route(path, LoopbackServer::Text(html));
    }
    // How often `path` was requested.
    size_t Hits(const std::string& path) const;
    std::vector<std::string> PathsRequested() const;
    LoopbackServer server;
};

}  // namespace testkit
