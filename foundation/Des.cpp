/*
 * Implements DES on 64-bit blocks held as big-endian integers. The key schedule turns an 8-byte
 * key into sixteen pairs of words that hold each round's 6-bit subkeys, one per byte. Each block
 * passes the initial permutation, sixteen Feistel rounds and the inverse permutation. The
 * substitution boxes and the round permutation are merged at compile time into eight lookup
 * tables, and static_asserts check the bit tables. The hex helpers sit on top: encryption
 * zero-pads and writes two upper-case digits per byte, and decryption parses digits and runs the
 * same rounds with the key pairs reversed.
 */
#include "foundation/Des.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Bit positions count from 1 at the most significant bit, as the standard writes them.
constexpr uint8_t kInitialPerm[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                      57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kRoundPerm[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kKeyPerm1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kKeyPerm2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Row r, column c of box i is kSBoxes[i][16 * r + c].
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Output bit k of an n-bit result is input bit table[k] of an inBits-wide input.
constexpr uint64_t Permute(uint64_t in, const uint8_t* table, int n, int inBits) {
    uint64_t out = 0;
    // Bits are appended most significant first, so entry p (1 = top) is read by shifting right
    // inBits - p: p = 1 takes the top input bit and p = inBits the lowest.
    for (int k = 0; k < n; ++k) out = out << 1 | ((in >> (inBits - table[k])) & 1);
    return out;
}

constexpr bool IsPermutationOf(const uint8_t* table, int n, int base) {
    uint64_t seen = 0;
    // Sets one bit per entry, shifted down by base. With n entries, all n low bits end up set only
    // when no entry repeats and none falls outside the range.
    for (int k = 0; k < n; ++k) seen |= uint64_t(1) << (table[k] - base);
    // The n == 64 case avoids shifting a 64-bit one by 64, which is undefined.
    return seen == (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
}

constexpr bool SBoxRowsArePermutations() {
    // Each row of each box must hold 0..15 exactly once, checked row by row with base 0.
    for (const auto& box : kSBoxes)
        for (int row = 0; row < 4; ++row)
            if (!IsPermutationOf(box + 16 * row, 16, 0)) return false;
    return true;
}

// These run at compile time, so a mistyped entry in these tables stops the build.
static_assert(IsPermutationOf(kInitialPerm, 64, 1));
static_assert(IsPermutationOf(kRoundPerm, 32, 1));
static_assert(SBoxRowsArePermutations());

constexpr std::array<uint8_t, 64> MakeFinalPerm() {
    std::array<uint8_t, 64> inverse{};
    // Inverts the initial permutation. If output bit k came from input bit p, the final
    // permutation takes bit p from position k, undoing it exactly. Both are 1-based, hence the -1
    // and +1.
    for (int k = 0; k < 64; ++k) inverse[kInitialPerm[k] - 1] = uint8_t(k + 1);
    return inverse;
}
constexpr std::array<uint8_t, 64> kFinalPerm = MakeFinalPerm();

// Each box's substitution followed by the round permutation, precombined: entry [i][b] is the
// permuted 32-bit contribution of box i for the 6 expanded bits b.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSpTables() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int box = 0; box < 8; ++box)
        for (int bits = 0; bits < 64; ++bits) {
            // The outer two of the six bits pick the row and the middle four pick the column. For
            // example, bits = 0b100001 gives row 3, column 0.
            const int row = ((bits >> 4) & 2) | (bits & 1);
            const int column = (bits >> 1) & 0x0F;
            // Box i's 4-bit output goes to its own nibble, box 0 topmost, before the permutation
            // moves it. Since the permutation only moves bits, ORing the eight entries later
            // equals permuting all eight nibbles together.
            const uint64_t placed = uint64_t(kSBoxes[box][16 * row + column]) << (28 - 4 * box);
            sp[box][bits] = uint32_t(Permute(placed, kRoundPerm, 32, 32));
        }
    return sp;
}
constexpr auto kSpTables = MakeSpTables();

// The expansion hands box i the bits 4i .. 4i+5 of R (cyclically, 0 meaning 32), which a rotation
// brings to the low six bits. Round key pair: boxes 0,2,4,6 in the first word, 1,3,5,7 in the second,
// one box per byte, highest byte first.
inline uint32_t RoundFunction(uint32_t r, uint32_t keyEven, uint32_t keyOdd) {
    uint32_t f = 0;
    for (int box = 0; box < 8; ++box) {
        // Even boxes take their byte from keyEven and odd boxes from keyOdd, with box / 2 counting
        // bytes from the top. For example, box 5 uses keyOdd >> 8. Higher bits left in key are
        // masked off with the & 0x3F below.
        const uint32_t key = (box & 1 ? keyOdd : keyEven) >> (24 - 8 * (box / 2));
        // Rotating right by 27 - 4i brings the expansion window's six bits to the low end. For box
        // 0 the rotation by 27 moves R's lowest bit to position 5 and its top bit to position 4.
        // For box 7 the & 31 turns -1 into 31, a left rotation by one that wraps the top bit to
        // the bottom.
        f |= kSpTables[box][(std::rotr(r, (27 - 4 * box) & 31) ^ key) & 0x3F];
    }
    return f;
}

uint64_t LoadBlock(const uint8_t bytes[8]) {
    uint64_t value = 0;
    // Byte 0 becomes the top eight bits, matching the standard's bit 1 at the most significant
    // end.
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
}

void StoreBlock(uint64_t value, uint8_t bytes[8]) {
    // Mirrors LoadBlock: the lowest byte goes to bytes[7].
    for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = uint8_t(value);
}

// Missing key bytes count as zero rather than being read past the text.
void SetKeyFromText(uint32_t roundKeys[32], const std::string& key) {
    uint8_t keyBytes[8] = {};
    // Copies at most 8 bytes; a longer key is cut there and the rest of keyBytes stays zero.
    std::memcpy(keyBytes, key.data(), key.size() < 8 ? key.size() : 8);
    DesSetKey(roundKeys, keyBytes);
}

// '0' is 48 and 'A' is 65, so 'A' - 55 gives 10.
int HexValue(unsigned char c) { return c <= '9' ? c - 48 : c - 55; }

}  // namespace

void DesSetKey(uint32_t roundKeys[32], const uint8_t key[8]) {
    // The first key permutation keeps 56 of the 64 bits. C is the top 28 and D the low 28.
    const uint64_t cd = Permute(LoadBlock(key), kKeyPerm1, 56, 64);
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = kKeyShifts[round];
        // Rotates each 28-bit half left by s within 28 bits, and the mask drops what the shift
        // pushed past bit 27. The sixteen shifts sum to 28, so the halves come full circle.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        // Picks 48 bits from the 56-bit C:D; each 6-bit group becomes one box's subkey.
        const uint64_t k = Permute(uint64_t(c) << 28 | d, kKeyPerm2, 48, 56);
        uint32_t even = 0, odd = 0;
        for (int box = 0; box < 8; ++box) {
            // Group i sits just below bit 48 - 6i. It is stored in the low six bits of byte i / 2
            // of the even or odd word, the layout RoundFunction reads back. For example, box 3
            // goes to odd << 16.
            const uint32_t chunk = uint32_t(k >> (42 - 6 * box)) & 0x3F;
            uint32_t& word = box & 1 ? odd : even;
            word |= chunk << (24 - 8 * (box / 2));
        }
        roundKeys[2 * round] = even;
        roundKeys[2 * round + 1] = odd;
    }
}

