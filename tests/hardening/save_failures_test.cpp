// A save that cannot complete leaves the previous file as it was and says so: a folder that
// cannot be written, a full disk, a write that stops part-way, and a process killed part-way
// through its save; for the document and for every file the batch tool writes.
//
// As root, permissions do not stop a write, so the read-only folder and the full disk are file
// systems of the test's own: a private mount namespace, made while the process has one thread,
// holds a tmpfs for the test's files, a read-only bind mount of a folder in it and a small tmpfs
// that the test fills. Where the namespace cannot be made, those cases are skipped with the
// reason; a folder without write permission stands in for the read-only one when not root.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/run.h"
#include "document/zorvane_doc.h"
#include "tests/hardening/qt_support.h"

namespace zorvane::hardening {
namespace {

namespace fs = std::filesystem;

// Set up before the application exists: the private mounts, or why there are none.
struct Mounts {
    fs::path root;      // a folder for the test's files (a private tmpfs when `own` is set)
    bool own = false;   // the test has its own mount namespace
    std::string reason; // why not
};
Mounts g_mounts;

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void RemoveRoot() {
    if (g_mounts.own) {
        ::umount2(g_mounts.root.c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    fs::remove_all(g_mounts.root, ignored);
}

void SetUpMounts() {
    std::string pattern = (fs::temp_directory_path() / "zorvane-save-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        g_mounts.reason = Errno("mkdtemp");
        return;
    }
    g_mounts.root = pattern;
    std::atexit(RemoveRoot);
    if (::geteuid() != 0) {
        g_mounts.reason = "not root: no private mount namespace";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        g_mounts.reason = Errno("unshare(CLONE_NEWNS)");
        return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_mounts.reason = Errno("making the mounts private");
        return;
    }
    if (::mount("tmpfs", g_mounts.root.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
        g_mounts.reason = Errno("mount tmpfs");
        return;
    }
    g_mounts.own = true;
}

// Parameters of the file that was there before, and of the save that fails.
void Previous(CZorvaneDoc& doc) {
    doc.m_simDlg.Params().m_nLength = 1050;
    doc.m_simDlg.Params().m_dNoise = -1;
    doc.m_simDlg.Params().m_dSeedPrice = 1e300;
    doc.m_simDlg.Params().m_nOptimType = 1;
    doc.m_histDlg.Params().m_nSampleVolume = 2006;
    doc.m_histDlg.Params().m_nHistSize = 113;
}
void Changed(CZorvaneDoc& doc) {
    doc.m_simDlg.Params().m_nLength = 10;
    doc.m_simDlg.Params().m_dLambda = 1e-300;
    doc.m_histDlg.Params().m_nSampleVolume = 1;
    doc.SetModifiedFlag(1);
}

QByteArray Bytes(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// What keeps a save from completing, applied to a folder that already holds the previous file.
enum class Breakage { FolderThatCannotBeWritten, FullDisk, WriteStopsPartWay };

// Where the file goes: the document's own save, or one of the batch tool's output files.
struct Saver {
    const char* name;
    const char* file; // the file's name in the folder
    // The batch tool's arguments before the file name; empty for the document.
    std::vector<std::string> args;
};

struct SaveCase {
    Breakage breakage;
    Saver saver;
};

const char* BreakageName(Breakage breakage) {
    switch (breakage) {
    case Breakage::FolderThatCannotBeWritten:
        return "FolderThatCannotBeWritten";
    case Breakage::FullDisk:
        return "FullDisk";
    case Breakage::WriteStopsPartWay:
        return "WriteStopsPartWay";
    }
    return "";
}

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << BreakageName(c.breakage) << " " << c.saver.name;
}

struct ToolResult {
    int status = -1;
    std::string err;
};

ToolResult Tool(std::vector<std::string> args, const fs::path& file, const char* seed) {
    args.insert(args.begin() + 1, {"--seed", seed});
    args.push_back(file.string());
    std::ostringstream out, err;
    ToolResult result;
    result.status = cli::run(args, out, err);
    result.err = err.str();
    return result;
}

class SaveFailure : public testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override {
        App().messages.clear();
        const SaveCase& c = GetParam();
        folder_ = g_mounts.root / (std::string(BreakageName(c.breakage)) + "-" + c.saver.name);
        fs::create_directories(folder_);
        file_ = folder_ / c.saver.file;
        if (c.breakage == Breakage::FullDisk) {
            if (!g_mounts.own) {
                GTEST_SKIP() << "no file system of the test's own to fill: " << g_mounts.reason;
            }
            ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m"), 0)
                << Errno("mount");
            mounted_ = true;
        }
        if (c.breakage == Breakage::FolderThatCannotBeWritten && !g_mounts.own &&
            ::geteuid() == 0) {
            GTEST_SKIP() << "root ignores folder permissions and " << g_mounts.reason;
        }
        SavePrevious();
        previous_ = Bytes(file_);
        ASSERT_FALSE(previous_.isEmpty());
        ASSERT_NO_FATAL_FAILURE(Break());
    }

    void TearDown() override {
        Repair();
        if (mounted_) {
            ::umount(folder_.c_str());
        }
        App().messages.clear();
    }

    void SavePrevious() {
        const Saver& saver = GetParam().saver;
        if (saver.args.empty()) {
            CZorvaneDoc doc;
            Previous(doc);
            ASSERT_EQ(doc.OnSaveDocument(QString::fromStdString(file_.string())), 1)
                << App().messages.join("\n").toStdString();
        } else {
            const ToolResult result = Tool(saver.args, file_, "1");
            ASSERT_EQ(result.status, 0) << result.err;
        }
    }

    void Break() {
        switch (GetParam().breakage) {
        case Breakage::FolderThatCannotBeWritten:
            if (g_mounts.own) {
                ASSERT_EQ(::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr), 0)
                    << Errno("bind mount");
                mounted_ = true;
                ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr,
                                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                          0)
                    << Errno("read-only remount");
            } else {
                fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
                permissionsChanged_ = true;
            }
            break;
        case Breakage::FullDisk: {
            // Fill every block that is left.
            std::FILE* filler = std::fopen((folder_ / "filler").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            const std::vector<char> block(4096, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   std::fflush(filler) == 0) {
            }
            std::fclose(filler);
            break;
        }
        case Breakage::WriteStopsPartWay: {
            // The file size limit stops every write after 40 bytes; with its signal ignored the
            // write fails (EFBIG) as on a disk that stops taking bytes.
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit_), 0);
            rlimit limit = savedLimit_;
            limit.rlim_cur = 40;
            previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            limited_ = true;
            break;
        }
        }
    }

