// The batch tool's entry point, with its output streams as parameters so that tests can run it
// in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zorvane::cli {

/// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;

/// Runs the tool on `args` (without the program name): results go to `out`, messages to `err`.
/// Returns the exit status: 0 done, 1 a file could not be written, 2 bad options.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace zorvane::cli
