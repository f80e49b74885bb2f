#pragma once
// Locale-free text primitives. A wx program runs in the "C" locale, where the C library's
// multibyte converters lose every non-ASCII character, so conversions are done by hand.
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to wide text; an invalid or truncated sequence becomes U+FFFD. Never throws.
std::wstring Utf8ToWide(std::string_view utf8);
// Wide text to UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// ASCII-only lower-casing of each byte; bytes of 0x80 and above stay.
std::string AsciiLower(std::string_view text);
inline char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// White space as the C library reports it in the "C" locale: blank, \t, \n, \v, \f, \r.
inline bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Local time through localtime_r (localtime shares one buffer between threads).
std::tm LocalTime(std::time_t t);
// strftime of the local time; "" when the result would not fit in 256 bytes.
std::string FormatLocalTime(const char* format, std::time_t t);

}  // namespace platform
