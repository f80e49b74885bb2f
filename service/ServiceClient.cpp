/*
 * Keeps the process-wide service identity and clock, and carries out both halves of the vendor
 * exchange. A request goes through FillRequestEnvelope, WriteRequestText, MakeRequestBody and
 * PostServiceRequest, and the caller keeps the time token the envelope produced. The reply goes
 * through CheckServiceReply, which refuses a failed transfer, an empty or 404 body, missing
 * substrings, bad JSON, or a "time" that does not decipher to the token. ReadReplyText then pulls
 * single members from the parsed object. The identity sits behind a mutex and the clock in an
 * atomic, so any thread may read them.
 */
#include "service/ServiceClient.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "foundation/AppContext.h"
#include "foundation/Des.h"
#include "foundation/HttpClient.h"
#include "foundation/Md5.h"
#include "platform/Text.h"

namespace {

// These are function-local statics, created on the first call whatever the order in which the
// files' globals start.
std::mutex& IdentityLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: late threads may still ask
    return *lock;
}
STRUCT_SERVICE_IDENTITY& Identity() {
    static STRUCT_SERVICE_IDENTITY* identity = new STRUCT_SERVICE_IDENTITY;  // guarded by IdentityLock()
    return *identity;
}

std::atomic<ServiceClockFn> g_serviceClock{nullptr};

}  // namespace

void SetServiceIdentity(STRUCT_SERVICE_IDENTITY identity) {
    std::lock_guard<std::mutex> hold(IdentityLock());
    Identity() = std::move(identity);
}

// Returns a copy made under the lock, so a reader never sees an identity that is half replaced.
STRUCT_SERVICE_IDENTITY GetServiceIdentity() {
    std::lock_guard<std::mutex> hold(IdentityLock());
    return Identity();
}

void SetServiceClock(ServiceClockFn clock) { g_serviceClock.store(clock); }

std::time_t ServiceNow() {
    const ServiceClockFn clock = g_serviceClock.load();
    return clock ? clock() : std::time(nullptr);
}

std::string MakeTimeToken(std::time_t when) {
    const std::string text = platform::FormatLocalTime("%Y-%m-%d %H:%M:%S", when);
    return ComputeMd5Hex(text.c_str());
}

Json::Value& FillRequestEnvelope(Json::Value& root, std::string& timeToken) {
    timeToken.clear();
    root = Json::Value();
    // The token changes only once per second, so requests sent within the same second carry the
    // same "time".
    timeToken = MakeTimeToken(ServiceNow());
    std::string version = g_AppContext.version;
    // A version "2.1" with suffix "b" is sent as "2.1b".
    if (!g_AppContext.versionSuffix.empty()) version += g_AppContext.versionSuffix;
    root["appid"] = GetServiceIdentity().productId;
    root["os"] = g_AppContext.GetOsText();
    root["time"] = timeToken;
    root["version"] = version;
    return root;
}

std::string WriteRequestText(const Json::Value& root) {
    Json::FastWriter writer;
    return writer.write(root);
}

std::string MakeRequestBody(const std::string& requestText) {
    std::string hex;
    DesEncryptHex(hex, g_AppContext.bodyKey, requestText);
    return "code=" + hex;
}

int PostServiceRequest(const std::string& url, const Json::Value& root, std::string* replyBody) {
    return PostServiceRequest(g_HttpClient, url, root, replyBody);
}

int PostServiceRequest(CHttpClient& client, const std::string& url, const Json::Value& root,
                       std::string* replyBody) {
    const std::string body = MakeRequestBody(WriteRequestText(root));
    int status = -1;
    std::string header;
    return client.Request(&status, &header, replyBody, url, "", body, "", "", "application/x-www-form-urlencoded");
}

bool ContainsAll(const std::string& text, std::initializer_list<const char*> required) {
    for (const char* word : required)
        if (text.find(word) == std::string::npos) return false;
    return true;
}

bool ReadReplyText(const Json::Value& reply, const char* name, std::string* out) {
    out->clear();
    if (!reply.isObject()) return false;
    const std::string key(name);
    // find returns null for a missing member instead of adding one.
    const Json::Value* member = reply.find(key.data(), key.data() + key.size());
    // A missing member counts as success with "", so a caller that needs a value must test for
    // empty itself.
    if (member == nullptr || member->isNull()) return true;
    if (member->isBool()) {
        *out = member->asBool() ? "true" : "false";
        return true;
    }
    if (member->isString()) {
        *out = member->asString();
        return true;
    }
    return false;
}

namespace {

// The reader takes one JSON object and nothing after it; any reader exception counts as a failure.
bool ParseReplyObject(const std::string& plain, Json::Value* reply) {
    try {
        Json::CharReaderBuilder builder;
        // With failIfExtra set, text such as "{}x" is refused instead of being parsed up to the
        // object's end.
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value parsed;
        std::string errors;
        if (!reader->parse(plain.data(), plain.data() + plain.size(), &parsed, &errors)) return false;
        if (!parsed.isObject()) return false;
        *reply = std::move(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool CheckServiceReply(int resultCode, const std::string& body, Reply404Rule rule404,
                       std::initializer_list<const char*> required, const std::string& timeToken,
                       std::string* plain, Json::Value* reply) {
    plain->clear();
    *reply = Json::Value();
    if (resultCode != 0) return false;
    if (body.empty()) return false;
    // Prefix refuses "404 Not Found" as well as "404", while Exact refuses only the bare "404". A
    // shorter body such as "40" is refused by neither.
    if (rule404 == Reply404Rule::Prefix ? body.compare(0, 3, "404") == 0 : body == "404") return false;
    std::string text;
    DesDecryptHex(text, g_AppContext.bodyKey, body);
    if (!ContainsAll(text, required)) return false;
    Json::Value parsed;
    if (!ParseReplyObject(text, &parsed)) return false;
    std::string timeHex;
    // Only a "time" that is not text fails here; its deciphered value must then equal this
    // request's token byte for byte.
    if (!ReadReplyText(parsed, "time", &timeHex)) return false;
    std::string provenToken;
    DesDecryptHex(provenToken, g_AppContext.replyTimeKey, timeHex);
    if (provenToken != timeToken) return false;
    *plain = std::move(text);
    *reply = std::move(parsed);
    return true;
}
