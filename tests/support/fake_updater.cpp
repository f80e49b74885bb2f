// Stand-in for the external updater in tests. Like the real one it takes no arguments: it reads the
// update descriptor, deciphers it with the update-file key and writes what it read to a marker file.
// Where to find them comes from the environment (TELV_FAKE_UPDATER_DESCRIPTOR, _KEY, _MARKER).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Des.h"

int main(int argc, char** /*argv*/) {
    const char* descriptor = std::getenv("TELV_FAKE_UPDATER_DESCRIPTOR");
    const char* key = std::getenv("TELV_FAKE_UPDATER_KEY");
    const char* marker = std::getenv("TELV_FAKE_UPDATER_MARKER");
    if (!descriptor || !key || !marker) return 2;

    std::ifstream in(descriptor, std::ios::binary);
    std::ostringstream hex;
    hex << in.rdbuf();
    std::string text;
    if (!in)
        text = "no descriptor";
    else if (argc != 1)
        text = "unexpected arguments";
    else
        DesDecryptHex(text, key, hex.str());

    // Written under another name and renamed, so the test never reads half a marker.
    const std::string temp = std::string(marker) + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return 3;
    }
    return std::rename(temp.c_str(), marker) == 0 ? 0 : 4;
}
