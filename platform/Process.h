#pragma once
// Launching programs and web pages without a shell.
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Ignores SIGPIPE: a peer that closes its socket must not end the program. Done at start-up
// by static initialisation; safe to call again.
void IgnoreSigpipe();

// Ignores SIGXFSZ: a write past the file-size limit then fails with EFBIG and takes the failed-save
// path (the old file stays) instead of killing the program mid-save. Done at start-up too.
void IgnoreFileSizeSignal();

// The one way this program starts another: posix_spawn, no shell; a name without "/" is searched
// in PATH. The child starts with every signal at its default action and none blocked, whatever this
// program changed for itself. A thread of the platform's reaps it, so it leaves no zombie; that
// thread watches in slices and ends with the program's shutdown, never holding up the close. A
// reaper the system refuses is said on standard error and costs only a zombie until the program
// ends. False when the program could not be started.
bool SpawnProgram(const std::string& program, const std::vector<std::string>& args = {});

// Starts the program at an absolute path through SpawnProgram (no PATH search). Returns false when
// the path is not absolute or the program could not be started.
bool LaunchProgram(const std::string& absolutePath, const std::vector<std::string>& args = {});

// Opens an http or https address in the desktop's browser through xdg-open, without a shell.
// Any other scheme is refused (false). Tests replace the opener with a recorder.
bool OpenWebPage(const std::string& url);
using WebPageOpener = std::function<bool(const std::string& url)>;
void SetWebPageOpener(WebPageOpener opener);  // empty restores the desktop opener

}  // namespace platform