void DesCryptBlock(const uint32_t roundKeys[32], const uint8_t in[8], uint8_t out[8]) {
    const uint64_t permuted = Permute(LoadBlock(in), kInitialPerm, 64, 64);
    uint32_t left = uint32_t(permuted >> 32), right = uint32_t(permuted);
    for (int round = 0; round < 16; ++round) {
        // Feistel step: the new right half is the old left half XOR f(old right), and the old
        // right half becomes the new left.
        const uint32_t next = left ^ RoundFunction(right, roundKeys[2 * round], roundKeys[2 * round + 1]);
        left = right;
        right = next;
    }
    // The halves go back swapped, cancelling the swap of the last round. This is why the same
    // routine deciphers when the key pairs are reversed.
    StoreBlock(Permute(uint64_t(right) << 32 | left, kFinalPerm.data(), 64, 64), out);
}

void DesEncryptHex(std::string& out, std::string key, std::string plain) {
    uint32_t roundKeys[32];
    SetKeyFromText(roundKeys, key);

    // Rounds the length up to a multiple of 8 with zero bytes. For example, 13 bytes become 16 and
    // 16 stay 16.
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.clear();
    out.reserve(plain.size() * 2);
    for (size_t pos = 0; pos < plain.size(); pos += 8) {
        uint8_t block[8];
        DesCryptBlock(roundKeys, reinterpret_cast<const uint8_t*>(plain.data() + pos), block);
        for (uint8_t byte : block) {
            // High nibble first, so each byte gives two digits, most significant first.
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

void DesDecryptHex(std::string& out, std::string key, std::string hex) {
    uint32_t encrypt[32], decrypt[32];
    SetKeyFromText(encrypt, key);
    // Deciphering applies the round keys from last to first. Each pair moves as a unit, since both
    // of its words belong to one round.
    for (int pair = 0; pair < 16; ++pair) {
        decrypt[2 * pair] = encrypt[2 * (15 - pair)];
        decrypt[2 * pair + 1] = encrypt[2 * (15 - pair) + 1];
    }

    out.clear();
    // Only whole blocks are deciphered; the ciphertexts in use never end in a partial one.
    const size_t blocks = hex.size() / 2 / 8;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t cipher[8], plain[8];
        for (int i = 0; i < 8; ++i) {
            const size_t at = (8 * b + i) * 2;
            // The first digit of each pair is the high nibble, as DesEncryptHex wrote it.
            cipher[i] = uint8_t(16 * HexValue(hex[at]) + HexValue(hex[at + 1]));
        }
        DesCryptBlock(decrypt, cipher, plain);
        // Cutting at the first zero drops the zero padding that DesEncryptHex added to the last
        // block.
        const void* zero = std::memchr(plain, 0, 8);
        out.append(reinterpret_cast<const char*>(plain),
                   zero ? static_cast<const uint8_t*>(zero) - plain : 8);
    }
}
