#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Url.h"

TEST(GetSiteKey, FilterTable) {
    struct Case {
        const char* url;
        bool ok;
        const char* key;  // expected key when ok
    } cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        {"http://www.exämple.com/", true, "xn--exmple-cua"},
        {"http://www.EXÄMPLE.com./", true, "xn--exmple-cua"},
        {"http://user:pw@www.exämple.com:8080/a", true, "xn--exmple-cua"},
        {"www.exämple.com", true, "xn--exmple-cua"},
        {"http://example.com./a", true, ""},
        {"http://www.example.com/café", false, ""},
        {"http://www.example.com/?q=ä", false, ""},
        {"http://www.\xef\xbf\xbd.com/", false, ""},
        {"MAILTO:a@b.com", false, ""},
        {"http://x.y.com/contact?to=mailto:z", false, ""},
        {"http://www.site.com/photo.JPG", false, ""},
        {"http://www.site.com/a.z", false, ""},
        {"http://www.site.com/a.zip", false, ""},
        {"http://www.site.com/photo.jpg?size=2", true, "site"},
        {"http://www.site.com/a.zz", true, "site"},
        {" http://www.Example.com/contact ", true, "example"},
        {"http://example.com/contact", true, ""},
        {"\thttp://www.example.com/", true, "example"},
        // Hosts as browsers spell them (UTS 46 non-transitional): "ß" stays, a symbol refuses the name.
        {"http://www.stra\xc3\x9f"
         "e.de/",
         true, "xn--strae-oqa"},
        {"http://www.fa\xc3\x9f\xe2\x9d\xa4.de/", false, ""},
    };
    for (const auto& c : cases) {
        std::string key = "before";
        EXPECT_EQ(GetSiteKey(c.url, &key), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.url;
        }
    }
    std::string key = "kept";
    GetSiteKey("http://www.example.com/café", &key);
    EXPECT_EQ(key, "kept");
}

