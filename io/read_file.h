// The one reader of whole input files, for files a user names: only a regular file is read (a
// folder, a FIFO or a device is refused before it can block or stream for ever), at most a given
// number of bytes, and a failed read is a reason, never an exception. Standard input is read the
// same way when it is a file or a pipe; a terminal is refused.
#pragma once

#include <cstddef>
#include <string>

#include "io/result.h"

namespace zorvane {

/// The whole contents of the regular file at `path`, of at most `maxBytes` bytes; else the
/// reason ("No such file or directory", "it is a folder, not a file", "it is larger than ...").
Result<std::string> ReadInputFile(const std::string& path, std::size_t maxBytes);

/// Standard input to its end, at most `maxBytes` bytes, when it is a file or a pipe; else the
/// reason (a terminal, closed, too long).
Result<std::string> ReadStandardInput(std::size_t maxBytes);

} // namespace zorvane