    void Repair() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, previousHandler_);
            limited_ = false;
        }
        if (permissionsChanged_) {
            fs::permissions(folder_, fs::perms::owner_all);
            permissionsChanged_ = false;
        }
        if (GetParam().breakage == Breakage::FullDisk) {
            std::error_code ignored;
            fs::remove(folder_ / "filler", ignored);
        }
        if (GetParam().breakage == Breakage::FolderThatCannotBeWritten && mounted_) {
            ::umount(folder_.c_str());
            mounted_ = false;
        }
    }

    fs::path folder_, file_;
    QByteArray previous_;
    bool mounted_ = false;
    bool permissionsChanged_ = false;
    bool limited_ = false;
    rlimit savedLimit_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// The save of changed contents fails, says so naming the file, and leaves the previous file
// whole and nothing else beside it.
TEST_P(SaveFailure, LeavesThePreviousFileAndSaysSo) {
    const Saver& saver = GetParam().saver;
    if (saver.args.empty()) {
        CZorvaneDoc doc;
        Changed(doc);
        const int saved = doc.OnSaveDocument(QString::fromStdString(file_.string()));
        Repair();
        EXPECT_EQ(saved, 0);
        ASSERT_EQ(App().messages.size(), 1);
        EXPECT_TRUE(App().messages[0].contains(QStringLiteral("Cannot save")))
            << App().messages[0].toStdString();
        EXPECT_TRUE(App().messages[0].contains(QString::fromLatin1(saver.file)))
            << App().messages[0].toStdString();
        EXPECT_EQ(doc.IsModified(), 1); // still unsaved
    } else {
        const ToolResult result = Tool(saver.args, file_, "2");
        Repair();
        EXPECT_EQ(result.status, cli::kExitFileError) << result.err;
        EXPECT_NE(result.err.find(file_.string()), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }

    EXPECT_EQ(Bytes(file_), previous_);
    std::vector<std::string> names = Names(folder_);
    std::erase(names, "filler");
    EXPECT_EQ(names, std::vector<std::string>{saver.file});
    if (saver.args.empty()) {
        CZorvaneDoc reopened;
        ASSERT_EQ(reopened.OnOpenDocument(QString::fromStdString(file_.string())), 1)
            << App().messages.join("\n").toStdString();
        CZorvaneDoc expected;
        Previous(expected);
        EXPECT_TRUE(reopened.m_simDlg.Params() == expected.m_simDlg.Params());
        EXPECT_TRUE(reopened.m_histDlg.Params() == expected.m_histDlg.Params());
    }
}

std::vector<SaveCase> SaveCases() {
    const std::vector<Saver> savers = {
        {"document", "study.zorvane", {}},
        {"png", "row.png", {"row", "--png"}},
        {"svg", "row.svg", {"row", "--svg"}},
        {"pdf", "hist.pdf", {"sample", "--sample-volume", "5", "--pdf"}},
        {"csv", "pairs.csv", {"sample", "--sample-volume", "5", "--csv"}},
        {"heatmap", "surface.png", {"sample", "--sample-volume", "5", "--report", "--heatmap"}},
    };
    std::vector<SaveCase> cases;
    for (Breakage breakage :
         {Breakage::FolderThatCannotBeWritten, Breakage::FullDisk, Breakage::WriteStopsPartWay}) {
        for (const Saver& saver : savers) {
            if (!cli::PicturesAvailable() && saver.args.size() > 1 &&
                std::string(saver.file) != "pairs.csv") {
                continue;
            }
            cases.push_back({breakage, saver});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFailure, testing::ValuesIn(SaveCases()),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return std::string(BreakageName(info.param.breakage)) + "_" +
                                    info.param.saver.name;
                         });

// A child process saving over the file is killed part-way by the file size limit's signal.
TEST(SaveKilled, ProcessKilledPartWay) {
    const fs::path folder = g_mounts.root / "killed";
    fs::create_directories(folder);
    const fs::path file = folder / "study.zorvane";
    const QString name = QString::fromStdString(file.string());
    CZorvaneDoc before;
    Previous(before);
    ASSERT_EQ(before.OnSaveDocument(name), 1) << App().messages.join("\n").toStdString();
    const QByteArray previous = Bytes(file);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZORVANE_HARDENING_CHILD"), name);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << "the child finished its save: " << child.readAllStandardError().toStdString();

    // The target is whole; the temporary was unnamed, or the next save removes it.
    EXPECT_EQ(Bytes(file), previous);
    CZorvaneDoc reopened;
    ASSERT_EQ(reopened.OnOpenDocument(name), 1) << App().messages.join("\n").toStdString();
    EXPECT_TRUE(reopened.m_simDlg.Params() == before.m_simDlg.Params());
    EXPECT_TRUE(reopened.m_histDlg.Params() == before.m_histDlg.Params());
    // And the next save over it works.
    CZorvaneDoc doc;
    Changed(doc);
    ASSERT_EQ(doc.OnSaveDocument(name), 1) << App().messages.join("\n").toStdString();
    CZorvaneDoc again;
    ASSERT_EQ(again.OnOpenDocument(name), 1);
    EXPECT_TRUE(again.m_simDlg.Params() == doc.m_simDlg.Params());
    EXPECT_EQ(Names(folder), std::vector<std::string>{"study.zorvane"});
    App().messages.clear();
}

// The child of ProcessKilledPartWay: saves changed parameters over the file with a file size
// limit below the document's length and the signal's default action, which ends the process.
int SaveUntilKilled() {
    const QString file = qEnvironmentVariable("ZORVANE_HARDENING_CHILD");
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    CZorvaneDoc doc;
    Changed(doc);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 40;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    doc.OnSaveDocument(file);
    return 3; // not killed
}

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv, zorvane::hardening::SetUpMounts,
                                              zorvane::hardening::SaveUntilKilled);
}
