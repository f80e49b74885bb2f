/*
 * Builds a query-string encoding in one pass, deciding each byte on its own by the rules the
 * header gives.
 */
#include "foundation/UrlEncode.h"

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // No byte takes more than three output bytes, so this is the most the result can need.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out.push_back('+');
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '.' || c == '_') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The high nibble comes first and then the low one, so byte 0xC3 gives "%C3".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}
