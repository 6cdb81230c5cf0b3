// The writer against what is already at the path: special files written in order, regular files
// replaced whole with their mode and links kept, refusals with the system's reason, leftovers of
// ended processes removed, and the same file recognised under another name.
#include "io/write_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// A temporary folder for one test, removed with its contents at the end of the scope. Names() lets
// a test check that a write left nothing else behind.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "zorvane-io-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Hidden names are listed too, so a temporary file left by the writer would show up. The order
    // of a directory_iterator is unspecified, hence the sort; lists compared with this one must be
    // in byte order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// Gives an empty string when the file cannot be opened. On a FIFO it waits for a writer and
// returns when the last writer has closed it.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mode is set by chmod after the stream has closed: the mode at creation would be cut by the
// umask, and a mode such as 0444 must not be in place before the text is written.
void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Follows symbolic links, so it gives the mode of the target; 0 when there is no such file.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A file that was there, or is made, before the write; what the write must leave.
struct Case {
    const char* name;
    // Left empty when the folder needs no preparation.
    std::function<void(const Folder&)> before;
    std::string path;               // in the folder
    std::string reason;             // empty: the write succeeds
    std::string readBack;           // the file read after the write, in the folder
    mode_t mode;                    // of readBack afterwards
    // In sorted order, as Names() returns them.
    std::vector<std::string> names; // the folder afterwards
};

// CheckWritable and WriteFile must agree in every case: both succeed, or both give the same
// reason. After a refusal the folder and the old contents must be as they were.
TEST(WriteFile, RegularFilesAreReplacedWholeKeepingModeAndLinks) {
    // Names on common Linux file systems end at 255 bytes, so a temporary name made by adding more
    // than four bytes to this one would not fit.
    const std::string longName = std::string(247, 'n') + ".csv"; // 251 bytes
    // The byte 0xe9 followed by an "s" is not valid UTF-8; the name must reach the file system
    // byte for byte.
    const std::string latin1 = "r\xe9sultat.png";
    const std::vector<Case> cases = {
        {"new file", {}, "new.csv", "", "new.csv", 0644, {"new.csv"}},
        {"mode 0600 kept",
         [](const Folder& f) { Put(f / "old.csv", "old", 0600); },
         "old.csv",
         "",
         "old.csv",
         0600,
         {"old.csv"}},
        {"mode 0755 kept",
         [](const Folder& f) { Put(f / "old.csv", "old", 0755); },
         "old.csv",
         "",
         "old.csv",
         0755,
         {"old.csv"}},
        {"read-only refused",
         [](const Folder& f) { Put(f / "old.csv", "old", 0444); },
         "old.csv",
         "Permission denied",
         "old.csv",
         0444,
         {"old.csv"}},
        {"through a symlink to its target",
         [](const Folder& f) {
             // The link made next holds a relative name, which is resolved from the link's own
             // folder and not from the current one.
             Put(f / "target.csv", "old", 0640);
             fs::create_symlink("target.csv", f / "link.csv");
         },
         "link.csv",
         "",
         "target.csv",
         0640,
         {"link.csv", "target.csv"}},
        {"through a dangling symlink",
         [](const Folder& f) { fs::create_symlink("made.csv", f / "link.csv"); },
         "link.csv",
         "",
         "made.csv",
         0644,
         {"link.csv", "made.csv"}},
        {"a name of 251 bytes", {}, longName, "", longName, 0644, {longName}},
        {"a name that is not UTF-8", {}, latin1, "", latin1, 0644, {latin1}},
        {"a folder",
         [](const Folder& f) { fs::create_directory(f / "sub"); },
         "sub",
         "Is a directory",
         "",
         0,
         {"sub"}},
        {"a missing folder", {}, "missing/x.csv", "No such file or directory", "", 0, {}},
        {"no name", {}, "", "no file name given", "", 0, {}},
    };
    // Fixes the mode that new files are expected to have: 0666 without the bits of 022 is 0644.
    // The umask belongs to the whole process, so the old one is put back after the loop.
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.before) {
            c.before(folder);
        }
        // An empty name must stay empty: joined to the folder, it would name the folder itself.
        const std::string path = c.path.empty() ? std::string() : folder / c.path;
        // Empty for a file that does not exist yet; needed later only for a refused write.
        const std::string before = c.readBack.empty() ? "" : Read(folder / c.readBack);
        const Result<> checked = CheckWritable(path);
        const Result<> written = WriteFile(path, "new contents\n");
        if (c.reason.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error();
            ASSERT_TRUE(written.ok()) << written.error();
            EXPECT_EQ(Read(folder / c.readBack), "new contents\n");
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), c.reason);
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(), c.reason);
            if (!c.readBack.empty()) {
                EXPECT_EQ(Read(folder / c.readBack), before);
            }
        }
        // Checked after refusals too: the read-only file must still be 0444.
        if (!c.readBack.empty()) {
            EXPECT_EQ(ModeOf(folder / c.readBack), c.mode);
        }
        // Shows that no temporary file is left, and that a missing folder was not created on the
        // way.
        EXPECT_EQ(folder.Names(), c.names);
        // is_symlink looks at the link itself, so this fails if the write put a regular file in
        // the link's place instead of writing its target.
        if (c.path == "link.csv") {
            EXPECT_TRUE(fs::is_symlink(folder / "link.csv"));
        }
    }
    ::umask(umaskBefore);
}

