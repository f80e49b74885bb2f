#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/AppContext.h"
#include "foundation/ServiceSettings.h"

namespace {

TEST(OsText, ReadersNeverSeeATornText) {
    // Run under ThreadSanitizer this shows the text is shared without a race.
    const std::string a(200, 'a'), b(300, 'b');
    g_AppContext.SetOsText(a);
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const std::string t = g_AppContext.GetOsText();
            if (t != a && t != b) torn = true;
        }
    });
    for (int i = 0; i < 20000; ++i) g_AppContext.SetOsText(i % 2 ? a : b);
    reader.join();
    EXPECT_FALSE(torn);
}

TEST(ServiceSettings, DefaultAddressesPointAtAReservedHost) {
    STRUCT_APP_CONTEXT context;
    for (const std::string* url :
         {&context.updateCheckUrl, &context.engineDefinitionUrl, &context.errorLogUrl}) {
        EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
        const std::string host = url->substr(8, url->find('/', 8) - 8);
        EXPECT_TRUE(host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0) << *url;
        EXPECT_EQ(url->substr(8 + host.size(), 5), "/api/") << *url;
    }
    EXPECT_EQ(context.updateCheckUrl, "https://" + context.apiBase + "/cmd2976e02e");
    EXPECT_EQ(context.engineDefinitionUrl, "https://" + context.apiBase + "/pmdf2bx9f2o");
    EXPECT_EQ(context.errorLogUrl, "https://" + context.apiBase + "/logmail/errorlog");
    for (const std::string* key : {&context.bodyKey, &context.replyTimeKey, &context.updateFileKey})
        EXPECT_TRUE(IsValidProtocolKey(*key));
    EXPECT_EQ(context.productPages[4].rfind(L"https://", 0), 0u);
}

}  // namespace
