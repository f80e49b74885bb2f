#pragma once
// MD5 digest (RFC 1321). Re-entrant: all working state lives in the call.
#include <cstddef>
#include <cstdint>
#include <string>

// Digest of `count` bytes of `data`.
void Md5Digest(uint8_t out[16], const void* data, size_t count);

// Digest of the zero-terminated bytes of `text`, as 32 upper-case hex digits.
std::string ComputeMd5Hex(const char* text);
