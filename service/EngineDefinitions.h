#pragma once
// Engine definitions: where an engine fetches a result page and how it cuts out the result blocks.
// They come from the vendor service per numeric index; the search controller's updater threads
// call FetchEngineDefinition (its definition-fetch hook) and the engines read the store.
#include <string>

#include "foundation/SyncContainers.h"

struct STRUCT_ENGINE_URL {
    std::string urlTemplate;  // "engine_url": printf-style address of a result page
    std::string resultRegex;  // "regstr": matches one result block on that page
};

// Index -> last definition fetched for it. Never destroyed, so an updater still inside a fetch at
// exit cannot reach a dead store. Read with Lookup; written only by FetchEngineDefinition.
extern CSyncMap<int, STRUCT_ENGINE_URL>& g_EngineDefinitions;

// Asks the vendor service for the definition of `engineIndex` and stores it, replacing any earlier
// one under a single hold of the store's lock. True when a verified definition was stored; any
// failure leaves the store as it was.
bool FetchEngineDefinition(int engineIndex);

// Replaces the definition of `engineIndex` under one hold of the store's lock, so a search starting
// meanwhile finds either the old definition or the new one, never none.
void StoreEngineDefinition(int engineIndex, const STRUCT_ENGINE_URL& definition);
