#pragma once
// Generated web pages for extraction tests and benchmarks: directory-style contact pages with markup,
// scripts, entities, obfuscated addresses and numbers written the many ways real pages write them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace contact_pages {

// A page of about `bytes` bytes (never less), the same for the same seed.
std::string MakeContactPage(std::size_t bytes, std::uint32_t seed);

// One short realistic snippet (a contact block, an address line, some prose), markup included.
std::string MakeSnippet(std::uint32_t seed);

}  // namespace contact_pages
