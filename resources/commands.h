// The command surface as data: the two menu bars, the accelerator table, the toolbar layout and
// the string table with the command prompts.
#pragma once

#include <QKeyCombination>
#include <QString>
#include <span>

namespace zorvane::res {

/// One menu item; id 0 is a separator.
struct MenuItem {
    int id = 0;
    const char* text = "";
    bool grayed = false;
};

/// One drop-down menu of a menu bar.
struct Menu {
    const char* title = "";
    std::span<const MenuItem> items;
};

/// Menu bar 128 (no document open) or menu bar 129 (a document window active) by its resource id;
/// empty for any other id.
std::span<const Menu> MenuBar(int resourceId);

/// One accelerator of table 128.
struct Accelerator {
    QKeyCombination keys;
    int id = 0;
};
std::span<const Accelerator> Accelerators();

/// Toolbar 128: sixteen entries, 0 for a separator; every other entry takes the next image of
/// the strip.
std::span<const int> ToolbarButtons();
inline constexpr int kToolbarImageWidth = 18;
inline constexpr int kToolbarImageHeight = 15;
inline constexpr int kToolbarImageCount = 13;

/// The string of the string table with this id; empty when there is none.
QString LoadString(int id);
/// The status-bar prompt of a command: its string up to the line break.
QString Prompt(int id);
/// The tooltip of a command: its string after the line break; empty when there is none.
QString Tooltip(int id);

} // namespace zorvane::res
