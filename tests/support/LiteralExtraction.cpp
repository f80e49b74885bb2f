/*
 * Performs phone-number extraction the slow way, as a reference for tests. ExtractPhones removes
 * tags with a regex, then ExtractFromText runs ScanPhoneNumbers over the whole text once for every
 * country row. ScanPhoneNumbers finds each case-insensitive match of the row's key and gathers the
 * phone-like characters after it. TrimPhoneCandidate trims each candidate, and the candidates are
 * kept only above a length threshold. Survivors not reported by isKnown are emitted. Rows with
 * country number 0 borrow the number and name of the first country row that emitted.
 */
#include "tests/support/LiteralExtraction.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "foundation/TextUtil.h"

namespace literal_extraction {

// The regex is built once. Because `text` is assigned only after regex_replace returns, a throw
// leaves it unchanged.
bool StripHtmlTags(std::string& text) {
    try {
        static const boost::regex tag("<[^>]*>");
        text = boost::regex_replace(text, tag, "");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Case folding covers ASCII letters only. The result is the offset of the first match, or -1 when
// there is none or either string is empty. For example, text "Tel: 1" with pattern "TEL" gives 0.
int FindNoCase(const char* text, const char* pattern) {
    if (pattern[0] == '\0' || text[0] == '\0') return -1;
    for (int i = 0; text[i] != '\0'; ++i) {
        int j = 0;
        while (pattern[j] != '\0' && text[i + j] != '\0') {
            char a = text[i + j];
            char b = pattern[j];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) break;
            ++j;
        }
        if (pattern[j] == '\0') return i;
    }
    return -1;
}

// First drops trailing characters until a digit or ')' ends the text. Then it cuts at the last '('
// that has no ')' after it. For example, "123-456 (78" becomes "123-456 ", and the caller trims
// the space.
void TrimPhoneCandidate(std::string& candidate) {
    while (!candidate.empty()) {
        const char last = candidate[candidate.size() - 1];
        if ((last >= '0' && last <= '9') || last == ')') break;
        candidate.erase(candidate.size() - 1);
    }
    bool closeSeen = false;
    for (int i = static_cast<int>(candidate.size()) - 1; i >= 0; --i) {
        if (candidate[i] == ')') closeSeen = true;
        if (candidate[i] == '(' && !closeSeen) {
            candidate = candidate.substr(0, i);
            break;
        }
    }
}

// `text` is taken by value, so each row scans its own copy. Only digits count toward the limit,
// which is maxLen when it is positive and 16 otherwise. Separators are kept, and a ')' is kept
// only when it closes a kept '('.
void ScanPhoneNumbers(int maxLen, std::vector<std::string>* candidates, int countryNo, std::string text,
                      std::string key) {
    // "The text" is what is left of this row's copy; removing bytes from its front moves `rest` on.
    std::size_t rest = 0;
    // `pos` is relative to `rest`, so the next line adds it to the absolute offset.
    int pos = FindNoCase(text.c_str() + rest, key.c_str());
    while (pos >= 0) {
        rest += pos + key.size();

        std::string candidate;
        int count = 0;
        // For a country row the key itself starts the candidate and counts toward the limit. For
        // example, key "+49" starts with count 3.
        if (countryNo >= 1) {
            candidate = key;
            count = static_cast<int>(key.size());
        }
        bool openParen = false;
        bool abandoned = false;
        for (;;) {
            if (maxLen >= 1 && count == maxLen) break;
            if (maxLen <= 0 && count >= 16) break;
            if (rest >= text.size()) break;
            const char c = text[rest];
            if (c >= '0' && c <= '9') {
                candidate += c;
                ++count;
                ++rest;
            } else if (c == '+' && countryNo < 1) {
                abandoned = true;
                break;
            } else if (c == ' ' || c == '-' || c == '+' || c == '_' || c == '.' || c == '(' || c == ')') {
                ++rest;
                if (c == '(') {
                    candidate += c;
                    openParen = true;
                } else if (c == ')') {
                    if (openParen) {
                        candidate += c;
                        openParen = false;
                    }
                } else {
                    candidate += c;
                }
            } else {
                break;
            }
        }
        // For example, 8 digits after a country key "+49" gives count 11 and passes this check.
        // The same 8 digits on a row without a country give 8 and are dropped.
        if (!abandoned && count > 8) {
            TrimPhoneCandidate(candidate);
            TrimRight(candidate);
            TrimLeft(candidate);
            if (candidate.size() > 8 && candidate.find_first_of("0123456789") != std::string::npos)
                candidates->push_back(candidate);
        }

        // Scanning resumes where the candidate stopped, so overlapping matches are never
        // rescanned.
        pos = FindNoCase(text.c_str() + rest, key.c_str());
    }
}

// rememberedNo is taken from the first candidate emitted by a country row. A row with number 0
// that emits before any such candidate emits with 0. The sessionRunning check stops all rows, not
// just the current one.
void ExtractFromText(const std::string& text, const std::string& url,
                     const std::vector<STRUCT_COUNTRY_CODE>& rows,
                     const std::function<bool()>& sessionRunning,
                     const std::function<bool(const std::string&)>& isKnown,
                     const std::function<void(STRUCT_PHONE_ADD&&)>& emit) {
    int rememberedNo = 0;
    std::string rememberedName;
    for (const STRUCT_COUNTRY_CODE& row : rows) {
        std::vector<std::string> candidates;
        ScanPhoneNumbers(row.maxLen, &candidates, row.countryNo, text, row.key);
        int currentNo = row.countryNo;
        std::string currentName = row.name;
        for (const std::string& candidate : candidates) {
            if (!sessionRunning()) return;
            if (isKnown(candidate)) continue;
            if (currentNo >= 1 && rememberedNo == 0) {
                rememberedNo = currentNo;
                rememberedName = currentName;
            }
            if (currentNo == 0) {
                currentNo = rememberedNo;
                currentName = rememberedName;
            }
            emit(STRUCT_PHONE_ADD{currentNo, candidate, url, currentName});
        }
    }
}

// Extraction runs even when stripping failed; the return value only tells whether the tags were
// removed.
bool ExtractPhones(std::string& body, const std::string& url, const std::vector<STRUCT_COUNTRY_CODE>& rows,
                   const std::function<bool()>& sessionRunning,
                   const std::function<bool(const std::string&)>& isKnown,
                   const std::function<void(STRUCT_PHONE_ADD&&)>& emit) {
    const bool stripped = StripHtmlTags(body);
    ExtractFromText(body, url, rows, sessionRunning, isKnown, emit);
    return stripped;
}

}  // namespace literal_extraction
