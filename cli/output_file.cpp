#include "cli/output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvane::cli {
namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Creates a fresh file beside `path`; returns its descriptor, or -1 with errno set.
int CreateBeside(const std::string& path, std::string* tempPath) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// What keeps `path` itself from being replaced by a rename, checked before any work is done.
std::string TargetProblem(const std::string& path) {
    if (path.empty()) {
        return "no file name given";
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return Reason(EISDIR);
    }
    return {};
}

// Checks `path` and creates a fresh file beside it; returns its descriptor, or -1 with the
// reason in *reason.
int OpenBeside(const std::string& path, std::string* tempPath, std::string* reason) {
    *reason = TargetProblem(path);
    if (!reason->empty()) {
        return -1;
    }
    const int fd = CreateBeside(path, tempPath);
    if (fd < 0) {
        *reason = Reason(errno);
    }
    return fd;
}

} // namespace

std::string ProbeWritable(const std::string& path) {
    std::string tempPath, reason;
    const int fd = OpenBeside(path, &tempPath, &reason);
    if (fd < 0) {
        return reason;
    }
    ::close(fd);
    ::unlink(tempPath.c_str());
    return {};
}

std::string WriteFileAtomically(const std::string& path, std::string_view contents) {
    std::string tempPath, reason;
    const int fd = OpenBeside(path, &tempPath, &reason);
    if (fd < 0) {
        return reason;
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Reason(error);
    };
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    // The descriptor is gone either way; the rename is tried only after a clean close.
    if (::close(fd) != 0 || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return Reason(error);
    }
    return {};
}

std::string FileMessage(const std::string& option, const std::string& path,
                        const std::string& reason) {
    return option + ": cannot write '" + path + "': " + reason;
}

} // namespace zorvane::cli
