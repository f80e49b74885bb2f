#pragma once
// What the site crawl does with a page's links, as pure functions.
#include <functional>
#include <string>
#include <string_view>

// Hands every anchor to `onMatch` that the expression "<[aA]\s*(href=[^>]+)>(.*?)</[aA]>" (Perl
// syntax) would find, in the same order and with the same whole-match text, each search starting
// where the previous match ended; `onMatch` returns false to stop. A linear scan: a regular
// expression engine gives up (throws) on hostile pages, and the crawl must keep going.
void ForEachAnchor(std::string_view body, const std::function<bool(std::string_view match)>& onMatch);

// The directory that a relative link on `pageUrl` is joined to, without a trailing "/". An address
// with no path ("https://www.example.com") is its own directory.
std::string CrawlBaseDirectory(const std::string& pageUrl);
// `url` with its path's "." and ".." segments resolved (a ".." above the root is dropped); the
// query and fragment stay as they are. Unchanged when the path has no dot segment.
std::string RemoveDotSegments(const std::string& url);

// "host[:port]" of an address in lower case, without any user part; the scheme is optional.
std::string UrlAuthority(const std::string& url);

// One link of an anchor, ready for the crawl's filters.
struct CrawlLink {
    std::string fetchUrl;  // absolute, without fragment or trailing "/", letters as written
    std::string key;       // fetchUrl in lower case: how the crawl recognises a link it has seen
};

// Takes the double-quoted href of an anchor match, drops its fragment, joins a link without "http"
// to the page's directory and strips one trailing "/". False for a link that is only a fragment: it
// is the page itself. An anchor without a double-quoted href gives the page's directory.
bool ResolveCrawlLink(std::string_view match, const std::string& pageUrl, CrawlLink* out);
