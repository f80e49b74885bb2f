#pragma once
// What the user types and the search it starts: the search layer's test checks the choice itself,
// the page's test checks the page makes it (and trims first).
#include <string>
#include <vector>

namespace testkit {

struct SearchRequestCase {
    std::string typed;
    int mode;
    std::string searched;
};

inline std::vector<SearchRequestCase> SearchRequestCases() {
    return {
        {"http://127.0.0.1:9/shop", 1, "http://127.0.0.1:9/shop"},
        {"www.example.test", 1, "http://www.example.test"},
        {"HTTP://x.test", 0, "HTTP://x.test"},
        {"WWW.x.test", 0, "WWW.x.test"},
        {"htt", 0, "htt"},
    };
}

}  // namespace testkit
