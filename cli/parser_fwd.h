// The command-line parser's classes by name, for headers that hold only pointers and references.
#pragma once

namespace CLI {
class App;
class Option;
} // namespace CLI
