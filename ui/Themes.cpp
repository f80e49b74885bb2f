#include "ui/Themes.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/aui/aui.h>
#include <wx/aui/floatpane.h>
#include <wx/grid.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ui/GridCtrl.h"

namespace {

wxColour Hex(unsigned rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct PaletteSpec {
    int styleId;
    unsigned band, bandText, body, bodyText, bodyTextDim, hover, hoverBorder;
    unsigned window, text, disabledText, border;
    unsigned field, fieldText;
    unsigned button, buttonText, buttonHover;
    unsigned accent, accentText;
    unsigned caption, captionText;
    unsigned link;
    unsigned focus, controlBorder;
    unsigned cell, cellText, gridLine, label, labelText, labelLine, selection, selectionText;
    unsigned inactiveSelection, inactiveSelectionText;
};

// Four flat looks: a coloured tab band over a calm body, one accent colour. A selected row stands
// out from the others at 3:1 or more, with the grid's focus and without it.
// clang-format off
constexpr PaletteSpec kSpecs[] = {
    // Blue: a blue tab band over a light body, blue-grey panels.
    {.styleId = 25,
     .band = 0x2B579A, .bandText = 0xFFFFFF, .body = 0xF3F3F3, .bodyText = 0x262626, .bodyTextDim = 0x5A5A5A, .hover = 0xC5D9F1, .hoverBorder = 0x7DA2CE,
     .window = 0xE4EBF5, .text = 0x1E1E1E, .disabledText = 0x8A8A8A, .border = 0xAFC0D9,
     .field = 0xFFFFFF, .fieldText = 0x1E1E1E, .button = 0xFAFBFD, .buttonText = 0x1E1E1E, .buttonHover = 0xC5D9F1,
     .accent = 0x2B579A, .accentText = 0xFFFFFF, .caption = 0xC9D6EA, .captionText = 0x1E1E1E, .link = 0x1F4E8C,
     .focus = 0x003E92, .controlBorder = 0x5F7BA3,
     .cell = 0xFFFFFF, .cellText = 0x1E1E1E, .gridLine = 0xC5D3E8, .label = 0xDCE6F4, .labelText = 0x1E1E1E, .labelLine = 0x6A7F9E, .selection = 0x3E6DB5, .selectionText = 0xFFFFFF,
     .inactiveSelection = 0x7391BC, .inactiveSelectionText = 0x1E1E1E},
    // Gray: a dark grey band over grey surfaces.
    {.styleId = 26,
     .band = 0x6A6A6A, .bandText = 0xFFFFFF, .body = 0xD4D4D4, .bodyText = 0x1E1E1E, .bodyTextDim = 0x444444, .hover = 0xB8B8B8, .hoverBorder = 0x8C8C8C,
     .window = 0xC2C2C2, .text = 0x1E1E1E, .disabledText = 0x707070, .border = 0x8F8F8F,
     .field = 0xF2F2F2, .fieldText = 0x1E1E1E, .button = 0xE0E0E0, .buttonText = 0x1E1E1E, .buttonHover = 0xB8B8B8,
     .accent = 0x505050, .accentText = 0xFFFFFF, .caption = 0xA9A9A9, .captionText = 0x1E1E1E, .link = 0x1C3F73,
     .focus = 0x0A3D7A, .controlBorder = 0x5E5E5E,
     .cell = 0xF2F2F2, .cellText = 0x1E1E1E, .gridLine = 0xB0B0B0, .label = 0xB9B9B9, .labelText = 0x1E1E1E, .labelLine = 0x5A5A5A, .selection = 0x6A6A6A, .selectionText = 0xFFFFFF,
     .inactiveSelection = 0x888888, .inactiveSelectionText = 0x1E1E1E},
    // White: white everywhere, grey lines, blue accents.
    {.styleId = 27,
     .band = 0xFFFFFF, .bandText = 0x444444, .body = 0xFFFFFF, .bodyText = 0x444444, .bodyTextDim = 0x6E6E6E, .hover = 0xE6E6E6, .hoverBorder = 0xC6C6C6,
     .window = 0xFFFFFF, .text = 0x262626, .disabledText = 0x9A9A9A, .border = 0xD4D4D4,
     .field = 0xFFFFFF, .fieldText = 0x262626, .button = 0xFFFFFF, .buttonText = 0x262626, .buttonHover = 0xE6E6E6,
     .accent = 0x2B579A, .accentText = 0xFFFFFF, .caption = 0xF0F0F0, .captionText = 0x444444, .link = 0x2B579A,
     .focus = 0x005A9E, .controlBorder = 0x8A8A8A,
     .cell = 0xFFFFFF, .cellText = 0x262626, .gridLine = 0xE1E1E1, .label = 0xF3F3F3, .labelText = 0x444444, .labelLine = 0x858585, .selection = 0x2B579A, .selectionText = 0xFFFFFF,
     .inactiveSelection = 0x8A8A8A, .inactiveSelectionText = 0x1E1E1E},
    // Black: near-black surfaces with light text.
    {.styleId = 28,
     .band = 0x1E1E1E, .bandText = 0xF0F0F0, .body = 0x363636, .bodyText = 0xF0F0F0, .bodyTextDim = 0xBDBDBD, .hover = 0x505050, .hoverBorder = 0x6A6A6A,
     .window = 0x2B2B2B, .text = 0xF0F0F0, .disabledText = 0x8A8A8A, .border = 0x4A4A4A,
     .field = 0x1A1A1A, .fieldText = 0xF0F0F0, .button = 0x454545, .buttonText = 0xF0F0F0, .buttonHover = 0x5A5A5A,
     .accent = 0x3F6FB0, .accentText = 0xFFFFFF, .caption = 0x3A3A3A, .captionText = 0xF0F0F0, .link = 0x8AB4F8,
     .focus = 0x9CC3FF, .controlBorder = 0x9A9A9A,
     .cell = 0x202020, .cellText = 0xE6E6E6, .gridLine = 0x464646, .label = 0x333333, .labelText = 0xE6E6E6, .labelLine = 0x8C8C8C, .selection = 0x3F6FB0, .selectionText = 0xFFFFFF,
     .inactiveSelection = 0x707070, .inactiveSelectionText = 0xFFFFFF},
};
// clang-format on

// Every text colour is checked against every background it is drawn on, so a palette whose
// colours drift apart stays readable. Disabled text is meant to look faint and keeps its colour.
void MakeReadable(STRUCT_UI_STYLE_PALETTE* p) {
    p->bandText = ReadableOn({p->band}, p->bandText);
    // Ribbon button labels sit on the page, on a hovered button and on a pressed one.
    p->bodyText = ReadableOn({p->body, p->hover, p->hoverBorder}, p->bodyText);
    p->bodyTextDim = ReadableOn({p->body}, p->bodyTextDim);
    p->text = ReadableOn({p->window, p->body}, p->text);
    p->fieldText = ReadableOn({p->field}, p->fieldText);
    p->buttonText = ReadableOn({p->button, p->buttonHover}, p->buttonText);
    p->accentText = ReadableOn({p->accent}, p->accentText);
    p->captionText = ReadableOn({p->caption}, p->captionText);
    p->link = ReadableOn({p->window, p->cell}, p->link);
    p->cellText = ReadableOn({p->cell}, p->cellText);
    p->labelText = ReadableOn({p->label}, p->labelText);
    p->selectionText = ReadableOn({p->selection}, p->selectionText);
    // A grid that lost the focus still shows what is selected, in quieter colours.
    p->inactiveSelectionText = ReadableOn({p->inactiveSelection}, p->inactiveSelectionText);
    // Marks and edges: the focus mark lies on buttons, boxes, the grid's edge and the ribbon's
    // check box; a check box's edge on a dialog, a page or the ribbon.
    p->focus = ReadableOn({p->window, p->body, p->button, p->buttonHover, p->field, p->cell, p->label},
                          p->focus, kVisibleContrast);
    p->controlBorder = ReadableOn({p->window, p->body, p->field}, p->controlBorder, kVisibleContrast);
    p->labelLine = ReadableOn({p->label}, p->labelLine, kVisibleContrast);
}

STRUCT_UI_STYLE_PALETTE Build(const PaletteSpec& s) {
    STRUCT_UI_STYLE_PALETTE p;
    p.styleId = s.styleId;
    p.band = Hex(s.band), p.bandText = Hex(s.bandText), p.body = Hex(s.body), p.bodyText = Hex(s.bodyText);
    p.bodyTextDim = Hex(s.bodyTextDim), p.hover = Hex(s.hover), p.hoverBorder = Hex(s.hoverBorder);
    p.window = Hex(s.window), p.text = Hex(s.text), p.disabledText = Hex(s.disabledText),
    p.border = Hex(s.border);
    p.field = Hex(s.field), p.fieldText = Hex(s.fieldText);
    p.button = Hex(s.button), p.buttonText = Hex(s.buttonText), p.buttonHover = Hex(s.buttonHover);
    p.accent = Hex(s.accent), p.accentText = Hex(s.accentText);
    p.caption = Hex(s.caption), p.captionText = Hex(s.captionText);
    p.link = Hex(s.link);
    p.focus = Hex(s.focus), p.controlBorder = Hex(s.controlBorder);
    p.cell = Hex(s.cell), p.cellText = Hex(s.cellText), p.gridLine = Hex(s.gridLine), p.label = Hex(s.label);
    p.labelText = Hex(s.labelText), p.labelLine = Hex(s.labelLine), p.selection = Hex(s.selection);
    p.selectionText = Hex(s.selectionText);
    p.inactiveSelection = Hex(s.inactiveSelection), p.inactiveSelectionText = Hex(s.inactiveSelectionText);
    MakeReadable(&p);
    return p;
}

// The toolkit's own look: colours left invalid mean "as the toolkit draws it".
STRUCT_UI_STYLE_PALETTE DefaultPalette() {
    STRUCT_UI_STYLE_PALETTE p;
    p.cell = *wxWHITE;
    p.cellText = *wxBLACK;
    p.gridLine = wxColour(0xC0, 0xC0, 0xC0);
    p.label = wxColour(0xE8, 0xE8, 0xE8);
    p.labelText = *wxBLACK;
    p.selection = wxColour(0x33, 0x99, 0xFF);
    p.selectionText = *wxWHITE;
    p.labelLine = wxColour(0x8A, 0x8A, 0x8A);
    p.inactiveSelection = wxColour(0xCD, 0xC7, 0xC2);
    p.inactiveSelectionText = *wxBLACK;
    return p;
}

std::string Css(const wxColour& c) { return c.GetAsString(wxC2S_HTML_SYNTAX).utf8_string(); }

// The screen-wide style sheet goes through GTK's own C interface. Its headers are not part of the
// build, so the few calls are looked up in the toolkit the program already runs on; without them
// the native controls simply keep their look.
class CStyleSheet {
  public:
    void Install(const std::string& css) {
        Remove();
        if (css.empty() || !Resolve()) return;
        void* provider = newProvider_();
        if (!provider) return;
        if (!loadFromData_(provider, css.c_str(), static_cast<long>(css.size()), nullptr)) {
            unref_(provider);
            return;
        }
        void* screen = defaultScreen_();
        if (!screen) {
            unref_(provider);
            return;
        }
        // Just below the priority of wx's per-control colours, so a colour that a window sets
        // itself still wins.
        addForScreen_(screen, provider, kPriority);
        provider_ = provider;
        screen_ = screen;
    }
    void Remove() {
        if (!provider_) return;
        removeForScreen_(screen_, provider_);
        unref_(provider_);
        provider_ = nullptr;
        screen_ = nullptr;
    }

  private:
    static constexpr unsigned kPriority = 599;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION - 1

    bool Resolve() {
        if (resolved_) return usable_;
        resolved_ = true;
        newProvider_ = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
        loadFromData_ = reinterpret_cast<int (*)(void*, const char*, long, void**)>(
            dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
        defaultScreen_ = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
        addForScreen_ = reinterpret_cast<void (*)(void*, void*, unsigned)>(
            dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
        removeForScreen_ = reinterpret_cast<void (*)(void*, void*)>(
            dlsym(RTLD_DEFAULT, "gtk_style_context_remove_provider_for_screen"));
        unref_ = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        usable_ =
            newProvider_ && loadFromData_ && defaultScreen_ && addForScreen_ && removeForScreen_ && unref_;
        return usable_;
    }

    bool resolved_ = false;
    bool usable_ = false;
    void* (*newProvider_)() = nullptr;
    int (*loadFromData_)(void*, const char*, long, void**) = nullptr;
    void* (*defaultScreen_)() = nullptr;
    void (*addForScreen_)(void*, void*, unsigned) = nullptr;
    void (*removeForScreen_)(void*, void*) = nullptr;
    void (*unref_)(void*) = nullptr;
    void* provider_ = nullptr;
    void* screen_ = nullptr;
};

CStyleSheet g_styleSheet;

// The few calls that set a class on one widget, looked up as the style sheet's are.
struct StyleClassCalls {
    void* (*context)(void*) = nullptr;
    void (*add)(void*, const char*) = nullptr;
    void (*remove)(void*, const char*) = nullptr;
    StyleClassCalls() {
        context = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_style_context"));
        add = reinterpret_cast<void (*)(void*, const char*)>(
            dlsym(RTLD_DEFAULT, "gtk_style_context_add_class"));
        remove = reinterpret_cast<void (*)(void*, const char*)>(
            dlsym(RTLD_DEFAULT, "gtk_style_context_remove_class"));
    }
    bool Usable() const { return context && add && remove; }
};

}  // namespace

void SetUIStyleClass(wxWindow* window, const char* styleClass, bool on) {
    static const StyleClassCalls calls;
    void* widget = window ? static_cast<void*>(window->GetHandle()) : nullptr;
    if (!widget || !calls.Usable()) return;
    void* context = calls.context(widget);
    if (!context) return;
    (on ? calls.add : calls.remove)(context, styleClass);
    window->Refresh();
}

void PaintDockArt(wxAuiManager* manager, const STRUCT_UI_STYLE_PALETTE& p) {
    auto* art = new wxAuiDefaultDockArt;
    if (HasUIStylePalette(p.styleId)) {
        art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_NONE);
        art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, p.window);
        art->SetColour(wxAUI_DOCKART_SASH_COLOUR, p.window);
        art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, p.border);
        art->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, p.border);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, p.accent);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, p.accent);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, p.accentText);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, p.caption);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, p.caption);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, p.captionText);
    }
    manager->SetArtProvider(art);
    manager->Update();
    if (wxWindow* managed = manager->GetManagedWindow()) managed->Refresh();
}

