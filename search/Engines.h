#pragma once
// The seven search engines. Each one's page step fetches its current result page, cuts out the
// result blocks, logs and queues their links, waits out block pages and decides whether to go on.
// Google, Yahoo, Ask, AOL and Baidu learn their address and expression from definitions; Bing and
// Yandex have built-in addresses whose hosts are settings. What sets them apart is their row of the
// engine table (search/EngineTable.h).
#include "search/EngineBase.h"

class CEngine_Google : public CEngine_Base {
public:
    CEngine_Google() : CEngine_Base(EngineKind::Google) {}
};

class CEngine_Yahoo : public CEngine_Base {
public:
    CEngine_Yahoo() : CEngine_Base(EngineKind::Yahoo) {}
};

class CEngine_Bing : public CEngine_Base {
public:
    CEngine_Bing() : CEngine_Base(EngineKind::Bing) {}
};

class CEngine_Ask : public CEngine_Base {
public:
    CEngine_Ask() : CEngine_Base(EngineKind::Ask) {}
};

class CEngine_Yandex : public CEngine_Base {
public:
    CEngine_Yandex() : CEngine_Base(EngineKind::Yandex) {}
};

class CEngine_Aol : public CEngine_Base {
public:
    CEngine_Aol() : CEngine_Base(EngineKind::Aol) {}
};

class CEngine_Baidu : public CEngine_Base {
public:
    CEngine_Baidu() : CEngine_Base(EngineKind::Baidu) {}
};

// The page step that all seven engines share, shaped by the profile of `engine`'s table row.
bool RunEnginePageStep(CEngine_Base& engine, CHttpClient* client, STRUCT_ENGINE_SEARCH& search);

// Default hosts of the built-in addresses, and the setting keys that replace them.
inline constexpr const char* kDefaultBingHost = "www.bing.com";
inline constexpr const char* kDefaultYandexHost = "yandex.com";
inline constexpr const char* kBingHostKey = "bingHost";
inline constexpr const char* kYandexHostKey = "yandexHost";
