#include "search/PhoneExtractor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/TextUtil.h"
#include "platform/Text.h"

namespace {

// A candidate is complete at this many counted characters when its row sets no limit of its own.
constexpr long long kDefaultCountLimit = 16;
// Candidates must count more than this many characters, and be longer than this after cleaning.
constexpr long long kMinCount = 8;
constexpr std::size_t kMinLength = 8;

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool IsSeparator(unsigned char c) {
    switch (c) {
        case ' ':
        case '-':
        case '+':
        case '_':
        case '.':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

inline bool IsLabelRow(int countryNo) { return countryNo < 1; }

inline bool CountComplete(long long count, int maxLen) {
    return maxLen >= 1 ? count == maxLen : count >= kDefaultCountLimit;
}

// Cuts the candidate that follows a key occurrence ending at `from` and returns the position of the
// first byte left in the text, where the next search for this key starts. `candidate` receives the
// cleaned text; `keep` says whether it is long enough to report.
std::size_t CutCandidate(std::string_view text, std::size_t from, const std::string& key, int maxLen,
                         bool label, std::string& candidate, bool& keep) {
    keep = false;
    long long count = 0;
    if (label) {
        candidate.clear();
    } else {
        candidate = key;
        count = static_cast<long long>(key.size());
    }
    bool open = false;
    std::size_t i = from;
    while (!CountComplete(count, maxLen) && i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsDigit(c)) {
            candidate += static_cast<char>(c);
            ++count;
            ++i;
            continue;
        }
        // A label followed by an international number leaves that number to the prefix rows.
        if (c == '+' && label) return i;
        if (!IsSeparator(c)) break;
        ++i;
        if (c == ')') {
            if (!open) continue;
            open = false;
        } else if (c == '(') {
            open = true;
        }
        candidate += static_cast<char>(c);
    }
    if (count > kMinCount) {
        TrimPhoneCandidate(candidate);
        TrimRight(candidate);
        TrimLeft(candidate);
        // A label followed by blanks and a cut-off "(" would otherwise leave a number with no digit.
        keep = candidate.size() > kMinLength &&
               candidate.find_first_of("0123456789") != std::string::npos;
    }
    return i;
}

// How often a byte turns up in page text, roughly: the scan stops at every anchor byte, so each key
// is anchored on its rarest byte.
int ByteFrequency(unsigned char c) {
    if (c == ' ') return 100;
    if (c >= 'a' && c <= 'z') return std::strchr("etaoinsrhl", c) != nullptr ? 70 : 40;
    if (IsDigit(c)) return 50;
    if (c >= 'A' && c <= 'Z') return 15;
    if (c >= 0x80) return 30;
    switch (c) {
        case '.':
        case ',':
        case '\n':
        case '-':
        case '_':
        case '(':
        case ')':
        case '"':
        case '\'':
        case '/':
        case '=':
        case ';':
            return 12;
        default:
            return 5;
    }
}

// Walks the trie from text[start]; calls onRule(rule, end) for every rule whose key ends at end.
template <typename OnRule>
inline void WalkFrom(const unsigned char* bytes, std::size_t size, std::size_t start,
                     const std::uint32_t* next, const std::uint8_t* byteClass, std::size_t classCount,
                     const std::vector<std::vector<int>>& rulesEndingAt, OnRule&& onRule) {
    std::uint32_t node = next[byteClass[bytes[start]]];
    std::size_t end = start + 1;
    while (node != 0) {
        for (int r : rulesEndingAt[node]) onRule(r, end);
        if (end == size) break;
        node = next[node * classCount + byteClass[bytes[end]]];
        ++end;
    }
}

std::string_view UpToFirstNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    if (nul != nullptr) text = text.substr(0, static_cast<const char*>(nul) - text.data());
    return text;
}

}  // namespace

