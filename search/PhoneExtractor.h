#pragma once
// Phone-number extraction: removes a page's markup, finds every dialling prefix and label of the
// country table in the text, and turns the numbers that follow them into STRUCT_PHONE_ADD records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "search/PageQueues.h"
#include "search/ProductInfo.h"

// Removes every tag in place: a "<" up to the first ">" after it. Same text as replacing each match of
// "<[^>]*>" by nothing, in one linear pass that cannot give up on hostile input. A "<" with no later
// ">" stays, and so does everything after it.
void StripHtmlTags(std::string& text);

// Index of the first occurrence of pattern in text (both NUL-terminated), A-Z matching a-z and every
// other byte exactly; -1 when there is none, or when text or pattern is empty.
int FindNoCase(const char* text, const char* pattern);

// Cleans the end of a candidate in place: drops trailing bytes other than digits and ")", then cuts at
// the last "(" that has no ")" after it.
void TrimPhoneCandidate(std::string& candidate);

// One table row's scan: appends to *candidates, in text order, every accepted candidate that follows an
// occurrence of key in text (up to its first NUL). countryNo 0 marks a label row.
void ScanPhoneNumbers(int maxLen, std::vector<std::string>* candidates, int countryNo, std::string text,
                      std::string key);

// Extraction over a whole table in one forward pass per page: every distinct key is found through a
// trie, each key keeps its own cursor (an occurrence inside that key's previous candidate is skipped),
// and the records then come out row by row, exactly as a scan per row would give them.
// Keys are non-empty text without NUL bytes; a row with an empty key finds nothing.
class CPhoneExtractor {
  public:
    explicit CPhoneExtractor(const std::vector<STRUCT_COUNTRY_CODE>& rows);

    // The extractor over g_ProductInfo.countries, built on first use (thread-safe; the table never
    // changes after start-up).
    static const CPhoneExtractor& ForCountryTable();

    // A page gives at most this many candidates: the text after the one that reaches it is not
    // scanned, as a body past its cap is not fetched. What one page's numbers hold while they are
    // cut, looked up and queued then stays a few megabytes, however dense the page; a page of
    // contacts holds a few thousand.
    static constexpr std::size_t kMostCandidates = 32768;

    // Emits the records for a page whose markup is already removed; they all share `url`, the page's
    // address. sessionRunning is read once per candidate, before isKnown; when it is false the call
    // returns at once. Safe to call from any number of threads at once.
    void Extract(std::string_view text, const CSharedText& url, const std::function<bool()>& sessionRunning,
                 const std::function<bool(const std::string&)>& isKnown,
                 const std::function<void(STRUCT_PHONE_ADD&&)>& emit) const;

    // Marks known[i] (sized like phones, all false on entry) for every phone already listed.
    using LookUpAll =
        std::function<void(const std::vector<const std::string*>& phones, std::vector<char>* known)>;

    // The same records as Extract, for a look-up that takes a shared lock: sessionRunning is read once
    // per candidate until it is false, then every candidate read so far is looked up in one lookUp
    // call (one lock hold per page), and the new ones are appended to *out in queue order.
    void ExtractAll(std::string_view text, const CSharedText& url,
                    const std::function<bool()>& sessionRunning, const LookUpAll& lookUp,
                    std::list<STRUCT_PHONE_ADD>* out) const;

  private:
    // How candidates are cut after a key; rows with the same rule yield the same candidates.
    struct ScanRule {
        std::string key;
        int maxLen;  // <= 0 all mean the default limit
        bool label;
    };
    struct Row {
        int countryNo;
        CSharedText name;  // one text for every record of the country
        int rule;  // index into rules_, -1 when the row can never find anything
    };

    // The vectors one page's extraction fills; each thread keeps one from page to page.
    struct PageWork;
    // Runs use(work) with the calling thread's PageWork, or a fresh one if that one is in use.
    template <typename Use>
    static void WithPageWork(Use&& use);

    // Fills work.candidates, per rule, in text order.
    void ScanAll(std::string_view text, PageWork& work) const;
    // Calls visit(row, candidate, lastUse) for every candidate in queue order until it returns false;
    // lastUse says no later row shares the candidate, so it may be moved from.
    template <typename Visit>
    void ForEachCandidate(PageWork& work, Visit&& visit) const;

    std::vector<ScanRule> rules_;
    std::vector<Row> rows_;
    std::vector<std::size_t> rowsPerRule_;
    // Trie over the case-folded keys: bytes map to classes (0: in no key), node * classCount_ + class
    // gives the child node, 0 meaning none (the root is never a child).
    std::array<std::uint8_t, 256> byteClass_{};
    std::size_t classCount_ = 1;
    std::vector<std::uint32_t> next_;
    std::vector<std::vector<int>> rulesEndingAt_;  // per node

    // The scan only stops where a key can be: each rule is looked for through its rarest byte (its
    // anchor), and a rule is only taken from a walk that starts at its own anchor's offset, so each
    // occurrence is found once. Bytes are raw: a letter anchor lists both cases.
    std::vector<std::size_t> anchorOffset_;                  // per rule
    std::array<std::vector<std::size_t>, 256> anchorWalks_;  // per byte: distinct offsets to walk back
    std::vector<unsigned char> anchorBytes_;                 // every byte with a non-empty anchorWalks_
};

// What a worker does to a fetched body after ReplaceAtMarks: strips the tags in place, then emits the
// records of the country table in queue order. isKnown is the phone-list lookup.
void ExtractPhoneRecords(std::string& body, const CSharedText& url,
                         const std::function<bool()>& sessionRunning,
                         const std::function<bool(const std::string&)>& isKnown,
                         const std::function<void(STRUCT_PHONE_ADD&&)>& emit);

// The same with the batch look-up of CPhoneExtractor::ExtractAll.
void ExtractPhoneRecords(std::string& body, const CSharedText& url,
                         const std::function<bool()>& sessionRunning,
                         const CPhoneExtractor::LookUpAll& lookUp, std::list<STRUCT_PHONE_ADD>* out);
