/*
 * Finds the picture folder at run time by trying three places in turn: an environment override,
 * then a resources folder next to the executable's parent (found through /proc/self/exe and
 * confirmed by the flag strip being there), then the compiled-in build folder. ResourcePath joins
 * a file name onto the result.
 */
#include "resources/Resources.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace resources {

std::string ResourceDir() {
    if (const char* env = std::getenv("TELV_RESOURCE_DIR"); env && *env) {
        std::string dir = env;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = (exe.parent_path() / ".." / "resources").lexically_normal();
        if (std::filesystem::is_regular_file(beside / kFlagStrip, ec)) return beside.string();
    }
    return TELV_RESOURCE_BUILD_DIR;
}

std::string ResourcePath(std::string_view file) {
    std::string path = ResourceDir();
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    return path;
}

}  // namespace resources
