/*
 * Asks the user for a file name to save under, through an asker set with SetSaveFileNameAsker or
 * else a save dialog filtered to the one extension. Afterwards it restores a changed working
 * directory and appends the extension when the chosen name has none. The asker is copied out under
 * the lock, so no dialog runs while the lock is held. PlaceControl moves a dialog's control by id
 * and can stretch it to given edges.
 */
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/window.h>

#include <mutex>

#include "ui/WindowHelpers.h"

namespace {
std::mutex g_askerLock;
SaveFileNameAsker g_asker;  // guarded by g_askerLock

bool ShowSaveDialog(const wxString& extension, wxString* path, wxString* fileName) {
    const wxString filter = wxString::Format("%s files (*.%s)|*.%s", extension, extension, extension);
    wxFileDialog dialog(nullptr, "Save As", wxEmptyString, wxEmptyString, filter, wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK) return false;
    *path = dialog.GetPath();
    *fileName = dialog.GetFilename();
    return true;
}
}  // namespace

wxString AddExtensionIfNone(const wxString& path, const wxString& extension) {
    // Only the part after the last '/' counts: "a.b/c" becomes "a.b/c.ext", while "c.txt" stays as
    // it is.
    const size_t slash = path.rfind('/');
    const wxString name = slash == wxString::npos ? path : path.substr(slash + 1);
    if (name.find('.') != wxString::npos) return path;
    return path + "." + extension;
}

bool AskSaveFileName(const wxString& extension, wxString* path, wxString* fileName) {
    const wxString folder = wxGetCwd();
    SaveFileNameAsker asker;
    {
        std::lock_guard<std::mutex> hold(g_askerLock);
        asker = g_asker;
    }
    const bool chosen = asker ? asker(extension, path, fileName) : ShowSaveDialog(extension, path, fileName);
    // This also runs on cancel.
    if (!folder.empty() && wxGetCwd() != folder) wxSetWorkingDirectory(folder);
    if (!chosen) return false;
    *path = AddExtensionIfNone(*path, extension);
    return true;
}

void SetSaveFileNameAsker(SaveFileNameAsker asker) {
    std::lock_guard<std::mutex> hold(g_askerLock);
    g_asker = std::move(asker);
}

void PlaceControl(wxWindow* dialog, int controlId, int x, int y, int* right, int* bottom, int rightEdge,
                  int bottomEdge) {
    wxWindow* control = dialog ? dialog->FindWindow(controlId) : nullptr;
    if (!control) return;
    const wxSize current = control->GetSize();
    // An edge below 1 keeps the current size; x=10 with rightEdge=110 gives width 100 and right
    // 110.
    const int width = rightEdge >= 1 ? rightEdge - x : current.GetWidth();
    const int height = bottomEdge >= 1 ? bottomEdge - y : current.GetHeight();
    control->SetSize(x, y, width, height);
    *right = x + width;
    *bottom = y + height;
}
