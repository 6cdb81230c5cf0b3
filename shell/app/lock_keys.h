// The state of the Caps Lock, Num Lock and Scroll Lock keys, where the window system tells it.
#pragma once

#include <optional>

namespace zorvane {

enum class LockKey { Caps, Num, Scroll };

/// On or off; no value when the window system cannot tell (offscreen, Wayland, no X keyboard
/// extension).
std::optional<bool> LockKeyState(LockKey key);

} // namespace zorvane
