#pragma once
// The seven search engines. Each one's page step fetches its current result page, cuts out the
// result blocks, logs and queues their links, waits out block pages and decides whether to go on.
// Google, Yahoo, Ask, AOL and Baidu learn their address and expression from definitions; Bing and
// Yandex have built-in addresses whose hosts are settings.
#include "search/EngineBase.h"

class CEngine_Google : public CEngine_Base {
public:
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Yahoo : public CEngine_Base {
public:
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Bing : public CEngine_Base {
public:
    CEngine_Bing();
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Ask : public CEngine_Base {
public:
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Yandex : public CEngine_Base {
public:
    CEngine_Yandex();
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Aol : public CEngine_Base {
public:
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

class CEngine_Baidu : public CEngine_Base {
public:
    using CEngine_Base::SearchNextPage;
    bool SearchNextPage(CHttpClient* client, STRUCT_ENGINE_SEARCH& search) override;
};

// Default hosts of the built-in addresses, and the setting keys that replace them.
inline constexpr const char* kDefaultBingHost = "www.bing.com";
inline constexpr const char* kDefaultYandexHost = "yandex.com";
inline constexpr const char* kBingHostKey = "bingHost";
inline constexpr const char* kYandexHostKey = "yandexHost";
