/*
 * Overrides the vendor service's three keys, base address and CA file in the application context
 * from settings. Each current value stays whenever its setting is missing or fails its check. The
 * context then rebuilds its service addresses from whatever the fields now hold.
 */
#include "foundation/ServiceSettings.h"

#include <utility>

#include "foundation/AppContext.h"
#include "foundation/Settings.h"

bool IsValidProtocolKey(const std::string& key) {
    // The length is checked first, so an empty setting (GetString's default for a missing key) is
    // rejected here.
    if (key.size() != 8) return false;
    for (unsigned char c : key)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void ApplyServiceSettings(const CSettingsFile& settings, STRUCT_APP_CONTEXT& context) {
    // A bad key is dropped without a word: a key text must never reach a log.
    const std::pair<const char*, std::string*> keys[] = {{kBodyKeyKey, &context.bodyKey},
                                                         {kReplyTimeKeyKey, &context.replyTimeKey},
                                                         {kUpdateFileKeyKey, &context.updateFileKey}};
    for (const auto& [name, field] : keys) {
        const std::string value = settings.GetString(kServiceSection, name);
        if (IsValidProtocolKey(value)) *field = value;
    }
    const std::string base = settings.GetString(kServiceSection, kApiBaseKey);
    bool baseOk = !base.empty();
    // Any space, control character or non-ASCII byte rejects the whole base address.
    for (unsigned char c : base)
        if (c <= 0x20 || c >= 0x7F) baseOk = false;
    if (baseOk) context.apiBase = base;
    const std::string caFile = settings.GetString(kHttpSection, kCaFileKey);
    if (!caFile.empty()) context.caFile = caFile;
    // The rebuild runs even when nothing was overridden, so the addresses always follow the
    // current fields.
    context.RebuildServiceUrls();
}
