/*
 * Byte-level helpers for UTF-8 text: cutting, trimming and splitting strings, replacing
 * substrings, printf-style and template formatting, reading shell assignments, and converting
 * between UTF-8 and wide text through the platform layer. ReplaceAtMarks works in place, while
 * ReplaceSubstring builds a new buffer and swaps it in. The helpers share no state, so they can be
 * called in any order.
 */
#include "foundation/TextUtil.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Text.h"

// With lowerCase, the search is ASCII case-insensitive, but the piece returned also comes from the
// lowered text: "<B>Hi</B>" between "<b>" and "</b>" gives "hi".
std::string GetTextBetween(std::string text, std::string begin, std::string end, bool lowerCase) {
    if (lowerCase) {
        text = platform::AsciiLower(text);
        begin = platform::AsciiLower(begin);
        end = platform::AsciiLower(end);
    }
    const size_t i = text.find(begin);
    if (i == std::string::npos) return "";
    const size_t from = i + begin.size();
    const size_t j = text.find(end, from);
    if (j == std::string::npos) return "";
    return text.substr(from, j - from);
}

std::string GetUrlDirectory(std::string url) {
    const size_t p = url.rfind('/');
    if (p == std::string::npos || p <= 6) return url;
    std::string result = url.find('.', p) != std::string::npos ? url.substr(0, p) : url;
    while (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

void StripTrailingSlash(std::string& text) {
    if (!text.empty() && text.back() == '/') text.pop_back();
}

void EnsureLeadingSlash(std::string& text) {
    if (!text.empty() && text.front() != '/') text.insert(text.begin(), '/');
}

namespace {

// Position of the first "[" or "#" at or after from; size when there is none.
std::size_t NextMarkByte(const char* data, std::size_t from, std::size_t size) {
#if defined(__SSE2__)
    // Each step compares 16 bytes at once. The movemask sets one bit per matching byte, and ctz
    // picks the lowest, so the first hit in the block is found. Fewer than 16 remaining bytes fall
    // to the byte loop.
    const __m128i open = _mm_set1_epi8('['), hash = _mm_set1_epi8('#');
    for (; from + 16 <= size; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, open), _mm_cmpeq_epi8(block, hash))));
        if (hits != 0) return from + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
    while (from < size && data[from] != '[' && data[from] != '#') ++from;
    return from;
}

}  // namespace

// " [!at] ", then "[!at]", then "#" each become "@", as three ReplaceAll calls in that order would
// leave it. One pass in place gives the same text: the "@" written is part of no later pattern, and
// "[!at]" holds no blank, so an earlier match can only take the blank before a later " [!at] " when
// it is the closing blank of a " [!at] " itself (which the first call skips too).
void ReplaceAtMarks(std::string& page) {
    static constexpr char kMark[] = "[!at]";
    constexpr std::size_t kMarkSize = sizeof(kMark) - 1;
    char* data = page.data();
    const std::size_t size = page.size();
    // Invariant: the bytes in [0, out) are final, and the bytes from in onward are untouched
    // source. Bytes between out and in are garbage left behind by removals.
    std::size_t out = 0;  // end of the finished text
    std::size_t in = 0;   // first byte not yet copied to out
    auto replace = [&](std::size_t from, std::size_t to) {  // [from, to) becomes "@"
        if (out != in) std::memmove(data + out, data + in, from - in);
        out += from - in;
        data[out++] = '@';
        in = to;
    };
    for (std::size_t at = NextMarkByte(data, 0, size); at < size; at = NextMarkByte(data, at + 1, size)) {
        const char c = data[at];
        if (c == '#') {
            if (out == in) {
                // Writing '@' in place is enough here because out == in, so no earlier byte has to
                // shift.
                data[at] = '@';  // nothing removed yet: the text stays where it is
            } else {
                replace(at, at + 1);
            }
        } else if (c == '[' && size - at >= kMarkSize && std::memcmp(data + at, kMark, kMarkSize) == 0) {
            // The blank before the mark only counts if it is at or after in. A blank that a
            // previous replacement already consumed is not taken again.
            const bool blanks =
                at >= in + 1 && data[at - 1] == ' ' && size - at > kMarkSize && data[at + kMarkSize] == ' ';
            if (blanks) {
                // Trace for "a [!at] b": replace(1, 8) sets out to 2 and in to 8. The final move
                // then copies "b" to index 2, and the resize leaves "a@b".
                replace(at - 1, at + kMarkSize + 1);
            } else {
                replace(at, at + kMarkSize);
            }
            // This restarts the scan at in, the first byte after the removed span. in is at least
            // 1 here, because every span is non-empty.
            at = in - 1;
        }
    }
    if (out != in) {
        std::memmove(data + out, data + in, size - in);
        page.resize(out + size - in);
    }
}

void ReplaceAll(std::string what, std::string with, std::string* text) { ReplaceSubstring(&what, &with, text); }

std::string* ReplaceSubstring(const std::string* what, const std::string* with, std::string* text) {
    // An empty `what` would match at every position, so it and an empty text return the text
    // unchanged.
    if (what->empty() || text->empty()) return text;
    size_t pos = text->find(*what);
    if (pos == std::string::npos) return text;
    // One pass into a new buffer keeps this linear on pages with many matches.
    std::string out;
    out.reserve(text->size());
    size_t from = 0;
    while (pos != std::string::npos) {
        out.append(*text, from, pos - from);
        out.append(*with);
        from = pos + what->size();
        pos = text->find(*what, from);
    }
    out.append(*text, from, std::string::npos);
    text->swap(out);
    return text;
}

