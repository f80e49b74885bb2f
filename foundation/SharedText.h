#pragma once
// Text written once and then only read, held once by everyone who keeps it: a page's address is
// shared by every number found on the page, a country's name by every number of that country.
// Copies cost a reference, not the text. Empty text holds nothing at all.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class CSharedText {
  public:
    CSharedText() = default;
    CSharedText(std::string text)  // NOLINT: a plain string is the usual way to make one
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    CSharedText(const char* text) : CSharedText(std::string(text ? text : "")) {}  // NOLINT

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); }  // NOLINT
    bool empty() const { return !text_; }
    std::size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    // True when both hold the very same text object, not merely equal text.
    bool SameAs(const CSharedText& other) const { return text_ == other.text_; }
    // The text object's address, the same for every copy; null for empty text.
    const void* Identity() const { return text_.get(); }
    // What one holder's copy of the text costs beyond the reference: the text, its string and the
    // shared block, counted once for all holders.
    std::size_t HeldBytes() const;

    friend bool operator==(const CSharedText& a, const CSharedText& b) {
        return a.SameAs(b) || a.str() == b.str();
    }
    friend bool operator==(const CSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const CSharedText& a, const char* b) { return a.str() == std::string_view(b); }
    friend bool operator<(const CSharedText& a, const CSharedText& b) { return a.str() < b.str(); }
    friend std::ostream& operator<<(std::ostream& out, const CSharedText& text) { return out << text.str(); }

  private:
    static const std::string& Empty() {
        static const std::string* const empty = new std::string;  // never destroyed: read at exit
        return *empty;
    }
    std::shared_ptr<const std::string> text_;
};

inline std::size_t CSharedText::HeldBytes() const {
    if (!text_) return 0;
    // The shared block holds the counters and the string; a longer text has an allocation of its own.
    constexpr std::size_t kSmallText = 15;
    constexpr std::size_t kBlockBytes = 64;
    const std::size_t n = text_->size();
    return kBlockBytes + (n > kSmallText ? (n + 1 + 8 + 15) / 16 * 16 : 0);
}