void StripHtmlTags(std::string& text) {
    const std::size_t open = text.find('<');
    if (open == std::string::npos) return;
    // A "<" before the last ">" always has a ">" after it; from the last ">" on, nothing is removed.
    const std::size_t lastClose = text.rfind('>');
    if (lastClose == std::string::npos || lastClose < open) return;
    char* data = text.data();
    const std::size_t size = text.size();
    // Up to the last ">", text outside tags moves down to out, sixteen bytes at a time where it can:
    // a whole block is written only where it cannot reach a byte not yet read, and out moves on by the
    // part kept.
    const std::size_t end = lastClose + 1;
    std::size_t out = open;
    std::size_t i = open;
    bool inTag = false;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    while (i + 16 <= end) {
        if (i + 64 <= end && i + 80 <= size && i - out >= 16) {
            // Sixty-four bytes by their "<" and ">" masks. With sixteen bytes or more already removed,
            // a kept run is copied down in whole blocks, each written below the bytes still to be read.
            std::uint64_t opens = 0, closes = 0;
            for (unsigned k = 0; k < 64; k += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k));
                opens |= static_cast<std::uint64_t>(
                             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt))))
                         << k;
                closes |= static_cast<std::uint64_t>(
                              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, gt))))
                          << k;
            }
            std::size_t pos = 0;
            while (pos < 64) {
                if (!inTag) {
                    const std::uint64_t rest = opens >> pos;
                    const std::size_t stop =
                        rest != 0 ? pos + static_cast<std::size_t>(__builtin_ctzll(rest)) : 64;
                    for (std::size_t k = pos; k < stop; k += 16)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + out + (k - pos)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k)));
                    out += stop - pos;
                    if (rest == 0) break;
                    pos = stop + 1;
                    inTag = true;
                } else {
                    const std::uint64_t rest = closes >> pos;
                    if (rest == 0) break;
                    pos += static_cast<std::size_t>(__builtin_ctzll(rest)) + 1;
                    inTag = false;
                }
            }
            i += 64;
            continue;
        }
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (!inTag) {
            const auto opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt)));
            if (opens == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(data + out), block);
                out += 16;
                i += 16;
            } else {
                const auto kept = static_cast<std::size_t>(__builtin_ctz(opens));
                if (out + 16 <= i) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + out), block);
                } else {
                    std::memmove(data + out, data + i, kept);
                }
                out += kept;
                i += kept + 1;
                inTag = true;
            }
        } else {
            const auto closes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, gt)));
            if (closes == 0) {
                i += 16;
            } else {
                i += static_cast<std::size_t>(__builtin_ctz(closes)) + 1;
                inTag = false;
            }
        }
    }
#endif
    for (; i < end; ++i) {
        const char c = data[i];
        data[out] = c;
        const bool opens = c == '<';
        out += static_cast<std::size_t>(!inTag && !opens);
        inTag = opens || (inTag && c != '>');
    }
    std::memmove(data + out, data + lastClose + 1, size - lastClose - 1);
    text.resize(out + size - lastClose - 1);
}

int FindNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') return -1;
    const char first = platform::AsciiLowerChar(*pattern);
    for (const char* start = text; *start != '\0'; ++start) {
        if (platform::AsciiLowerChar(*start) != first) continue;
        const char* t = start + 1;
        const char* p = pattern + 1;
        while (*p != '\0' && *t != '\0' && platform::AsciiLowerChar(*t) == platform::AsciiLowerChar(*p)) {
            ++t;
            ++p;
        }
        if (*p == '\0') return static_cast<int>(start - text);
        if (*t == '\0') return -1;  // the rest of the text is shorter than the pattern
    }
    return -1;
}

void TrimPhoneCandidate(std::string& candidate) {
    while (!candidate.empty() && !IsDigit(static_cast<unsigned char>(candidate.back())) &&
           candidate.back() != ')')
        candidate.pop_back();
    bool closed = false;
    for (std::size_t i = candidate.size(); i-- > 0;) {
        if (candidate[i] == ')') {
            closed = true;
        } else if (candidate[i] == '(' && !closed) {
            candidate.resize(i);
            break;
        }
    }
}

