// A toy strategy rule and a toy price model, each registered by the one line that any file of a
// program may hold (toy_extensions.cpp): the proof that an extension needs no other file.
#pragma once

namespace zorvane::toy {

/// The names they are registered under.
inline constexpr const char* kRuleName = "toy-breakout";
inline constexpr const char* kModelName = "toy-geometric";

} // namespace zorvane::toy
