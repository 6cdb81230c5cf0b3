// The files a command writes, as the user named them: checked together before any work and
// written through the one writer (io/write_file.h).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"

namespace zorvane::cli {

/// One output of a command: `--csv out.csv`.
struct Output {
    std::string option; // "--csv"
    std::string path;
    /// A text output, for which "-" means standard output.
    bool text = false;

    bool ToStandardOutput() const { return text && path == "-"; }
};

/// Before any work: throws Failure with status 2 when two outputs name the same file (naming
/// both options), with status 1 when a file cannot be written.
void CheckOutputs(const std::vector<Output>& outputs);

/// Writes the whole output: to `out` for standard output, else to its file. On failure the
/// message for standard error.
Result<> WriteOutput(const Output& output, std::string_view bytes, std::ostream& out);

/// `--csv: cannot write "out/pairs.csv": No such file or directory`
std::string CannotWrite(const std::string& option, const std::string& path,
                        const std::string& reason);

} // namespace zorvane::cli
