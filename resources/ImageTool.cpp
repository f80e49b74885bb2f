// Build-time composer of the program's image strips. Runs headless: wxImage needs no display.
//
//   telv_image_tool flags OUT CODES FLAG_DIR GLOBE   the flag strip: globe, then one flag per country number
//   telv_image_tool strip OUT SIZE IMAGE...          SIZE x SIZE cells side by side, transparency kept
//   telv_image_tool badge OUT SIZE BASE BADGE        BASE with BADGE at half size in its lower right corner
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The side of each flag cell, and the height of the flag strip, in pixels.
constexpr int kFlagCell = 16;
// Country numbers run from 1 to 243 and cell 0 holds the globe, giving 244 cells and a strip 3904
// pixels wide.
constexpr int kCountryCount = 243;

// Returns false so that callers can report and fail in one statement.
bool Fail(const std::string& message) {
    std::fprintf(stderr, "telv_image_tool: %s\n", message.c_str());
    return false;
}

// Only PNG is read, and main registers the PNG handler before any load.
bool Load(const std::string& path, wxImage& image) {
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) || !image.IsOk())
        return Fail("cannot read " + path);
    return true;
}

// Shrinks an image that does not fit the cell, keeping its proportions.
void FitInto(wxImage& image, int cellW, int cellH) {
    // Images that already fit are left as they are and never enlarged. A 32x24 picture in a 16x16
    // cell scales by min(0.5, 0.667) = 0.5 to 16x12, and each side stays at least one pixel.
    if (image.GetWidth() <= cellW && image.GetHeight() <= cellH) return;
    const double scale = std::min(double(cellW) / image.GetWidth(), double(cellH) / image.GetHeight());
    image.Rescale(std::max(1, int(image.GetWidth() * scale)), std::max(1, int(image.GetHeight() * scale)),
                  wxIMAGE_QUALITY_HIGH);
}

// Centres `src` in the cell at column `cellX` of `dst`. With `flatten`, alpha is blended onto the
// opaque destination; otherwise pixels and alpha are copied as they are.
void Place(wxImage& dst, int cellX, int cellW, int cellH, wxImage src, bool flatten) {
    FitInto(src, cellW, cellH);
    // Centring uses integer division: the 16x12 picture above lands at row (16 - 12) / 2 = 2, and
    // an odd margin puts the extra pixel to the right or below.
    const int ox = cellX + (cellW - src.GetWidth()) / 2;
    const int oy = (cellH - src.GetHeight()) / 2;
    const bool srcAlpha = src.HasAlpha();
    const bool srcMask = src.HasMask();
    for (int y = 0; y < src.GetHeight(); ++y) {
        for (int x = 0; x < src.GetWidth(); ++x) {
            int a = srcAlpha ? src.GetAlpha(x, y) : 255;
            // A pixel in the mask colour counts as fully transparent even when the image has no
            // alpha channel.
            if (srcMask && src.GetRed(x, y) == src.GetMaskRed() && src.GetGreen(x, y) == src.GetMaskGreen() &&
                src.GetBlue(x, y) == src.GetMaskBlue())
                a = 0;
            const int dx = ox + x, dy = oy + y;
            if (flatten) {
                auto mix = [a](int s, int d) {
                    // This is a rounded blend of source over destination by a/255: with a = 128,
                    // white over black gives (255 * 128 + 127) / 255 = 128.
                    return static_cast<unsigned char>((s * a + d * (255 - a) + 127) / 255);
                };
                dst.SetRGB(dx, dy, mix(src.GetRed(x, y), dst.GetRed(dx, dy)),
                           mix(src.GetGreen(x, y), dst.GetGreen(dx, dy)),
                           mix(src.GetBlue(x, y), dst.GetBlue(dx, dy)));
            } else {
                // Copying alpha needs a destination that already has an alpha channel, as
                // TransparentImage provides; pixels outside the placed picture keep theirs.
                dst.SetRGB(dx, dy, src.GetRed(x, y), src.GetGreen(x, y), src.GetBlue(x, y));
                dst.SetAlpha(dx, dy, static_cast<unsigned char>(a));
            }
        }
    }
}

