/*
 * Finds readable resource files and cuts a PNG strip into square bitmap cells served by index.
 * Load always empties the strip first, so after a failed load the strip is empty and GetOrBlank
 * returns transparent cells of the requested size.
 */
#include "ui/Images.h"

#include <wx/image.h>
#include <wx/log.h>

#include <unistd.h>

#include <algorithm>

#include "resources/Resources.h"

std::string FindResourceFile(const std::string& name) {
    if (name.empty()) return "";
    const std::string path = resources::ResourcePath(name);
    // A file that exists but cannot be read also gives "".
    return ::access(path.c_str(), R_OK) == 0 ? path : "";
}

wxBitmap MakeBlankBitmap(int size) {
    wxImage image(size, size);
    image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    std::fill(alpha, alpha + size * size, 0);
    return wxBitmap(image);
}

bool CImageStrip::Load(const std::string& path, int cellSize) {
    cells_.clear();
    // Stored before the checks, so blanks keep the requested size even when loading fails.
    cellSize_ = cellSize;
    if (path.empty() || cellSize <= 0) return false;
    wxImage strip;
    {
        wxLogNull quiet;  // a broken file is reported by the result, not by a log window
        if (!strip.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) || !strip.IsOk()) return false;
    }
    if (strip.GetHeight() != cellSize || strip.GetWidth() < cellSize) return false;
    // A partial cell at the right is dropped: width 50, cell 16 gives 3 cells.
    const int count = strip.GetWidth() / cellSize;
    cells_.reserve(count);
    for (int i = 0; i < count; ++i) cells_.emplace_back(strip.GetSubImage(wxRect(i * cellSize, 0, cellSize, cellSize)));
    return true;
}

wxBitmap CImageStrip::Get(int index) const {
    if (index < 0 || index >= GetCount()) return wxNullBitmap;
    return cells_[index];
}

wxBitmap CImageStrip::GetOrBlank(int index) const {
    wxBitmap bitmap = Get(index);
    return bitmap.IsOk() ? bitmap : MakeBlankBitmap(cellSize_);
}
