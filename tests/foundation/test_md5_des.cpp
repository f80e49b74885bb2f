/*
 * Checks the MD5 and DES helpers against fixed known answers and round trips. ToHex and FromHex
 * convert between byte arrays and the uppercase hex used by every vector. Encrypt and Decrypt wrap
 * the hex-string DES functions, and the DES block tests call DesSetKey and DesCryptBlock directly,
 * building the decryption schedule by hand. The MD5 cases compare the C-string and
 * pointer-plus-length entry points, padding lengths, and how an embedded zero byte is treated. The
 * DES cases cover parity bits, key lengths, zero bytes and how malformed hex decodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Des.h"
#include "foundation/Md5.h"

namespace {

using namespace std::string_literals;

// Each byte becomes two uppercase digits, high nibble first, so 0xCA gives "CA".
std::string ToHex(const uint8_t* bytes, size_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

// Writes strlen(hex)/2 bytes, and the buffer must hold that many; an odd trailing digit is
// skipped, so "0F1" yields the single byte 0x0F.
void FromHex(const char* hex, uint8_t* bytes) {
    for (size_t i = 0; i < std::strlen(hex) / 2; ++i)
        bytes[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

// Also true for the empty string, which the zero-length round trip relies on.
bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::string Encrypt(const std::string& key, const std::string& plain) {
    // Starting from "stale" lets the cases that expect "" prove that the DES helper replaces its
    // output instead of appending to it.
    std::string out = "stale";
    DesEncryptHex(out, key, plain);
    return out;
}

std::string Decrypt(const std::string& key, const std::string& hex) {
    std::string out = "stale";
    DesDecryptHex(out, key, hex);
    return out;
}

TEST(Md5, MatchesReferenceDigests) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        // The C-string form and the pointer-plus-length form must give the same digest for text
        // without zero bytes.
        EXPECT_EQ(ComputeMd5Hex(c.text), c.digest) << '"' << c.text << '"';
        uint8_t digest[16];
        Md5Digest(digest, c.text, std::strlen(c.text));
        EXPECT_EQ(ToHex(digest, 16), c.digest) << '"' << c.text << '"';
    }
}

TEST(Md5, PaddingBoundariesAndLongInput) {
    // Lengths around the 56-byte fill boundary, and one spanning many blocks, all checked against
    // an independent implementation.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"},   {56, "3B0C8AC703F828B04C6C197006D17218"},
        {57, "652B906D60AF96844EBD21B674F35E93"},   {64, "014842D480B571495A4A0363793F7367"},
        {1000, "CABE45DCC9AE5B66BA86600CCA6B8BA8"},
    };
    for (const auto& c : cases) {
        // A 55-byte message plus the 0x80 byte and the 8 length bytes fills exactly 64, so it fits
        // one block; at 56 or 57 bytes the length spills into a second block.
        const std::string text(c.length, 'a');
        EXPECT_EQ(ComputeMd5Hex(text.c_str()), c.digest) << c.length;
    }
}

TEST(Md5, EmbeddedZeroEndsTheText) {
    // The s suffix keeps all 7 bytes. ComputeMd5Hex receives c_str and stops at the zero, giving
    // the digest of "abc", while Md5Digest is told the size and hashes all 7 bytes.
    const std::string text = "abc\0def"s;
    EXPECT_EQ(ComputeMd5Hex(text.c_str()), "900150983CD24FB0D6963F7D28E17F72");
    uint8_t digest[16];
    Md5Digest(digest, text.data(), text.size());
    EXPECT_NE(ToHex(digest, 16), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Des, BlockMatchesPublishedKnownAnswers) {
    // Standard vectors; each also cross-checked with an independent DES.
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
        {"10316E028C8F3B4A", "0000000000000000", "82DCBAFBDEAB6602"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
        {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    };
    for (const auto& c : cases) {
        uint8_t key[8], plain[8], cipher[8], back[8];
        FromHex(c.key, key);
        FromHex(c.plain, plain);
        // DesSetKey fills 32 words, which the loop below treats as 16 two-word pairs.
        uint32_t encrypt[32], decrypt[32];
        DesSetKey(encrypt, key);
        DesCryptBlock(encrypt, plain, cipher);
        EXPECT_EQ(ToHex(cipher, 8), c.cipher) << c.key;

        // Reverses the order of the pairs but keeps the two words inside each pair, so decryption
        // pair 0 takes encryption words 30 and 31 and pair 15 takes words 0 and 1.
        for (int pair = 0; pair < 16; ++pair) {
            decrypt[2 * pair] = encrypt[2 * (15 - pair)];
            decrypt[2 * pair + 1] = encrypt[2 * (15 - pair) + 1];
        }
        DesCryptBlock(decrypt, cipher, back);
        EXPECT_EQ(ToHex(back, 8), c.plain) << c.key;
    }
}

TEST(Des, KeyParityBitsAreIgnored) {
    uint8_t key[8], flipped[8];
    FromHex("133457799BBCDFF1", key);
    // XOR with 1 flips the low bit of each key byte, the DES parity bit, so both schedules must
    // match word for word.
    for (int i = 0; i < 8; ++i) flipped[i] = key[i] ^ 1;
    uint32_t a[32], b[32];
    DesSetKey(a, key);
    DesSetKey(b, flipped);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

TEST(Des, EncryptHexKnownAnswers) {
    const struct {
        std::string key;
        std::string plain;
        std::string hex;
    } cases[] = {
        {"12345678", "hello", "60EB44E27E73BA1D"},
        {"abcdefghXYZ", "hello", Encrypt("abcdefgh", "hello")},
        {"abcdefgh", "12345678", "21C60DA534248BCE"},
        {"abcdefgh", "", ""},
        {"1234", "hello", Encrypt("1234\0\0\0\0"s, "hello")},
    };
    for (const auto& c : cases) EXPECT_EQ(Encrypt(c.key, c.plain), c.hex) << c.key << '/' << c.plain;
    // 'h' (0x68) and 'j' (0x6A) differ in bit 1, a real key bit; a change in bit 0 alone would
    // fall on a parity bit and leave the output unchanged.
    EXPECT_NE(Encrypt("abcdefgh", "hello"), Encrypt("abcdefgj", "hello"));
}

TEST(Des, RoundTripKeepsTextsWithoutZeroBytes) {
    const std::string key = "K3y!s7rX";
    // The lengths sit on both sides of the 8-byte block boundary.
    for (size_t length : {0, 1, 7, 8, 9, 16, 100}) {
        std::string plain;
        // The bytes run from 0x80 to 0xFE, so none is zero, because a zero byte would cut the
        // decrypted text short.
        for (size_t i = 0; i < length; ++i) plain += char(0x80 + i % 0x7F);  // non-ASCII bytes, never zero
        const std::string hex = Encrypt(key, plain);
        // Output is rounded up to whole 8-byte blocks of 16 digits each: length 9 gives 2 blocks
        // and 32 digits, and length 0 gives none.
        EXPECT_EQ(hex.size(), (length + 7) / 8 * 16) << length;
        EXPECT_TRUE(IsUpperHex(hex)) << hex;
        EXPECT_EQ(Decrypt(key, hex), plain) << length;
    }
    // Multi-byte UTF-8 text survives the round trip because none of its bytes is zero.
    EXPECT_EQ(Decrypt(key, Encrypt(key, "Ärger über Öl € — 電話")), "Ärger über Öl € — 電話");
}

TEST(Des, ZeroBytesEndEachBlocksContribution) {
    const std::string key = "abcdefgh";
    // The 10 bytes make two blocks: the second holds only zeros and decrypts to nothing, so just
    // "12345678" comes back.
    EXPECT_EQ(Decrypt(key, Encrypt(key, "12345678\0\0"s)), "12345678");  // trailing zeros lost
    // The first block "ab\0cdefg" contributes only "ab", and decoding still goes on to the second
    // block, which adds "XYZ".
    EXPECT_EQ(Decrypt(key, Encrypt(key, "ab\0cdefgXYZ"s)), "abXYZ");     // next block still appended
}

TEST(Des, DecryptHexDecodesByFormula) {
    const std::string key = "abcdefgh";
    const std::string upper = Encrypt(key, "12345678");
    std::string lower = upper;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Lowercase digits do not decode to the same bytes as uppercase ones, so the result differs
    // from the original text.
    EXPECT_NE(Decrypt(key, lower), "12345678");
    // 'a' counts as 42, so "aa" decodes to (16*42+42) mod 256 = 0xCA.
    EXPECT_EQ(Decrypt(key, std::string(16, 'a')), Decrypt(key, "CACACACACACACACA"));
}

TEST(Des, DecryptHexIgnoresOddDigitAndPartialBlock) {
    const std::string key = "abcdefgh";
    const std::string hex = Encrypt(key, "12345678");
    const struct {
        std::string hex;
        std::string plain;
    } cases[] = {
        {"", ""},
        {hex + "F", "12345678"},
        {hex + "0123456789ABCD", "12345678"},
        {hex.substr(0, 15), ""},
    };
    // Only whole 16-digit groups are decoded: 17 digits and 30 digits each still give one block,
    // and 15 digits give none.
    for (const auto& c : cases) EXPECT_EQ(Decrypt(key, c.hex), c.plain) << c.hex;
}

}  // namespace
