#pragma once
// Where the program's pictures are found at run time, and their file names. The files are made at
// build time into <build>/resources; the UI loads them with wxImage / wxBitmap.
#include <string>
#include <string_view>

namespace resources {

// Strip of 244 flags, 16x16 each (3904x16, RGB): icon 0 a globe, icon n the flag of country number n.
// White stands for transparent.
inline constexpr const char* kFlagStrip = "flags.png";
inline constexpr int kFlagIconSize = 16;
inline constexpr int kFlagIconCount = 244;
// Ribbon images: eleven small (16x16) and twenty large (32x32), with alpha.
inline constexpr const char* kRibbonSmallStrip = "ribbon_small.png";
inline constexpr const char* kRibbonLargeStrip = "ribbon_large.png";
// Tab images of the view, five of 16x16; the phone list tab shows image 2.
inline constexpr const char* kTabStrip = "tabs.png";
// The phone list page's buttons, 16x16 each.
inline constexpr const char* kExtractButton = "extract.png";
inline constexpr const char* kStopButton = "stop.png";
inline constexpr const char* kClearButton = "clear.png";
// The application icon, 32x32 and 16x16.
inline constexpr const char* kAppIcon = "app_icon.png";
inline constexpr const char* kAppIcon16 = "app_icon_16.png";

// The folder of the pictures (UTF-8, no trailing slash), looked for in this order:
// $TELV_RESOURCE_DIR when set and not empty; <folder of the executable>/../resources when it holds the
// flag strip; the build tree's resources folder. Never empty.
std::string ResourceDir();

// ResourceDir() + "/" + file.
std::string ResourcePath(std::string_view file);

}  // namespace resources
