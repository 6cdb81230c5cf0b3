#include "io/write_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zorvane {
namespace {

Failed Reason(int error) {
    return Failed{std::strerror(error)};
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a write replaces: symlinks followed to their final target, which may not exist yet.
Result<std::string> FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            return Reason(errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return Reason(errno);
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : Folder(path) + "/" + target;
    }
    return Reason(ELOOP);
}

// The descriptor of this process a link of the kernel's names: "N" in this process's
// /proc/PID/fd (or a thread's /proc/PID/task/TID/fd), however the folder is spelt
// (/proc/self/fd, /dev/fd). -1 for any other path.
int DescriptorLink(const std::string& path) {
    const std::string name = Name(path);
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    char* resolved = ::realpath(Folder(path).c_str(), nullptr);
    if (resolved == nullptr) {
        return -1;
    }
    const std::string folder = resolved;
    std::free(resolved);
    const std::string self = "/proc/" + std::to_string(::getpid());
    bool ours = folder == self + "/fd";
    if (!ours && folder.starts_with(self + "/task/") && folder.ends_with("/fd")) {
        const std::string thread =
            folder.substr(self.size() + 6, folder.size() - self.size() - 6 - 3);
        ours = !thread.empty() && thread.find_first_not_of("0123456789") == std::string::npos;
    }
    return ours ? std::stoi(name) : -1;
}

// Whether `info` is what descriptor `fd` is open on.
bool OpenOn(int fd, const struct stat& info) {
    struct stat open {};
    return ::fstat(fd, &open) == 0 && open.st_dev == info.st_dev && open.st_ino == info.st_ino;
}

// Root may write any file; one that no one may write is kept for it too.
bool MayWrite(const std::string& path, const struct stat& info) {
    if (::access(path.c_str(), W_OK) != 0) {
        return false;
    }
    if (::geteuid() == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Whether a file or folder is append-only or immutable: a file that cannot be renamed over, a
// folder whose names cannot be taken away.
bool Fixed(const std::string& path) {
    struct statx x {};
    return ::statx(AT_FDCWD, path.c_str(), 0, 0, &x) == 0 &&
           (x.stx_attributes_mask & x.stx_attributes &
            (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

// Whether the file `info` of `path` may be renamed over: neither it nor its folder fixed, and
// in a sticky folder (/tmp) only by the file's or the folder's owner (root being both). errno
// set when not.
bool MayReplace(const std::string& path, const struct stat& info) {
    const std::string folder = Folder(path);
    if (Fixed(path) || Fixed(folder)) {
        errno = EPERM;
        return false;
    }
    struct stat folderInfo {};
    const uid_t self = ::geteuid();
    if (::stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
        self != 0 && self != info.st_uid && self != folderInfo.st_uid) {
        errno = EPERM;
        return false;
    }
    return true;
}

// What a write of `path` does.
struct Plan {
    // Direct: opened by its name and written; Descriptor: written through the process's own
    // descriptor, where it stands; Replace: a temporary renamed over the target.
    enum Kind { Direct, Descriptor, Replace } kind = Replace;
    std::string target;         // the file written or replaced
    int fd = -1;                // Descriptor's
    std::optional<mode_t> mode; // of the regular file replaced
    uid_t owner = 0;
    gid_t group = 0;
};

Result<Plan> PlanWrite(const std::string& path) {
    if (path.empty()) {
        return Failed{"no file name given"};
    }
    Plan plan;
    if (const int fd = OwnDescriptor(path); fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            return Reason(EBADF);
        }
        plan.kind = Plan::Descriptor;
        plan.target = path;
        plan.fd = fd;
        return plan;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Reason(EISDIR);
        }
        if (!S_ISREG(info.st_mode)) {
            // Written through the path itself: /dev/stdout names a pipe only as a magic link.
            plan.kind = Plan::Direct;
            plan.target = path;
            if (::access(path.c_str(), W_OK) != 0) {
                return Reason(errno);
            }
            return plan;
        }
        Result<std::string> target = FollowLinks(path);
        if (!target) {
            return Failed{target.error()};
        }
        struct stat resolved {};
        if (::stat(target->c_str(), &resolved) != 0 || resolved.st_dev != info.st_dev ||
            resolved.st_ino != info.st_ino) {
            // A link that names the file only by its descriptor (/proc/self/fd/1 onto a file
            // that has no name of its own any more): write it where it is.
            plan.kind = Plan::Direct;
            plan.target = path;
            return plan;
        }
        if (!MayWrite(*target, info) || !MayReplace(*target, info)) {
            return Reason(errno);
        }
        plan.target = *target;
        plan.mode = info.st_mode & 07777;
        plan.owner = info.st_uid;
        plan.group = info.st_gid;
        return plan;
    }
    if (errno != ENOENT) {
        return Reason(errno);
    }
    Result<std::string> target = FollowLinks(path);
    if (!target) {
        return Failed{target.error()};
    }
    if (target->ends_with('/')) {
        return Reason(EISDIR);
    }
    if (Fixed(Folder(*target))) {
        return Reason(EPERM); // the temporary's name could not be taken away again
    }
    plan.target = *target;
    return plan;
}

Result<> WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Reason(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

Result<> WriteDirectly(const std::string& path, std::string_view bytes, bool truncate) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Reason(errno);
    }
    Result<> written = WriteAll(fd, bytes);
    if (!written) {
        ::close(fd);
        return written;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        return Reason(errno);
    }
    return {};
}

std::string TemporaryName(const std::string& folder, unsigned number) {
    return folder + "/.zorvane-" + std::to_string(::getpid()) + "-" + std::to_string(number) +
           ".tmp";
}

// ".zorvane-PID-N.tmp": the process id, or 0 for any other name.
long TemporaryOwner(const char* name) {
    constexpr std::string_view prefix = ".zorvane-";
    const std::string_view text(name);
    if (!text.starts_with(prefix) || !text.ends_with(".tmp")) {
        return 0;
    }
    const std::string_view middle = text.substr(prefix.size(), text.size() - prefix.size() - 4);
    const auto dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) {
        return 0;
    }
    long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dash) {
            continue;
        }
        if (c < '0' || c > '9') {
            return 0;
        }
        if (i < dash && pid < 100000000) {
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

// Removes the temporaries in `folder` that this user's ended processes left.
void RemoveLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = TemporaryOwner(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) {
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue; // still running (or not ours to ask)
        }
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

// A fresh named temporary in `folder`: its descriptor, or -1 with errno set.
int CreateNamed(const std::string& folder, mode_t mode, std::string* name) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = TemporaryName(folder, counter++);
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `fd` a temporary name in `folder`: true when it has one.
bool LinkUnnamed(int fd, const std::string& folder, std::string* name) {
    static unsigned counter = 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = TemporaryName(folder, counter++);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, name->c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The user's extended attributes (user.*) of the file replaced, set on the temporary. Nothing
// to copy where the file system has none or they cannot be read; a file system that takes
// none refuses them for the temporary too, which is no failure.
Result<> CopyUserAttributes(const std::string& from, int fd) {
    std::string names;
    for (;;) {
        const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at; // each name ends in a NUL
        at += name.size() + 1;
        if (!name.starts_with("user.")) {
            continue;
        }
        std::string value;
        ssize_t got = -1;
        do {
            const ssize_t size = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            value.assign(static_cast<std::size_t>(size), '\0');
            got = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        } while (got < 0 && errno == ERANGE);
        if (got < 0) {
            if (errno == ENODATA || errno == EACCES || errno == ENOTSUP) {
                continue; // gone meanwhile, or not ours to read
            }
            return Reason(errno);
        }
        value.resize(static_cast<std::size_t>(got));
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && errno != ENOTSUP) {
            return Reason(errno);
        }
    }
    return {};
}

// The file's contents, mode, owner and extended attributes in an open temporary, on the disk.
Result<> Fill(int fd, const Plan& plan, std::string_view bytes) {
    if (plan.mode) {
        if (::geteuid() == 0) {
            (void)::fchown(fd, plan.owner, plan.group);
        }
        if (::fchmod(fd, *plan.mode) != 0) {
            return Reason(errno);
        }
        if (Result<> copied = CopyUserAttributes(plan.target, fd); !copied) {
            return copied;
        }
    }
    if (Result<> written = WriteAll(fd, bytes); !written) {
        return written;
    }
    if (::fsync(fd) != 0) {
        return Reason(errno);
    }
    return {};
}

// A new temporary in `folder`: unnamed where the file system allows it (*name left empty),
// else named. Its descriptor, or -1 with errno set.
int CreateTemporary(const std::string& folder, mode_t mode, std::string* name) {
    name->clear();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    return CreateNamed(folder, mode, name);
}

// Closes the temporary and removes its name, if it has one; hands `result` on.
Result<> Discard(int fd, const std::string& name, Result<> result) {
    ::close(fd);
    if (!name.empty()) {
        ::unlink(name.c_str());
    }
    return result;
}

Result<> Replace(const Plan& plan, std::string_view bytes) {
    const std::string folder = Folder(plan.target);
    RemoveLeftovers(folder);
    const mode_t mode = plan.mode.value_or(0666);
    std::string name;
    int fd = CreateTemporary(folder, mode, &name);
    if (fd < 0) {
        return Reason(errno);
    }
    if (Result<> filled = Fill(fd, plan, bytes); !filled) {
        return Discard(fd, name, filled);
    }
    if (name.empty() && !LinkUnnamed(fd, folder, &name)) {
        // The unnamed file cannot be named here: write a named one instead.
        ::close(fd);
        fd = CreateNamed(folder, mode, &name);
        if (fd < 0) {
            return Reason(errno);
        }
        if (Result<> filled = Fill(fd, plan, bytes); !filled) {
            return Discard(fd, name, filled);
        }
    }
    // The rename is tried only after a clean close.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(name.c_str());
        return Reason(error);
    }
    if (::rename(name.c_str(), plan.target.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return Reason(error);
    }
    return {};
}

// The folder of a new file, resolved, with the file's name: one spelling per new file.
std::string NewFileKey(const std::string& target) {
    char* folder = ::realpath(Folder(target).c_str(), nullptr);
    if (folder == nullptr) {
        return target;
    }
    std::string key = std::string(folder) + "/" + Name(target);
    std::free(folder);
    return key;
}

} // namespace

Result<> CheckWritable(const std::string& path) {
    Result<Plan> plan = PlanWrite(path);
    if (!plan) {
        return Failed{plan.error()};
    }
    if (plan->kind != Plan::Replace) {
        return {};
    }
    // The folder's file system has a block left for it (it may be full before any work).
    const std::string folder = Folder(plan->target);
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_blocks > 0 &&
        (::geteuid() == 0 ? space.f_bfree : space.f_bavail) == 0) {
        return Reason(ENOSPC);
    }
    // A file can be made in the folder: made and removed at once.
    std::string name;
    const int fd = CreateTemporary(folder, 0600, &name);
    if (fd < 0) {
        return Reason(errno);
    }
    return Discard(fd, name, {});
}

Result<> WriteFile(const std::string& path, std::string_view bytes) {
    Result<Plan> plan = PlanWrite(path);
    if (!plan) {
        return Failed{plan.error()};
    }
    if (plan->kind == Plan::Descriptor) {
        return WriteAll(plan->fd, bytes);
    }
    if (plan->kind == Plan::Direct) {
        struct stat info {};
        const bool regular = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        return WriteDirectly(plan->target, bytes, regular);
    }
    return Replace(*plan, bytes);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    const bool firstExists = ::stat(a.c_str(), &first) == 0;
    const bool secondExists = ::stat(b.c_str(), &second) == 0;
    if (firstExists != secondExists) {
        return false;
    }
    if (firstExists) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
               !S_ISCHR(first.st_mode);
    }
    Result<std::string> firstTarget = FollowLinks(a);
    Result<std::string> secondTarget = FollowLinks(b);
    if (!firstTarget || !secondTarget) {
        return a == b;
    }
    return NewFileKey(*firstTarget) == NewFileKey(*secondTarget);
}

int OwnDescriptor(const std::string& path) {
    std::string hop = path;
    for (int step = 0; step < 40; ++step) {
        if (const int fd = DescriptorLink(hop); fd >= 0) {
            return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
        }
        struct stat info {};
        if (::lstat(hop.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(hop.c_str(), target.data(), target.size());
        if (length < 0) {
            break;
        }
        target.resize(static_cast<std::size_t>(length));
        hop = target.starts_with('/') ? target : Folder(hop) + "/" + target;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISCHR(info.st_mode) || S_ISDIR(info.st_mode)) {
        return -1;
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (OpenOn(fd, info)) {
            return fd;
        }
    }
    return -1;
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace zorvane
