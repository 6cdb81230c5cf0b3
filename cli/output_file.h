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
    /// Whether "-" means standard output.
    bool dash = false;
    /// Whether it may go to standard output ahead of the text summary (--csv and the pictures;
    /// --scores may not).
    bool aheadOfText = true;

    /// "-", or a path that names standard output (/dev/stdout, a link to /proc/self/fd/1, the
    /// file standard output is redirected to).
    bool ToStandardOutput() const;
};

/// What the command prints on standard output after its outputs.
enum class Summary {
    None, // nothing (sweep: its rows are an output)
    Text, // the text summary
    Json, // --json
};

/// Before any work: throws Failure with status 2 when two outputs name the same file or both
/// write to standard output, or one does with the summary where they cannot share it (naming
/// both options), with status 1 when a file cannot be written.
void CheckOutputs(const std::vector<Output>& outputs, Summary summary = Summary::None);

/// Writes the whole output: to `out` for standard output, else to its file. On failure the
/// message for standard error.
Result<> WriteOutput(const Output& output, std::string_view bytes, std::ostream& out);

/// `--csv: cannot write "out/pairs.csv": No such file or directory`
std::string CannotWrite(const std::string& option, const std::string& path,
                        const std::string& reason);

} // namespace zorvane::cli
