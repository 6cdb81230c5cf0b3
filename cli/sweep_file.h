// The file a sweep writes its rows to, committed row by row: a kill loses only the rows in
// flight and never leaves a cut row behind that a rerun cannot recognise.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "research/sweep.h"

namespace zorvane::cli {

class SweepRowFile {
public:
    SweepRowFile() = default;
    ~SweepRowFile();
    SweepRowFile(const SweepRowFile&) = delete;
    SweepRowFile& operator=(const SweepRowFile&) = delete;

    /// Writes `table` (the rows kept from an earlier run, in row order) as the whole file and
    /// opens it for appending. Returns an empty string or the reason.
    std::string Start(const std::string& path, SweepFormat format, const SweepTable& table);
    /// Commits one row with a single write. Returns an empty string or the reason.
    std::string Append(std::int64_t row, const SweepRow& values);
    /// Rewrites the file with every row in row order. Returns an empty string or the reason.
    std::string Finish();

private:
    void Close();

    std::string path_;
    SweepFormat format_ = SweepFormat::Csv;
    std::vector<SweepColumn> columns_;
    std::map<std::int64_t, std::string> lines_; // every row's text, by row index
    int fd_ = -1;
    long long size_ = 0; // bytes in the file
};

/// What a path holds: nothing (it does not exist or is empty), a regular file's text, or a
/// refusal ("is a directory", "is not a regular file", the system's reason).
struct ExistingFile {
    bool exists = false;
    std::string text;
    std::string problem;
};
ExistingFile ReadExisting(const std::string& path);

} // namespace zorvane::cli
