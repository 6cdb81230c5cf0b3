// Replays the seeds and the kept regression inputs of one fuzz target through its
// LLVMFuzzerTestOneInput, so that the ordinary test trees (g++, with and without the sanitizers)
// run them too. A failed check in the target aborts the program; the file being replayed is
// printed before it runs so that the log names it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void Replay(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        std::printf("replaying %s\n", file.c_str());
        std::fflush(stdout);
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        ASSERT_TRUE(in.good() || in.eof()) << file;
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()),
                  0)
            << file;
    }
}

const fs::path kFuzz = ZORVANE_FUZZ_DIR;

TEST(FuzzReplay, Seeds) {
    const std::vector<fs::path> files = InputsOf(kFuzz / "corpus" / ZORVANE_FUZZ_TARGET);
    ASSERT_FALSE(files.empty()) << "no seeds for " << ZORVANE_FUZZ_TARGET;
    Replay(files);
}

TEST(FuzzReplay, Regressions) {
    const std::vector<fs::path> files = InputsOf(kFuzz / "regressions" / ZORVANE_FUZZ_TARGET);
    if (files.empty()) {
        GTEST_SKIP() << "no regression inputs kept for " << ZORVANE_FUZZ_TARGET;
    }
    Replay(files);
}

} // namespace
