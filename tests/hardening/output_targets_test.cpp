// What is already at the path decides how every output is written (and whether a document is
// read), alike for the document's Save and each file of the batch tool: a regular file is replaced
// keeping its mode and user attributes, a symlink is written through to its target, a file that
// may not be written is refused, a FIFO and a device are written directly and truthfully, and long
// or non-UTF-8 names are kept byte for byte. Then the program itself, as a shell starts it:
// standard output however it is named, pictures on -, files that cannot be replaced and
// attributes kept.
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/run.h"
#include "document/zorvane_doc.h"
#include "tests/hardening/qt_support.h"

extern char** environ;

namespace zorvane::hardening {
namespace {

namespace fs = std::filesystem;

// Who writes: the document's Save, or the batch tool with its arguments before the path.
struct Saver {
    const char* name;
    const char* extension;
    std::vector<std::string> args; // empty: the document
    std::string magic;             // how the written bytes begin
    const char* option;
};

enum class Target {
    ModeKept,
    ReadOnlyRefused,
    SymlinkWrittenThrough,
    Fifo,
    FullDevice,
    LongName,
    NameNotUtf8,
    AttributesKept
};

const char* TargetName(Target target) {
    switch (target) {
    case Target::ModeKept:
        return "ModeKept";
    case Target::ReadOnlyRefused:
        return "ReadOnlyRefused";
    case Target::SymlinkWrittenThrough:
        return "SymlinkWrittenThrough";
    case Target::Fifo:
        return "Fifo";
    case Target::FullDevice:
        return "FullDevice";
    case Target::LongName:
        return "LongName";
    case Target::NameNotUtf8:
        return "NameNotUtf8";
    case Target::AttributesKept:
        return "AttributesKept";
    }
    return "";
}

struct TargetCase {
    Target target;
    Saver saver;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << TargetName(c.target) << " " << c.saver.name;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

struct Saved {
    bool ok = false;
    std::string message; // the one line or message box the failure gave
};

Saved Save(const Saver& saver, const std::string& path) {
    Saved saved;
    if (saver.args.empty()) {
        App().messages.clear();
        CZorvaneDoc doc;
        saved.ok = doc.OnSaveDocument(QFile::decodeName(path.c_str())) == 1;
        saved.message = App().messages.join("\n").toStdString();
        App().messages.clear();
        return saved;
    }
    std::vector<std::string> args = saver.args;
    args.insert(args.begin() + 1, {"--seed", "1"});
    args.push_back(path);
    std::ostringstream out, err;
    saved.ok = cli::run(args, out, err) == cli::kExitOk;
    saved.message = err.str();
    return saved;
}

// The failure's words for this saver: the tool's one line, the window's message box.
std::string Refusal(const Saver& saver, const std::string& path, const std::string& reason) {
    if (saver.args.empty()) {
        return "Cannot save \"" + path + "\": " + reason + ".";
    }
    return std::string(saver.option) + ": cannot write \"" + path + "\": " + reason + "\n";
}

class OutputTarget : public testing::TestWithParam<TargetCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zorvane-targets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

TEST_P(OutputTarget, IsWrittenAsWhatItIs) {
    const auto& [target, saver] = GetParam();
    const std::string ext = saver.extension;
    switch (target) {
    case Target::ModeKept:
    case Target::ReadOnlyRefused: {
        const std::string path = In("old" + ext);
        std::ofstream(path) << "old";
        const mode_t mode = target == Target::ModeKept ? 0600 : 0444;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const Saved saved = Save(saver, path);
        EXPECT_EQ(ModeOf(path) & 07777, mode);
        if (target == Target::ModeKept) {
            ASSERT_TRUE(saved.ok) << saved.message;
            EXPECT_EQ(Read(path).rfind(saver.magic, 0), 0u);
        } else {
            EXPECT_FALSE(saved.ok);
            EXPECT_EQ(saved.message, Refusal(saver, path, "Permission denied"));
            EXPECT_EQ(Read(path), "old");
        }
        break;
    }
    case Target::SymlinkWrittenThrough: {
        const std::string real = In("real" + ext);
        const std::string link = In("link" + ext);
        std::ofstream(real) << "old";
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        fs::create_symlink("real" + ext, link);
        const Saved saved = Save(saver, link);
        ASSERT_TRUE(saved.ok) << saved.message;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(Read(real).rfind(saver.magic, 0), 0u);
        EXPECT_EQ(ModeOf(real) & 07777, 0640u);
        break;
    }
    case Target::Fifo: {
        const std::string fifo = In("fifo" + ext);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = Read(fifo); });
        const Saved saved = Save(saver, fifo);
        reader.join();
        ASSERT_TRUE(saved.ok) << saved.message;
        EXPECT_EQ(received.rfind(saver.magic, 0), 0u) << received.substr(0, 40);
        EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
        break;
    }
    case Target::FullDevice: {
        if (!S_ISCHR(ModeOf("/dev/full")) || ::access("/dev/full", W_OK) != 0) {
            GTEST_SKIP() << "no /dev/full device here";
        }
        // The device keeps its name's extension-free form; the heatmap needs its extension.
        std::string path = "/dev/full";
        if (std::string(saver.name) == "heatmap") {
            path = In("full" + ext);
            fs::create_symlink("/dev/full", path);
        }
        const Saved saved = Save(saver, path);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.message, Refusal(saver, path, "No space left on device"));
        EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
        break;
    }
    case Target::LongName:
    case Target::NameNotUtf8: {
        const std::string name = target == Target::LongName
                                     ? std::string(255 - 4 - ext.size(), 'n') + ext
                                     : "r\xe9sultat" + ext;
        const std::string path = In(name);
        const Saved saved = Save(saver, path);
        ASSERT_TRUE(saved.ok) << saved.message;
        EXPECT_EQ(Read(path).rfind(saver.magic, 0), 0u);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{name});
        break;
    }
    case Target::AttributesKept: {
        const std::string path = In("old" + ext);
        std::ofstream(path) << "old";
        if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0) {
            GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
        }
        const Saved saved = Save(saver, path);
        ASSERT_TRUE(saved.ok) << saved.message;
        EXPECT_EQ(Read(path).rfind(saver.magic, 0), 0u);
        char value[8] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_EQ(std::string(value, 4), "kept");
        break;
    }
    }
}

