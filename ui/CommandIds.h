#pragma once
// Window and command ids of the main frame, its ribbon and the view.
// wx takes window and command ids below 32767 only: the ribbon bar's id stands for 0xE806 and the
// style menu's commands are 32864..32867 less 30000.
enum TelvCommandId : int {
    ID_RIBBON_BAR = 2800,
    ID_TAB_WINDOW = 1,

    ID_START = 2001,
    ID_STOP = 2002,
    ID_MONITOR_PANEL = 2006,
    ID_HOME = 2009,
    ID_EXPORT_TXT = 2013,
    ID_EXPORT_CSV = 2014,
    ID_ABOUT = 2021,

    // The "UI Style" menu.
    ID_UI_STYLE_BLUE = 2864,
    ID_UI_STYLE_WHITE = 2865,
    ID_UI_STYLE_GRAY = 2866,
    ID_UI_STYLE_BLACK = 2867,
};
