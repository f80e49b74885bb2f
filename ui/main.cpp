#include <wx/app.h>

#include "ui/TelvApp.h"

wxIMPLEMENT_APP(CTelvApp);