bool Save(wxImage& image, const std::string& path) {
    image.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_COLOUR);  // RGB, or RGBA when the image has alpha
    if (!image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) return Fail("cannot write " + path);
    return true;
}

// Stands in for a country that has no flag picture: a grey card, visible on the white that the
// grid treats as transparent.
wxImage Placeholder() {
    // A 16x11 card with a darker one-pixel border around a lighter face, which Place centres at
    // row (16 - 11) / 2 = 2.
    wxImage card(kFlagCell, 11);
    card.SetRGB(wxRect(0, 0, kFlagCell, 11), 0x90, 0x90, 0x90);
    card.SetRGB(wxRect(1, 1, kFlagCell - 2, 9), 0xD8, 0xD8, 0xD8);
    return card;
}

// Reads "countryNo<TAB>iso<TAB>name" lines; '#' starts a comment line. Every number 1..243 must
// stand exactly once.
bool ReadCodes(const std::string& path, std::vector<std::string>& isoByNo) {
    std::ifstream in(path);
    if (!in) return Fail("cannot read " + path);
    // Index 0 stays empty and unused, so a country number indexes the vector directly.
    isoByNo.assign(kCountryCount + 1, "");
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        const auto tab1 = line.find('\t');
        // With no first tab, tab2 is npos too, which leaves iso empty and rejects the line.
        const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        int no = 0;
        try {
            // A non-numeric start makes stoi throw, and the resulting 0 then fails the range
            // check.
            no = std::stoi(line.substr(0, tab1));
        } catch (...) {
            no = 0;
        }
        // For "12<TAB>DE<TAB>name", iso is "DE", the text between the two tabs; any length other
        // than two is refused.
        const std::string iso = tab2 == std::string::npos ? "" : line.substr(tab1 + 1, tab2 - tab1 - 1);
        if (no < 1 || no > kCountryCount || iso.size() != 2)
            return Fail(path + ":" + std::to_string(lineNo) + ": expected number<TAB>code<TAB>name");
        // A duplicate number ends the read at its second line.
        if (!isoByNo[no].empty()) return Fail(path + ": country " + std::to_string(no) + " stands twice");
        isoByNo[no] = iso;
    }
    for (int no = 1; no <= kCountryCount; ++no)
        if (isoByNo[no].empty()) return Fail(path + ": country " + std::to_string(no) + " is missing");
    return true;
}

bool MakeFlags(const std::string& out, const std::string& codes, const std::string& flagDir,
               const std::string& globePath) {
    std::vector<std::string> isoByNo;
    wxImage globe;
    if (!ReadCodes(codes, isoByNo) || !Load(globePath, globe)) return false;
    // The strip is plain RGB filled with white, which the grid treats as transparent, and flatten
    // blends each picture onto that white.
    wxImage strip((kCountryCount + 1) * kFlagCell, kFlagCell);
    strip.SetRGB(wxRect(0, 0, strip.GetWidth(), strip.GetHeight()), 255, 255, 255);
    // The globe takes cell 0.
    Place(strip, 0, kFlagCell, kFlagCell, globe, true);
    // Silences wxWidgets logging for the rest of the function, so failed flag loads do not report.
    wxLogNull quiet;  // a missing flag file is expected for a few countries
    for (int no = 1; no <= kCountryCount; ++no) {
        std::string file = flagDir + "/";
        // The two-letter code is lower-cased to form the file name, so DE reads de.png.
        for (char c : isoByNo[no]) file += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        file += ".png";
        wxImage flag;
        // A missing or unreadable file falls back to the placeholder instead of failing the run.
        if (!wxFileExists(wxString::FromUTF8(file)) ||
            !flag.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG))
            flag = Placeholder();
        // Country n lands at x = n * 16, so the cell index equals the country number.
        Place(strip, no * kFlagCell, kFlagCell, kFlagCell, flag, true);
    }
    return Save(strip, out);
}

wxImage TransparentImage(int w, int h) {
    wxImage image(w, h);
    image.SetAlpha();
    // Every pixel starts fully transparent, so the space around a smaller icon stays see-through.
    std::fill_n(image.GetAlpha(), w * h, 0);
    return image;
}

