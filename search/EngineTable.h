#pragma once
// The seven search engines in one table: the page-step profile each one uses, its name, the engine
// definition it learns from and, for the two with built-in addresses, the setting that holds their
// host. The controller, the engines and the tests all read it; nothing else lists the engines.
#include <span>
#include <string>

// In the order a keyword search arms them.
enum class EngineKind { Google, Bing, Yahoo, Ask, Yandex, Aol, Baidu };
inline constexpr int kEngineCount = 7;

// How an engine's page step differs from the others' (search/Engines.cpp).
struct EngineProfile;

struct STRUCT_ENGINE_ENTRY {
    EngineKind kind;
    const char* name;            // also the name of its cookie file
    int definitionIndex;         // of the definition that gives its address template and result expression
    const char* hostSettingKey;  // the setting that holds the host of its built-in address; null: none
    const char* defaultHost;     // the host while that setting is missing or empty
    // Puts the built-in address template and result expression in place, which a definition then
    // replaces; null for an engine that has none.
    void (*useBuiltIn)(const std::string& host, std::string* urlTemplate, std::string* resultRegex);
    const EngineProfile* profile;
};

// Every engine, in the order of EngineKind. Constant: readable before any constructor runs.
std::span<const STRUCT_ENGINE_ENTRY> EngineTable();
const STRUCT_ENGINE_ENTRY& EngineEntry(EngineKind kind);
