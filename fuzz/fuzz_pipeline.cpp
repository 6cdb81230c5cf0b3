// The numeric pipeline on any pair of records that validation accepts, the ends of every range and
// any finite trend and price values included: the single run as the window computes it, a small
// sample study and its summary, and both pictures drawn on the recording surface.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "core/optimize.h"
#include "core/params.h"
#include "core/random.h"
#include "core/scoring.h"
#include "core/series.h"
#include "core/signal.h"
#include "core/single_run.h"
#include "fuzz/fuzz_support.h"
#include "render/charts.h"
#include "render/pages.h"
#include "render/recording_surface.h"
#include "study/statistics.h"
#include "study/study.h"

namespace {

using zorvane::fuzz::ByteReader;

// Holds both zeros, the smallest normal and subnormal values, and magnitudes on either side of
// overflow: 1e150 squared is still finite, 1e300 squared is not, and 1e-300 squared underflows to
// zero.
constexpr double kSpecial[] = {0.0,      -0.0,    1e-300,   -1e-300,      1e300, -1e300, DBL_MAX,
                               -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, 1.0,   -1.0,   0.09,
                               1e-7,     1e7,     10.3,     -10.3,        1e150, -1e150};
// The accepted ends -1 and 10000 each appear with their nearest inner neighbour. The table is
// const, not constexpr, because std::nextafter is no constant expression before C++23.
const double kNoise[] = {-1.0,  std::nextafter(-1.0, 0.0),    -0.5,   0.0, 1e-300, 0.1, 1.0,
                         100.0, std::nextafter(10000.0, 0.0), 10000.0};

// Any finite double, often one of the values where arithmetic goes wrong first.
double AnyFinite(ByteReader& bytes) {
    // Both reads come before the branch, so the choice byte never changes which reads are made and
    // later fields keep their place in the input.
    const std::uint8_t choice = bytes.Byte();
    const double raw = bytes.RawDouble();
    // A NaN or infinity also falls back to the table, still indexed by the choice byte: 207 with a
    // NaN gives 207 % 20 = 7, which is -DBL_MAX.
    if (choice < 128 || !std::isfinite(raw)) {
        return kSpecial[choice % std::size(kSpecial)];
    }
    return raw;
}

double AnyNoise(ByteReader& bytes) {
    const std::uint8_t choice = bytes.Byte();
    const double raw = bytes.RawDouble();
    if (choice < 128 || !std::isfinite(raw)) {
        return kNoise[choice % std::size(kNoise)];
    }
    if (raw >= -1.0 && raw <= 10000.0) {
        return raw;
    }
    // Folds an out-of-range value into [-1, 10000): 25000 leaves 4998 after fmod and becomes 4997,
    // and -5 becomes 4.
    return std::fmod(std::fabs(raw), 10001.0) - 1.0;
}

int AnyLength(ByteReader& bytes) {
    const std::uint8_t choice = bytes.Byte();
    const std::uint32_t raw = bytes.U32();
    constexpr int kEnds[] = {10, 11, 1049, 1050};
    // A quarter of the choice bytes pick a value at or next to an end. The rest cover 10 to 1050
    // evenly enough: raw 1040 gives 1050 and raw 1041 wraps to 10. The remainder is taken
    // unsigned, so it cannot be negative.
    return choice < 64 ? kEnds[choice % 4] : 10 + static_cast<int>(raw % 1041);
}

// The pen, brush and font a chart routine found are the ones it leaves.
void CheckObjectsHandedBack(const zorvane::RecordingSurface& surface) {
    ZORVANE_FUZZ_CHECK(surface.pen() == zorvane::DefaultPen());
    ZORVANE_FUZZ_CHECK(surface.brush() == zorvane::DefaultBrush());
    ZORVANE_FUZZ_CHECK(surface.font() == zorvane::DefaultFont());
}

void CheckSignals(const std::vector<int>& signals, int N, int m) {
    // Only the first N - m entries are checked; with N = 10 and m = 3 these are indexes 0 to 6.
    for (int i = 0; i < N - m; ++i) {
        ZORVANE_FUZZ_CHECK(signals[i] >= -1 && signals[i] <= 1);
    }
}

void CheckRun(const std::vector<double>& prices, const std::vector<int>& signals, int N, int m) {
    CheckSignals(signals, N, m);
    // The equity curve has one more point than the series, which is why a drawdown may end at
    // index N itself.
    std::vector<double> equity(static_cast<std::size_t>(N) + 1);
    (void)zorvane::CalcProfit(prices.data(), signals.data(), N, m);
    zorvane::CalcEquity(prices.data(), signals.data(), N, m, equity.data());
    // Starting from -1 makes the check below fail if FindDrawdown leaves an index unset.
    int start = -1, end = -1;
    zorvane::FindDrawdown(equity.data(), N, &start, &end);
    ZORVANE_FUZZ_CHECK(start >= 0 && start <= end && end <= N);
}

void CheckCounts(const std::vector<int>& counts, int B, int most) {
    ZORVANE_FUZZ_CHECK(counts.size() == static_cast<std::size_t>(B));
    long long sum = 0;
    for (int count : counts) {
        ZORVANE_FUZZ_CHECK(count >= 0);
        sum += count;
    }
    // The bins may hold fewer values than were given, so the total is bounded from above and not
    // compared for equality.
    ZORVANE_FUZZ_CHECK(sum <= most);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader bytes(data, size);
    zorvane::SimParams sim;
    zorvane::HistParams hist;
    sim.m_nLength = AnyLength(bytes);
    sim.m_dNoise = AnyNoise(bytes);
    sim.m_dSeedPrice = AnyFinite(bytes);
    sim.m_dLambda = AnyFinite(bytes);
    sim.m_dAngleAverage = AnyFinite(bytes);
    sim.m_dAngleVariation = AnyFinite(bytes);
    const std::uint8_t flags = bytes.Byte();
    sim.m_nOptimType = flags & 1;
    sim.m_nShow = (flags >> 1) & 1;
    // One thread (bit 2 of the flags, which once chose two, is left unused): on two, the coverage
    // would depend on how the threads happened to run and a fixed seed would not repeat its run.
    const int threads = 1;
    // The sample stays small so that a run takes milliseconds; its length is the record's.
    hist.m_nSampleVolume = 1 + bytes.Byte() % 4;
    const std::uint8_t bins = bytes.Byte();
    hist.m_nHistSize = bins < 32 ? (bins % 2 == 0 ? 1 : 113) : 1 + bins % 113;
    const std::int32_t seed = static_cast<std::int32_t>(bytes.U32());
    ZORVANE_FUZZ_CHECK(zorvane::FirstInvalid(sim, hist) == nullptr);

    // The single run, in the window's order of draws and steps.
    const int N = sim.m_nLength;
    zorvane::Generator stream;
    stream.seed(seed);
    const zorvane::SingleRun run = zorvane::ComputeSingleRun(sim, stream);
    const int window = run.window;
    ZORVANE_FUZZ_CHECK(window >= zorvane::kDefaultMinWindow &&
                       window <= zorvane::kDefaultMaxWindow);
    CheckRun(run.basePrice, run.baseSignal, N, window);
    CheckRun(run.testPrice, run.testSignal, N, window);

    zorvane::RecordingSurface rowPicture;
    const zorvane::Side show = zorvane::SideOf(sim.m_nShow);
    const bool test = show == zorvane::Side::Test;
    zorvane::DrawRow(rowPicture, (test ? run.testNoise : run.baseNoise).data(),
                     (test ? run.testTrend : run.baseTrend).data(), N, sim.m_dSeedPrice,
                     (test ? run.testSignal : run.baseSignal).data(), window);
    zorvane::DrawRowAnnotations(rowPicture, show, zorvane::CriterionOf(sim.m_nOptimType), run.level,
                                window);
    ZORVANE_FUZZ_CHECK(!rowPicture.primitives().empty());
    CheckObjectsHandedBack(rowPicture);

    // A small sample of the same records, its summary and its page.
    const int V = hist.m_nSampleVolume;
    const int B = hist.m_nHistSize;
    zorvane::StudySetup setup;
    setup.seed = seed;
    setup.sim = sim;
    setup.hist = hist;
    zorvane::Wants wants;
    wants.threads = threads;
    const zorvane::StudyResult study = zorvane::RunStudy(setup, wants);
    ZORVANE_FUZZ_CHECK(study.Done() && study.baseIncome.size() == static_cast<std::size_t>(V));
    const zorvane::SampleSummary& summary = study.summary;
    CheckCounts(summary.base.income.counts, B, V);
    CheckCounts(summary.base.drawdown.counts, B, V);
    CheckCounts(summary.base.ratio.counts, B, summary.base.ratioCount);
    CheckCounts(summary.test.income.counts, B, V);
    CheckCounts(summary.test.drawdown.counts, B, V);
    CheckCounts(summary.test.ratio.counts, B, summary.test.ratioCount);
    ZORVANE_FUZZ_CHECK(summary.base.ratioCount >= 0 && summary.base.ratioCount <= V);
    ZORVANE_FUZZ_CHECK(summary.test.ratioCount >= 0 && summary.test.ratioCount <= V);

    zorvane::RecordingSurface histPicture;
    zorvane::DrawHistPage(histPicture, summary, show, B);
    ZORVANE_FUZZ_CHECK(!histPicture.primitives().empty());
    CheckObjectsHandedBack(histPicture);
    // A statistic that is not a number reads as such in the table.
    if (std::isnan(summary.Side(show).ratio.mean)) {
        bool shown = false;
        for (const std::string& text : histPicture.Texts()) {
            shown = shown || text == "  n/a";
        }
        ZORVANE_FUZZ_CHECK(shown);
    }
    return 0;
}