std::vector<TargetCase> TargetCases() {
    const std::vector<Saver> savers = {
        {"document", ".zorvane", {}, "Zorvane document", ""},
        {"csv", ".csv", {"sample", "--sample-volume", "3", "--csv"}, "pair,base_income", "--csv"},
        {"png", ".png", {"row", "--png"}, "\x89PNG", "--png"},
        {"svg", ".svg", {"row", "--svg"}, "<?xml", "--svg"},
        {"pdf", ".pdf", {"sample", "--sample-volume", "3", "--pdf"}, "%PDF", "--pdf"},
        {"heatmap", ".svg", {"sample", "--sample-volume", "3", "--heatmap"}, "<?xml", "--heatmap"},
    };
    std::vector<TargetCase> cases;
    for (Target target :
         {Target::ModeKept, Target::ReadOnlyRefused, Target::SymlinkWrittenThrough, Target::Fifo,
          Target::FullDevice, Target::LongName, Target::NameNotUtf8, Target::AttributesKept}) {
        for (const Saver& saver : savers) {
            const bool picture = !saver.args.empty() && std::string(saver.name) != "csv";
            if (picture && !cli::PicturesAvailable()) {
                continue;
            }
            // The window's names are Qt strings: every one of them is valid UTF-8.
            if (target == Target::NameNotUtf8 && saver.args.empty()) {
                continue;
            }
            cases.push_back({target, saver});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTarget, testing::ValuesIn(TargetCases()),
                         [](const testing::TestParamInfo<TargetCase>& info) {
                             return std::string(TargetName(info.param.target)) + "_" +
                                    info.param.saver.name;
                         });

// The command line, File Open and the recent-file list open through the application's
// OpenDocumentFile: anything but a regular file is refused at once with the usual message box,
// a FIFO too (opening it would wait for a writer for ever).
TEST(OpenTarget, OnlyRegularFilesAreRead) {
    std::string pattern = (fs::temp_directory_path() / "zorvane-open-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    const std::string fifo = folder + "/study.zorvane";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {fifo, "it is not a regular file."},
        {folder, "it is a folder, not a document."},
    };
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        if (S_ISCHR(ModeOf(device)) && ::access(device, R_OK) == 0) {
            cases.push_back({device, "it is not a regular file."});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        App().messages.clear();
        EXPECT_EQ(App().OpenDocumentFile(QFile::decodeName(c.path.c_str())), nullptr);
        ASSERT_EQ(App().messages.size(), 1);
        EXPECT_EQ(App().messages[0].toStdString(), "Cannot open \"" + c.path + "\": " + c.reason);
    }
    App().messages.clear();
    fs::remove_all(folder);
}

// --- the program itself ---------------------------------------------------------------------
//
// zorvane-cli started as a shell starts it, standard output and standard error redirected to
// files (`> out` or `>> out`), optionally as another user or inside mounts of its own.

// What the child sets up before it becomes the program: only system calls, prepared before the
// fork (the test process has the window's threads).
struct ChildMount {
    enum Kind { None, ReadOnly, Full } kind = None;
    std::string folder; // bound read-only, or a small tmpfs filled up
};

struct Started {
    std::vector<std::string> args;
    std::string out;     // the file standard output is redirected to
    bool append = false; // >> rather than >
    uid_t user = 0;      // 0: as the test; else this user (the test must be root)
    ChildMount mount;
};

struct Ran {
    int status = -1; // exit status; 125: the child could not set itself up
    std::string out, err;
};

constexpr int kSetupFailed = 125;

Ran Start(const Started& launch) {
    Ran ran;
    const char* program = std::getenv("ZORVANE_CLI");
    if (program == nullptr) {
        ADD_FAILURE() << "ZORVANE_CLI is not set";
        return ran;
    }
    const std::string err = launch.out + ".err";
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::string filler = launch.mount.folder + "/filler";
    static char zeros[4096];
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(launch.out.c_str(),
                               O_WRONLY | O_CREAT | (launch.append ? O_APPEND : O_TRUNC), 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || errFd < 0 || ::dup2(out, 1) < 0 || ::dup2(errFd, 2) < 0) {
            ::_exit(kSetupFailed);
        }
        ::close(out);
        ::close(errFd);
        const char* folder = launch.mount.folder.c_str();
        if (launch.mount.kind != ChildMount::None) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                ::_exit(kSetupFailed);
            }
        }
        if (launch.mount.kind == ChildMount::ReadOnly &&
            (::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
            ::_exit(kSetupFailed);
        }
        if (launch.mount.kind == ChildMount::Full) {
            if (::mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) {
                ::_exit(kSetupFailed);
            }
            const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            while (fill >= 0 && ::write(fill, zeros, sizeof zeros) > 0) {
            }
            if (fill < 0 || errno != ENOSPC) {
                ::_exit(kSetupFailed);
            }
            ::close(fill);
        }
        if (launch.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(launch.user) != 0 ||
                                 ::setuid(launch.user) != 0)) {
            ::_exit(kSetupFailed);
        }
        ::execve(program, argv.data(), environ);
        ::_exit(kSetupFailed);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = Read(launch.out);
    ran.err = Read(err);
    ::unlink(err.c_str());
    return ran;
}

