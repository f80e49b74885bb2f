#pragma once
// What the search engines do with text: result-page addresses, result blocks, links, page
// signatures, tokens and block pages. Pure functions, so each rule can be tested without threads.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TextUtil.h"

// Decodes a form-encoded text: "+" is a blank, "%" and two hex digits a byte; anything else, a lone
// "%" included, is copied. The walk and the result both end at the first zero byte.
std::string UrlDecode(const std::string& text);
// Value of two hexadecimal digits of either case, the first the high nibble; -1 when either is not one.
int HexPairValue(char high, char low);

// The text between the first `href="` of a result block and the next `"`, "" when there is none.
std::string HrefLink(const std::string& block);
// Unwraps "url?q=...&amp" and then "url?url=...&amp" redirect links; nothing is percent-decoded.
std::string UnwrapGoogleLink(std::string link);
// The decoded address between "/RU=" and "/RK" (else "/RS"); false when the block holds none.
bool YahooLink(const std::string& block, std::string* link);
// "AA" followed by the page's links in order, as 32 upper-case hex digits of MD5.
std::string PageSignature(const std::vector<std::string>& links);

// Runs `expression` (Perl syntax, "." matches line ends) over `text` from its start, each search
// starting where the previous whole match ended, and hands every whole match to `onMatch`, which
// returns false to stop. An empty match ends the scan. Expressions come from outside: false (and
// *error) when the expression does not compile or the matching gives up; matches handed over
// before a failure stay handed over. `keepGoing`, when given, is asked every few thousand steps of
// the matcher; once it says false the scan ends at once with false and *error kScanStopped, so that
// a runaway match does not hold up a close or a stop. Never throws.
bool ForEachResultBlock(const std::string& text, const std::string& expression,
                        const std::function<bool(const std::string&)>& onMatch, std::string* error = nullptr,
                        const std::function<bool()>& keepGoing = {});
// The error of a scan that `keepGoing` ended, as opposed to an expression that failed.
extern const char* const kScanStopped;

// Fills an address template from outside with the safe formatter: only %s and %d (and %%), taking
// the arguments in order; a template with fewer conversions than arguments leaves the rest unused,
// as printf does. "" when the template asks for anything else or more, or when the result does not
// start with "http://" or "https://".
std::string FillAddressTemplate(const std::string& templ, const std::vector<TemplateArg>& args);

// Built-in addresses of the two engines that need no definition. `host` is a setting ("host" or
// "host:port"); the scheme stays https.
std::string BingTemplate(const std::string& host);
std::string YandexAddress(const std::string& host, const std::string& query, int pageOffset, std::time_t now);
// The page-state object that Yandex's address carries, percent-encoded.
std::string YandexPageState();

// Bing's fixed Cookie header and its fixed result expression; Yandex's fixed result expression.
extern const char* const kBingCookie;
extern const char* const kBingResultRegex;
extern const char* const kYandexResultRegex;

// What a page without result blocks does when it holds a block text.
enum class BlockAction { None, Wait, DeleteAndWait };
struct BlockText {
    const char* text;
    BlockAction action;
};
// The first block text of `table` found in `body` (case-sensitive) decides; None when there is none.
BlockAction FindBlockAction(const std::string& body, const std::vector<BlockText>& table);
