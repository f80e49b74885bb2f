/*
 * Builds one synthetic HTML page from a seed: a fixed head with a stylesheet and a tracking
 * script, twelve navigation links, then randomly chosen body blocks appended until the page comes
 * within 600 bytes of the requested size, then a footer. Every random choice made in this function
 * draws from one mt19937 seeded with `seed`. Pages are therefore repeatable for a given seed and
 * size, and they differ between seeds.
 */
#pragma once
// Pages as a crawl meets them: a site's head with its stylesheet and scripts, navigation, articles
// with prices, dates and order numbers, and a contact block; about two numbers per kilobyte, as on the
// pages of an ordinary site (the contact-directory pages of the tests carry ten times as many).
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "tests/support/ContactPages.h"

namespace site_pages {

inline std::string MakeSitePage(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // pick(n) draws uniformly from 0 to n-1 inclusive; every caller here passes a positive count.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto digits = [&](std::size_t n) {
        std::string out;
        // Each character is '0' plus 0 to 9, so leading zeros appear: digits(3) may give "007".
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + pick(10));
        return out;
    };
    static const char* const kWords[] = {
        "the",     "service", "our",      "team", "delivers", "quality", "results", "for",    "every",
        "client",  "in",      "Europe",   "and",  "Asia",     "since",   "with",    "modern", "tools",
        "product", "range",   "includes", "über", "Müller",   "année",   "précis",  "東京",   "Москва",
        "a",       "of",      "to",       "is",   "from",     "contact", "office",  "hours",  "support"};
    auto prose = [&](std::size_t words) {
        std::string out;
        for (std::size_t i = 0; i < words; ++i) {
            // One separator in fourteen is a comma, the rest are spaces.
            if (i > 0) out += pick(14) == 0 ? ", " : " ";
            // The array size divided by one element's size counts the 36 words; some are
            // multi-byte UTF-8, so words vary in byte length.
            out += kWords[pick(sizeof kWords / sizeof kWords[0])];
        }
        // A sentence always ends with a full stop: prose(2) gives text such as "the service.".
        return out + ".";
    };
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + prose(5) +
        "</title>\n<style>\nbody{font:14px/1.4 Arial,sans-serif;color:#222;margin:0}\n"
        ".nav a:hover{color:#0a6;text-decoration:none}\n@media (max-width:600px){.col{width:100%}}\n"
        "</style>\n<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments);}"
        "gtag('js',new Date());gtag('config','UA-" +
        digits(8) + "-1');</script>\n</head><body>\n<nav class=\"nav\">";
    // Twelve links, each path carrying a 3-digit and a 4-digit number.
    for (int i = 0; i < 12; ++i)
        page += "<a href=\"/section/" + digits(3) + "/item-" + digits(4) + ".html\">" + prose(2) + "</a> ";
    page += "</nav>\n";
    // Body: articles and listings, with a contact block now and then.
    while (page.size() + 600 < bytes) {
        // The loop keeps appending while page.size() + 600 < bytes, so a block may push the page
        // past `bytes`, and a size below the head's length plus 600 gives no body at all. Cases 0
        // to 3 (four in ten) add a paragraph of 20 to 79 words; 4 to 7 add a price line, a script,
        // an image or a table row; 8 and 9 (default) add a contact snippet.
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                page += "<p>" + prose(20 + pick(60)) + "</p>\n";
                break;
            case 4:
                page += "<div class=\"price\">Price: $" + digits(3) + "." + digits(2) + " (was &euro;" +
                        digits(3) + ",00) &middot; SKU " + digits(10) + " &middot; " + digits(4) + "-" +
                        digits(2) + "-" + digits(2) + "</div>\n";
                break;
            case 5:
                page += "<script>var cfg={id:" + digits(9) + ",ts:" + digits(13) + ",ratio:0." + digits(6) +
                        "};if(cfg.id>0&&cfg.ratio<1){track(cfg)}</script>\n";
                break;
            case 6:
                page += "<img src=\"/img/" + digits(6) + ".jpg\" width=\"" + digits(3) + "\" alt=\"" +
                        prose(3) + "\">\n";
                break;
            case 7:
                page += "<table><tr><td>" + prose(3) + "</td><td>" + digits(2) + "." + digits(2) + "." +
                        digits(4) + "</td><td>#" + digits(7) + "</td></tr></table>\n";
                break;
            default:
                // The page grows with each block, so every snippet on one page gets a seed of its
                // own.
                page += contact_pages::MakeSnippet(seed * 7919u + static_cast<std::uint32_t>(page.size()));
                break;
        }
    }
    // The footer is added after the size check, outside the loop's bound.
    page += "<footer>&copy; " + digits(4) + " " + prose(4) + "</footer></body></html>\n";
    return page;
}

}  // namespace site_pages
