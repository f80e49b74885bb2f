#include "search/EngineText.h"

#include <boost/regex.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>

#include "foundation/Md5.h"
#include "platform/Text.h"

const char* const kBingCookie =
    "SRCHUID=V=2&GUID=C44B3DF888EE9C8E8320DB77FF6F910C; SRCHUSR=AUTOREDIR=0&GEOVAR=&DOB=20130621; _FS=NU=1; "
    "MUID=BEC42141105DAF74C68E3A66C1894CB3; SRCHD=SM=1&MS=2878461&D=2878461&AF=NOFORM; WLS=TS=63507450267; "
    "_HOP=; _SS=SID=354A7D81F44DC311384082DAE731F37B&CW=1345&CH=569&bIm=528083; SCRHDN=ASD=0&DURL=#";
const char* const kBingResultRegex = "<li class=\"b_algo\">(.*?)</li>";
const char* const kYandexResultRegex = "<a class=\"link serp-item__title-link\"(.*?)</a>";
const char* const kScanStopped = "the scan was stopped";

namespace {

const char* const kYandexUserToken = "6625114540456310758";
const char* const kYandexStToken = "0x5f05fa7018c";
const char* const kYandexRequestNumber = "812550614098889760441449";
const char* const kYandexLbToken =
    "X5XzF8Ey36HOXq1VXnIpPHSJqMIWhIn7JswSDgrvWael675qWqOJ4GPlzsO47yo6OmDBCKfvrDw0gWsLuY9vyyR0E0aadttbdVxHmR7m"
    "QKJw"
    "34CyyktKm6IEFdvjT7";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithWebScheme(const std::string& address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

std::string PercentEncodeUnreserved(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// The part of a host setting that may stand in a printf-style template.
std::string EscapePercent(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

int HexPairValue(char high, char low) {
    const int h = HexDigitValue(high), l = HexDigitValue(low);
    return (h < 0 || l < 0) ? -1 : h * 16 + l;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    const size_t end = text.find('\0');
    const size_t n = end == std::string::npos ? text.size() : end;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < n && HexPairValue(text[i + 1], text[i + 2]) >= 0) {
            const int v = HexPairValue(text[i + 1], text[i + 2]);
            if (v == 0) return out;
            out += static_cast<char>(v);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string HrefLink(const std::string& block) { return GetTextBetween(block, "href=\"", "\"", false); }

std::string UnwrapGoogleLink(std::string link) {
    if (link.find("url?q=") != std::string::npos) link = GetTextBetween(link, "url?q=", "&amp", false);
    if (link.find("url?url=") != std::string::npos) link = GetTextBetween(link, "url?url=", "&amp", false);
    return link;
}

bool YahooLink(const std::string& block, std::string* link) {
    std::string u = GetTextBetween(block, "/RU=", "/RK", false);
    if (u.empty()) u = GetTextBetween(block, "/RU=", "/RS", false);
    if (u.empty()) return false;
    *link = UrlDecode(u);
    return true;
}

std::string PageSignature(const std::vector<std::string>& links) {
    std::string text = "AA";
    for (const auto& link : links) text += link;
    return ComputeMd5Hex(text.c_str());
}

namespace {

// Thrown from inside the matcher when the caller's keep-going test says stop.
struct ScanStopped {};

// What every copy of one scan's iterators shares: the steps taken and the caller's keep-going test.
struct ScanWatch {
    const std::function<bool()>& keepGoing;
    uint32_t steps = 0;
};

// A pointer into the scanned text that counts the matcher's moves, so that a long match (an
// expression from outside may backtrack for seconds before the matcher's own limit) can be ended
// from outside: every kStepsPerCheck moves it asks the keep-going test and throws once it says no.
// It has only the operations the matcher uses.
class WatchedIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    WatchedIterator() = default;
    WatchedIterator(const char* at, ScanWatch* watch) : at_(at), watch_(watch) {}

    const char* base() const { return at_; }
    reference operator*() const { return *at_; }
    reference operator[](difference_type n) const { return at_[n]; }
    WatchedIterator& operator++() { return Step(1); }
    WatchedIterator& operator--() { return Step(-1); }
    WatchedIterator operator++(int) {
        const WatchedIterator before = *this;
        Step(1);
        return before;
    }
    WatchedIterator operator--(int) {
        const WatchedIterator before = *this;
        Step(-1);
        return before;
    }
    WatchedIterator& operator+=(difference_type n) { return Step(n); }
    WatchedIterator& operator-=(difference_type n) { return Step(-n); }
    friend difference_type operator-(const WatchedIterator& a, const WatchedIterator& b) {
        return a.at_ - b.at_;
    }
    friend bool operator==(const WatchedIterator& a, const WatchedIterator& b) { return a.at_ == b.at_; }

  private:
    static constexpr uint32_t kStepsPerCheck = 4096;  // about 0.1 ms of backtracking natively

    WatchedIterator& Step(difference_type n) {
        at_ += n;
        if (++watch_->steps % kStepsPerCheck == 0 && watch_->keepGoing && !watch_->keepGoing())
            throw ScanStopped();
        return *this;
    }

    const char* at_ = nullptr;
    ScanWatch* watch_ = nullptr;
};

}  // namespace

bool ForEachResultBlock(const std::string& text, const std::string& expression,
                        const std::function<bool(const std::string&)>& onMatch, std::string* error,
                        const std::function<bool()>& keepGoing) {
    try {
        const boost::regex re(expression);
        ScanWatch watch{keepGoing};
        WatchedIterator start(text.data(), &watch);
        const WatchedIterator end(text.data() + text.size(), &watch);
        boost::match_flag_type flags = boost::match_default;
        boost::match_results<WatchedIterator> m;
        while (boost::regex_search(start, end, m, re, flags)) {
            if (m.length(0) == 0) break;  // would find the same place forever
            if (!onMatch(std::string(m[0].first.base(), m[0].second.base()))) break;
            start = m[0].second;
            flags = boost::match_default | boost::match_prev_avail;
        }
        return true;
    } catch (const ScanStopped&) {
        if (error) *error = kScanStopped;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    } catch (...) {
        if (error) *error = "unknown failure";
    }
    return false;
}

std::string FillAddressTemplate(const std::string& templ, const std::vector<TemplateArg>& args) {
    size_t conversions = 0;
    for (size_t i = 0; i + 1 < templ.size(); ++i) {
        if (templ[i] != '%') continue;
        if (templ[i + 1] != '%') ++conversions;
        ++i;
    }
    if (conversions > args.size()) return "";
    const std::vector<TemplateArg> used(args.begin(),
                                        args.begin() + static_cast<std::ptrdiff_t>(conversions));
    const std::string address = FormatUrlTemplate(templ, used);
    return StartsWithWebScheme(address) ? address : "";
}

std::string BingTemplate(const std::string& host) {
    return "https://" + EscapePercent(host) + "/search?q=%s&go=&qs=bs&filt=all&first=%d&FORM=PERE%d";
}

std::string YandexPageState() {
    const std::string json =
        std::string(
            "{\"amt\":{\"las\":\"b-page__counter-open;colorize-1er1zev;colorize-e-i5xqgh;colorize-p-1p0a0my;"
            "content__left_width_custom;favicons;overlay_base;promo-popup_theme_ffffff\"},\"b-cntrs\":{},"
            "\"bmt\":{\"lb\":\"") +
        kYandexLbToken +
        "\"},\"footer__settings\":{},\"main\":{},\"main__carousel\":{\"pathLinksCount\":0},"
        "\"main__direct-abuse-modal\":{},\"main__distr-popup\":{\"exists\":false},\"main__extra-content\":{},"
        "\"main__serp-auth\":{},\"metrika\":[\"11803342\"],\"navigation\":{},\"search2__ajax\":{},"
        "\"search2__input\":{},\"serp\":{},\"suggest2-history\":{}}";
    return PercentEncodeUnreserved(json);
}

std::string YandexAddress(const std::string& host, const std::string& query, int pageOffset,
                          std::time_t now) {
    std::string address = "https://" + host + "/search/?yu=" + kYandexUserToken;
    address += std::string("&st=") + kYandexStToken;
    address += "&reqid=" + platform::FormatLocalTime("%Y%m%d%H%M%S", now) + "-" + kYandexRequestNumber +
               "-vla1-2396";
    address += "&ajax=" + YandexPageState();
    address += "&text=" + query;
    address += "&lr=98538&p=" + IntToString(pageOffset / 10);
    return address;
}

BlockAction FindBlockAction(const std::string& body, const std::vector<BlockText>& table) {
    for (const auto& entry : table)
        if (body.find(entry.text) != std::string::npos) return entry.action;
    return BlockAction::None;
}
