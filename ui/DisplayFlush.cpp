// Kept apart: the X11 header's macros must not meet the rest of the windows' code.
#include <wx/utils.h>

#include <X11/Xlib.h>

#include "ui/WindowHelpers.h"

void FlushDisplay() {
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type == wxDisplayX11 && info.dpy) XFlush(static_cast<Display*>(info.dpy));
}
