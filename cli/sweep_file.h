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
/// refusal ("is a directory", "is not a regular file", the system's reason). With `stream`, a
/// FIFO is read to its end too (a file that is only read once).
struct ExistingFile {
    bool exists = false;
    std::string text;
    std::string problem;
};
ExistingFile ReadExisting(const std::string& path, bool stream = false);

/// The advisory lock (flock) a sweep holds on its output file for the whole run, so that a
/// second sweep or merge onto the same file is refused instead of replacing the file under the
/// first. The output itself is replaced by rename, which would leave a lock on it with the old
/// inode; the lock is therefore taken on a file beside the output's target, "FILE.lock", which
/// holds the holder's process id. The lock ends with the process however it ends (a kill too);
/// the lock file is removed when the holder ends normally and reused after a kill.
class SweepLock {
public:
    SweepLock() = default;
    ~SweepLock();
    SweepLock(const SweepLock&) = delete;
    SweepLock& operator=(const SweepLock&) = delete;

    enum class Outcome { Locked, Busy, Failed };
    /// Takes the lock for output `path`. Busy: another process holds it, *reason names it
    /// ("process 1234", or "another process"); Failed: *reason says why the lock file could not
    /// be used. A file system without locks runs without one (Locked).
    Outcome Take(const std::string& path, std::string* reason);
    /// The lock file's name for output `path`.
    static std::string LockPath(const std::string& path);

private:
    int fd_ = -1;
    std::string lockPath_;
};

} // namespace zorvane::cli
