// Files the tool writes: whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::cli {

/// Checks that `path` can be created or replaced, by creating and removing a file beside it.
/// Returns an empty string, or the reason it cannot.
std::string ProbeWritable(const std::string& path);

/// Writes `contents` into a new file beside `path` and renames it over `path`, so that `path`
/// holds either its old contents or all of the new. Returns an empty string, or the reason.
std::string WriteFileAtomically(const std::string& path, std::string_view contents);

/// "--csv: cannot write 'out/pairs.csv': No such file or directory"
std::string FileMessage(const std::string& option, const std::string& path,
                        const std::string& reason);

} // namespace zorvane::cli