// A FIFO or a device must be written through, never replaced by a regular file, so its type is
// checked again after each write.
TEST(WriteFile, SpecialFilesAreWrittenInOrderAndStayWhatTheyAre) {
    Folder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader must run beside the write: a FIFO cannot be written without one, and this one
    // returns only when the writer has closed its end.
    std::thread reader([&] { received = Read(fifo); });
    std::string big(300000, 'x'); // more than a pipe holds at once
    big.back() = '\n';
    const Result<> toFifo = WriteFile(fifo, big);
    // Joined before any ASSERT, because a failed one returns from the test, and destroying a
    // thread that is still joinable ends the process. It also makes `received` ready to read.
    reader.join();
    ASSERT_TRUE(toFifo.ok()) << toFifo.error();
    EXPECT_EQ(received, big);
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    struct Device {
        const char* path;
        std::string reason;
    };
    // /dev/full opens like any device and refuses each write, so the check made beforehand
    // succeeds and only WriteFile can report the full device.
    for (const Device& device :
         {Device{"/dev/null", ""}, Device{"/dev/full", "No space left on device"}}) {
        SCOPED_TRACE(device.path);
        // Only a real device: a /dev/full that something replaced by a file is left alone.
        if (::stat(device.path, &info) != 0 || !S_ISCHR(info.st_mode) ||
            ::access(device.path, W_OK) != 0) {
            continue;
        }
        EXPECT_TRUE(CheckWritable(device.path).ok());
        const Result<> written = WriteFile(device.path, "text\n");
        // An empty string stands for success, so one comparison covers both devices.
        EXPECT_EQ(written.ok() ? std::string() : written.error(), device.reason);
        ASSERT_EQ(::stat(device.path, &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

// A path that names one of the process's descriptors, however spelt, is written through the
// descriptor where it stands: a file opened for appending is appended to, never truncated or
// replaced; a descriptor open only for reading is refused.
TEST(WriteFile, OwnDescriptorsAreWrittenWhereTheyStand) {
    Folder folder;
    const std::string log = folder / "log";
    Put(log, "before\n");
    // Kept for its inode number, which is compared at the end.
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const int append = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int reading = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(append, 0);
    ASSERT_GE(reading, 0);
    const std::string fd = std::to_string(append);
    // Two links in a row: link2 leads to link, which leads to the descriptor, so the search has to
    // follow more than one step.
    ASSERT_EQ(::symlink(("/proc/self/fd/" + fd).c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink("link", (folder / "link2").c_str()), 0);
    const std::string paths[] = {"/proc/self/fd/" + fd,
                                 "/dev/fd/" + fd,
                                 "/proc/thread-self/fd/" + fd,
                                 "/proc/" + std::to_string(::getpid()) + "/fd/" + fd,
                                 folder / "link",
                                 folder / "link2"};
    // Grows with every write. Each path writes its own name, so after the first one the log must
    // hold "before\n" and that path, and a mismatch shows which spelling failed.
    std::string expected = "before\n";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OwnDescriptor(path), append);
        EXPECT_TRUE(CheckWritable(path).ok());
        const Result<> written = WriteFile(path, path + "\n");
        ASSERT_TRUE(written.ok()) << written.error();
        expected += path + "\n";
        EXPECT_EQ(Read(log), expected);
    }
    // The mode of the file would allow writing; the refusal comes from the descriptor, which was
    // opened only for reading.
    const std::string readOnly = "/proc/self/fd/" + std::to_string(reading);
    EXPECT_EQ(CheckWritable(readOnly).error(), "Bad file descriptor");
    EXPECT_EQ(WriteFile(readOnly, "x").error(), "Bad file descriptor");
    // The file itself, by its own name, is no descriptor of standard output: replaced as ever.
    EXPECT_EQ(OwnDescriptor(log), -1);
    EXPECT_EQ(OwnDescriptor(folder / "missing"), -1);
    // Spelt like a descriptor, but none with this number is open.
    EXPECT_EQ(OwnDescriptor("/proc/self/fd/999999"), -1);
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    // Replacing the file by a new one would have changed the inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Read(log), expected);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link", "link2", "log"}));
    ::close(append);
    ::close(reading);
}

// Replacing keeps the user's extended attributes; a file or folder that cannot be replaced
// (append-only) is refused by the check made before any work, and left as it was.
TEST(WriteFile, ReplacingKeepsAttributesAndRefusesWhatCannotBeReplaced) {
    Folder folder;
    const std::string file = folder / "file";
    Put(file, "old", 0640);
    // Also a probe: where the file system refuses user attributes the rest has nothing to test, so
    // the test is skipped.
    if (::setxattr(file.c_str(), "user.a", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
    }
    const std::string big(3000, 'v'); // more than a first guess of a buffer
    ASSERT_EQ(::setxattr(file.c_str(), "user.big", big.data(), big.size(), 0), 0);
    ASSERT_TRUE(WriteFile(file, "new").ok());
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(ModeOf(file), 0640u);
    std::string value(4000, '\0');
    // getxattr returns the length of the value, here the single byte "1".
    EXPECT_EQ(::getxattr(file.c_str(), "user.a", value.data(), value.size()), 1);
    EXPECT_EQ(value[0], '1');
    EXPECT_EQ(::getxattr(file.c_str(), "user.big", value.data(), value.size()),
              static_cast<ssize_t>(big.size()));
    // The buffer of 4000 bytes is longer than the value of 3000, so only its start is compared.
    EXPECT_EQ(value.substr(0, big.size()), big);

    // Sets or clears the append-only flag and keeps the other flags, by reading them first.
    // Returns false where the flag cannot be changed, since that takes a file system that has it
    // and a privilege.
    const auto setAppendOnly = [](const std::string& path, bool on) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    };
    // First the file is append-only, then its folder. Linux lets names be added to an append-only
    // folder but not renamed or removed, so a temporary file made there could be neither moved
    // into place nor cleaned up.
    for (const std::string& fixed : {file, folder.path()}) {
        SCOPED_TRACE(fixed);
        if (!setAppendOnly(fixed, true)) {
            std::cout << "[ SKIPPED  ] no append-only attribute here\n";
            break;
        }
        EXPECT_EQ(CheckWritable(file).error(), "Operation not permitted");
        // A new name in the folder can be taken only where the folder is not append-only.
        const Result<> fresh = CheckWritable(folder / "new");
        EXPECT_EQ(fresh.ok() ? "" : fresh.error(), fixed == file ? "" : "Operation not permitted");
        EXPECT_FALSE(WriteFile(file, "newer").ok());
        // Cleared before the next round and before the folder is removed, which the flag would
        // prevent. The checks above are EXPECTs, so a failed one does not skip this step.
        setAppendOnly(fixed, false);
        EXPECT_EQ(Read(file), "new");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"file"});
    }
}

TEST(WriteFile, AWritePastTheSizeLimitFailsAndLeavesTheFileAsItWas) {
    Folder folder;
    const std::string path = folder / "out.csv";
    Put(path, "previous\n");
    // Writing past the limit raises SIGXFSZ, which ends the process by default. It must be ignored
    // before the limit is lowered, so that the write fails with an error instead.
    IgnoreFileSizeSignal();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    // Only the soft limit is lowered, because a process may raise that again up to the hard limit
    // without privilege.
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // 1000 bytes against a limit of 100. The result is kept and checked only after the limit is
    // restored, so that a failed ASSERT cannot return with the limit still low.
    const Result<> written = WriteFile(path, std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "File too large");
    // The old contents are whole, so the bytes that did fit were not written over them.
    EXPECT_EQ(Read(path), "previous\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.csv"});
}

