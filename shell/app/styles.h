// Window, bar and control style bits that the program passes when it creates its windows.
// Only the bits that change what a window does here are kept.
#pragma once

namespace zorvane {

inline constexpr unsigned WS_CHILD = 0x40000000u;
inline constexpr unsigned WS_VISIBLE = 0x10000000u;

inline constexpr unsigned PBS_SMOOTH = 0x01u;
inline constexpr unsigned TBSTYLE_FLAT = 0x0800u;

inline constexpr unsigned CBRS_ALIGN_LEFT = 0x1000u;
inline constexpr unsigned CBRS_ALIGN_TOP = 0x2000u;
inline constexpr unsigned CBRS_ALIGN_RIGHT = 0x4000u;
inline constexpr unsigned CBRS_ALIGN_BOTTOM = 0x8000u;
inline constexpr unsigned CBRS_ALIGN_ANY = 0xF000u;
inline constexpr unsigned CBRS_BORDER_TOP = 0x0200u;
inline constexpr unsigned CBRS_BORDER_BOTTOM = 0x0800u;
inline constexpr unsigned CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr unsigned CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
inline constexpr unsigned CBRS_TOOLTIPS = 0x0010u;
inline constexpr unsigned CBRS_FLYBY = 0x0020u;
inline constexpr unsigned CBRS_GRIPPER = 0x00400000u;
inline constexpr unsigned CBRS_SIZE_DYNAMIC = 0x0004u;

} // namespace zorvane
