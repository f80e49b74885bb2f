#include "tests/support/FakeVendorService.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/AppContext.h"
#include "foundation/Des.h"
#include "foundation/HttpClient.h"
#include "foundation/Settings.h"
#include "tests/support/TestNet.h"

namespace testkit {
namespace {

// FastWriter gives one-line JSON ending in a newline; that text is what gets enciphered.
std::string WriteCompact(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

// With failIfExtra, any text after the first value makes parsing fail, so "{}{}" is rejected. It
// also returns false when the root is not an object, or when the reader throws; `out` may hold
// partial data then.
bool ParseObject(const std::string& text, Json::Value* out) {
    try {
        Json::CharReaderBuilder builder;
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), out, &errors) && out->isObject();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Gives "" when the request did not parse to an object or its "time" is not a string; for example,
// "time": 20240101 gives "".
std::string VendorCall::Token() const {
    if (!members.isObject()) return "";
    const Json::Value& time = members["time"];
    return time.isString() ? time.asString() : "";
}

FakeVendorService::FakeVendorService(std::string bodyKey, std::string replyTimeKey)
    : bodyKey_(std::move(bodyKey)), replyTimeKey_(std::move(replyTimeKey)) {
    // Each path gets its own route, and `p` is captured by value so the handler knows which path
    // it serves.
    for (const char* path : {kUpdatePath, kDefinitionPath, kErrorLogPath, kUsageReportPath}) {
        const std::string p(path);
        // Handlers run on the server's worker threads, which is why scripts_ and calls_ are
        // guarded by mutex_.
        server_.Route("POST", p, [this, p](const httplib::Request& req, httplib::Response& res) {
            Handle(p, req, res);
        });
    }
}

FakeVendorService::~FakeVendorService() = default;

// No scheme here; the port is the one the loopback server bound at construction.
std::string FakeVendorService::ApiBase() const {
    return "127.0.0.1:" + std::to_string(server_.Port()) + "/api";
}

// RebuildServiceUrls derives the service addresses from apiBase, so it has to come after the
// assignment.
void FakeVendorService::UseForProgram() const {
    g_AppContext.apiBase = ApiBase();
    g_AppContext.RebuildServiceUrls();
    CHttpClient::SetExtraCaFile(CaFile());
}

// The result is whatever Save reports; the setters only stage the values.
bool FakeVendorService::WriteProgramSettings(const std::string& settingsPath) const {
    CSettingsFile settings(settingsPath);
    settings.SetString(kServiceSection, kApiBaseKey, ApiBase());
    settings.SetString(kServiceSection, kBodyKeyKey, bodyKey_);
    settings.SetString(kServiceSection, kReplyTimeKeyKey, replyTimeKey_);
    settings.SetString(kHttpSection, kCaFileKey, CaFile());
    return settings.Save();
}

// Clearing `raw` lets a later SetMembers take over from an earlier SetRawReply. operator[] creates
// a default Script for a path not yet scripted.
void FakeVendorService::SetMembers(const std::string& path, MembersFn members) {
    std::lock_guard<std::mutex> hold(mutex_);
    Script& script = scripts_[path];
    script.members = std::move(members);
    script.raw = false;
}

// Like SetMembers, it also switches off any raw reply on this path.
void FakeVendorService::SetFault(const std::string& path, VendorFault fault) {
    std::lock_guard<std::mutex> hold(mutex_);
    Script& script = scripts_[path];
    script.fault = fault;
    script.raw = false;
}

// Leaves `raw` alone, so the delay also applies to raw replies.
void FakeVendorService::SetDelay(const std::string& path, int ms) {
    std::lock_guard<std::mutex> hold(mutex_);
    scripts_[path].delayMs = ms;
}

// A raw reply overrides members and fault in Answer until SetMembers or SetFault is called for
// this path.
void FakeVendorService::SetRawReply(const std::string& path, int status, std::string body) {
    std::lock_guard<std::mutex> hold(mutex_);
    Script& script = scripts_[path];
    script.raw = true;
    script.rawStatus = status;
    script.rawBody = std::move(body);
}

// An empty path selects every call. The calls come back as copies, in the order they arrived.
std::vector<VendorCall> FakeVendorService::Calls(const std::string& path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<VendorCall> out;
    for (const auto& call : calls_)
        if (path.empty() || call.path == path) out.push_back(call);
    return out;
}

size_t FakeVendorService::CallCount(const std::string& path) const { return Calls(path).size(); }

// Polls CallCount until `count` calls are seen or the timeout passes, and gives false on timeout.
bool FakeVendorService::WaitForCalls(const std::string& path, size_t count, int timeoutMs) const {
    return WaitUntil([&] { return CallCount(path) >= count; }, timeoutMs);
}

// Scripts stay in place; only the record of calls is emptied.
void FakeVendorService::ClearCalls() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
}

// Hex DES under the body key, the same cipher Decode reverses for requests.
std::string FakeVendorService::Encipher(const std::string& plain) const {
    std::string hex;
    DesEncryptHex(hex, bodyKey_, plain);
    return hex;
}

// The proof of a token is the token enciphered under the reply-time key rather than the body key.
std::string FakeVendorService::ProveToken(const std::string& token) const {
    std::string hex;
    DesEncryptHex(hex, replyTimeKey_, token);
    return hex;
}

// `members` is taken by value so adding "time" never touches the caller's object. A "time" already
// present is kept, which lets tests supply their own.
std::string FakeVendorService::ValidReply(Json::Value members, const VendorCall& call) const {
    if (!members.isMember("time")) members["time"] = ProveToken(call.Token());
    return Encipher(WriteCompact(members));
}

// "status" is the string "1". For example, version "2.0" gives an updateurl ending in
// "telvanis-2.0.run".
Json::Value FakeVendorService::UpdateOffer(const std::string& version) {
    Json::Value m;
    m["status"] = "1";
    m["updateurl"] = "https://dl.example.test/telvanis-" + version + ".run";
    m["version"] = version;
    return m;
}

// Index 3 gives engine3.test in the URL and class "r3" in the pattern, so tests can tell which
// index was asked for.
Json::Value FakeVendorService::DefaultDefinition(int index) {
    Json::Value members(Json::objectValue);
    members["engine_url"] = "https://engine" + std::to_string(index) + ".test/search?q=%s&first=%d";
    members["regstr"] = "<li class=\"r" + std::to_string(index) + "\">(.*?)</li>";
    return members;
}

// Only a body starting with "code=" (the 5 is that prefix's length) is deciphered. Otherwise
// plainText stays empty and `parsed` is false, yet the call is still recorded.
VendorCall FakeVendorService::Decode(const std::string& path, const std::string& body) const {
    VendorCall call;
    call.path = path;
    call.rawBody = body;
    if (body.rfind("code=", 0) == 0) DesDecryptHex(call.plainText, bodyKey_, body.substr(5));
    call.parsed = ParseObject(call.plainText, &call.members);
    return call;
}

// The Script is copied so that Answer can pause, stall or stream without holding mutex_. When no
// script exists, the default Script means no fault, no delay and a default reply.
void FakeVendorService::Handle(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    const VendorCall call = Decode(path, req.body);
    Script script;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back(call);
        auto it = scripts_.find(path);
        if (it != scripts_.end()) script = it->second;
    }
    Answer(script, call, req, res);
}

void FakeVendorService::Answer(const Script& script, const VendorCall& call, const httplib::Request& req,
                               httplib::Response& res) {
    // Pause ends early when the server is stopping; the reply is still built afterwards.
    if (script.delayMs > 0) server_.Pause(script.delayMs);
    if (script.raw) {
        res.status = script.rawStatus;
        res.set_content(script.rawBody, "text/plain");
        return;
    }
    // Only the definition and update paths get an enciphered reply; the two report paths get "ok".
    const bool reading = call.path == kDefinitionPath || call.path == kUpdatePath;
    Json::Value members(Json::objectValue);
    if (script.members) {
        members = script.members(call);
    } else if (call.path == kDefinitionPath) {
        const Json::Value& index =
            call.members.isObject() ? call.members["enindex"] : Json::Value::nullSingleton();
        members = DefaultDefinition(index.isInt() ? index.asInt() : 0);
    } else if (call.path == kUpdatePath) {
        // Status "0" means no update is offered.
        members["status"] = "0";
    }
    // The one-way reports get a plain "ok"; their faults matter only for the transfer.
    const std::string valid = reading ? ValidReply(members, call) : std::string("ok");
    std::string body = valid;
    int status = 200;
    switch (script.fault) {
        case VendorFault::None:
            break;
        case VendorFault::EmptyBody:
            body.clear();
            break;
        case VendorFault::Exact404:
            body = "404";
            break;
        case VendorFault::Prefix404:
            // The valid hex stays intact after the prefix, so only a client that checks for the
            // prefix first notices.
            body = "404" + valid;
            break;
        case VendorFault::ErrorStatus:
            status = 500;
            body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
            break;
        case VendorFault::BadHex:
            // Keeps the valid reply's length while making every character non-hex.
            body = std::string(valid.size(), 'Z');
            break;
        case VendorFault::LowerHex:
            // Only the hex letters A-F change case.
            std::transform(body.begin(), body.end(), body.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            break;
        case VendorFault::WrongKey: {
            Json::Value m = members;
            m["time"] = ProveToken(call.Token());
            // Built from the full valid members, so only the key differs from a good reply.
            DesEncryptHex(body, "Wr0ng!Ky", WriteCompact(m));
            break;
        }
        case VendorFault::NotJson:
            // The text is enciphered correctly, so only JSON parsing can reject it.
            body =
                Encipher("engine_url regstr status updateurl version \"time\": " + ProveToken(call.Token()));
            break;
        case VendorFault::ArrayRoot: {
            Json::Value array(Json::arrayValue);
            // The words and a correct proof all sit in the array, but the root is not an object.
            for (const char* word : {"engine_url", "regstr", "status", "updateurl", "version", "time"})
                array.append(word);
            array.append(ProveToken(call.Token()));
            body = Encipher(WriteCompact(array));
            break;
        }
        case VendorFault::TrailingGarbage: {
            Json::Value m = members;
            m["time"] = ProveToken(call.Token());
            // Two JSON values in a row; a strict parser rejects the extra one.
            body = Encipher(WriteCompact(m) + "{\"more\":1}");
            break;
        }
        case VendorFault::MissingTime: {
            Json::Value m = members;
            m.removeMember("time");
            // The proof is still present, but only as "time" inside "nested".
            m["nested"]["time"] = ProveToken(call.Token());
            body = Encipher(WriteCompact(m));
            break;
        }
        case VendorFault::WrongTime: {
            Json::Value m = members;
            // Chooses whichever of the two fixed tokens differs from the request's own, so the
            // proof can never match.
            m["time"] = ProveToken(call.Token() == "0123456789ABCDEF0123456789ABCDEF"
                                       ? "FEDCBA9876543210FEDCBA9876543210"
                                       : "0123456789ABCDEF0123456789ABCDEF");
            body = Encipher(WriteCompact(m));
            break;
        }
        case VendorFault::PlainTime: {
            Json::Value m = members;
            // The token sent back unenciphered.
            m["time"] = call.Token();
            body = Encipher(WriteCompact(m));
            break;
        }
        case VendorFault::TimeNotText: {
            Json::Value m = members;
            // A number where a string is expected; Token() on such a value gives "".
            m["time"] = 20240101;
            body = Encipher(WriteCompact(m));
            break;
        }
        case VendorFault::NoReply:
            // Reset with no first part: the connection is aborted before any byte of the body.
            server_.Reset("")(req, res);
            return;
        case VendorFault::Truncated:
            // The peer receives the first half of the valid body, then a reset.
            server_.Reset(valid.substr(0, valid.size() / 2))(req, res);
            return;
        case VendorFault::Hang:
            // Waits ten minutes before replying. Pause ends early when the server is destroyed, so
            // the hang lasts at most as long as the fake.
            server_.Stall(10 * 60 * 1000, "", 0)(req, res);
            return;
        case VendorFault::Trickle: {
            // shared_ptr keeps the text alive after Answer returns. httplib calls the provider
            // with the bytes sent so far as `offset`. Each call waits one second and writes one
            // byte, and it aborts once the server is stopping.
            auto text = std::make_shared<const std::string>(valid);
            res.set_chunked_content_provider("text/plain", [this, text](size_t offset, httplib::DataSink& sink) {
                if (offset >= text->size()) {
                    sink.done();
                    return true;
                }
                return server_.Pause(1000) && sink.write(text->data() + offset, 1);
            });
            return;
        }
    }
    // Reached by None and the body-only faults; the branches that return have already set up their
    // own response.
    res.status = status;
    res.set_content(body, "text/plain");
}

}  // namespace testkit
