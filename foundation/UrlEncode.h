#pragma once
// Query-string encoding of a search query.
#include <string>

// Every byte on its own: a blank becomes "+"; "-", ".", "_" and ASCII letters and digits are copied;
// every other byte (control bytes and every byte of a UTF-8 sequence included) becomes "%XX" in
// upper-case hex. «café contact » gives «caf%C3%A9+contact+».
std::string UrlEncode(const std::string& text);
