#include "io/read_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/descriptor.h"

namespace zorvane {
namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// What a file that is not regular is, for the refusal.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    return "it is not a regular file";
}

std::string TooLarge(std::size_t maxBytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return "it is larger than " + (maxBytes % kMiB == 0 ? std::to_string(maxBytes / kMiB) + " MiB"
                                                        : std::to_string(maxBytes) + " bytes");
}

// Reads `fd` to its end; one byte past `maxBytes` is enough to refuse it. Files whose size the
// system does not know (those of /proc say 0) are bounded the same way.
Result<std::string> ReadBounded(int fd, std::size_t maxBytes) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed{SystemReason(errno)};
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > maxBytes) {
            return Failed{TooLarge(maxBytes)};
        }
    }
}

} // namespace

Result<std::string> ReadInputFile(const std::string& path, std::size_t maxBytes) {
    if (path.empty()) {
        return Failed{"the name is empty"};
    }
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the type is checked right after.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failed{SystemReason(errno)};
    }
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return Failed{SystemReason(errno)};
    }
    if (!S_ISREG(status.st_mode)) {
        return Failed{KindOf(status.st_mode)};
    }
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxBytes) {
        return Failed{TooLarge(maxBytes)};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return ReadBounded(fd, maxBytes);
}

Result<std::string> ReadStandardInput(std::size_t maxBytes) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        return Failed{errno == EBADF ? std::string("it is closed") : SystemReason(errno)};
    }
    if (::isatty(STDIN_FILENO)) {
        return Failed{"it is a terminal; redirect a file or a pipe into it"};
    }
    if (S_ISDIR(status.st_mode)) {
        return Failed{"it is a folder, not a file"};
    }
    if (S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<unsigned long long>(status.st_size) > maxBytes) {
        return Failed{TooLarge(maxBytes)};
    }
    return ReadBounded(STDIN_FILENO, maxBytes);
}

} // namespace zorvane
