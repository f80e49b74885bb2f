#pragma once
// The slow, step-by-step form of phone-number extraction: markup removed with the regular expression,
// then one scan of a fresh copy of the whole text per table row. The fast extractor must give exactly
// its records; tests and benchmarks compare the two.
#include <functional>
#include <string>
#include <vector>

#include "search/PageQueues.h"
#include "search/ProductInfo.h"

namespace literal_extraction {

// Replaces every match of "<[^>]*>" by nothing with Boost.Regex. False, with the text unchanged, when
// the regex library gave up (it throws on some hostile inputs).
bool StripHtmlTags(std::string& text);

int FindNoCase(const char* text, const char* pattern);
void TrimPhoneCandidate(std::string& candidate);
void ScanPhoneNumbers(int maxLen, std::vector<std::string>* candidates, int countryNo, std::string text,
                      std::string key);

// Scans an already stripped text row by row, as the worker's extraction does after the markup is gone.
void ExtractFromText(const std::string& text, const std::string& url,
                     const std::vector<STRUCT_COUNTRY_CODE>& rows,
                     const std::function<bool()>& sessionRunning,
                     const std::function<bool(const std::string&)>& isKnown,
                     const std::function<void(STRUCT_PHONE_ADD&&)>& emit);

// The whole page step: tags, then every row of `rows`. False when the tag removal gave up (the
// extraction then ran on the unstripped body).
bool ExtractPhones(std::string& body, const std::string& url, const std::vector<STRUCT_COUNTRY_CODE>& rows,
                   const std::function<bool()>& sessionRunning,
                   const std::function<bool(const std::string&)>& isKnown,
                   const std::function<void(STRUCT_PHONE_ADD&&)>& emit);

}  // namespace literal_extraction
