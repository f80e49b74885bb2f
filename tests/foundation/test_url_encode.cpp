#include <gtest/gtest.h>

#include <string>

#include "foundation/UrlEncode.h"

namespace {

TEST(UrlEncode, EncodesEveryByteOnItsOwn) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"shoe shop contact ", "shoe+shop+contact+"},
        {"caf\xC3\xA9 contact ", "caf%C3%A9+contact+"},
        {"-._09AZaz", "-._09AZaz"},
        {"~*/?&=+%", "%7E%2A%2F%3F%26%3D%2B%25"},
        {std::string("\x01\t\n\x7F\xFF", 5), "%01%09%0A%7F%FF"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

}  // namespace