bool MakeStrip(const std::string& out, int size, const std::vector<std::string>& inputs) {
    // One size-by-size cell per input, in argument order; the first unreadable input fails the
    // whole strip.
    wxImage strip = TransparentImage(size * int(inputs.size()), size);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        wxImage icon;
        if (!Load(inputs[i], icon)) return false;
        Place(strip, int(i) * size, size, size, icon, false);
    }
    return Save(strip, out);
}

bool MakeBadge(const std::string& out, int size, const std::string& basePath, const std::string& badgePath) {
    wxImage base, badge;
    if (!Load(basePath, base) || !Load(badgePath, badge)) return false;
    // The base is forced to SIZE x SIZE and the badge to half of it. For SIZE 32 the badge is
    // 16x16 at (16, 16); for an odd SIZE of 15 it is 7x7 at (8, 8), ending on the last pixel.
    if (base.GetWidth() != size || base.GetHeight() != size) base.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    // Both images get alpha so the loop can read it for every pixel.
    if (!base.HasAlpha()) base.InitAlpha();
    badge.Rescale(size / 2, size / 2, wxIMAGE_QUALITY_HIGH);
    if (!badge.HasAlpha()) badge.InitAlpha();
    const int ox = size - size / 2, oy = size - size / 2;
    for (int y = 0; y < badge.GetHeight(); ++y) {
        for (int x = 0; x < badge.GetWidth(); ++x) {
            const int a = badge.GetAlpha(x, y), b = base.GetAlpha(ox + x, oy + y);
            // This is the Porter-Duff over rule, badge alpha a over base alpha b: a = 128 over an
            // opaque base gives outA = 128 + 255 * 127 / 255 = 255.
            const int outA = a + b * (255 - a) / 255;
            // When both pixels are fully transparent, the base pixel stays as it was and the
            // division by outA is avoided.
            if (outA == 0) continue;
            auto mix = [&](int s, int d) {
                // Each colour is weighted by its alpha and divided by outA, so a = 255 gives the
                // badge colour and a = 0 over an opaque base gives the base colour.
                return static_cast<unsigned char>((s * a + d * b * (255 - a) / 255) / outA);
            };
            base.SetRGB(ox + x, oy + y, mix(badge.GetRed(x, y), base.GetRed(ox + x, oy + y)),
                        mix(badge.GetGreen(x, y), base.GetGreen(ox + x, oy + y)),
                        mix(badge.GetBlue(x, y), base.GetBlue(ox + x, oy + y)));
            base.SetAlpha(ox + x, oy + y, static_cast<unsigned char>(outA));
        }
    }
    return Save(base, out);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: telv_image_tool flags OUT CODES FLAG_DIR GLOBE\n"
                 "       telv_image_tool strip OUT SIZE IMAGE...\n"
                 "       telv_image_tool badge OUT SIZE BASE BADGE\n");
    return 2;
}

int ParseSize(const std::string& text) {
    try {
        const int size = std::stoi(text);
        // Zero marks a bad size, which lets main use the result as a truth test; sizes outside 1
        // to 256 count as bad.
        return size >= 1 && size <= 256 ? size : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        Fail("wxWidgets did not initialise");
        return 1;
    }
    // Must come before any LoadFile or SaveFile, since every read and write here asks for PNG.
    wxImage::AddHandler(new wxPNGHandler);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A mode and at least one more argument are needed before any mode is matched, and wrong
    // counts for a mode also fall to Usage.
    if (args.size() < 2) return Usage();
    const std::string& mode = args[0];
    bool ok = false;
    if (mode == "flags" && args.size() == 5) {
        ok = MakeFlags(args[1], args[2], args[3], args[4]);
    } else if (mode == "strip" && args.size() >= 4 && ParseSize(args[2])) {
        ok = MakeStrip(args[1], ParseSize(args[2]), {args.begin() + 3, args.end()});
    } else if (mode == "badge" && args.size() == 5 && ParseSize(args[2])) {
        ok = MakeBadge(args[1], ParseSize(args[2]), args[3], args[4]);
    } else {
        return Usage();
    }
    // Exit code 0 means success and 1 means a file could not be read or written; Usage gives 2 for
    // bad arguments.
    return ok ? 0 : 1;
}