Started Out(std::vector<std::string> args, std::string out, bool append = false) {
    Started started;
    started.args = std::move(args);
    started.out = std::move(out);
    started.append = append;
    return started;
}

class Program : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zorvane-program-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ::chmod(folder_.c_str(), 0755); // other users may look in (the sticky case)
    }
    void TearDown() override {
        // Attributes that would keep the files from being removed.
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            SetFlags(entry.path().string(), 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sub.empty() ? folder_ : In(sub))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The program's output by itself, standard output to a file of its own.
    std::string Reference(const std::vector<std::string>& args) {
        const Ran ran = Start(Out(args, In("reference.out")));
        EXPECT_EQ(ran.status, 0) << ran.err;
        fs::remove(In("reference.out"));
        return ran.out;
    }

public:
    // The inode flags (FS_APPEND_FL, FS_IMMUTABLE_FL), or false where the file system has none.
    static bool SetFlags(const std::string& path, int flags) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int old = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &old) == 0;
        if (done && (old & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != flags) {
            int set = (old & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
        }
        ::close(fd);
        return done;
    }

protected:
    std::string folder_;
};

std::string Inode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0
               ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
               : "none";
}

const std::vector<std::string> kSample = {"sample", "--seed", "1", "--sample-volume", "3"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Standard output, however it is named, is written where it stands and counts as one output:
// `>> log` is appended to, never replaced, and two outputs there (or one beside --json, or
// --scores beside the summary) are refused before any work, the log left as it was.
TEST_F(Program, StandardOutputIsWrittenWhereItStandsAndTakesOneOutput) {
    const std::string log = In("log.txt");
    const std::string link = In("out");
    fs::create_symlink("/proc/self/fd/1", link);
    const bool pictures = cli::PicturesAvailable();
    const std::string csvThenSummary = Reference(With(kSample, {"--csv", "-"}));
    ASSERT_EQ(csvThenSummary.rfind("pair,base_income,", 0), 0u) << csvThenSummary;
    std::string pngThenSummary;
    if (pictures) {
        const Ran png = Start(Out({"row", "--seed", "1", "--png", In("ref.png")}, In("row.out")));
        ASSERT_EQ(png.status, 0) << png.err;
        pngThenSummary = Read(In("ref.png")) + png.out;
        fs::remove(In("ref.png"));
        fs::remove(In("row.out"));
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool needsPictures;
        std::string written; // after "before\n"; empty: refused
        std::string refusal;
    };
    const std::string both = " both write to standard output: give each its own file\n";
    const std::vector<Case> cases = {
        {"link to fd 1", With(kSample, {"--csv", link}), false, csvThenSummary, ""},
        {"/dev/stdout", With(kSample, {"--csv", "/dev/stdout"}), false, csvThenSummary, ""},
        {"/dev/fd/1", With(kSample, {"--csv", "/dev/fd/1"}), false, csvThenSummary, ""},
        {"the log by its name", With(kSample, {"--csv", log}), false, csvThenSummary, ""},
        {"png through the link", {"row", "--seed", "1", "--png", link}, true, pngThenSummary, ""},
        {"png -", {"row", "--seed", "1", "--png", "-"}, true, pngThenSummary, ""},
        {"--json --csv -", With(kSample, {"--json", "--csv", "-"}), false, "",
         "--json and --csv both write to standard output: give --csv a file\n"},
        {"--json --csv log", With(kSample, {"--json", "--csv", log}), false, "",
         "--json and --csv both write to standard output: give --csv a file\n"},
        {"--csv - --scores link", With(kSample, {"--csv", "-", "--scores", link}), false, "",
         "--csv and --scores" + both},
        {"--scores -", With(kSample, {"--scores", "-"}), false, "",
         "--scores and the summary both write to standard output: give --scores a file\n"},
        {"--scores link", With(kSample, {"--scores", link}), false, "",
         "--scores and the summary both write to standard output: give --scores a file\n"},
        {"--csv - --svg /dev/stdout", With(kSample, {"--csv", "-", "--svg", "/dev/stdout"}), true,
         "", "--csv and --svg" + both},
        {"--json --png -",
         {"row", "--seed", "1", "--json", "--png", "-"},
         true,
         "",
         "--json and --png both write to standard output: give --png a file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPictures && !pictures) {
            continue;
        }
        std::ofstream(log) << "before\n";
        const std::string inode = Inode(log);
        const Ran ran = Start(Out(c.args, log, true));
        EXPECT_EQ(Inode(log), inode); // the same file, never one renamed over it
        if (c.refusal.empty()) {
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ran.out, "before\n" + c.written);
        } else {
            EXPECT_EQ(ran.status, 2);
            EXPECT_EQ(ran.err, c.refusal);
            EXPECT_EQ(ran.out, "before\n");
        }
        EXPECT_EQ(Names(), (std::vector<std::string>{"log.txt", "out"})); // no file named -
    }
}

