#include "ui/UIStyle.h"

#include <cctype>
#include <map>

#include "foundation/AppContext.h"
#include "foundation/OsDescription.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStores.h"
#include "platform/Text.h"
#include "search/ProductInfo.h"
#include "ui/CommandIds.h"
#include "ui/DlgSelectUI.h"
#include "ui/MainFrame.h"
#include "ui/TelvView.h"
#include "ui/Themes.h"

namespace {

// The four "UI Style" commands and their styles; filled once by RegisterUIStyles.
std::map<int, int>& CommandStyles() {
    static std::map<int, int> styles;
    return styles;
}

// Leading decimal digits as a number; "" and any text without them give 0.
int LeadingNumber(const std::string& text) {
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > 100000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The id is what is on screen from now on; the bookkeeping waits for the view.
void ShowUIStyle(int styleId) {
    g_AppContext.uiStyle = styleId;
    PaintUIStyle(styleId);
    if (g_pTelvView) ApplyUIStyle(styleId);
}

// Written at once, through the settings' one writer, as only this key: an end the program cannot
// act on (a lost display, SIGKILL, a power cut) keeps the choice, and other keys stay as they are.
void StoreUIStyle() {
    if (HasUIStylePalette(g_AppContext.uiStyle))
        g_Settings.SetInt(kUISettingsSection, kRecentUIStyleKey, g_AppContext.uiStyle);
    else
        g_Settings.RemoveKey(kUISettingsSection, kRecentUIStyleKey);
    g_Settings.Save();
}

}  // namespace

const char* UIStyleName(int styleId) {
    switch (styleId) {
        case kUIStyleBlue:
            return "Blue";
        case kUIStyleGray:
            return "Gray";
        case kUIStyleWhite:
            return "White";
        case kUIStyleBlack:
            return "Black";
        default:
            return "Default";
    }
}

void RegisterUIStyles() {
    // In the order the commands were given their styles; none is applied here. The style sheet of
    // a style reaches the toolkit's own dialogs and message boxes as well.
    CommandStyles() = {{ID_UI_STYLE_BLUE, kUIStyleBlue},
                       {ID_UI_STYLE_WHITE, kUIStyleWhite},
                       {ID_UI_STYLE_GRAY, kUIStyleGray},
                       {ID_UI_STYLE_BLACK, kUIStyleBlack}};
}

int UIStyleForCommand(int commandId) {
    const auto& styles = CommandStyles();
    const auto it = styles.find(commandId);
    return it == styles.end() ? 0 : it->second;
}

void RefreshMainTitle() {
    if (!g_pMainFrame) return;
    const CStringW title = g_ProductInfo.productName + L" " + platform::Utf8ToWide(g_AppContext.version) +
                           platform::Utf8ToWide(g_AppContext.versionSuffix);
    g_pMainFrame->SetTitle(wxString(title.c_str()));
}

void UpdateUIStyleName() {
    g_AppContext.uiStyleName = UIStyleName(g_AppContext.uiStyle);
    CStringW os;
    GetOsDescription(os);
    // Replaced in one step: service threads read the text meanwhile.
    g_AppContext.SetOsText(platform::WideToUtf8(os) + "(" + g_AppContext.uiStyleName + ")");
}

void ApplyUIStyle(int styleId) {
    g_AppContext.uiStyle = styleId;
    UpdateUIStyleName();
    RecolourGrids(styleId);
}

void ShowUIStyleOnFirstRun() {
    if (g_pMainFrame) g_pMainFrame->Raise();
    UpdateUIStyleName();
    if (g_AppContext.uiStyle == 0) {
        // No style was kept: a first start.
        SwitchUIStyle(kUIStyleBlue);
        SetCfg(kCfgAskUIStyle, "0");
    } else if (LeadingNumber(GetCfg(kCfgAskUIStyle)) != 1) {
        return;
    }
    CDlg_SelectUI dialog(g_pMainFrame);
    dialog.ShowModal();
}

void SwitchUIStyle(int styleId) {
    ShowUIStyle(styleId);
    StoreUIStyle();
}

void RestoreUIStyle() {
    const int stored = g_Settings.GetInt(kUISettingsSection, kRecentUIStyleKey, 0);
    ShowUIStyle(HasUIStylePalette(stored) ? stored : 0);
}