TEST(WriteFile, LeftoversOfEndedProcessesAreRemovedOthersKept) {
    Folder folder;
    // A process that has ended: a child that exits at once, waited for.
    const pid_t ended = ::fork();
    // _exit leaves without running exit handlers or flushing the buffers copied from the parent,
    // so the child adds nothing to the test's output.
    if (ended == 0) {
        ::_exit(0);
    }
    // An ended child keeps its process number until it is waited for, so the wait below has to
    // come before the write that looks for ended processes.
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = ".zorvane-" + std::to_string(ended) + "-3.tmp";
    // The parent of the test process stands for one still running, whose file must be kept.
    const std::string alive = ".zorvane-" + std::to_string(::getppid()) + "-0.tmp";
    // The last two names must stay as well: one has no process number where it is expected, the
    // other lacks the prefix.
    for (const std::string& name :
         {dead, alive, std::string(".zorvane-x-1.tmp"), std::string("keep.tmp")}) {
        Put(folder / name, "left");
    }
    ASSERT_TRUE(WriteFile(folder / "out.csv", "new\n").ok());
    std::vector<std::string> kept = {".zorvane-x-1.tmp", alive, "keep.tmp", "out.csv"};
    // Sorted here because the list above is not in byte order: the digits of a process number come
    // before "x".
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Names(), kept);
}