void ScanPhoneNumbers(int maxLen, std::vector<std::string>* candidates, int countryNo, std::string text,
                      std::string key) {
    if (key.empty() || key.find('\0') != std::string::npos) return;
    const std::string_view scanned = UpToFirstNul(text);
    const bool label = IsLabelRow(countryNo);
    std::string candidate;
    bool keep = false;
    std::size_t cursor = 0;
    for (;;) {
        const int found = FindNoCase(text.c_str() + cursor, key.c_str());
        if (found < 0) break;
        cursor = CutCandidate(scanned, cursor + static_cast<std::size_t>(found) + key.size(), key, maxLen,
                              label, candidate, keep);
        if (keep) candidates->push_back(candidate);
    }
}

CPhoneExtractor::CPhoneExtractor(const std::vector<STRUCT_COUNTRY_CODE>& rows) {
    for (const STRUCT_COUNTRY_CODE& row : rows) {
        Row out{row.countryNo, row.name, -1};
        if (!row.key.empty() && row.key.find('\0') == std::string::npos) {
            const int maxLen = row.maxLen >= 1 ? row.maxLen : 0;
            const bool label = IsLabelRow(row.countryNo);
            for (std::size_t r = 0; r < rules_.size(); ++r) {
                if (rules_[r].key == row.key && rules_[r].maxLen == maxLen && rules_[r].label == label) {
                    out.rule = static_cast<int>(r);
                    break;
                }
            }
            if (out.rule < 0) {
                out.rule = static_cast<int>(rules_.size());
                rules_.push_back(ScanRule{row.key, maxLen, label});
            }
        }
        if (out.rule >= 0) {
            rowsPerRule_.resize(rules_.size(), 0);
            ++rowsPerRule_[static_cast<std::size_t>(out.rule)];
        }
        rows_.push_back(std::move(out));
    }
    rowsPerRule_.resize(rules_.size(), 0);

    // Letters are folded to lower case on both sides, so only A-Z and a-z meet each other.
    for (const ScanRule& rule : rules_) {
        for (char c : rule.key) {
            const auto b = static_cast<unsigned char>(platform::AsciiLowerChar(c));
            if (byteClass_[b] == 0) byteClass_[b] = static_cast<std::uint8_t>(classCount_++);
        }
    }
    for (int c = 'A'; c <= 'Z'; ++c) byteClass_[c] = byteClass_[c + ('a' - 'A')];

    next_.assign(classCount_, 0);
    rulesEndingAt_.emplace_back();
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        std::size_t node = 0;
        for (char c : rules_[r].key) {
            const std::size_t slot = node * classCount_ + byteClass_[static_cast<unsigned char>(c)];
            if (next_[slot] == 0) {
                next_[slot] = static_cast<std::uint32_t>(rulesEndingAt_.size());
                rulesEndingAt_.emplace_back();
                next_.resize(next_.size() + classCount_, 0);
            }
            node = next_[slot];
        }
        rulesEndingAt_[node].push_back(static_cast<int>(r));
    }

    for (const ScanRule& rule : rules_) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < rule.key.size(); ++i)
            if (ByteFrequency(static_cast<unsigned char>(rule.key[i])) <
                ByteFrequency(static_cast<unsigned char>(rule.key[best])))
                best = i;
        anchorOffset_.push_back(best);
        const auto lower = static_cast<unsigned char>(platform::AsciiLowerChar(rule.key[best]));
        unsigned char forms[2] = {lower, lower};
        if (lower >= 'a' && lower <= 'z') forms[1] = static_cast<unsigned char>(lower - ('a' - 'A'));
        for (unsigned char b : forms) {
            std::vector<std::size_t>& walks = anchorWalks_[b];
            if (walks.empty()) anchorBytes_.push_back(b);
            if (std::find(walks.begin(), walks.end(), best) == walks.end()) walks.push_back(best);
        }
    }
}

const CPhoneExtractor& CPhoneExtractor::ForCountryTable() {
    // Never destroyed: a worker left over after a bounded join at exit may still scan.
    static const CPhoneExtractor& extractor = *new CPhoneExtractor(g_ProductInfo.countries);
    return extractor;
}

