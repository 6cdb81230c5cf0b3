/*
 * Describes the About box purely as constant data, which the constructor hands to CDialog.
 */
#include "shell/app/about_dlg.h"

#include <array>

#include "resources/resource.h"

namespace zorvane {

namespace {

constexpr int IDC_STATIC = -1;

// Icon and label share id -1, so only their names tell them apart. The button ends at 178 + 50 =
// 228, 7 units short of the width 235.
constexpr std::array kAboutControls{
    DialogControl{ControlKind::Icon, IDC_STATIC, "", 11, 17, 20, 20, 0, "aboutIcon",
                  res::IDR_MAINFRAME},
    DialogControl{ControlKind::Label, IDC_STATIC, "Zorvane Version 1.0", 40, 10, 119, 8, kNoPrefix,
                  "aboutText"},
    DialogControl{ControlKind::DefPushButton, IDOK, "OK", 178, 7, 50, 16, kGroup | kTabStop,
                  "okButton"},
};

constexpr DialogTemplate kAboutTemplate{
    res::IDD_ABOUTBOX, "About Zorvane", 235, 55, "MS Shell Dlg", 8, kAboutControls,
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(kAboutTemplate, parent) {}

} // namespace zorvane
