#pragma once
// DES block cipher in electronic-codebook mode, with an upper-case hex form for the ciphertext.
// Re-entrant: the tables are constant and all working state lives in the call.
#include <cstdint>
#include <string>

// Round keys for enciphering: sixteen pairs of words, one pair per round. Key parity bits are ignored.
void DesSetKey(uint32_t roundKeys[32], const uint8_t key[8]);
// One 8-byte block through all sixteen rounds in the order given; reversed pairs decipher.
void DesCryptBlock(const uint32_t roundKeys[32], const uint8_t in[8], uint8_t out[8]);

// Only the first 8 bytes of `key` count; missing bytes count as zero. `plain` is zero-filled to a
// whole number of blocks (none added when it already is one), so `out` holds 16 hex digits per block.
void DesEncryptHex(std::string& out, std::string key, std::string plain);
// Digits are decoded without validation (only upper-case hex round-trips); an odd trailing digit and
// a partial last block are ignored. Each block contributes its bytes up to its first zero byte.
void DesDecryptHex(std::string& out, std::string key, std::string hex);
