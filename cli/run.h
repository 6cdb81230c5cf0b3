// The batch tool's entry point, with its output streams as parameters so that tests can run it
// in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "research/sweep.h"
#include "study/progress.h"

namespace zorvane::cli {

/// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;

/// Runs the tool on `args` (without the program name): results go to `out`, messages to `err`.
/// Returns the exit status: 0 done, 1 a file could not be written, 2 bad options. With
/// `progress`, a long computation reports to it instead of drawing a bar on a terminal.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        ProgressSink* progress = nullptr);

/// One option of a command, as its --help lists it.
struct OptionDescription {
    std::string name;        // "--length"
    std::string description; // "Length row: enter a whole number from 10 to 1050 (default 100)"
    std::string typeName;    // "N", "X", "profit|ratio"; empty for a flag
    bool flag = false;       // takes no value
};

/// The options of `command` ("row", "sample") in the order of its --help, without --help;
/// empty for a name that is not a command.
std::vector<OptionDescription> CommandOptions(const std::string& command);

/// A sweep as `zorvane-cli sweep` reads it from `args` ("sweep" and its options), and the threads
/// its rows would share.
struct SweepRequest {
    SweepDesign design;
    int threads = 1;
};
/// Throws Failure (status 2) with the tool's refusal when the arguments are not a sweep it runs.
SweepRequest ParseSweep(const std::vector<std::string>& args);

} // namespace zorvane::cli
