// The zorvane-cli program itself, started as a user's shell starts it: with the environment's
// platform setting, a file size limit, and standard output a pipe.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/tests/cli_test_support.h"

// Runs the built program as a child process and checks what a shell would see: exit status, both
// output streams and the files left behind. Each test describes a run in a Started, passes it to
// Start and compares the Ended that comes back. Start merges the changes into the environment
// inherited through environ, forks, applies the file size limit in the child alone and drains both
// pipes before reaping it. ZORVANE_CLI must name the program; tests that need pictures, a device
// or a German locale leave those checks out where they are not available.
extern char** environ;

namespace zorvane::cli {
namespace {

using test::ReadFile;
using test::TempDir;

struct Started {
    // Arguments after the program name; Start puts argv[0] in front of them.
    std::vector<std::string> args;
    /// Environment changes: a value sets the variable, nullptr removes it.
    std::map<std::string, const char*> environment;
    /// A file size limit in bytes, or none.
    long long fileSizeLimit = -1;
};

struct Placed {
    /// The folder it starts in, or the test's own.
    std::string folder;
    /// A file standard output is opened onto in place of the pipe, or none.
    std::string stdoutFile;
};

struct Ended {
    // Stays -1 when Start gives up before forking, which no real exit status can equal, so a
    // caller's check of the status fails as well.
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs the program with standard output and standard error into pipes, read to their ends.
Ended Start(const Started& started, const Placed& placed = {}) {
    const char* program = std::getenv("ZORVANE_CLI");
    Ended ended;
    if (program == nullptr) {
        ADD_FAILURE() << "ZORVANE_CLI is not set";
        return ended;
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (!started.environment.contains(entry.substr(0, entry.find('=')))) {
            environment.push_back(entry);
        }
    }
    for (const auto& [name, value] : started.environment) {
        if (value != nullptr) {
            environment.push_back(name + "=" + value);
        }
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : started.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return ended;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (!placed.stdoutFile.empty()) {
            const int fd = ::open(placed.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || ::dup2(fd, 1) < 0) {
                ::_exit(126);
            }
        }
        if (!placed.folder.empty() && ::chdir(placed.folder.c_str()) != 0) {
            ::_exit(126);
        }
        if (started.fileSizeLimit >= 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(started.fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes read in turn until both end, so neither fills up.
    int open = 2;
    const int fds[2] = {out[0], err[0]};
    std::string* texts[2] = {&ended.out, &ended.err};
    bool done[2] = {false, false};
    while (open > 0) {
        for (int i = 0; i < 2; ++i) {
            if (done[i]) {
                continue;
            }
            char buffer[65536];
            const int flags = ::fcntl(fds[i], F_GETFL);
            ::fcntl(fds[i], F_SETFL, flags | O_NONBLOCK);
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                done[i] = true;
                --open;
            } else if (errno != EAGAIN && errno != EINTR) {
                done[i] = true;
                --open;
            }
        }
        if (open > 0) {
            ::usleep(1000);
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
}

TEST(Program, DrawsOnItsOwnPlatformWhateverTheEnvironmentSays) {
    if (!PicturesAvailable()) {
        GTEST_SKIP() << "built without the Qt export";
    }
    TempDir dir;
    // The reference run asks for offscreen outright; the later runs must match its picture byte
    // for byte and its text exactly, although their file names differ.
    const Ended reference = Start({{"row", "--seed", "1", "--png", dir / "offscreen.png"},
                                   {{"QT_QPA_PLATFORM", "offscreen"}}});
    ASSERT_EQ(reference.status, 0) << reference.err;
    // The list mixes real platform names with one that does not exist. With both display variables
    // removed, a program that followed the setting would have no display named to connect to.
    for (const char* platform : {"wayland", "xcb", "eglfs", "bogus", "minimal"}) {
        SCOPED_TRACE(platform);
        const std::string png = dir / (std::string(platform) + ".png");
        const Ended ended = Start(
            {{"row", "--seed", "1", "--png", png},
             {{"QT_QPA_PLATFORM", platform}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}}});
        EXPECT_EQ(ended.status, 0);
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(ended.out, reference.out);
        // The same letters as offscreen draws, not empty boxes.
        EXPECT_EQ(ReadFile(png), ReadFile(dir / "offscreen.png"));
    }
}

TEST(Program, AWritePastTheFileSizeLimitIsAnOrdinaryFailure) {
    TempDir dir;
    const std::string csv = dir / "out.csv";
    {
        // An earlier file at the target shows whether a failed write destroys what was there. The
        // inner scope closes the stream, so the text is on disk before the program starts.
        std::ofstream previous(csv);
        previous << "previous\n";
    }
    std::vector<std::vector<std::string>> runs = {
        {"sample", "--seed", "1", "--sample-volume", "200", "--csv", csv},
    };
    if (PicturesAvailable()) {
        runs.push_back({"row", "--seed", "1", "--svg", dir / "out.svg"});
    }
    for (const std::vector<std::string>& args : runs) {
        // The checks rely on each run ending with its option and then the path: args.back() is the
        // file and the argument before it is the name that must open the message.
        const std::string& path = args.back();
        SCOPED_TRACE(path);
        const Ended ended = Start({args, {}, 2000});
        // Status 1 also shows that the limit did not kill the program: death by SIGXFSZ would be
        // reported as 128 plus the signal number.
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err,
                  args[args.size() - 2] + ": cannot write \"" + path + "\": File too large\n");
        EXPECT_EQ(ended.out, "");
    }
    EXPECT_EQ(ReadFile(csv), "previous\n");
    // No out.svg and no partly written file may remain, only the one that was there before.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.csv"});
}

TEST(Program, StandardOutputAndDevicesAreWrittenTruthfully) {
    TempDir dir;
    // What /dev/stdout is on a usual system: a symlink to the descriptor's magic link, here onto
    // a pipe.
    const std::string stdoutLink = dir / "stdout";
    // /proc/self is resolved by the process that opens it, so the link leads to the child's pipe
    // and not to the test's own standard output.
    ASSERT_EQ(::symlink("/proc/self/fd/1", stdoutLink.c_str()), 0);
    const Ended csv =
        Start({{"sample", "--seed", "1", "--sample-volume", "3", "--csv", stdoutLink}, {}});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("pair,base_income,", 0), 0u) << csv.out;
    if (PicturesAvailable()) {
        const Ended png = Start({{"row", "--seed", "1", "--png", "/proc/self/fd/1"}, {}});
        EXPECT_EQ(png.status, 0) << png.err;
        // The PNG, then the summary.
        EXPECT_EQ(png.out.rfind("\x89PNG", 0), 0u);
        EXPECT_NE(png.out.find("seed 1, length 100"), std::string::npos);
    }
    // A temporary file left beside the link would show up here as a second entry.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"stdout"});
    struct stat full {};
    // Writes to /dev/full fail with ENOSPC, which gives a full disk on demand. The check is left
    // out where the device is missing or not writable.
    if (::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
        ::access("/dev/full", W_OK) == 0) {
        const Ended full =
            Start({{"sample", "--seed", "1", "--sample-volume", "3", "--csv", "/dev/full"}, {}});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "--csv: cannot write \"/dev/full\": No space left on device\n");
    }
}

// The arguments as a shell hands them over: an empty value never takes the next argument in its
// place (--csv= --json wrote the CSV to a file named --json), -- and an empty argument are
// unexpected (sample -- --version printed the version), and a version or help that cannot be
// written is a failure. Nothing is written and no file is made.
TEST(Program, ArgumentsAreTakenAsGivenAndOnlyAsOptions) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string stdoutFile;
        int status;
        std::string err; // how standard error begins
    };
    const std::string commands = "use row, sample, sweep, backtest or estimate";
    const Case cases[] = {
        {{"sample", "--sample-volume", "2", "--csv=", "--json"}, "", 2, "--csv: needs a value; "},
        {{"sample", "--sample-volume", "2", "--csv", "", "--json"},
         "",
         2,
         "--csv: needs a value; "},
        {{"sample", "--csv", "--json"}, "", 2, "--csv: needs a value, not the option --json; "},
        {{"sample", "--", "--version"}, "", 2, "'--': unexpected argument; sample takes options"},
        {{"sweep", "", "--", "x", "--version", "--json"}, "", 2, "'': unexpected argument; sweep"},
        {{"row", "--", "--help"}, "", 2, "'--': unexpected argument; row takes options only"},
        {{""}, "", 2, "'' is not a command: " + commands},
        {{"-V"}, "", 2, "a command is required: row, sample, sweep, backtest or estimate"},
        {{"--version"},
         "/dev/full",
         1,
         "zorvane-cli: the version could not be written to standard output\n"},
        {{"--help"},
         "/dev/full",
         1,
         "zorvane-cli: the help could not be written to standard output\n"},
        {{"sample", "--help"},
         "/dev/full",
         1,
         "zorvane-cli: the help could not be written to standard output\n"},
    };
    struct stat full {};
    const bool haveFull = ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
                          ::access("/dev/full", W_OK) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "") + " > " +
                     c.stdoutFile);
        if (!c.stdoutFile.empty() && !haveFull) {
            continue;
        }
        const Ended ended = Start({c.args, {}}, {dir / "", c.stdoutFile});
        EXPECT_EQ(ended.status, c.status);
        EXPECT_EQ(ended.out, "");
        EXPECT_EQ(ended.err.rfind(c.err, 0), 0u) << ended.err;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
    }
}

