#pragma once
// The vendor service's address, keys and CA file as the settings file may override them.
#include <string>

class CSettingsFile;
struct STRUCT_APP_CONTEXT;

// True for exactly 8 printable ASCII characters, the form of every vendor protocol key.
bool IsValidProtocolKey(const std::string& key);
// Takes the vendor base address, the three keys and the CA file from settings, keeping the
// compiled-in value for each one that is missing or invalid, then rebuilds the service addresses.
void ApplyServiceSettings(const CSettingsFile& settings, STRUCT_APP_CONTEXT& context);