namespace {

void Collect(wxWindow* window, std::set<wxAuiManager*>* managers, std::vector<wxRibbonBar*>* ribbons) {
    if (auto* ribbon = dynamic_cast<wxRibbonBar*>(window)) {
        ribbons->push_back(ribbon);
        return;  // its pages and panels take the bar's art
    }
    // Grids are recoloured through g_vecGrids by the style bookkeeping.
    if (dynamic_cast<wxGrid*>(window)) return;
    if (wxAuiManager* manager = wxAuiManager::GetManager(window)) managers->insert(manager);
    // A floating pane's window names its owner's manager; the caption it shows is its own manager's.
    if (auto* floating = dynamic_cast<wxAuiFloatingFrame*>(window))
        managers->insert(&floating->GetAuiManager());
    for (wxWindow* child : window->GetChildren()) Collect(child, managers, ribbons);
}

double Linear(unsigned char channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const wxColour& c) {
    return 0.2126 * Linear(c.Red()) + 0.7152 * Linear(c.Green()) + 0.0722 * Linear(c.Blue());
}

double WorstContrast(std::initializer_list<wxColour> backgrounds, const wxColour& text) {
    double worst = 21.0;
    for (const wxColour& background : backgrounds) worst = std::min(worst, ContrastRatio(background, text));
    return worst;
}

}  // namespace

