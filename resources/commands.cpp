/*
 * Holds the menus, shortcuts, toolbar order and texts as constant tables, and hands them out
 * through a few lookup functions. Command ids tie the tables together: the same id can appear in a
 * menu, the accelerator table, the toolbar and the string table. The menu, accelerator and toolbar
 * functions return views of the tables, while the string functions build a new QString on each
 * call. Prompt and Tooltip both go through LoadString and split its result at the first line
 * break.
 */
#include "resources/commands.h"

#include <QStringList>
#include <Qt>
#include <array>
#include <utility>

#include "resources/resource.h"

namespace zorvane::res {

namespace {

// The default MenuItem has id 0, which is what marks a separator; its empty text is never meant as
// a label.
constexpr MenuItem kSeparator{};

// Menu bar 128.
constexpr std::array kMainFile{
    MenuItem{ID_FILE_NEW, "&New\tCtrl+N"},
    MenuItem{ID_FILE_OPEN, "&Open...\tCtrl+O"},
    kSeparator,
    MenuItem{ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    kSeparator,
    MenuItem{ID_FILE_MRU_FIRST, "Recent File", true},
    kSeparator,
    MenuItem{ID_FILE_CLOSE, "&Close"},
    MenuItem{ID_APP_EXIT, "E&xit"},
};
// With no document open there is no page to fit, so this menu has just the two bar commands;
// kDocView repeats them and adds the page sizes.
constexpr std::array kView{
    MenuItem{ID_VIEW_TOOLBAR, "&Toolbar"},
    MenuItem{ID_VIEW_STATUS_BAR, "&Status Bar"},
};
// The document bar's View menu: the bars, then how the page fits the window.
constexpr std::array kDocView{
    MenuItem{ID_VIEW_TOOLBAR, "&Toolbar"},
    MenuItem{ID_VIEW_STATUS_BAR, "&Status Bar"},
    kSeparator,
    MenuItem{ID_VIEW_FIT, "Fit to Window"},
    MenuItem{ID_VIEW_ACTUAL_SIZE, "Actual Size"},
};
// Both menu bars point at this one array, so a change here shows in each of them.
constexpr std::array kHelp{
    MenuItem{ID_APP_ABOUT, "&About Zorvane..."},
};
// Each Menu holds a span, not a copy, of its item array. The arrays have static storage, which
// keeps the spans valid for the whole run and lets this table be constexpr.
constexpr std::array kMainMenu{
    Menu{"&File", kMainFile},
    Menu{"&View", kView},
    Menu{"&Help", kHelp},
};

// Menu bar 129.
constexpr std::array kDocFile{
    MenuItem{ID_FILE_NEW, "&New\tCtrl+N"},
    MenuItem{ID_FILE_OPEN, "&Open...\tCtrl+O"},
    MenuItem{ID_FILE_CLOSE, "&Close"},
    MenuItem{ID_FILE_SAVE, "&Save\tCtrl+S"},
    MenuItem{ID_FILE_SAVE_AS, "Save &As..."},
    MenuItem{ID_FILE_EXPORT, "&Export..."},
    kSeparator,
    MenuItem{ID_FILE_PRINT, "&Print...\tCtrl+P"},
    MenuItem{ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
    MenuItem{ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    kSeparator,
    MenuItem{ID_FILE_MRU_FIRST, "Recent File", true},
    kSeparator,
    MenuItem{ID_APP_EXIT, "E&xit"},
};
// The texts name just the Ctrl shortcuts; kAccelerators gives each of these four commands a second
// key combination as well.
constexpr std::array kDocEdit{
    MenuItem{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},   kSeparator,
    MenuItem{ID_EDIT_CUT, "Cu&t\tCtrl+X"},     MenuItem{ID_EDIT_COPY, "&Copy\tCtrl+C"},
    MenuItem{ID_EDIT_PASTE, "&Paste\tCtrl+V"},
};
// The commands for the next and previous window have no item here and are reached through
// kAccelerators.
constexpr std::array kDocWindow{
    MenuItem{ID_WINDOW_NEW, "&New Window"},
    MenuItem{ID_WINDOW_CASCADE, "&Cascade"},
    MenuItem{ID_WINDOW_TILE_HORZ, "&Tile"},
    MenuItem{ID_WINDOW_ARRANGE, "&Arrange Icons"},
};
// Of these commands, Carry-over alone has an entry in kStrings; for the others Prompt and Tooltip
// return empty strings.
constexpr std::array kDocOptions{
    MenuItem{ID_GENERATION_ROW, "Generation row"},
    MenuItem{ID_NEW_ROW, "new row"},
    kSeparator,
    MenuItem{ID_HISTOGRAM, "Histogram"},
    MenuItem{ID_NEW_HISTOGRAM, "new histogram"},
    MenuItem{ID_CARRY_OVER, "Carry-over\tCtrl+R"},
    kSeparator,
    MenuItem{ID_SHOW_BASE, "base"},
    MenuItem{ID_SHOW_TEST, "test"},
};
constexpr std::array kDocumentMenu{
    Menu{"&File", kDocFile},     Menu{"&Edit", kDocEdit}, Menu{"&View", kDocView},
    Menu{"&Window", kDocWindow}, Menu{"&Help", kHelp},    Menu{"Options and Actions", kDocOptions},
};

// Keys named after the tab in a menu text are repeated here, so both places must change together.
// An id may occur several times, once for each key combination that triggers it.
constexpr std::array kAccelerators{
    Accelerator{Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    Accelerator{Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    Accelerator{Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    Accelerator{Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},
    Accelerator{Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    Accelerator{Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    Accelerator{Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    Accelerator{Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    Accelerator{Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    Accelerator{Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    Accelerator{Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    Accelerator{Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    Accelerator{Qt::CTRL | Qt::Key_R, ID_CARRY_OVER},
    Accelerator{Qt::CTRL | Qt::Key_F6, ID_WINDOW_NEXT},
    Accelerator{Qt::CTRL | Qt::Key_Tab, ID_WINDOW_NEXT},
    Accelerator{Qt::CTRL | Qt::SHIFT | Qt::Key_F6, ID_WINDOW_PREVIOUS},
    Accelerator{Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, ID_WINDOW_PREVIOUS},
    // Shift+Tab arrives as Backtab.
    Accelerator{Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, ID_WINDOW_PREVIOUS},
    Accelerator{QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    Accelerator{Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
};

// Order matters, because images are handed out by position with separators skipped. ID_FILE_PRINT
// is entry 8 counting from 0, but with separators at 3 and 7 it takes image 6.
constexpr std::array kToolbar{
    ID_FILE_NEW,   ID_FILE_OPEN, ID_FILE_SAVE,     ID_SEPARATOR,  ID_EDIT_CUT,  ID_EDIT_COPY,
    ID_EDIT_PASTE, ID_SEPARATOR, ID_FILE_PRINT,    ID_APP_ABOUT,  ID_SEPARATOR, ID_NEW_ROW,
    ID_SHOW_BASE,  ID_SHOW_TEST, ID_NEW_HISTOGRAM, ID_CARRY_OVER,
};
// Sixteen entries less three separators leave 13 buttons, matching kToolbarImageCount. A new
// button therefore needs this number, that constant and the strip changed too.
static_assert(kToolbar.size() == 16);

// A command's text is its prompt, a line break, then its tooltip. Titles, the idle message and the
// indicator texts have no break and so no tooltip. The IDR_ZORVANTYPE entry is instead a list of
// seven fields separated by line breaks, the first of them empty.
constexpr std::pair<int, const char*> kStrings[] = {
    {IDR_MAINFRAME, "Zorvane"},
    {IDR_ZORVANTYPE, "\nZorvane\nZorvane\n\n\nZorvane.Document\nZorvane.Document"},
    {AFX_IDS_APP_TITLE, "Zorvane"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_CLOSE, "Close the active document\nClose"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
    {ID_FILE_EXPORT, "Write the page as a PNG, SVG or PDF picture\nExport"},
    {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
    {ID_FILE_PRINT, "Print the active document\nPrint"},
    {ID_FILE_PRINT_DIRECT, "Print the active document with the current settings\nQuick Print"},
    {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_WINDOW_NEW, "Open another window for the active document\nNew Window"},
    {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
    {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
    {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {ID_APP_ABOUT, "Show the program's name and version\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_WINDOW_NEXT, "Activate the next window\nNext Window"},
    {ID_WINDOW_PREVIOUS, "Activate the previous window\nPrevious Window"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
    {ID_CARRY_OVER, "Show how much of the optimiser's choice carries over from the base to the "
                    "test series, for the sample parameters\nCarry-over"},
    {ID_VIEW_FIT, "Draw the page smaller so that all of it fits the window\nFit to Window"},
    {ID_VIEW_ACTUAL_SIZE, "Draw the page at its own size, with scroll bars when it is larger than "
                          "the window\nActual Size"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
    {ID_INDICATOR_EXT, "EXT"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_INDICATOR_OVR, "OVR"},
    {ID_INDICATOR_REC, "REC"},
};

} // namespace

std::span<const Menu> MenuBar(int resourceId) {
    if (resourceId == IDR_MAINFRAME)
        return kMainMenu;
    if (resourceId == IDR_ZORVANTYPE)
        return kDocumentMenu;
    return {};
}

std::span<const Accelerator> Accelerators() {
    return kAccelerators;
}
std::span<const int> ToolbarButtons() {
    return kToolbar;
}

// The recent-file ids, 57616 to 57631, are tested first because kStrings has no entries for them.
// Other ids are searched from the top, so the first match would win if an id were listed twice.
QString LoadString(int id) {
    // Every entry of the recent-file list shares one prompt.
    if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST)
        return QStringLiteral("Open this document");
    for (const auto& [key, text] : kStrings) {
        // The bytes are read as Latin-1, so texts in the table should stay plain ASCII; a UTF-8
        // accented letter would come out as two wrong characters.
        if (key == id)
            return QString::fromLatin1(text);
    }
    return {};
}

QString Prompt(int id) {
    const QString text = LoadString(id);
    // Without a line break indexOf gives -1, and left(-1) returns the whole string, so "Ready"
    // comes back complete.
    return text.left(text.indexOf(QLatin1Char('\n')));
}

QString Tooltip(int id) {
    const QString text = LoadString(id);
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    // The test for -1 is needed: mid(0) would otherwise return the whole text as a tooltip. For
    // "Create a new document\nNew" the break is at 21, and mid(22) gives "New".
    return lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
}

} // namespace zorvane::res