struct CPhoneExtractor::PageWork {
    // Past this many candidates on one page the vectors are released afterwards rather than kept.
    static constexpr std::size_t kKeptCandidates = 1 << 16;

    std::vector<std::vector<std::string>> candidates;  // per rule
    std::vector<std::size_t> cursor;                   // per rule
    std::vector<std::size_t> rowsLeft;                 // per rule
    std::size_t candidateCount = 0;
    // ExtractAll's batch: the candidates read before the session stopped, in queue order.
    struct Pending {
        const Row* row;
        std::string* candidate;
        bool lastUse;
    };
    std::vector<Pending> pending;
    std::vector<const std::string*> phones;
    std::vector<char> known;
    bool busy = false;
};

template <typename Use>
void CPhoneExtractor::WithPageWork(Use&& use) {
    // Kept per thread because a vector of a kilobyte or more is a large request to malloc, and each
    // such request first consolidates all the small blocks the thread freed: several per page.
    thread_local PageWork kept;
    if (kept.busy) {
        PageWork fresh;
        use(fresh);
        return;
    }
    struct Release {
        PageWork& work;
        ~Release() {
            work.busy = false;
            if (work.candidateCount > PageWork::kKeptCandidates) work = PageWork{};
        }
    } release{kept};
    kept.busy = true;
    use(kept);
}

void CPhoneExtractor::ScanAll(std::string_view text, PageWork& work) const {
    std::vector<std::vector<std::string>>& candidates = work.candidates;
    candidates.resize(rules_.size());
    for (std::vector<std::string>& list : candidates) list.clear();
    work.candidateCount = 0;
    // Where the next search for each rule's key starts: after the text its last candidate took.
    std::vector<std::size_t>& cursor = work.cursor;
    cursor.assign(rules_.size(), 0);
    std::string candidate;
    bool keep = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();

    // Every occurrence of a rule's key is met at its anchor, in text order for that rule.
    auto atAnchor = [&](std::size_t at) {
        for (std::size_t offset : anchorWalks_[bytes[at]]) {
            if (offset > at) continue;
            const std::size_t start = at - offset;
            WalkFrom(bytes, size, start, next_.data(), byteClass_.data(), classCount_, rulesEndingAt_,
                     [&](int r, std::size_t end) {
                         if (anchorOffset_[r] != offset || start < cursor[r]) return;
                         const ScanRule& rule = rules_[r];
                         cursor[r] =
                             CutCandidate(text, end, rule.key, rule.maxLen, rule.label, candidate, keep);
                         if (keep) {
                             candidates[r].push_back(candidate);
                             ++work.candidateCount;
                         }
                     });
        }
    };
    auto full = [&] { return work.candidateCount >= kMostCandidates; };

    std::size_t at = 0;
#if defined(__SSE2__)
    // Up to four anchor bytes are compared sixteen bytes at a time.
    if (!anchorBytes_.empty() && anchorBytes_.size() <= 4) {
        __m128i wanted[4];
        for (std::size_t k = 0; k < 4; ++k)
            wanted[k] = _mm_set1_epi8(static_cast<char>(anchorBytes_[std::min(k, anchorBytes_.size() - 1)]));
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, wanted[0]), _mm_cmpeq_epi8(block, wanted[1])),
                _mm_or_si128(_mm_cmpeq_epi8(block, wanted[2]), _mm_cmpeq_epi8(block, wanted[3])));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            while (mask != 0) {
                atAnchor(at + static_cast<std::size_t>(__builtin_ctz(mask)));
                if (full()) return;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; at < size && !full(); ++at)
        if (!anchorWalks_[bytes[at]].empty()) atAnchor(at);
}