double ContrastRatio(const wxColour& a, const wxColour& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour ReadableOn(std::initializer_list<wxColour> backgrounds, const wxColour& preferred, double minRatio) {
    if (preferred.IsOk() && WorstContrast(backgrounds, preferred) >= minRatio) return preferred;
    return WorstContrast(backgrounds, *wxBLACK) >= WorstContrast(backgrounds, *wxWHITE) ? *wxBLACK : *wxWHITE;
}

wxColour FrameColour(const STRUCT_UI_STYLE_PALETTE& palette) {
    if (!palette.accent.IsOk()) return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    // The accent, unless it is too close to the dialog's own colour (a dark look); then the dim
    // text colour, which always stands out there.
    constexpr double kFrameContrast = 3.0;
    return ContrastRatio(palette.accent, palette.window) >= kFrameContrast ? palette.accent
                                                                           : palette.bodyTextDim;
}

wxColour FocusMarkColour(int styleId) {
    const STRUCT_UI_STYLE_PALETTE& palette = GetUIStylePalette(styleId);
    return palette.focus.IsOk() ? palette.focus : wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
}

namespace {

// GTK draws a window's focus ring only once a key has been pressed in that window, so a dialog that
// opens with its default button focused shows no mark on it. Each window is told, as it is mapped
// and whenever GTK takes it back, that its focus is to be shown. The calls are looked up as the
// style sheet's are.
struct FocusVisibleCalls {
    using Hook = int (*)(void* hint, unsigned count, const void* values, void* data);
    unsigned (*lookup)(const char*, unsigned long) = nullptr;
    unsigned long (*windowType)() = nullptr;
    void* (*classRef)(unsigned long) = nullptr;
    unsigned long (*addHook)(unsigned, unsigned, Hook, void*, void (*)(void*)) = nullptr;
    void* (*objectOf)(const void*) = nullptr;
    int (*isA)(void*, unsigned long) = nullptr;
    void (*setVisible)(void*, int) = nullptr;
    int (*getVisible)(void*) = nullptr;
    unsigned long (*connect)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int) = nullptr;
    void* (*getData)(void*, const char*) = nullptr;
    void (*setData)(void*, const char*, void*) = nullptr;
    FocusVisibleCalls() {
        lookup = reinterpret_cast<decltype(lookup)>(dlsym(RTLD_DEFAULT, "g_signal_lookup"));
        windowType = reinterpret_cast<decltype(windowType)>(dlsym(RTLD_DEFAULT, "gtk_window_get_type"));
        classRef = reinterpret_cast<decltype(classRef)>(dlsym(RTLD_DEFAULT, "g_type_class_ref"));
        addHook = reinterpret_cast<decltype(addHook)>(dlsym(RTLD_DEFAULT, "g_signal_add_emission_hook"));
        objectOf = reinterpret_cast<decltype(objectOf)>(dlsym(RTLD_DEFAULT, "g_value_get_object"));
        isA = reinterpret_cast<decltype(isA)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
        setVisible =
            reinterpret_cast<decltype(setVisible)>(dlsym(RTLD_DEFAULT, "gtk_window_set_focus_visible"));
        getVisible =
            reinterpret_cast<decltype(getVisible)>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus_visible"));
        connect = reinterpret_cast<decltype(connect)>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
        getData = reinterpret_cast<decltype(getData)>(dlsym(RTLD_DEFAULT, "g_object_get_data"));
        setData = reinterpret_cast<decltype(setData)>(dlsym(RTLD_DEFAULT, "g_object_set_data"));
    }
    bool Usable() const {
        return lookup && windowType && classRef && addHook && objectOf && isA && setVisible && getVisible &&
               connect && getData && setData;
    }
};

const FocusVisibleCalls& FocusCalls() {
    static const FocusVisibleCalls calls;
    return calls;
}

constexpr const char* kFocusShownKey = "telv-focus-shown";

void KeepFocusShown(void* window, void* /*property*/, void* /*data*/) {
    if (!FocusCalls().getVisible(window)) FocusCalls().setVisible(window, 1);
}

int ShowFocusOnMap(void* /*hint*/, unsigned count, const void* values, void* /*data*/) {
    const FocusVisibleCalls& calls = FocusCalls();
    void* widget = count > 0 ? calls.objectOf(values) : nullptr;
    if (!widget || !calls.isA(widget, calls.windowType())) return 1;
    calls.setVisible(widget, 1);
    if (!calls.getData(widget, kFocusShownKey)) {
        calls.setData(widget, kFocusShownKey, widget);
        calls.connect(widget, "notify::focus-visible", reinterpret_cast<void (*)()>(&KeepFocusShown), nullptr,
                      nullptr, 0);
    }
    return 1;  // stays installed
}

}  // namespace

