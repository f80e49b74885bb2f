#include "foundation/AppContext.h"

#include <new>

#include "platform/Text.h"

namespace {

// Storage set up at compile time; the context is placed in it before every other process-wide
// object (the product descriptor reads it while it is being initialised in another library) and
// is never destroyed.
union AppContextStorage {
    constexpr AppContextStorage() : unused() {}
    ~AppContextStorage() {}
    char unused;
    STRUCT_APP_CONTEXT context;
};
constinit AppContextStorage s_appContext;

struct AppContextBuilder {
    AppContextBuilder() { new (&s_appContext.context) STRUCT_APP_CONTEXT(); }
};
const AppContextBuilder s_appContextBuilder __attribute__((init_priority(200)));

}  // namespace

constinit STRUCT_APP_CONTEXT& g_AppContext = s_appContext.context;

STRUCT_APP_CONTEXT::STRUCT_APP_CONTEXT() : debugFlag(0), uiStyle(0) {
    replyTimeKey = "m2Z!pR7k";
    bodyKey = "hB4#tQ9w";
    updateFileKey = "V8x@cN3f";
    updateFileName = L"/update.utmp";
    versionSuffix = "";
    httpsPrefix = "https://";
    // A reserved name: a program that nobody configured contacts no one.
    webHost = "www.holvenbay.invalid";
    apiBase = webHost + "/api";
    RebuildServiceUrls();
    const wchar_t* pages[8] = {L"/index.html",    L"/products.html", L"/support.html",   L"/order.html",
                               L"/telvanis.html", L"/download.html", L"/recommend.html", L"/contact.html"};
    const CStringW site = L"https://" + platform::Utf8ToWide(webHost);
    for (int i = 0; i < 8; ++i) productPages[i] = site + pages[i];
    aboutNotice =
        L"Telvanis collects only what web pages publish. Use the numbers as the law of your country allows.";
}

void STRUCT_APP_CONTEXT::RebuildServiceUrls() {
    updateCheckUrl = httpsPrefix + apiBase + "/cmd2976e02e";
    engineDefinitionUrl = httpsPrefix + apiBase + "/pmdf2bx9f2o";
    errorLogUrl = httpsPrefix + apiBase + "/logmail/errorlog";
}

std::string STRUCT_APP_CONTEXT::GetOsText() const {
    std::lock_guard<std::mutex> hold(osTextLock);
    return osText;
}

void STRUCT_APP_CONTEXT::SetOsText(std::string text) {
    std::lock_guard<std::mutex> hold(osTextLock);
    osText = std::move(text);
}