template <typename Visit>
void CPhoneExtractor::ForEachCandidate(PageWork& work, Visit&& visit) const {
    // A rule shared by several rows hands its candidates to the last of them only.
    std::vector<std::size_t>& rowsLeft = work.rowsLeft;
    rowsLeft.assign(rowsPerRule_.begin(), rowsPerRule_.end());
    for (const Row& row : rows_) {
        if (row.rule < 0) continue;
        const bool lastUse = --rowsLeft[static_cast<std::size_t>(row.rule)] == 0;
        for (std::string& candidate : work.candidates[static_cast<std::size_t>(row.rule)])
            if (!visit(row, candidate, lastUse)) return;
    }
}

namespace {

// The first row, in table order, that yields a new number gives its country to the label numbers.
class LabelCountry {
  public:
    STRUCT_PHONE_ADD Record(int countryNo, const CSharedText& name, std::string&& phone,
                            const CSharedText& url) {
        static const CSharedText kNoName;
        const CSharedText* country = &name;
        if (countryNo >= 1 && rememberedNo_ == 0) {
            rememberedNo_ = countryNo;
            rememberedName_ = &name;
        }
        if (countryNo == 0) {
            countryNo = rememberedNo_;
            country = rememberedName_ != nullptr ? rememberedName_ : &kNoName;
        }
        return STRUCT_PHONE_ADD{countryNo, std::move(phone), url, *country};
    }

  private:
    int rememberedNo_ = 0;
    const CSharedText* rememberedName_ = nullptr;
};

std::string TakeOrCopy(std::string& candidate, bool lastUse) {
    return lastUse ? std::move(candidate) : candidate;
}

}  // namespace

void CPhoneExtractor::Extract(std::string_view text, const CSharedText& url,
                              const std::function<bool()>& sessionRunning,
                              const std::function<bool(const std::string&)>& isKnown,
                              const std::function<void(STRUCT_PHONE_ADD&&)>& emit) const {
    WithPageWork([&](PageWork& work) {
        ScanAll(UpToFirstNul(text), work);
        LabelCountry labels;
        ForEachCandidate(work, [&](const Row& row, std::string& candidate, bool lastUse) {
            if (!sessionRunning()) return false;
            if (!isKnown(candidate))
                emit(labels.Record(row.countryNo, row.name, TakeOrCopy(candidate, lastUse), url));
            return true;
        });
    });
}

void CPhoneExtractor::ExtractAll(std::string_view text, const CSharedText& url,
                                 const std::function<bool()>& sessionRunning, const LookUpAll& lookUp,
                                 std::list<STRUCT_PHONE_ADD>* out) const {
    WithPageWork([&](PageWork& work) {
        ScanAll(UpToFirstNul(text), work);
        work.pending.clear();
        work.phones.clear();
        ForEachCandidate(work, [&](const Row& row, std::string& candidate, bool lastUse) {
            if (!sessionRunning()) return false;
            work.pending.push_back(PageWork::Pending{&row, &candidate, lastUse});
            work.phones.push_back(&candidate);
            return true;
        });
        if (work.pending.empty()) return;
        work.known.assign(work.phones.size(), 0);
        lookUp(work.phones, &work.known);
        LabelCountry labels;
        for (std::size_t i = 0; i < work.pending.size(); ++i) {
            if (work.known[i]) continue;
            const PageWork::Pending& p = work.pending[i];
            out->push_back(
                labels.Record(p.row->countryNo, p.row->name, TakeOrCopy(*p.candidate, p.lastUse), url));
        }
    });
}

void ExtractPhoneRecords(std::string& body, const CSharedText& url,
                         const std::function<bool()>& sessionRunning,
                         const std::function<bool(const std::string&)>& isKnown,
                         const std::function<void(STRUCT_PHONE_ADD&&)>& emit) {
    StripHtmlTags(body);
    CPhoneExtractor::ForCountryTable().Extract(body, url, sessionRunning, isKnown, emit);
}

void ExtractPhoneRecords(std::string& body, const CSharedText& url,
                         const std::function<bool()>& sessionRunning,
                         const CPhoneExtractor::LookUpAll& lookUp, std::list<STRUCT_PHONE_ADD>* out) {
    StripHtmlTags(body);
    CPhoneExtractor::ForCountryTable().ExtractAll(body, url, sessionRunning, lookUp, out);
}