void ShowFocusMarksFromTheStart() {
    static bool installed = false;
    const FocusVisibleCalls& calls = FocusCalls();
    if (installed || !calls.Usable()) return;
    // The window class holds the signal; it is loaded here when no window has been made yet.
    calls.classRef(calls.windowType());
    const unsigned map = calls.lookup("map", calls.windowType());
    if (map == 0) return;
    calls.addHook(map, 0, &ShowFocusOnMap, nullptr, nullptr);
    installed = true;
}

bool HasUIStylePalette(int styleId) {
    for (const PaletteSpec& spec : kSpecs)
        if (spec.styleId == styleId) return true;
    return false;
}

const STRUCT_UI_STYLE_PALETTE& GetUIStylePalette(int styleId) {
    static const STRUCT_UI_STYLE_PALETTE palettes[] = {Build(kSpecs[0]), Build(kSpecs[1]), Build(kSpecs[2]),
                                                       Build(kSpecs[3])};
    static const STRUCT_UI_STYLE_PALETTE fallback = DefaultPalette();
    for (const STRUCT_UI_STYLE_PALETTE& p : palettes)
        if (p.styleId == styleId) return p;
    return fallback;
}

std::string BuildUIStyleSheet(const STRUCT_UI_STYLE_PALETTE& p) {
    if (!HasUIStylePalette(p.styleId)) return "";
    std::string css;
    auto rule = [&css](const char* selectors,
                       std::initializer_list<std::pair<const char*, std::string>> props) {
        css += selectors;
        css += " {";
        for (const auto& [name, value] : props) css += std::string(" ") + name + ": " + value + ";";
        css += " }\n";
    };
    const std::string window = Css(p.window), text = Css(p.text), border = Css(p.border);
    const std::string field = Css(p.field), fieldText = Css(p.fieldText), disabled = Css(p.disabledText);
    const std::string accent = Css(p.accent), accentText = Css(p.accentText);

    const std::string focus = Css(p.focus);
    // A switch shows at once: no control fades from the old colours to the new ones. The focus
    // mark is a solid line in a colour that stands out on every surface it is drawn on.
    rule("*", {{"transition", "none"},
               {"outline-color", focus},
               {"outline-style", "solid"},
               {"outline-width", "2px"},
               {"outline-offset", "-4px"}});
    rule("window, dialog, messagedialog, .background, notebook > stack, scrolledwindow, viewport",
         {{"background-color", window}, {"color", text}});
    rule("label, checkbutton, radiobutton, frame > label", {{"color", text}});
    rule("label:disabled, checkbutton:disabled, radiobutton:disabled", {{"color", disabled}});
    rule("frame > border", {{"border-color", border}});
    rule("button", {{"background-image", "none"},
                    {"background-color", Css(p.button)},
                    {"color", Css(p.buttonText)},
                    {"border-color", border},
                    {"box-shadow", "none"},
                    {"text-shadow", "none"}});
    rule("button label", {{"color", Css(p.buttonText)}});
    rule("button:hover", {{"background-color", Css(p.buttonHover)}});
    rule("button:active, button:checked", {{"background-color", accent}, {"color", accentText}});
    rule("button:disabled", {{"background-color", window}, {"color", disabled}});
    rule("button:disabled label", {{"color", disabled}});
    rule("button.link, button.link:hover, button.link:active",
         {{"background-color", "transparent"}, {"border-color", "transparent"}});
    rule("button.link label, *:link", {{"color", Css(p.link)}});
    rule("entry, textview, textview text, spinbutton, treeview, list, iconview",
         {{"background-color", field}, {"color", fieldText}, {"border-color", border}});
    rule("entry", {{"background-image", "none"}, {"box-shadow", "none"}});
    // A text box draws no outline; its edge marks the focus.
    rule("entry:focus", {{"border-color", focus}, {"box-shadow", "inset 0 0 0 1px " + focus}});
    rule("selection, *:selected, entry selection, textview text selection",
         {{"background-color", accent}, {"color", accentText}});
    // A text box that lost the focus keeps its selection in the quieter colours a grid uses then,
    // so only the control with the focus looks active.
    rule("entry:not(:focus) selection",
         {{"background-color", Css(p.inactiveSelection)}, {"color", Css(p.inactiveSelectionText)}});
    rule("check, radio", {{"background-image", "none"},
                          {"background-color", field},
                          {"color", fieldText},
                          {"border-color", Css(p.controlBorder)}});
    // Ticked or not, the box keeps an edge that stands out from what is around it.
    rule("check:checked, radio:checked", {{"background-color", accent}, {"color", accentText}});
    // Controls without a frame of their own have their mark round them, not through their text.
    rule("checkbutton, radiobutton, button.link", {{"outline-offset", "0"}});
    rule("notebook > header", {{"background-color", window}, {"border-color", border}});
    rule("notebook > header tab", {{"color", text}});
    rule("notebook > header tab:checked",
         {{"background-color", field}, {"color", fieldText}, {"box-shadow", "inset 0 -3px " + accent}});
    rule("notebook", {{"border-color", border}});
    rule("progressbar trough", {{"background-color", field}, {"border-color", border}});
    rule("progressbar progress",
         {{"background-image", "none"}, {"background-color", accent}, {"border-color", accent}});
    rule("scrollbar", {{"background-color", window}, {"border-color", border}});
    rule("scrollbar slider", {{"background-color", disabled}});
    rule("menu, .menu, .context-menu, menubar, popover", {{"background-color", field}, {"color", fieldText}});
    rule("menuitem:hover", {{"background-color", accent}, {"color", accentText}});
    rule("tooltip, tooltip.background", {{"background-color", field}, {"color", fieldText}});
    rule("separator", {{"background-color", border}});
    // A grid draws no focus mark of its own: its edge turns to the focus colour.
    rule((std::string(".") + kGridEdgeClass).c_str(), {{"border", "2px solid " + border}});
    rule((std::string(".") + kGridEdgeClass + "." + kFocusedClass).c_str(), {{"border-color", focus}});
    return css;
}

