#pragma once
// The program's pictures: strips of equal square cells in PNG files of the resource folder.
// A picture that cannot be found or read is simply absent; it never stops the program.
#include <wx/bitmap.h>

#include <string>
#include <vector>

// Absolute path of resource file `name`, or "" when it is not there.
std::string FindResourceFile(const std::string& name);

class CImageStrip {
public:
    // Cuts the PNG at `path` into cells of `cellSize` pixels. False (and an empty strip) when the
    // file is missing or unreadable, or its height is not the cell size.
    bool Load(const std::string& path, int cellSize);
    bool LoadResource(const std::string& name, int cellSize) { return Load(FindResourceFile(name), cellSize); }

    int GetCount() const { return static_cast<int>(cells_.size()); }
    int GetCellSize() const { return cellSize_; }
    // The cell at `index`; wxNullBitmap for -1 or any index the strip does not have.
    wxBitmap Get(int index) const;
    // The same, but a transparent cell instead of wxNullBitmap, for controls that need a picture.
    wxBitmap GetOrBlank(int index) const;

private:
    std::vector<wxBitmap> cells_;
    int cellSize_ = 16;
};

// A fully transparent square bitmap.
wxBitmap MakeBlankBitmap(int size);
