// What is already at the path decides how every output is written (and whether a document is
// read), alike for the document's Save and each file of the batch tool: a regular file is replaced
// keeping its mode, a symlink is written through to its target, a file that may not be written is
// refused, a FIFO and a device are written directly and truthfully, and long or non-UTF-8 names are
// kept byte for byte.
#include <QFile>
#include <QString>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/pictures.h"
#include "cli/run.h"
#include "document/zorvane_doc.h"
#include "tests/hardening/qt_support.h"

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
    NameNotUtf8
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
          Target::FullDevice, Target::LongName, Target::NameNotUtf8}) {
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

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv);
}
