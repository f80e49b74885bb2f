/*
 * Builds pseudo-random HTML for extraction tests from a Writer seeded once. The Writer draws every
 * choice from its Mersenne Twister: digits, words and labels build phone numbers, e-mails and
 * prose, and those fill one of twelve snippet shapes. MakeContactPage wraps snippets in a fixed
 * head and tail until the size is reached, and MakeSnippet joins one to four of them. All picks
 * come from one engine, so a seed fixes the whole sequence of choices.
 */
#include "tests/support/ContactPages.h"

#include <random>
#include <vector>

namespace contact_pages {

namespace {

class Writer {
  public:
    explicit Writer(std::uint32_t seed) : rng_(seed) {}

    // Uniform over 0..n-1, so n must be at least 1; Pick(10) gives a digit value 0 to 9.
    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    // N is deduced from the array type, so every entry of a table can be picked.
    template <std::size_t N>
    const char* PickOf(const char* const (&items)[N]) {
        return items[Pick(N)];
    }

    // Leading zeros are allowed, so Digits(3) may give "007".
    std::string Digits(std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + Pick(10));
        return out;
    }

    // A number as pages write it: international with a prefix, national with a leading 0, or bare.
    std::string Number() {
        static const char* const kPrefixes[] = {"+1",   "+1242", "+1876", "+7",   "+20",  "+27", "+33", "+39",
                                                "+44",  "+49",   "+52",   "+55",  "+61",  "+81", "+86", "+91",
                                                "+212", "+234",  "+351",  "+358", "+590", "+971"};
        // Nine shapes, each with chance 1/9. Case 2 runs a prefix straight into 9 to 11 digits,
        // e.g. "+44" and 10 digits. Case 4 gives forms like "+49 (0)12 3456 7890".
        switch (Pick(9)) {
            case 0:
                return std::string(PickOf(kPrefixes)) + " " + Digits(3) + " " + Digits(3) + " " + Digits(4);
            case 1:
                return std::string(PickOf(kPrefixes)) + " (" + Digits(3) + ") " + Digits(3) + "-" + Digits(4);
            case 2:
                return std::string(PickOf(kPrefixes)) + Digits(9 + Pick(3));
            case 3:
                return std::string(PickOf(kPrefixes)) + "." + Digits(2) + "." + Digits(4) + "." + Digits(4);
            case 4:
                return std::string(PickOf(kPrefixes)) + " (0)" + Digits(2) + " " + Digits(4) + " " +
                       Digits(4);
            case 5:
                return "(" + Digits(3) + ") " + Digits(3) + "-" + Digits(4);
            case 6:
                return "0" + Digits(3) + " " + Digits(6 + Pick(3));
            case 7:
                return Digits(3) + "-" + Digits(3) + "-" + Digits(4);
            default:
                return "0" + Digits(2) + "_" + Digits(4) + "_" + Digits(4);
        }
    }

    std::string Word() {
        static const char* const kWords[] = {
            "the",      "office",  "contact", "hotel",       "telephone", "service", "support", "opening",
            "hours",    "Monday",  "Friday",  "street",      "phone",     "mobile",  "fax",     "email",
            "address",  "company", "Straße",  "Café",        "Zürich",    "São",     "Paulo",   "東京",
            "مكتب",     "Москва",  "please",  "call",        "us",        "at",      "or",      "write",
            "to",       "for",     "more",    "information", "product",   "catalog", "price",   "order",
            "delivery", "free",    "within",  "days",        "team"};
        return PickOf(kWords);
    }

    std::string Prose(std::size_t words) {
        std::string out;
        for (std::size_t i = 0; i < words; ++i) {
            // A comma separates words about once in 12. About once in 40 a word is followed by a 1
            // to 4 digit number, so prose carries stray digits that are not phone numbers.
            // Prose(0) returns just ".".
            if (i > 0) out += Pick(12) == 0 ? ", " : " ";
            out += Word();
            if (Pick(40) == 0) out += " " + Digits(1 + Pick(4));
        }
        return out + ".";
    }

    std::string Label() {
        static const char* const kLabels[] = {"Tel:", "Tel.:", "TEL:",    "Phone:", "Phone", "Fax:",
                                              "FAX:", "Mob:",  "Mobile:", "Call:",  "tel:",  "Telefon:"};
        return PickOf(kLabels);
    }

    std::string Email() {
        // Besides the plain "@", three written-out forms of the at-sign.
        static const char* const kAt[] = {"@", " [!at] ", "[!at]", "#"};
        return Word() + PickOf(kAt) + "example" + Digits(2) + ".com";
    }

    std::string Snippet() {
        // Twelve shapes, each with chance 1/12. Several pair a label with a number, while others
        // put order numbers, dates, prices, script code, ids or "ext." digits next to it. Every
        // Number() call draws anew, so in case 0 the href and the link text hold different
        // numbers.
        switch (Pick(12)) {
            case 0:
                return "<li>" + Label() + " <a href=\"tel:" + Number() + "\">" + Number() + "</a></li>\n";
            case 1:
                return "<p>" + Label() + " " + Number() + " &nbsp;|&nbsp; " + Label() + " " + Number() +
                       "</p>\n";
            case 2:
                return "<span class=\"phone\">" + Number() + "</span><br/>\n";
            case 3:
                return "<td>" + Number() + "</td><td>" + Email() + "</td>\n";
            case 4:
                return "<p>" + Prose(8 + Pick(30)) + "</p>\n";
            case 5:
                return "<div class=\"addr\">" + Digits(1 + Pick(3)) + " " + Word() + " Street, " + Digits(5) +
                       " " + Word() + "<br>" + Label() + Number() + "</div>\n";
            case 6:
                return "<script>var t=\"" + Number() + "\";if(a<b&&c>d){x=" + Digits(6) + ";}</script>\n";
            case 7:
                return "<!-- " + Label() + " " + Number() + " -->\n";
            case 8:
                return "<p>Order No. " + Digits(12) + ", " + Digits(4) + "-" + Digits(2) + "-" + Digits(2) +
                       ", price $" + Digits(3) + "." + Digits(2) + " (" + Word() + ")</p>\n";
            case 9:
                return "<a href=\"/contact?id=" + Digits(8) + "\">" + Word() + "</a> " + Number() + " ext. " +
                       Digits(3) + "\n";
            case 10:
                return "<li>" + Label() + Number() + "; " + Label() + " " + Number() + "</li>\n";
            default:
                return "<p>" + Prose(4 + Pick(10)) + " " + Number() + " " + Prose(3) + "</p>\n";
        }
    }

  private:
    std::mt19937 rng_;
};

}  // namespace

std::string MakeContactPage(std::size_t bytes, std::uint32_t seed) {
    Writer writer(seed);
    // The head alone is longer than zero bytes, so bytes 0 adds no snippet.
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Contact directory</title>\n"
        "<style>td > p { color: #333; }</style></head>\n<body><h1>Our offices</h1>\n<ul>\n";
    while (page.size() < bytes) page += writer.Snippet();
    // The tail goes on after the size check, so the page exceeds bytes by the tail plus the last
    // snippet's overshoot.
    page += "</ul></body></html>\n";
    return page;
}

std::string MakeSnippet(std::uint32_t seed) {
    Writer writer(seed);
    std::string text;
    // One to four snippets; this pick is drawn before any snippet, so it shifts every choice that
    // follows.
    const std::size_t parts = 1 + writer.Pick(4);
    for (std::size_t i = 0; i < parts; ++i) text += writer.Snippet();
    return text;
}

}  // namespace contact_pages
