#pragma once
// The vendor service's wire protocol: a JSON request with the common envelope, enciphered under the
// body key and posted as "code=<HEX>"; a reply is believed only when its "time" proves that it
// answers this very request. Calls keep no state between them and never log keys or texts.
#include <json/json.h>

#include <ctime>
#include <initializer_list>
#include <string>

// What start-up knows about the product and hands down to this layer before any thread starts.
struct STRUCT_SERVICE_IDENTITY {
    int productId = 0;
    std::string usageReportUrl;
};
void SetServiceIdentity(STRUCT_SERVICE_IDENTITY identity);
STRUCT_SERVICE_IDENTITY GetServiceIdentity();

// The wall clock behind the time token. Tests fix it; null restores time().
using ServiceClockFn = std::time_t (*)();
void SetServiceClock(ServiceClockFn clock);
std::time_t ServiceNow();

// MD5 of the local time to the second ("%Y-%m-%d %H:%M:%S"), 32 upper-case hex digits.
std::string MakeTimeToken(std::time_t when);

// Resets `root` and sets "appid", "os", "time" and "version"; `timeToken` receives the token that
// the reply must prove. Returns `root`.
Json::Value& FillRequestEnvelope(Json::Value& root, std::string& timeToken);

// The compact writer's text: members in byte order of their names, one "\n" at the end.
std::string WriteRequestText(const Json::Value& root);
// "code=" followed by the upper-case hex of the text enciphered under the body key.
std::string MakeRequestBody(const std::string& requestText);

class CHttpClient;

// One POST of `root` to `url` through `client` (g_HttpClient when not given). Returns the transfer's
// result code (0 = success) and leaves the reply body in *replyBody.
int PostServiceRequest(const std::string& url, const Json::Value& root, std::string* replyBody);
int PostServiceRequest(CHttpClient& client, const std::string& url, const Json::Value& root,
                       std::string* replyBody);

// How a call treats a body that starts with "404": the update check refuses any such body, the
// definition fetch only the exact text.
enum class Reply404Rule { Prefix, Exact };

// The reply steps: result code, non-empty body, the "404" rule, decipher, the substring tests,
// parse (the root must be an object), and the replay check of "time" against `timeToken`.
// On true, *plain holds the deciphered text and *reply the parsed object.
bool CheckServiceReply(int resultCode, const std::string& body, Reply404Rule rule404,
                       std::initializer_list<const char*> required, const std::string& timeToken,
                       std::string* plain, Json::Value* reply);

// True when every one of `required` occurs in `text`.
bool ContainsAll(const std::string& text, std::initializer_list<const char*> required);

// Reads member `name` of an object as text: missing or null gives "", a boolean "true" or "false",
// a string itself. A number, array or object (or a root that is no object) gives false.
bool ReadReplyText(const Json::Value& reply, const char* name, std::string* out);