// The one spelling of a host name: ASCII (punycode), lower case, no trailing dot.
TEST(AsciiHostName, Table) {
    struct Case {
        const char* host;
        const char* want;  // nullptr: no ASCII form
    } cases[] = {
        {"www.Example.COM", "www.example.com"},
        {"example.com.", "example.com"},
        {"example.com..", "example.com"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"BÜCHER.Example.", "xn--bcher-kva.example"},
        {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
        {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
        {"127.0.0.1", "127.0.0.1"},
        {"[::1]", "[::1]"},
        {"", nullptr},
        {".", nullptr},
        {"\xef\xbf\xbd.com", nullptr},
        {"\xff\xfe.com", nullptr},
        {"stra\xc3\x9f"
         "e.de",
         "xn--strae-oqa.de"},
        {"\xcf\x82"
         "a.gr",
         "xn--a-xmb.gr"},
        {"fa\xc3\x9f\xe2\x9d\xa4.de", nullptr},  // not "xn--fass-ow4b.de", the older rules' name
    };
    for (const auto& c : cases) {
        std::string out = "before";
        EXPECT_EQ(AsciiHostName(c.host, &out), c.want != nullptr) << c.host;
        if (c.want) {
            EXPECT_EQ(out, c.want) << c.host;
        }
    }
}

// Whatever the user types to crawl, the user name and password are off every text the program
// keeps, shows, logs or reports, whether or not it reads as an address; only a readable address is
// crawled, from its one recorded form.
TEST(TypedAddress, CredentialsAreOffWhateverIsTyped) {
    struct Case {
        std::string typed;
        const char* secret;  // no output holds it
        const char* shown;
        const char* start;  // "" when not crawled
        const char* key;
        const char* credentials;
    } cases[] = {
        // One slash, which libcurl and browsers accept.
        {"http:/user:S3cret@127.0.0.1:8080/index.html", "S3cret", "http://127.0.0.1:8080/index.html",
         "http://127.0.0.1:8080/index.html", "0", "user:S3cret"},
        {"http:\\\\user:S3cret@www.example.com/", "S3cret", "http://www.example.com/",
         "http://www.example.com/", "example", "user:S3cret"},
        {"http:user:S3cret@www.example.com/", "S3cret", "http://www.example.com/", "http://www.example.com/",
         "example", "user:S3cret"},
        {"HTTP://U:S3cret@HOST.EXAMPLE.COM", "S3cret", "HTTP://HOST.EXAMPLE.COM", "http://HOST.EXAMPLE.COM",
         "example", "U:S3cret"},
        {"http://user:S3cret@[::1]:8080/a", "S3cret", "http://[::1]:8080/a", "http://[::1]:8080/a", "",
         "user:S3cret"},
        {"https://user:S3cret@localhost:8443", "S3cret", "https://localhost:8443", "https://localhost:8443",
         "", "user:S3cret"},
        {"https://user@www.example.com/a", "user", "https://www.example.com/a", "https://www.example.com/a",
         "example", "user"},
        {" http://user:S3cret@www.example.com/a b\t", "S3cret", "http://www.example.com/a b",
         "http://www.example.com/a%20b", "example", "user:S3cret"},
        {"http://user:S3cret@www.example.com/stra\xc3\x9f"
         "e#top",
         "S3cret",
         "http://www.example.com/stra\xc3\x9f"
         "e#top",
         "http://www.example.com/stra%c3%9fe", "example", "user:S3cret"},
        {"http://user:S3cret@www.example.com/?mail=a@b.test", "S3cret",
         "http://www.example.com/?mail=a@b.test", "http://www.example.com/?mail=a@b.test", "example",
         "user:S3cret"},
        // Read, but not a page the crawl fetches.
        {"http://user:S3cret@www.example.com/photo.jpg", "S3cret", "http://www.example.com/photo.jpg", "", "",
         ""},
        // Not read as addresses: an "@" in the password or the user name, "@@", bad and doubled ports, a
        // blank in the password, a host without an ASCII form, no host, a control byte, another scheme.
        {"http://user:S3@cr3t@127.0.0.1:8080/", "cr3t", "http://127.0.0.1:8080/", "", "", ""},
        {"http://us@er:S3cret@www.example.com/", "S3cret", "http://www.example.com/", "", "", ""},
        {"http://user:S3cret@@www.example.com/", "S3cret", "http://www.example.com/", "", "", ""},
        {"http://user:S3cret@127.0.0.1:99999/", "S3cret", "http://127.0.0.1:99999/", "", "", ""},
        {"http://user:S3cret@www.example.com:80:80/", "S3cret", "http://www.example.com:80:80/", "", "", ""},
        {"http://user:S3 cret@www.example.com/", "cret", "http://www.example.com/", "", "", ""},
        {"http://user:S3cret@www.fa\xc3\x9f\xe2\x9d\xa4.de/", "S3cret",
         "http://www.fa\xc3\x9f\xe2\x9d\xa4.de/", "", "", ""},
        {"http://user:S3cret@", "S3cret", "http://", "", "", ""},
        {"http://evil:Pl4ntedPw@other.host/p/\x01x", "Pl4ntedPw", "http://other.host/p/%01x", "", "", ""},
        {"mailto:someone@www.example.com", "someone", "mailto:www.example.com", "", "", ""},
        // Nothing to take off.
        {"www.example.com", "-", "www.example.com", "http://www.example.com", "example", ""},
        {"https://localhost:8443/", "-", "https://localhost:8443/", "https://localhost:8443/", "", ""},
    };
    for (const Case& c : cases) {
        const TypedAddress read = ReadTypedAddress(c.typed);
        std::string key;
        const bool crawled = read.readable && GetSiteKey(read.start.fetchUrl, &key);
        EXPECT_EQ(read.shown, c.shown) << c.typed;
        EXPECT_EQ(crawled ? read.start.fetchUrl : "", c.start) << c.typed;
        if (crawled) {
            EXPECT_EQ(key, c.key) << c.typed;
            EXPECT_EQ(read.credentials, c.credentials) << c.typed;
            EXPECT_EQ(read.start.key, UrlKey(read.start.fetchUrl)) << c.typed;
        }
        for (const std::string& output :
             {read.shown, read.start.fetchUrl, read.start.key, read.start.site, WithoutCredentials(c.typed)})
            EXPECT_EQ(output.find(c.secret), std::string::npos) << c.typed << " -> " << output;
        EXPECT_EQ(WithoutCredentials(read.shown), read.shown) << c.typed;
    }
}

// A start address typed without the root's "/" and the page's own link to "/" are one page.
TEST(TypedAddress, TheRootWithAndWithoutItsSlashIsOnePage) {
    const TypedAddress typed = ReadTypedAddress("https://localhost:8443");
    WebLink link;
    ASSERT_TRUE(CUrlResolver(typed.start.fetchUrl).Resolve("/", &link));
    EXPECT_EQ(link.fetchUrl, "https://localhost:8443/");
    EXPECT_EQ(link.key, typed.start.key);
    ASSERT_TRUE(CUrlResolver(typed.start.fetchUrl).Resolve("HTTPS://LOCALHOST:8443", &link));
    EXPECT_EQ(link.key, typed.start.key);
}

// A path outside ASCII is read as a browser sends it, however the host is written.
TEST(TypedAddress, APathOutsideAsciiIsReadWhateverTheHostsSpelling) {
    struct Case {
        const char *typed, *start;
    } cases[] = {
        {"http://example.com/stra\xc3\x9f"
         "e",
         "http://example.com/stra%c3%9fe"},
        {"http://example.com./stra\xc3\x9f"
         "e",
         "http://example.com/stra%c3%9fe"},
        {"http://u:p@example.com/stra\xc3\x9f"
         "e",
         "http://example.com/stra%c3%9fe"},
        {"http://b\xc3\xbc"
         "cher.example/stra\xc3\x9f"
         "e",
         "http://xn--bcher-kva.example/stra%c3%9fe"},
    };
    for (const Case& c : cases) {
        const TypedAddress read = ReadTypedAddress(c.typed);
        ASSERT_TRUE(read.readable) << c.typed;
        EXPECT_EQ(read.start.fetchUrl, c.start) << c.typed;
        std::string key;
        EXPECT_TRUE(GetSiteKey(read.start.fetchUrl, &key)) << c.typed;
    }
}
