#pragma once
// How a crawl fetches a page without leaving its site: redirects are followed hop by hop, each target
// checked before it is requested, and the credentials of the typed start address go to that
// address's own scheme, host and port only.
#include <atomic>
#include <string>

class CHttpClient;

// Redirects followed at most per fetch, as the HTTP client's own limit.
inline constexpr int kCrawlMaxRedirects = 30;

// Where one crawl may go, and what it may send.
class CCrawlScope {
  public:
    // `typed` is the start address as the user gave it (ReadTypedAddress); a user name and password
    // in it are taken off here and kept for its own scheme, host and port.
    void Set(const std::string& typed);

    // Whether the typed text reads as a web address; nothing is crawled otherwise.
    bool Readable() const { return readable; }
    // The typed text without credentials: what is logged of an address that is not crawled.
    const std::string& Shown() const { return shown; }
    // Readable: the start address as it is recorded, fetched, logged and shown.
    const std::string& StartUrl() const { return startUrl; }
    // The site of the start address: a link or redirect elsewhere is not followed. "" when the
    // start address is not readable, and then nothing is.
    const std::string& Site() const { return site; }
    bool OnSite(const std::string& linkSite) const { return !linkSite.empty() && linkSite == site; }
    bool HasCredentials() const { return !credentials.empty(); }
    // The address to request for `url`: with the start address's credentials when `url` has its
    // scheme, host and port, else as it is.
    std::string RequestUrl(const std::string& url) const;

  private:
    bool readable = false;
    std::string shown;
    std::string startUrl;
    std::string site;
    std::string origin;       // UrlOrigin of the start address
    std::string credentials;  // never written anywhere
};

// One try at a crawl page.
struct CrawlFetch {
    enum class Outcome {
        Fetched,  // a page arrived (any HTTP status)
        Failed,   // a transfer failed: the caller may try again
        Stopped,  // a redirect was not followed: nothing more is requested, nothing scanned
    };
    Outcome outcome = Outcome::Failed;
    int status = -1;
    std::string body;
    std::string url;      // Fetched: the address that served the page
    int redirects = 0;    // redirects followed
    std::string refused;  // Stopped: the redirect target not requested ("" when unreadable)
    std::string note;     // Stopped: the line for the page log
};

// Fetches `url` (a recorded address) on `client`, following a redirect only when its target is on
// the scope's site, http or https, asked at most twice in this fetch (a page may send the client
// back once, with a cookie set; more is a loop), and within kCrawlMaxRedirects. No hop is asked
// once `active` (when given) is false: the fetch then counts as failed.
void FetchWithinSite(CHttpClient& client, const CCrawlScope& scope, const std::string& url,
                     const std::string& cookieFile, CrawlFetch* out,
                     const std::atomic<bool>* active = nullptr);