TEST(SameFile, OneFileUnderEveryNameItHas) {
    Folder folder;
    Put(folder / "x", "x");
    Put(folder / "y", "y");
    fs::create_symlink("x", folder / "link");
    fs::create_hard_link(folder / "x", folder / "hard");
    fs::create_directory(folder / "sub");
    // Leads to a name that does not exist yet, so the pairs with "new" cannot be decided by
    // comparing inodes.
    fs::create_symlink("new", folder / "to-new");
    const std::string here = fs::current_path().string();
    // The relative names in the pairs are resolved from the current folder, which belongs to the
    // whole process.
    fs::current_path(folder.path());
    struct Pair {
        std::string a, b;
        bool same;
    };
    // Files that exist match through links and other spellings. Names not yet taken match when
    // they lead to the same place, so "new" and "to-new" do and "sub/new" does not. A device gives
    // false even with itself.
    const std::vector<Pair> pairs = {
        {"x", "./x", true},     {"x", folder / "x", true},         {"x", "link", true},
        {"x", "hard", true},    {"x", "sub/../x", true},           {"x", "y", false},
        {"new", "./new", true}, {"new", "to-new", true},           {"new", "sub/new", false},
        {"new", "x", false},    {"/dev/null", "/dev/null", false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(SameFile(p.a, p.b), p.same) << p.a << " and " << p.b;
        // The answer must not depend on the order of the two names.
        EXPECT_EQ(SameFile(p.b, p.a), p.same) << p.b << " and " << p.a;
    }
    // Goes back before the destructor of `folder` removes the folder the process is standing in.
    fs::current_path(here);
}

} // namespace
} // namespace zorvane
