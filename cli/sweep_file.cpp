#include "cli/sweep_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "io/write_file.h"

namespace zorvane::cli {
namespace {

// Writes all of `data` at `offset`, or at the end when the file was opened for appending.
std::string WriteAll(int fd, const std::string& data, long long offset, bool append) {
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t written =
            append ? ::write(fd, next, left) : ::pwrite(fd, next, left, static_cast<off_t>(offset));
        if (written < 0) {
            // A signal can interrupt the call before any byte is written, so the same bytes are
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        // The call may take fewer bytes than asked, so the pointer, the count and the offset move
        // together and the loop sends the rest.
        next += written;
        left -= static_cast<std::size_t>(written);
        offset += written;
    }
    return {};
}

std::string TableText(SweepFormat format, const std::vector<SweepColumn>& columns,
                      const std::map<std::int64_t, std::string>& lines) {
    std::string text;
    if (format == SweepFormat::Csv) {
        text = CsvHeader(columns);
        for (const auto& [row, line] : lines) {
            text += line;
        }
        return text;
    }
    text = "[\n";
    std::size_t left = lines.size();
    for (const auto& [row, line] : lines) {
        text += line;
        // With two rows, left drops to 1 and a comma follows the first object, then to 0 and a
        // bare newline ends the second.
        text += --left > 0 ? ",\n" : "\n";
    }
    return text + "]\n";
}

} // namespace

SweepRowFile::~SweepRowFile() {
    Close();
}

void SweepRowFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // The reset makes a second Close do nothing, as when the destructor runs after Finish.
        fd_ = -1;
    }
}

std::string SweepRowFile::Start(const std::string& path, SweepFormat format,
                                const SweepTable& table) {
    path_ = path;
    format_ = format;
    columns_ = table.columns;
    lines_.clear();
    for (const SweepRow& row : table.rows) {
        lines_[RowIndexOf(row)] =
            format == SweepFormat::Csv ? CsvLine(columns_, row) : JsonObject(columns_, row);
    }
    const std::string text = TableText(format_, columns_, lines_);
    if (const Result<> written = WriteFile(path_, text); !written) {
        return written.error();
    }
    // JSON rows must overwrite the closing bracket, and on Linux pwrite ignores its offset under
    // O_APPEND, so the flag is for CSV alone.
    fd_ =
        ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | (format_ == SweepFormat::Csv ? O_APPEND : 0));
    if (fd_ < 0) {
        return std::strerror(errno);
    }
    size_ = static_cast<long long>(text.size());
    return {};
}

std::string SweepRowFile::Append(std::int64_t row, const SweepRow& values) {
    std::string line =
        format_ == SweepFormat::Csv ? CsvLine(columns_, values) : JsonObject(columns_, values);
    std::string data;
    long long offset = size_;
    if (format_ == SweepFormat::Csv) {
        data = line;
    } else if (lines_.empty()) {
        // "[\n]\n" becomes "[\n{row}\n]\n"
        offset = size_ - 2;
        data = line + "\n]\n";
    } else {
        // "...}\n]\n" becomes "...},\n{row}\n]\n"
        offset = size_ - 3;
        data = ",\n" + line + "\n]\n";
    }
    if (std::string reason = WriteAll(fd_, data, offset, format_ == SweepFormat::Csv);
        !reason.empty()) {
        return reason;
    }
    // The JSON text covers the old closing bytes, so the new size counts from offset, not from the
    // old size.
    size_ = offset + static_cast<long long>(data.size());
    lines_[row] = std::move(line);
    return {};
}

std::string SweepRowFile::Finish() {
    Close();
    const Result<> written = WriteFile(path_, TableText(format_, columns_, lines_));
    return written ? std::string() : written.error();
}

