#include <wx/app.h>

#include <cstdlib>

#include "ui/TelvApp.h"

wxIMPLEMENT_APP_NO_MAIN(CTelvApp);

int main(int argc, char** argv) {
    // The program draws nothing with OpenGL, yet GTK would load the GL stack (and a software
    // renderer on a virtual display) at start only to choose its visuals, which made up about a
    // third of the start-up. A value the user set is kept.
    ::setenv("GDK_GL", "disable", 0);
    return wxEntry(argc, argv);
}
