#include "search/ProductInfo.h"

#include <new>
#include <utility>

namespace {

// Storage that is set up at compile time, so g_ProductInfo refers to valid memory before any
// constructor runs. The record is placed in it on first use and is deliberately never destroyed.
union ProductInfoStorage {
    constexpr ProductInfoStorage() : unused() {}
    ~ProductInfoStorage() {}
    char unused;
    STRUCT_PRODUCT_INFO info;
};

constinit ProductInfoStorage s_storage;

template <typename T>
void Release(T& value) {
    T().swap(value);
}

}  // namespace

constinit STRUCT_PRODUCT_INFO& g_ProductInfo = s_storage.info;

STRUCT_PRODUCT_INFO* InitProductInfo() {
    static STRUCT_PRODUCT_INFO* const built = [] {
        auto* info = new (&s_storage.info) STRUCT_PRODUCT_INFO();
        info->productName = L"Telvanis";
        info->productAbbrev = L"QRT";
        info->productId = 200;
        info->userSettingsId = 100;
        BuildCountryTable();
        return info;
    }();
    return built;
}

void RefreshUsageReportUrl(const std::string& apiBase) {
    g_ProductInfo.usageReportUrl = "https://" + apiBase + "/logphone/extractor_add";
}

void FreeProductInfo() {
    Release(g_ProductInfo.countries);
    Release(g_ProductInfo.savedKeywords);
    Release(g_ProductInfo.usageReportUrl);
    Release(g_ProductInfo.productAbbrev);
    Release(g_ProductInfo.productName);
}

void AddCountryCode(int countryNo, std::string key, std::string name) {
    g_ProductInfo.countries.push_back(STRUCT_COUNTRY_CODE{0, countryNo, std::move(key), std::move(name)});
}
