// What a command of the tool gets when it runs, and what every command holds.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/pictures.h"
#include "study/progress.h"

namespace zorvane::cli {

struct Context {
    std::ostream& out;
    std::ostream& err;
    /// Standard error is a terminal, so a progress bar may be drawn on it.
    bool errIsTerminal = false;
    /// When set, a long computation reports its progress here instead of a bar on `err`.
    ProgressSink* progress = nullptr;
};

/// A subcommand of the tool with the parameter and picture options; each command adds its own.
class Command {
public:
    virtual ~Command() = default;
    /// The subcommand, its help and its options, bound to this command's members (which the
    /// parser fills, so the command must stay where it is while it runs).
    virtual CommandDeclaration Declare() = 0;
    /// Runs the parsed command and returns the exit status.
    virtual int Run(const Context& context) = 0;

protected:
    ParameterOptions parameters_;
    PictureOptions pictures_;
};

/// Writes every message of a file that could not be written to standard error, one a line;
/// true when there was any.
bool ReportFailures(const Context& context, const std::vector<std::string>& failures);

} // namespace zorvane::cli
