#pragma once
// Page bodies and handlers that hostile servers in the tests answer with.
#include <random>
#include <string>

#include "tests/support/LoopbackServer.h"

namespace testkit {

// One byte every 50 ms for as long as the client listens.
inline LoopbackServer::Handler Trickle(LoopbackServer& server) {
    return [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [&server](size_t, httplib::DataSink& sink) {
            if (!server.Pause(50)) return false;
            return sink.write("<", 1);
        });
    };
}

// `ascii` as UTF-16 little-endian with its byte-order mark.
inline std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// `bytes` random bytes, the same for the same `seed`.
inline std::string BinaryNoise(size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

}  // namespace testkit
