// The document file reader on any bytes: either a clear error with the records untouched, or
// records that validation accepts and that write and read back unchanged. Never a crash or a hang.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/params.h"
#include "document/doc_format.h"
#include "fuzz/fuzz_support.h"

namespace {

// Valid values that differ from every default, so that a half-applied read shows.
void FillSentinel(zorvane::SimParams& sim, zorvane::HistParams& hist) {
    sim.m_nLength = 237;
    sim.m_dNoise = 2.5;
    sim.m_dSeedPrice = -3.25;
    sim.m_dLambda = 0.5;
    sim.m_dAngleAverage = -0.125;
    sim.m_dAngleVariation = 0.75;
    sim.m_nOptimType = 1;
    sim.m_nShow = 1;
    hist.m_nSampleVolume = 17;
    hist.m_nHistSize = 33;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zorvane::SimParams sim, sentinelSim;
    zorvane::HistParams hist, sentinelHist;
    FillSentinel(sim, hist);
    FillSentinel(sentinelSim, sentinelHist);

    zorvane::DocumentError error;
    error.line = -7;
    zorvane::DocumentSeeds seeds{7, 7};
    const bool read = zorvane::ReadDocumentText(text, sim, hist, &seeds, &error);
    if (!read) {
        ZORVANE_FUZZ_CHECK(sim == sentinelSim);
        ZORVANE_FUZZ_CHECK(hist == sentinelHist);
        ZORVANE_FUZZ_CHECK((seeds == zorvane::DocumentSeeds{7, 7}));
        ZORVANE_FUZZ_CHECK(!error.message.empty());
        ZORVANE_FUZZ_CHECK(error.message.find('\0') == std::string::npos);
        ZORVANE_FUZZ_CHECK(error.line >= 0);
        // A line number points into the text (one past the last line at most).
        std::size_t lines = 1;
        for (char c : text) {
            lines += c == '\n' ? 1 : 0;
        }
        ZORVANE_FUZZ_CHECK(static_cast<std::size_t>(error.line) <= lines + 1);
        return 0;
    }

    ZORVANE_FUZZ_CHECK(size <= zorvane::kMaxDocumentBytes);
    ZORVANE_FUZZ_CHECK(zorvane::FirstInvalid(sim, hist) == nullptr);
    if (size == 0) {
        ZORVANE_FUZZ_CHECK(sim == zorvane::SimParams{});
        ZORVANE_FUZZ_CHECK(hist == zorvane::HistParams{});
    }

    // What was read writes and reads back unchanged, in the current version.
    const std::string written = zorvane::WriteDocumentText(sim, hist, seeds);
    zorvane::SimParams againSim;
    zorvane::HistParams againHist;
    zorvane::DocumentSeeds againSeeds;
    zorvane::DocumentError againError;
    ZORVANE_FUZZ_CHECK(
        zorvane::ReadDocumentText(written, againSim, againHist, &againSeeds, &againError));
    ZORVANE_FUZZ_CHECK(againSim == sim);
    ZORVANE_FUZZ_CHECK(againHist == hist);
    ZORVANE_FUZZ_CHECK(againSeeds == seeds);
    return 0;
}
