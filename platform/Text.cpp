/*
 * Converts between UTF-8 and wide text by hand, one code point at a time, and replaces anything
 * malformed with U+FFFD rather than failing. It also routes local-time reading and formatting
 * through localtime_r and strftime in one place, and CTime takes its year from the same LocalTime.
 */
#include "platform/Text.h"

#include <cstdint>

#include "platform/Types.h"

namespace platform {

std::wstring Utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // An ASCII byte maps straight to one wide character.
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0, min = 0;
        // The lead byte sets the sequence length, its payload bits and the least value that length
        // may encode. 0xC0, 0xC1 and 0xF5 upwards can only start overlong or out-of-range
        // sequences, so they fall to the else branch. For E2 82 AC, cp starts at 0x2, becomes
        // 0x82, then 0x20AC.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        int k = 1;
        // Stops at the first byte that is not a continuation (10xxxxxx) or at the end of input,
        // leaving k as the count of bytes read so far.
        for (; k < len && i + k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects truncation, overlong forms (E0 80 80 gives 0, below 0x800), values above
        // U+10FFFF and surrogates (ED A0 80 gives 0xD800). For E2 82 41 it emits U+FFFD and skips
        // two bytes, so the 41 is read on the next pass.
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Skip only the bytes that formed the broken prefix, so the next character survives.
            out.push_back(L'\uFFFD');
            i += (k > 1 ? k : 1);
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(w[i]);
        // Only where wchar_t is 16 bits is a high surrogate joined with a following low one: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate goes on alone
        // to the check below.
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
                const uint32_t lo = static_cast<uint32_t>(w[i + 1]);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        // Standard UTF-8 widths apply: one byte below 0x80, two below 0x800, three below 0x10000,
        // else four; 0x20AC becomes E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLowerChar(c);
    return out;
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string FormatLocalTime(const char* format, std::time_t t) {
    const std::tm tm = LocalTime(t);
    char buf[256];
    // n excludes the terminator, so the string holds exactly the formatted characters, and none
    // when strftime reports 0.
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace platform

// tm_year counts from 1900, so adding 1900 back gives the calendar year.
int CTime::GetYear() const { return platform::LocalTime(value_).tm_year + 1900; }