void PaintRibbon(wxRibbonBar* ribbon, const STRUCT_UI_STYLE_PALETTE& p) {
    auto* art = new wxRibbonAUIArtProvider;
    if (HasUIStylePalette(p.styleId)) {
        art->SetColourScheme(p.body, p.hover, p.bodyText);
        const struct {
            int id;
            wxColour colour;
        } colours[] = {
            {wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR, p.band},
            {wxRIBBON_ART_TAB_CTRL_BACKGROUND_GRADIENT_COLOUR, p.band},
            {wxRIBBON_ART_TAB_LABEL_COLOUR, p.bandText},
            // A hovered tab (the "UI Style" tab while its menu is open) is drawn with the active
            // tab's light colours, so its label takes the page's text colour.
            {wxRIBBON_ART_TAB_HOVER_LABEL_COLOUR, p.bodyText},
            {wxRIBBON_ART_TAB_ACTIVE_LABEL_COLOUR, p.bodyText},
            {wxRIBBON_ART_TAB_HOVER_BACKGROUND_COLOUR, p.band},
            {wxRIBBON_ART_TAB_HOVER_BACKGROUND_GRADIENT_COLOUR, p.band},
            {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_COLOUR, p.band},
            {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR, p.band},
            {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_COLOUR, p.body},
            {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_COLOUR, p.body},
            {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_TAB_BORDER_COLOUR, p.border},
            {wxRIBBON_ART_TAB_SEPARATOR_COLOUR, p.band},
            {wxRIBBON_ART_TAB_SEPARATOR_GRADIENT_COLOUR, p.band},
            {wxRIBBON_ART_PAGE_BORDER_COLOUR, p.border},
            {wxRIBBON_ART_PAGE_BACKGROUND_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_BACKGROUND_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_BACKGROUND_TOP_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_BACKGROUND_TOP_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_HOVER_BACKGROUND_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_HOVER_BACKGROUND_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_COLOUR, p.body},
            {wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_BORDER_COLOUR, p.border},
            {wxRIBBON_ART_PANEL_BORDER_GRADIENT_COLOUR, p.border},
            {wxRIBBON_ART_PANEL_HOVER_BORDER_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_PANEL_HOVER_BORDER_GRADIENT_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_PANEL_LABEL_BACKGROUND_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_LABEL_BACKGROUND_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_COLOUR, p.hover},
            {wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_GRADIENT_COLOUR, p.hover},
            {wxRIBBON_ART_PANEL_LABEL_COLOUR, p.bodyTextDim},
            {wxRIBBON_ART_PANEL_HOVER_LABEL_COLOUR, p.bodyText},
            {wxRIBBON_ART_PANEL_MINIMISED_LABEL_COLOUR, p.bodyText},
            {wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_TOP_COLOUR, p.body},
            {wxRIBBON_ART_PANEL_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR, p.body},
            {wxRIBBON_ART_BUTTON_BAR_LABEL_COLOUR, p.bodyText},
            {wxRIBBON_ART_BUTTON_BAR_LABEL_DISABLED_COLOUR, p.disabledText},
            {wxRIBBON_ART_BUTTON_BAR_HOVER_BORDER_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_COLOUR, p.hover},
            {wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_GRADIENT_COLOUR, p.hover},
            {wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_TOP_COLOUR, p.hover},
            {wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR, p.hover},
            {wxRIBBON_ART_BUTTON_BAR_ACTIVE_BORDER_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_GRADIENT_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_TOP_COLOUR, p.hoverBorder},
            {wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR, p.hoverBorder},
        };
        for (const auto& c : colours) art->SetColour(c.id, c.colour);
    }
    ribbon->SetArtProvider(art);
    ribbon->Refresh();
    // Controls placed on the ribbon's panels (the pane's check box) take their colours from the
    // style sheet; they only need drawing again.
    std::vector<wxWindow*> stack(ribbon->GetChildren().begin(), ribbon->GetChildren().end());
    while (!stack.empty()) {
        wxWindow* w = stack.back();
        stack.pop_back();
        for (wxWindow* child : w->GetChildren()) stack.push_back(child);
        w->Refresh();
    }
}