// Every picture option takes - for standard output or refuses it; none makes a file named -.
TEST_F(Program, PicturesGoToStandardOutputForADash) {
    if (!cli::PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    struct Case {
        std::vector<std::string> args;
        std::string magic;   // how standard output begins; empty: refused
        std::string refusal; // standard error's one line
    };
    const std::vector<Case> cases = {
        {With(kSample, {"--png", "-"}), "\x89PNG", ""},
        {With(kSample, {"--svg", "-"}), "<?xml", ""},
        {With(kSample, {"--pdf", "-"}), "%PDF", ""},
        {{"row", "--seed", "1", "--svg", "-"}, "<?xml", ""},
        {With(kSample, {"--heatmap", "-"}), "",
         "--heatmap: give a file name ending in .png, .svg or .pdf\n"},
        {With(kSample, {"--estimators", "--estimators-plot", "-"}), "",
         "--estimators-plot: give a file name ending in .png, .svg or .pdf\n"},
        {{"sweep", "--vary", "noise=1,2", "--sample-volume", "2", "--plot", "-"},
         "",
         "--plot: give a file name ending in .png, .svg or .pdf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
        const Ran ran = Start(Out(c.args, In("stdout")));
        if (c.magic.empty()) {
            EXPECT_EQ(ran.status, 2);
            EXPECT_EQ(ran.err, c.refusal);
            EXPECT_EQ(ran.out, "");
        } else {
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ran.out.rfind(c.magic, 0), 0u) << ran.out.substr(0, 16);
            // The summary follows the picture, as with --csv -.
            EXPECT_NE(ran.out.find("seed 1, "), std::string::npos);
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"stdout"});
    }
}

