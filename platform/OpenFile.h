#pragma once
// Opening a local file with the desktop's default program.
#include <functional>
#include <string>

namespace platform {

// Opens the file at an absolute path that exists, through xdg-open with the path as its one
// argument (no shell, nothing of the path is interpreted). False for a relative path, a path that
// does not exist, or when xdg-open cannot be started. Tests replace the opener with a recorder;
// the path is checked before it is handed on.
bool OpenLocalFile(const std::string& absolutePath);
using LocalFileOpener = std::function<bool(const std::string& path)>;
void SetLocalFileOpener(LocalFileOpener opener);  // empty restores the desktop opener

}  // namespace platform
