#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Signals.h"
#include "ui/TelvApp.h"

wxIMPLEMENT_APP_NO_MAIN(CTelvApp);

int main(int argc, char** argv) {
    // First of all: a logout or Ctrl+C while the toolkit starts is noted and ends the program
    // through its close once the main loop runs, instead of killing it before it could save.
    if (!platform::InstallCloseSignals())
        std::fprintf(stderr, "SIGTERM, SIGINT and SIGHUP end the program without its close\n");
    // The program draws nothing with OpenGL, yet GTK would load the GL stack (and a software
    // renderer on a virtual display) at start only to choose its visuals, which made up about a
    // third of the start-up. A value the user set is kept.
    ::setenv("GDK_GL", "disable", 0);
    return wxEntry(argc, argv);
}
