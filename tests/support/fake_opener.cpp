// Stand-in for the desktop's opener (xdg-open) and for any program the tests have the program start.
// It notes its first argument in $HOME/opened, one a line, and writes its own /proc status (the
// signals it was started with) to $HOME/opener-status. A program of its own, not a script: a shell
// would change the signals it reports.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    if (!home) return 2;
    const std::string base = home;
    if (argc > 1) std::ofstream(base + "/opened", std::ios::app) << argv[1] << "\n";
    std::ifstream status("/proc/self/status");
    std::ostringstream text;
    text << status.rdbuf();
    // Written under another name and renamed, so the test never reads half a report.
    const std::string report = base + "/opener-status";
    std::ofstream(report + ".part") << text.str();
    return std::rename((report + ".part").c_str(), report.c_str()) == 0 ? 0 : 3;
}
