// Resource and command ids of the desktop program: menus, accelerators, toolbar, icons, strings.
#pragma once

namespace zorvane::res {

// Menus, accelerators, toolbar, icons and document strings.
inline constexpr int IDR_MAINFRAME = 128;  // main menu, accelerators, toolbar, app icon
inline constexpr int IDR_ZORVANTYPE = 129; // document menu, document icon, document strings
inline constexpr int IDD_ABOUTBOX = 100;

// The program's own commands.
inline constexpr int ID_GENERATION_ROW = 32771;
inline constexpr int ID_HISTOGRAM = 32773;
inline constexpr int ID_NEW_HISTOGRAM = 32779;
inline constexpr int ID_SHOW_BASE = 32780;
inline constexpr int ID_SHOW_TEST = 32781;
inline constexpr int ID_NEW_ROW = 32782;
inline constexpr int ID_CARRY_OVER = 32783;       // the carry-over page of the sample parameters
inline constexpr int ID_FILE_EXPORT = 32784;      // the page as a PNG, SVG or PDF file
inline constexpr int ID_WINDOW_NEXT = 32785;      // Ctrl+F6, Ctrl+Tab
inline constexpr int ID_WINDOW_PREVIOUS = 32786;  // Ctrl+Shift+F6, Ctrl+Shift+Tab
inline constexpr int ID_VIEW_FIT = 32787;         // the page scaled down to fit the window
inline constexpr int ID_VIEW_ACTUAL_SIZE = 32788; // the page at its own size, scrolled

// Standard commands of the framework.
inline constexpr int ID_SEPARATOR = 0;
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_FILE_MRU_FIRST = 57616; // "Recent File": the recent-file list
inline constexpr int ID_FILE_MRU_LAST = 57631;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_WINDOW_NEW = 57648;
inline constexpr int ID_WINDOW_ARRANGE = 57649;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// Status bar panes.
inline constexpr int ID_INDICATOR_EXT = 59136;
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;
inline constexpr int ID_INDICATOR_OVR = 59140;
inline constexpr int ID_INDICATOR_REC = 59141;

// Window ids of the bars.
inline constexpr int AFX_IDW_TOOLBAR = 59392;
inline constexpr int AFX_IDW_STATUS_BAR = 59393;

// Strings.
inline constexpr int AFX_IDS_APP_TITLE = 57344;
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;

} // namespace zorvane::res
