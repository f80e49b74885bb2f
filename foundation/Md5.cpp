/*
 * Computes MD5 digests in one call. Md5Digest sets up a context on the stack, feeds every byte
 * through Update, which gathers 64-byte blocks and runs Transform on each full one, then lets
 * Final pad the message, append its bit length and write the digest. ComputeMd5Hex wraps this for
 * zero-terminated text and renders the result as hex. All working state lives in the call and is
 * wiped with explicit_bzero afterwards.
 */
#include "foundation/Md5.h"

#include <bit>
#include <cstring>

namespace {

// The fill level of buffer is not stored. It is always derived from bitCount as (bits / 8) mod 64.
struct Md5Context {
    uint32_t state[4];
    uint32_t bitCount[2];  // low word first
    uint8_t buffer[64];
};

constexpr uint32_t kRoundConstants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Reads the block as 16 little-endian words and runs 64 steps in four rounds of 16. Each round has
// its own mixing function, word order and shift row. The result is then added into state.
void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        // The step number picks the round, the word index k and the shift. For example, i=17 is
        // round 1, k=(5*17+1)%16=6 and the shift is kShifts[1][1]=9.
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        const uint32_t sum = a + f + x[k] + kRoundConstants[i];
        // The four words rotate one place each step, and only b takes the newly mixed value.
        a = d;
        d = c;
        c = b;
        b = b + std::rotl(sum, kShifts[round][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    explicit_bzero(x, sizeof x);
}

void Init(Md5Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.bitCount[0] = ctx.bitCount[1] = 0;
}

void Update(Md5Context& ctx, const uint8_t* data, size_t count) {
    // Bytes already waiting in buffer, taken before the count grows. For example, after 70 bytes
    // bitCount[0] is 560, and 560>>3=70, 70&63=6.
    size_t used = (ctx.bitCount[0] >> 3) & 0x3F;
    // The addition is done in 64 bits so a carry out of the low word reaches the high word.
    const uint64_t bits = (uint64_t(ctx.bitCount[1]) << 32 | ctx.bitCount[0]) + uint64_t(count) * 8;
    ctx.bitCount[0] = uint32_t(bits);
    ctx.bitCount[1] = uint32_t(bits >> 32);

    while (count > 0) {
        // Takes only what fits, so a block is transformed the moment it reaches 64 bytes.
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(ctx.buffer + used, data, take);
        used += take;
        data += take;
        count -= take;
        if (used == 64) {
            Transform(ctx.state, ctx.buffer);
            used = 0;
        }
    }
}

// Captures the length before padding, because the padding Updates raise bitCount. The padding is
// 0x80 followed by zeros up to 56 mod 64, and the 8 length bytes then close the block. For
// example, used=60 pads 120-60=60 bytes, giving 120 bytes, and the length brings it to 128.
void Final(uint8_t out[16], Md5Context& ctx) {
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(ctx.bitCount[i / 4] >> (8 * (i % 4)));

    static constexpr uint8_t kFill[64] = {0x80};
    const size_t used = (ctx.bitCount[0] >> 3) & 0x3F;
    Update(ctx, kFill, used < 56 ? 56 - used : 120 - used);
    Update(ctx, length, 8);

    // Writes the digest as the four state words, each in little-endian byte order.
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(ctx.state[i / 4] >> (8 * (i % 4)));
    explicit_bzero(&ctx, sizeof ctx);
}

}  // namespace

void Md5Digest(uint8_t out[16], const void* data, size_t count) {
    Md5Context ctx;
    Init(ctx);
    Update(ctx, static_cast<const uint8_t*>(data), count);
    Final(out, ctx);
}

// Only bytes before the first zero are hashed. Each byte becomes two digits, high nibble first.
std::string ComputeMd5Hex(const char* text) {
    uint8_t digest[16];
    Md5Digest(digest, text, std::strlen(text));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(32);
    for (uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}