ExistingFile ReadExisting(const std::string& path, bool stream) {
    ExistingFile file;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            file.problem = std::strerror(errno);
        }
        return file;
    }
    if (S_ISDIR(info.st_mode)) {
        file.problem = std::strerror(EISDIR);
        return file;
    }
    if (!S_ISREG(info.st_mode) && !(stream && S_ISFIFO(info.st_mode))) {
        file.problem =
            stream ? "it is neither a regular file nor a FIFO" : "it is not a regular file";
        return file;
    }
    // Read with read(2): a failed read (/proc/self/mem, a disk error) is a reason, not the
    // exception a stream buffer throws.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.problem = std::strerror(errno);
        return file;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            file.text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            file.problem = std::strerror(errno);
            file.text.clear();
            ::close(fd);
            return file;
        }
    }
    ::close(fd);
    file.exists = !file.text.empty();
    return file;
}

namespace {

// The process that holds a flock on the file (device, inode), from the kernel's list of locks.
long LockHolder(dev_t device, ino_t inode) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after
        // the number.
        if (words.size() < 6 || words[1] != "FLOCK") {
            continue;
        }
        unsigned high = 0, low = 0;
        unsigned long long number = 0;
        if (std::sscanf(words[5].c_str(), "%x:%x:%llu", &high, &low, &number) == 3 &&
            high == major(device) && low == minor(device) && number == inode) {
            return std::strtol(words[4].c_str(), nullptr, 10);
        }
    }
    return 0;
}

// The holder named in the lock file itself, when the kernel's list does not tell.
long WrittenHolder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// A lock file holds nothing or a process id on a line: anything else is a file of the user's
// that happens to have the name, and is neither used nor removed.
bool LooksLikeLockFile(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got < 0 || got == static_cast<ssize_t>(sizeof text)) {
        return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string SweepLock::LockPath(const std::string& path) {
    // The target a symlink names, so that two names of one output share one lock.
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            break;
        }
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        target = link.starts_with('/') || slash == std::string::npos
                     ? link
                     : target.substr(0, slash + 1) + link;
    }
    return target + ".lock";
}

SweepLock::Outcome SweepLock::Take(const std::string& path, std::string* reason) {
    const std::string lockPath = LockPath(path);
    // A lock file removed by its holder between our open and our lock is not the lock any
    // more: then the path is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd =
            ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) {
            *reason = "cannot use the lock file \"" + lockPath + "\": " + std::strerror(errno);
            return Outcome::Failed;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !LooksLikeLockFile(fd)) {
            ::close(fd);
            *reason = "\"" + lockPath + "\" is in the way of the sweep's lock file (remove it)";
            return Outcome::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                long holder = LockHolder(info.st_dev, info.st_ino);
                if (holder <= 0) {
                    holder = WrittenHolder(fd);
                }
                ::close(fd);
                *reason = holder > 0 ? "process " + std::to_string(holder) : "another process";
                return Outcome::Busy;
            }
            ::close(fd);
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
                return Outcome::Locked; // no locks on this file system: run as before
            }
            *reason = "cannot lock \"" + lockPath + "\": " + std::strerror(error);
            return Outcome::Failed;
        }
        struct stat named {};
        if (::stat(lockPath.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
            named.st_ino != info.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        // The id is only a courtesy for the message of a second run: a failure is no fault.
        const bool noted = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
        static_cast<void>(noted);
        fd_ = fd;
        lockPath_ = lockPath;
        return Outcome::Locked;
    }
    *reason = "cannot lock \"" + lockPath + "\": it is replaced again and again";
    return Outcome::Failed;
}

SweepLock::~SweepLock() {
    if (fd_ < 0) {
        return;
    }
    // Removed while still held, so that whoever opened it before sees, once it has the lock,
    // that the name is gone and opens the path again.
    struct stat held {
    }, named{};
    if (::fstat(fd_, &held) == 0 && ::stat(lockPath_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        ::unlink(lockPath_.c_str());
    }
    ::close(fd_);
}

} // namespace zorvane::cli
