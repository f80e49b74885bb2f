#pragma once
// Text, encoding and URL helpers shared by every layer. Narrow strings are UTF-8 handled as bytes.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

std::string GetTextBetween(std::string text, std::string begin, std::string end, bool lowerCase);
std::string GetUrlDirectory(std::string url);
void StripTrailingSlash(std::string& text);
void EnsureLeadingSlash(std::string& text);
// Undoes the usual address obfuscations before a page is scanned.
void ReplaceAtMarks(std::string& page);

void ReplaceAll(std::string what, std::string with, std::string* text);
std::string* ReplaceSubstring(const std::string* what, const std::string* with, std::string* text);
std::string EscapeSqlQuotes(std::string text);
// printf-style formatting; only for formats the program itself controls.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);
std::string IntToString(int value);
CStringW IntToCString(int value);
void SplitString(const std::string& text, std::string delimiter, std::vector<std::string>* pieces);
std::string& TrimLeft(std::string& text);
std::string& TrimRight(std::string& text);
// The value of one shell-style "KEY=value" line (os-release, user-dirs.dirs), unquoted.
std::string ShellAssignmentValue(const std::string& line);

// Fills a template that came from outside (an engine's URL template). Only %s, %d and %%
// are accepted, consumed in order from `args`; a %d argument must be a decimal integer text.
// Any other conversion, or a count mismatch, gives "".
struct TemplateArg {
    enum Kind { Text, Int } kind;
    std::string text;
    long long number = 0;
    static TemplateArg S(std::string s) { return {Text, std::move(s), 0}; }
    static TemplateArg D(long long n) { return {Int, {}, n}; }
};
std::string FormatUrlTemplate(const std::string& templ, const std::vector<TemplateArg>& args);

// Encoding conversions. The "into out" forms leave out unchanged for null or empty input.
void Utf8ToWide(const char* utf8, CStringW& out);
CStringW Utf8ToCString(const char* utf8);
void WideToUtf8(const wchar_t* wide, CStringA& out);
CStringA WideToUtf8A(const wchar_t* wide);
void WideToUtf8String(const wchar_t* wide, std::string* out);
std::wstring Utf8ToWString(const std::string& utf8);

// "00:59", "01:02:05" or "1.01:01:01"; "00:00" for a zero time, a start before 2000,
// or an end before the start.
CStringW FormatElapsed(CTime start, CTime end);
