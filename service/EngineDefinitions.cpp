/*
 * Fetches one engine's definition from the vendor service and keeps it in a map shared with the
 * engines. FetchEngineDefinition builds the common envelope plus "enindex", posts it, and lets
 * CheckServiceReply verify the reply against this request's time token. It then reads the two text
 * members and hands them to StoreEngineDefinition.
 */
#include "service/EngineDefinitions.h"

#include <exception>
#include <string>

#include "foundation/AppContext.h"
#include "service/ServiceClient.h"

CSyncMap<int, STRUCT_ENGINE_URL>& g_EngineDefinitions = *new CSyncMap<int, STRUCT_ENGINE_URL>;

void StoreEngineDefinition(int engineIndex, const STRUCT_ENGINE_URL& definition) {
    // SetAt never overwrites, so a replacement removes first; both under this one hold.
    CAutoLock hold(g_EngineDefinitions.lock);
    g_EngineDefinitions.RemoveKey(engineIndex);
    g_EngineDefinitions.SetAt(engineIndex, definition);
}

bool FetchEngineDefinition(int engineIndex) {
    try {
        Json::Value root;
        std::string timeToken;
        FillRequestEnvelope(root, timeToken);
        root["enindex"] = engineIndex;
        std::string body;
        const int rc = PostServiceRequest(g_AppContext.engineDefinitionUrl, root, &body);

        std::string plain;
        Json::Value reply;
        if (!CheckServiceReply(rc, body, Reply404Rule::Exact, {"engine_url", "regstr", "\"time\""}, timeToken,
                               &plain, &reply))
            return false;
        STRUCT_ENGINE_URL definition;
        // A missing or null member reads as "" and still succeeds, so a stored template or regex
        // may be empty.
        if (!ReadReplyText(reply, "engine_url", &definition.urlTemplate)) return false;
        if (!ReadReplyText(reply, "regstr", &definition.resultRegex)) return false;

        StoreEngineDefinition(engineIndex, definition);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
