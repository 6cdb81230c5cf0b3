/*
 * Checks a command's output files before the work starts and writes the finished bytes afterwards.
 * CheckOutputs reports trouble by throwing Failure, since the command has to stop there, while
 * WriteOutput hands its failure back as a Result. Both build their messages with CannotWrite, so
 * an unwritable file reads the same at either stage.
 */
#include "cli/output_file.h"

#include "cli/options.h"
#include "cli/run.h"
#include "io/write_file.h"

namespace zorvane::cli {

void CheckOutputs(const std::vector<Output>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const Output& first = outputs[j];
            const Output& second = outputs[i];
            const bool bothStandard = first.ToStandardOutput() && second.ToStandardOutput();
            const bool oneStandard = first.ToStandardOutput() || second.ToStandardOutput();
            // Two outputs clash when both go to standard output or when neither does and SameFile
            // matches their paths; one of each kind cannot clash.
            if (bothStandard || (!oneStandard && SameFile(first.path, second.path))) {
                throw Failure(kExitUsage, first.option + " and " + second.option +
                                              " name the same file \"" + second.path +
                                              "\": give each its own");
            }
        }
    }
    for (const Output& output : outputs) {
        if (output.ToStandardOutput()) {
            continue;
        }
        // Runs only after every pair has passed, so a clash is reported ahead of an unwritable
        // path.
        if (Result<> writable = CheckWritable(output.path); !writable) {
            throw Failure(kExitFileError,
                          CannotWrite(output.option, output.path, writable.error()));
        }
    }
}

Result<> WriteOutput(const Output& output, std::string_view bytes, std::ostream& out) {
    if (output.ToStandardOutput()) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the test, because buffered bytes may fail only when they are pushed out.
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
