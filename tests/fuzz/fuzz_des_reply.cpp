// The vendor service's replies: deciphering hex from the wire and the reply checks around it. Half
// the inputs are enciphered first, so the checks past the cipher (JSON, "time") see chosen text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "foundation/AppContext.h"
#include "foundation/Des.h"
#include "service/ServiceClient.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> p = fuzz::Pieces(data, size, 3);
    g_AppContext.bodyKey = "BodyKey1";
    g_AppContext.replyTimeKey = "TimeKey2";

    std::string out;
    DesDecryptHex(out, p[1], p[0]);
    TELV_FUZZ_CHECK(out.size() <= p[0].size() / 2);
    TELV_FUZZ_CHECK(out.find('\0') == std::string::npos);

    // Text without zero bytes comes back unchanged.
    if (p[0].find('\0') == std::string::npos) {
        std::string hex, back;
        DesEncryptHex(hex, p[1], p[0]);
        TELV_FUZZ_CHECK(hex.size() % 16 == 0);
        DesDecryptHex(back, p[1], hex);
        TELV_FUZZ_CHECK(back == p[0]);
    }

    std::string body = p[0];
    if (size % 2 == 0) DesEncryptHex(body, g_AppContext.bodyKey, p[0]);
    for (Reply404Rule rule : {Reply404Rule::Prefix, Reply404Rule::Exact}) {
        std::string plain;
        Json::Value reply;
        if (CheckServiceReply(0, body, rule, {"time"}, p[2], &plain, &reply)) {
            TELV_FUZZ_CHECK(reply.isObject());
            TELV_FUZZ_CHECK(!plain.empty());
            std::string text;
            for (const char* name : {"time", "result", "msg"}) ReadReplyText(reply, name, &text);
        }
    }
    return 0;
}
