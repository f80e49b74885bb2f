#pragma once
// Stand-ins for the desktop framework's string and time types.
#include <cstdint>
#include <ctime>
#include <string>

using CStringW = std::wstring;  // window text (UTF-32 wchar_t on this platform)
using CStringA = std::string;   // narrow text, UTF-8

// Seconds since the epoch; zero means "no time", as the framework's time type does.
class CTime {
public:
    CTime() = default;
    CTime(std::time_t t) : value_(t) {}  // NOLINT: implicit like the framework's
    static CTime GetCurrentTime() { return CTime(std::time(nullptr)); }
    std::time_t GetTime() const { return value_; }
    int GetYear() const;  // local calendar year
    bool operator==(const CTime&) const = default;

private:
    std::time_t value_ = 0;
};