// A file that exists and cannot be replaced, or a file system that is full or read-only, is
// refused before the study runs: the output that could have been written is not.
TEST_F(Program, FilesThatCannotBeReplacedAreRefusedBeforeAnyWork) {
    enum Kind {
        AppendOnly,
        Immutable,
        AppendOnlyFolder,
        NewInAppendOnlyFolder,
        StickyNotOurs,
        ReadOnlyFileSystem,
        FullFileSystem
    };
    struct Case {
        const char* name;
        Kind kind;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"append-only file", AppendOnly, "Operation not permitted"},
        {"immutable file", Immutable, "Operation not permitted"},
        {"file in an append-only folder", AppendOnlyFolder, "Operation not permitted"},
        {"new file in an append-only folder", NewInAppendOnlyFolder, "Operation not permitted"},
        {"root's file in a sticky folder", StickyNotOurs, "Operation not permitted"},
        {"read-only file system", ReadOnlyFileSystem, "Read-only file system"},
        {"full file system", FullFileSystem, "No space left on device"},
    };
    const uid_t nobody = 65534;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = In(std::string("case-") + std::to_string(c.kind));
        ASSERT_TRUE(fs::create_directory(sub));
        const std::string target =
            sub + (c.kind == NewInAppendOnlyFolder ? "/new.csv" : "/old.csv");
        if (c.kind != NewInAppendOnlyFolder && c.kind != FullFileSystem) {
            std::ofstream(target) << "old";
        }
        // Written once the study has run, even when the refused output fails: there only if
        // the refusal came after the work.
        std::string other = In(std::string("other-") + std::to_string(c.kind) + ".csv");
        Started launch;
        launch.out = In("stdout");
        bool settable = true;
        switch (c.kind) {
        case AppendOnly:
            settable = SetFlags(target, FS_APPEND_FL);
            break;
        case Immutable:
            settable = SetFlags(target, FS_IMMUTABLE_FL);
            break;
        case AppendOnlyFolder:
        case NewInAppendOnlyFolder:
            settable = SetFlags(sub, FS_APPEND_FL);
            break;
        case StickyNotOurs:
            settable = ::geteuid() == 0; // root's file, written as another user
            ::chmod(sub.c_str(), 01777);
            ::chmod(target.c_str(), 0666); // anyone may write it, not replace it
            other = sub + "/other.csv";    // where that user may write
            launch.user = nobody;
            break;
        case ReadOnlyFileSystem:
            launch.mount = {ChildMount::ReadOnly, sub};
            break;
        case FullFileSystem:
            launch.mount = {ChildMount::Full, sub};
            break;
        }
        if (!settable) {
            std::cout << "[ SKIPPED  ] " << c.name
                      << ": not here (the file system takes no such attribute, or not root)\n";
            continue;
        }
        launch.args = With(kSample, {"--csv", target, "--scores", other});
        const Ran ran = Start(launch);
        if (ran.status == kSetupFailed) {
            std::cout << "[ SKIPPED  ] " << c.name << ": no mounts or users of the test's own\n";
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "--csv: cannot write \"" + target + "\": " + c.reason + "\n");
        EXPECT_EQ(ran.out, "");
        EXPECT_FALSE(fs::exists(other)) << "the study ran before the refusal";
        if (c.kind != NewInAppendOnlyFolder && c.kind != FullFileSystem) {
            EXPECT_EQ(Read(target), "old");
        }
    }
}

