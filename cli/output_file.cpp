/*
 * Checks a command's outputs against each other and against the summary, and writes them. Whether
 * an output goes to standard output or to a file is decided by ToStandardOutput, which both the
 * check and the write ask, so they agree on the target. CheckOutputs throws a Failure, while
 * WriteOutput returns its error for the caller to report.
 */
#include "cli/output_file.h"

#include <unistd.h>

#include "cli/options.h"
#include "cli/run.h"
#include "io/write_file.h"

namespace zorvane::cli {

bool Output::ToStandardOutput() const {
    if (path == "-") {
        return dash;
    }
    // A path other than "-" counts as standard output when OwnDescriptor ties it to that
    // descriptor; an empty path never does.
    return !path.empty() && OwnDescriptor(path) == STDOUT_FILENO;
}

void CheckOutputs(const std::vector<Output>& outputs, Summary summary) {
    std::vector<bool> standard;
    for (const Output& output : outputs) {
        standard.push_back(output.ToStandardOutput());
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& output = outputs[i];
        for (std::size_t j = 0; j < i; ++j) {
            const Output& first = outputs[j];
            if (standard[i] && standard[j]) {
                throw Failure(kExitUsage, first.option + " and " + output.option +
                                              " both write to standard output: give each its "
                                              "own file");
            }
            // Paths are compared only when both outputs are files; a file and standard output do
            // not clash here.
            if (!standard[i] && !standard[j] && SameFile(first.path, output.path)) {
                throw Failure(kExitUsage, first.option + " and " + output.option +
                                              " name the same file \"" + output.path +
                                              "\": give each its own");
            }
        }
        if (!standard[i]) {
            continue;
        }
        if (summary == Summary::Json) {
            throw Failure(kExitUsage, "--json and " + output.option +
                                          " both write to standard output: give " + output.option +
                                          " a file");
        }
        // A text summary can share standard output with one output marked aheadOfText; a JSON
        // summary can share it with none.
        if (summary == Summary::Text && !output.aheadOfText) {
            throw Failure(kExitUsage, output.option +
                                          " and the summary both write to standard output: "
                                          "give " +
                                          output.option + " a file");
        }
    }
    // Writability is tested only after all clashes are ruled out, so a usage error takes
    // precedence over a file error.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (standard[i]) {
            continue;
        }
        if (Result<> writable = CheckWritable(outputs[i].path); !writable) {
            throw Failure(kExitFileError,
                          CannotWrite(outputs[i].option, outputs[i].path, writable.error()));
        }
    }
}

Result<> WriteOutput(const Output& output, std::string_view bytes, std::ostream& out) {
    if (output.ToStandardOutput()) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing first makes a failure to write buffered bytes show in the stream state tested
        // next.
        out.flush();
        if (!out) {
            return Failed{CannotWrite(output.option, output.path, "standard output failed")};
        }
        return {};
    }
    if (Result<> written = WriteFile(output.path, bytes); !written) {
        return Failed{CannotWrite(output.option, output.path, written.error())};
    }
    return {};
}

std::string CannotWrite(const std::string& option, const std::string& path,
                        const std::string& reason) {
    return option + ": cannot write \"" + path + "\": " + reason;
}

} // namespace zorvane::cli