std::string EscapeSqlQuotes(std::string text) {
    // Doubling each single quote makes the text fit inside a '...' SQL literal.
    static const std::string quote = "'", doubled = "''";
    ReplaceSubstring(&quote, &doubled, &text);
    return text;
}

std::string FormatStringV(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    // The null-buffer call only measures the length, without the terminator. Each vsnprintf call
    // gets its own va_copy because reading a va_list uses it up. A result of 0 (empty output) or
    // below (an encoding error) gives "".
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return "";
    // One extra byte holds the terminator that vsnprintf writes. The resize below drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_list fill;
    va_copy(fill, args);
    std::vsnprintf(out.data(), out.size(), format, fill);
    va_end(fill);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatStringV(format, args);
    va_end(args);
    return out;
}

std::string IntToString(int value) { return fmt::format("{0}", value); }

CStringW IntToCString(int value) { return std::to_wstring(value); }

void SplitString(const std::string& text, std::string delimiter, std::vector<std::string>* pieces) {
    pieces->clear();
    if (text.empty()) return;
    if (delimiter.empty()) {
        pieces->push_back(text);
        return;
    }
    size_t start = 0;
    // Empty pieces between adjacent delimiters are skipped, but the final piece is always pushed:
    // "a,,b," split on "," gives "a", "b" and "".
    for (size_t d = text.find(delimiter); d != std::string::npos; d = text.find(delimiter, start)) {
        if (d != start) pieces->push_back(text.substr(start, d - start));
        start = d + delimiter.size();
    }
    pieces->push_back(text.substr(start));
}

std::string& TrimLeft(std::string& text) {
    size_t i = 0;
    while (i < text.size() && platform::IsCSpace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size()) text.erase(0, i);
    return text;
}

std::string& TrimRight(std::string& text) {
    size_t n = text.size();
    while (n > 0 && platform::IsCSpace(static_cast<unsigned char>(text[n - 1]))) --n;
    if (n > 0) text.resize(n);
    return text;
}

std::string ShellAssignmentValue(const std::string& line) {
    const size_t eq = line.find('=');
    // A line without '=' makes eq npos, and npos + 1 wraps to 0, so the whole line is taken as the
    // value. Leading blanks are kept; only trailing ones are trimmed.
    std::string value = line.substr(eq + 1);
    while (!value.empty() && platform::IsCSpace(static_cast<unsigned char>(value.back()))) value.pop_back();
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        const char quote = value[0];
        std::string out;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            // Inside double quotes, a backslash takes the next byte literally, except just before
            // the closing quote: "a\"b" in quotes gives a"b. Single-quoted text is copied as is.
            if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return value;
}

std::string FormatUrlTemplate(const std::string& templ, const std::vector<TemplateArg>& args) {
    std::string out;
    size_t used = 0;
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] != '%') {
            out.push_back(templ[i]);
            continue;
        }
        // A lone '%' at the end of the template gives "".
        if (i + 1 >= templ.size()) return "";
        const char conv = templ[++i];
        if (conv == '%') {
            out.push_back('%');
            continue;
        }
        if ((conv != 's' && conv != 'd') || used >= args.size()) return "";
        const TemplateArg& a = args[used++];
        // Each argument's kind must match its conversion. For example, "q=%s&n=%d" with S("x") and
        // D(3) gives "q=x&n=3", while D(3) given for %s gives "".
        if (conv == 's' && a.kind == TemplateArg::Text)
            out += a.text;
        else if (conv == 'd' && a.kind == TemplateArg::Int)
            out += std::to_string(a.number);
        else
            return "";
    }
    // Arguments left unused also give "".
    return used == args.size() ? out : "";
}

void Utf8ToWide(const char* utf8, CStringW& out) {
    if (utf8 && *utf8) out = platform::Utf8ToWide(utf8);
}

CStringW Utf8ToCString(const char* utf8) { return utf8 ? platform::Utf8ToWide(utf8) : CStringW(); }

void WideToUtf8(const wchar_t* wide, CStringA& out) {
    if (wide && *wide) out = platform::WideToUtf8(wide);
}

CStringA WideToUtf8A(const wchar_t* wide) { return wide ? platform::WideToUtf8(wide) : CStringA(); }

void WideToUtf8String(const wchar_t* wide, std::string* out) { *out = wide ? platform::WideToUtf8(wide) : ""; }

std::wstring Utf8ToWString(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

CStringW FormatElapsed(CTime start, CTime end) {
    if (start.GetTime() == 0 || end.GetTime() == 0) return L"00:00";
    if (start.GetYear() < 2000) return L"00:00";
    const int64_t d = static_cast<int64_t>(end.GetTime()) - static_cast<int64_t>(start.GetTime());
    if (d < 0) return L"00:00";  // the clock was set back
    // Each unit is the remainder within the next larger one. For d = 90061: days = 1, hours = 25 -
    // 24 = 1, minutes = 1501 - 1500 = 1, and seconds = 90061 - 90060 = 1.
    const int64_t days = d / 86400;
    const int64_t hours = d / 3600 - days * 24;
    const int64_t minutes = d / 60 - (d / 3600) * 60;
    const int64_t seconds = d - (d / 60) * 60;
    std::string text;
    // Days appear only from one full day up, and hours only from one full hour up. Shorter spans
    // show just minutes and seconds.
    if (days >= 1)
        text = FormatString("%lld.%02lld:%02lld:%02lld", static_cast<long long>(days), static_cast<long long>(hours),
                            static_cast<long long>(minutes), static_cast<long long>(seconds));
    else if (hours >= 1)
        text = FormatString("%02lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                            static_cast<long long>(seconds));
    else
        text = FormatString("%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
    return platform::Utf8ToWide(text);
}