// Replacing a file keeps its user.* extended attributes, as it keeps its mode, for every
// output of the program and through a symlink to the file.
TEST_F(Program, ReplacingAFileKeepsItsExtendedAttributes) {
    const std::string probe = In("probe");
    std::ofstream(probe) << "";
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
    }
    fs::remove(probe);
    const std::string binary("\x00\x01zorvane\xff", 11);
    struct Case {
        const char* name;
        std::vector<std::string> args; // the path follows
        bool needsPictures;
        const char* extension;
        bool throughLink;
    };
    const std::vector<Case> cases = {
        {"csv", With(kSample, {"--csv"}), false, ".csv", false},
        {"csv through a link", With(kSample, {"--csv"}), false, ".csv", true},
        {"scores", With(kSample, {"--scores"}), false, ".csv", false},
        {"png", {"row", "--seed", "1", "--png"}, true, ".png", false},
        {"heatmap", With(kSample, {"--heatmap"}), true, ".svg", false},
        {"estimators plot", With(kSample, {"--estimators", "--estimators-plot"}), true, ".svg",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPictures && !cli::PicturesAvailable()) {
            continue;
        }
        const std::string file = In(std::string("file-") + c.name + c.extension);
        std::ofstream(file) << "old";
        ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "kept", 4, 0), 0);
        ASSERT_EQ(::setxattr(file.c_str(), "user.binary", binary.data(), binary.size(), 0), 0);
        std::string path = file;
        if (c.throughLink) {
            path = In(std::string("link-") + c.name + c.extension);
            fs::create_symlink(file, path);
        }
        const Ran ran = Start(Out(With(c.args, {path}), In("stdout")));
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_NE(Read(file), "old");
        char value[64] = {};
        EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_EQ(std::string(value, 4), "kept");
        const ssize_t size = ::getxattr(file.c_str(), "user.binary", value, sizeof value);
        EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), binary);
    }
}

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv);
}