// Where the tests' German locale is, or why there is none.
std::string GermanLocales(std::string* why) {
    const char* folder = std::getenv("ZORVANE_TEST_LOCALES");
    if (folder == nullptr) {
        *why = "ZORVANE_TEST_LOCALES is not set";
        return {};
    }
    if (::access((std::string(folder) + "/de_DE.UTF-8").c_str(), R_OK) != 0) {
        *why = std::string("no de_DE.UTF-8 in ") + folder +
               " (localedef and Debian's locales package make it)";
        return {};
    }
    return folder;
}

// Numbers read with a point in every output whatever the locale says, with pictures or not.
TEST(Program, WritesNumbersWithAPointInAnyLocale) {
    std::string why;
    const std::string locales = GermanLocales(&why);
    if (locales.empty()) {
        GTEST_SKIP() << "no German locale: " << why;
    }
    TempDir dir;
    const bool pictures = PicturesAvailable();
    struct Command {
        std::vector<std::string> args;
        const char* file; // a picture it writes, compared byte for byte
    };
    std::vector<Command> commands = {
        {{"row", "--seed", "1"}, nullptr},
        {{"sample", "--seed", "1", "--sample-volume", "5", "--json"}, nullptr},
        {{"sample", "--seed", "1", "--sample-volume", "5", "--csv", "-"}, nullptr},
    };
    if (pictures) {
        commands.push_back({{"row", "--seed", "1", "--svg", "row.svg"}, "row.svg"});
        commands.push_back({{"row", "--seed", "1", "--png", "row.png"}, "row.png"});
        commands.push_back({{"sample", "--seed", "1", "--sample-volume", "5", "--svg", "hist.svg",
                             "--heatmap", "heat.svg"},
                            "hist.svg"});
    }
    const std::map<std::string, const char*> german[] = {
        {{"LC_ALL", "de_DE.UTF-8"}},
        {{"LC_ALL", nullptr}, {"LANG", nullptr}, {"LC_NUMERIC", "de_DE.UTF-8"}},
    };
    for (const Command& command : commands) {
        std::vector<std::string> args = command.args;
        for (std::string& arg : args) {
            if (arg.ends_with(".svg") || arg.ends_with(".png")) {
                arg = dir / arg;
            }
        }
        SCOPED_TRACE(args[0] + " " + args.back());
        const Ended plain = Start({args, {{"LC_ALL", "C"}, {"LOCPATH", locales.c_str()}}});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string picture = command.file ? ReadFile(dir / command.file) : "";
        if (command.file) {
            ASSERT_FALSE(picture.empty());
        }
        for (std::map<std::string, const char*> environment : german) {
            environment["LOCPATH"] = locales.c_str();
            const Ended ended = Start({args, environment});
            EXPECT_EQ(ended.status, 0) << ended.err;
            EXPECT_EQ(ended.out, plain.out);
            EXPECT_EQ(ended.err, "");
            if (command.file) {
                EXPECT_EQ(ReadFile(dir / command.file), picture);
            }
        }
    }
}

} // namespace
} // namespace zorvane::cli