void PaintGrid(wxGrid* grid, const STRUCT_UI_STYLE_PALETTE& p) {
    grid->SetDefaultCellBackgroundColour(p.cell);
    grid->SetDefaultCellTextColour(p.cellText);
    grid->SetGridLineColour(p.gridLine);
    grid->SetLabelBackgroundColour(p.label);
    grid->SetLabelTextColour(p.labelText);
    grid->SetSelectionBackground(p.selection);
    grid->SetSelectionForeground(p.selectionText);
    if (auto* own = dynamic_cast<CBCGPGridCtrlEx*>(grid)) {
        own->SetInactiveSelectionColours(p.inactiveSelection, p.inactiveSelectionText);
        own->SetLabelLineColour(p.labelLine);
    }
    // The area beyond the last row and column.
    grid->GetGridWindow()->SetBackgroundColour(p.cell);
    grid->SetBackgroundColour(HasUIStylePalette(p.styleId) ? p.window : wxNullColour);
    grid->ForceRefresh();
}

void RecolourGrids(int styleId) {
    const STRUCT_UI_STYLE_PALETTE& palette = GetUIStylePalette(styleId);
    for (wxGrid* grid : g_vecGrids) PaintGrid(grid, palette);
}

void PaintUIStyle(int styleId) {
    const STRUCT_UI_STYLE_PALETTE& palette = GetUIStylePalette(styleId);
    g_styleSheet.Install(BuildUIStyleSheet(palette));
    for (wxWindow* top : wxTopLevelWindows) {
        std::set<wxAuiManager*> managers;
        std::vector<wxRibbonBar*> ribbons;
        Collect(top, &managers, &ribbons);
        for (wxRibbonBar* ribbon : ribbons) PaintRibbon(ribbon, palette);
        for (wxAuiManager* manager : managers) PaintDockArt(manager, palette);
        top->Refresh();
    }
}
