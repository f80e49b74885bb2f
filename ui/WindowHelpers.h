#pragma once
// Window helpers shared by the dialogs: the Save As dialog and the placing of a dialog control.
#include <wx/string.h>

#include <functional>

class wxWindow;

// The Save As dialog for files of one extension ("txt files (*.txt)"). It does not ask before
// replacing an existing file. On confirmation *path is the chosen full path and *fileName its
// name; the extension is added when the file name itself holds no "." (a dot in a folder name
// does not count). The process's current folder is the same afterwards. False when cancelled.
bool AskSaveFileName(const wxString& extension, wxString* path, wxString* fileName);

// `path` with "." and `extension` appended when its last component holds no ".".
wxString AddExtensionIfNone(const wxString& path, const wxString& extension);

// Tests answer the dialog itself: the asker returns the chosen path and name as the dialog would.
using SaveFileNameAsker = std::function<bool(const wxString& extension, wxString* path, wxString* fileName)>;
void SetSaveFileNameAsker(SaveFileNameAsker asker);  // empty restores the dialog

// Moves control `controlId` of `dialog` to (x, y). A right or bottom edge of 1 or more sets the
// width or height to reach it; otherwise the control keeps that dimension. Writes the control's
// right and bottom edge, or nothing when there is no such control.
void PlaceControl(wxWindow* dialog, int controlId, int x, int y, int* right, int* bottom, int rightEdge,
                  int bottomEdge);

// Sends what the toolkit has queued for the display (a hide, say) at once, before the caller blocks.
void FlushDisplay();
