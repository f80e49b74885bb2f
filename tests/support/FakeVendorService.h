#pragma once
// The vendor service on loopback (HTTPS with the test CA), speaking the program's protocol: it
// deciphers and records every request, answers with replies that prove the request's time token,
// and can be scripted to fail in each way the client must survive.
//
//   testkit::FakeVendorService vendor(bodyKey, replyTimeKey);
//   vendor.UseForProgram();                   // g_AppContext base and CA point at it
//   vendor.SetMembers(FakeVendorService::kDefinitionPath,
//                     [](const VendorCall& c) { ... return Json::Value reply members; });
//   vendor.SetFault(FakeVendorService::kUpdatePath, VendorFault::LowerHex);
//   vendor.Calls(FakeVendorService::kErrorLogPath)[0].members["memo"]
#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace testkit {

struct VendorCall {
    std::string path;           // e.g. "/api/pmdf2bx9f2o"
    std::string rawBody;        // the POST body exactly as received
    std::string plainText;      // the deciphered request text
    bool parsed = false;        // plainText was one JSON object
    Json::Value members;        // that object
    std::string Token() const;  // the request's "time", "" when not a string
};

enum class VendorFault {
    None,
    EmptyBody,        // 200 with no body
    Exact404,         // the body "404"
    Prefix404,        // "404" followed by the valid reply's hex
    ErrorStatus,      // 500 with an HTML error page
    BadHex,           // digits outside 0-9A-F
    LowerHex,         // the valid reply in lower-case hex
    WrongKey,         // the valid reply enciphered under another key
    NotJson,          // every word the client looks for, but no JSON
    ArrayRoot,        // a JSON array holding those words
    TrailingGarbage,  // the valid object followed by more text
    MissingTime,      // no top-level "time" (the word only in a nested object)
    WrongTime,        // the proof of another request's token
    PlainTime,        // the token itself instead of its proof
    TimeNotText,      // "time" as a number
    NoReply,          // the connection is reset before any reply
    Truncated,        // half the valid body, then a reset
    Hang,             // no reply until the fake is destroyed
    Trickle,          // the valid reply, one byte a second
};

class FakeVendorService {
  public:
    static constexpr const char* kUpdatePath = "/api/cmd2976e02e";
    static constexpr const char* kDefinitionPath = "/api/pmdf2bx9f2o";
    static constexpr const char* kErrorLogPath = "/api/logmail/errorlog";
    static constexpr const char* kUsageReportPath = "/api/logphone/extractor_add";

    // Reply members for one call, without "time" (the fake proves the call's token itself unless
    // the members already hold a "time").
    using MembersFn = std::function<Json::Value(const VendorCall&)>;

    FakeVendorService(std::string bodyKey, std::string replyTimeKey);
    ~FakeVendorService();
    FakeVendorService(const FakeVendorService&) = delete;
    FakeVendorService& operator=(const FakeVendorService&) = delete;

    bool Running() const { return server_.Running(); }
    std::string ApiBase() const;  // "127.0.0.1:<port>/api", the host part of the program's addresses
    std::string Url(const std::string& path) const { return server_.Url(path); }
    static const std::string& CaFile() { return LoopbackServer::CaFile(); }

    // Points g_AppContext's base address, the HTTP client's CA file and the usage-report address
    // at this fake.
    void UseForProgram() const;
    // Writes the settings file of a user whose program talks to this fake (address, keys, CA file),
    // for tests that go through the program's own start-up.
    bool WriteProgramSettings(const std::string& settingsPath) const;

    void SetMembers(const std::string& path, MembersFn members);
    void SetFault(const std::string& path, VendorFault fault);
    // Answers `path` with exactly this status and body.
    // Every answer on `path` leaves `ms` after the request arrived (a slow service).
    void SetDelay(const std::string& path, int ms);
    void SetRawReply(const std::string& path, int status, std::string body);

    std::vector<VendorCall> Calls(const std::string& path = "") const;
    size_t CallCount(const std::string& path = "") const;
    bool WaitForCalls(const std::string& path, size_t count, int timeoutMs = kHangMs) const;
    void ClearCalls();

    // The protocol's pieces, for tests that build replies by hand.
    std::string Encipher(const std::string& plain) const;    // hex under the body key
    std::string ProveToken(const std::string& token) const;  // hex under the reply-time key
    // The full valid reply body for `members` answering `call`.
    std::string ValidReply(Json::Value members, const VendorCall& call) const;

    // Default replies: a definition per index, "status" "0", and "ok" for the one-way reports.
    static Json::Value DefaultDefinition(int index);
    // The update check's reply members offering `version`.
    static Json::Value UpdateOffer(const std::string& version);

  private:
    struct Script {
        MembersFn members;
        VendorFault fault = VendorFault::None;
        bool raw = false;
        int rawStatus = 200;
        std::string rawBody;
        int delayMs = 0;
    };
    void Handle(const std::string& path, const httplib::Request& req, httplib::Response& res);
    VendorCall Decode(const std::string& path, const std::string& body) const;
    void Answer(const Script& script, const VendorCall& call, const httplib::Request& req,
                httplib::Response& res);

    std::string bodyKey_;
    std::string replyTimeKey_;
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;                 // guarded by mutex_
    std::vector<VendorCall> calls_;                         // guarded by mutex_
    LoopbackServer server_{LoopbackServer::Scheme::Https};  // last: stops before the rest goes
};

}  // namespace testkit
