/*
 * Makes prices by resampling the steps of a price file in blocks of random length, adding an
 * optional trend, and summing from the start price. A setup is checked first, then the file is
 * read and turned into steps, which makers share read-only; each maker then draws indices, sums
 * the chosen steps and forms prices. The additive form works on price differences, the geometric
 * one on log differences with an exponential at the end. A second, step-by-step path computes the
 * same series from the same draws without the maker's buffers. Random numbers are addressed by
 * seed, pair and side, so a series does not depend on which others were made before it.
 */
#include "study/models/bootstrap.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/counter.h"
#include "core/number_text.h"
#include "core/series.h"
#include "io/price_file.h"
#include "study/models/builtin.h"
#include "study/study.h"

namespace zorvane::models {

namespace {

// Text form of the default; BlockLengthOf falls back on the same number as 20.0, so the two must
// change together.
constexpr const char* kDefaultBlockLength = "20";
// The source needs one step at least.
constexpr int kMinSourcePrices = 2;

constexpr const char* kAdditiveForm = "additive";
constexpr const char* kGeometricForm = "geometric";

const char* const kCounterOnly =
    "--generator: the bootstrap model draws from the counter generator; give --generator counter";

// What every maker of a study shares: the source's steps, differences or log differences.
struct SourceSteps {
    std::vector<double> steps;
};

// Compares with the exact word geometric; any other value means the additive form. The field's
// parser stores the trimmed word, so blanks around it do not matter here.
bool Geometric(const StudySetup& setup) {
    return setup.Extra(kBootstrapOfField, kAdditiveForm) == kGeometricForm;
}

// Accepts finite numbers only: text that does not parse, infinities and NaN all come back as no
// value.
std::optional<double> Number(std::string_view text) {
    const std::optional<double> value = number_text::ParseDouble(TrimBlanks(text));
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

// The lower limit of 1 is enforced by the field's parser, not here. The fallback covers only text
// that gives no finite number.
double BlockLengthOf(const StudySetup& setup) {
    return Number(setup.Extra(kBlockLengthField, kDefaultBlockLength)).value_or(20.0);
}

// With both angle parameters at zero the trend is left out and its path stays all zeros, which
// saves drawing it.
bool TrendAsked(const StudySetup& setup) {
    return setup.sim.m_dAngleAverage != 0.0 || setup.sim.m_dAngleVariation != 0.0;
}

// The source's prices by the rules of backtest's --prices, named by this model's options.
Result<PriceFile> ReadSource(const StudySetup& setup) {
    PriceFileRules rules;
    rules.fileOption = "--source";
    rules.columnOption = "--column";
    rules.minPrices = kMinSourcePrices;
    return ReadPriceFile(setup.Extra(kSourceField, ""), setup.Extra(kColumnField, ""), rules);
}

// Checks that need no file, in the order they are reported. An empty result means that the setup
// may go on to reading the source.
std::string SetupProblem(const StudySetup& setup) {
    if (setup.generator != GeneratorKind::Counter) {
        return kCounterOnly;
    }
    if (setup.Extra(kSourceField, "").empty()) {
        return "--source: give the file of prices whose steps the bootstrap model resamples";
    }
    return {};
}

// Empty, or why the read prices cannot be resampled in the study's form: the geometric one takes
// the logarithm of every price, so each must be above 0.
std::string PricesProblem(const StudySetup& setup, const std::vector<double>& prices) {
    if (!Geometric(setup)) {
        return {};
    }
    for (std::size_t i = 0; i < prices.size(); ++i) {
        // Written as a negated comparison so that NaN is refused as well. The message counts from
        // 1: index 2 is reported as price 3.
        if (!(prices[i] > 0.0)) {
            return "--source: " + setup.Extra(kSourceField, "") + " holds a price of 0 or below (" +
                   FormatShortest(prices[i]) + ", price " + std::to_string(i + 1) +
                   " of the file); --bootstrap-of geometric resamples log differences and takes "
                   "the logarithm of every price, so each must be above 0";
        }
    }
    return {};
}

// Step j of the source in the study's form: p_(j+1) - p_j, or ln p_(j+1) - ln p_j.
double SourceStep(const std::vector<double>& prices, std::size_t j, bool geometric) {
    return geometric ? std::log(prices[j + 1]) - std::log(prices[j]) : prices[j + 1] - prices[j];
}

// The source's prices, checked for the study's form; throws std::invalid_argument with the
// refusal.
std::vector<double> LoadPrices(const StudySetup& setup) {
    // The cheap checks come before the file is opened, and the prices are judged only after a
    // successful read. Problem goes through the same checks in the same order but returns the text
    // instead of throwing.
    if (std::string problem = SetupProblem(setup); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    Result<PriceFile> file = ReadSource(setup);
    if (!file) {
        throw std::invalid_argument(file.error());
    }
    if (std::string problem = PricesProblem(setup, file->prices); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    return std::move(file->prices);
}

// Turns n prices into n - 1 steps; the minimum of two prices set in the reading rules is what
// leaves at least one. Prices 100, 102, 101 give 2 and -1, or about 0.0198 and -0.0099 in the
// geometric form.
std::shared_ptr<const SourceSteps> LoadSteps(const StudySetup& setup) {
    const std::vector<double> prices = LoadPrices(setup);
    const bool geometric = Geometric(setup);
    auto source = std::make_shared<SourceSteps>();
    source->steps.resize(prices.size() - 1);
    for (std::size_t j = 0; j + 1 < prices.size(); ++j) {
        source->steps[j] = SourceStep(prices, j, geometric);
    }
    return source;
}

// The place a block starts at for the draw v in (0, 1): floor(v M), at most M - 1.
int BlockStart(double v, int steps) {
    // For 5 steps, v = 0.5 gives 2. The cap matters when v is so close to 1 that the product
    // rounds up to the number of steps, which would be an index one past the end.
    const double place = std::floor(v * steps);
    return place < steps - 1 ? static_cast<int>(place) : steps - 1;
}

// Makes series from the shared steps with buffers of its own. Each Generate call overwrites those
// buffers, so one maker must not serve two threads at once, while several makers may share the
// same steps.
class BootstrapMaker : public SeriesMaker {
public:
    BootstrapMaker(const StudySetup& setup, double startPrice,
                   std::shared_ptr<const SourceSteps> source)
        : source_(std::move(source)), N_(setup.sim.m_nLength), start_(startPrice),
          geometric_(Geometric(setup)), logStart_(geometric_ ? std::log(startPrice) : 0.0),
          blockLength_(BlockLengthOf(setup)), lambda_(setup.sim.m_dLambda),
          angleAverage_(setup.sim.m_dAngleAverage), angleVariation_(setup.sim.m_dAngleVariation),
          trend_(TrendAsked(setup)), indices_(Size()), noise_(Size()), trendPath_(Size(), 0.0) {}

    void Generate(const SeriesSource& source, double* prices) override {
        // Draws here are addressed by seed, pair and side, so a source that carries a sequential
        // stream is refused.
        if (source.stream != nullptr) {
            throw std::invalid_argument(kCounterOnly);
        }
        const std::vector<double>& steps = source_->steps;
        BootstrapIndices(source.seed, source.pair, source.side, static_cast<int>(steps.size()),
                         blockLength_, N_, indices_.data());
        // Entry t is the sum of the first t chosen steps, so entry 0 is zero and the path begins
        // at the start price plus the trend. With steps 2, -1, 3 and indices 1, 2 the sums are 0,
        // -1, 2.
        noise_[0] = 0.0;
        for (int t = 1; t <= N_; ++t) {
            noise_[t] = steps[static_cast<std::size_t>(indices_[t - 1])] + noise_[t - 1];
        }
        // When skipped, the path keeps the zeros it got in the constructor, and both forms below
        // can add it without asking.
        if (trend_) {
            GenCounterTrend(source.seed, source.pair, source.side, lambda_, angleAverage_,
                            angleVariation_, N_, trendPath_.data());
        }
        if (geometric_) {
            // As the geometric model makes its prices from its components: never cut.
            for (int i = 0; i <= N_; ++i) {
                // The grouping, start plus noise first and trend second, matches GenerateLiteral;
                // another order could round differently in the last bits.
                prices[i] = std::exp((logStart_ + noise_[static_cast<std::size_t>(i)]) +
                                     trendPath_[static_cast<std::size_t>(i)]);
            }
        } else {
            MakePrice(noise_.data(), trendPath_.data(), N_, start_, prices);
        }
    }

private:
    std::size_t Size() const { return static_cast<std::size_t>(N_) + 1; }

    std::shared_ptr<const SourceSteps> source_;
    // Members are initialized in the order they are declared. The length must stay above the
    // buffers, whose size comes from it, and the form above the log of the start price, which is
    // taken only if geometric.
    int N_;
    double start_;
    bool geometric_;
    double logStart_;
    double blockLength_;
    double lambda_, angleAverage_, angleVariation_;
    bool trend_;
    std::vector<int> indices_;
    std::vector<double> noise_, trendPath_;
};

class BootstrapModel : public PriceModel {
public:
    std::string_view Name() const override { return kBootstrapModelName; }
    std::string_view Help() const override {
        return "a stationary-bootstrap resample of the steps of a price series of your own "
               "(--source) plus the piecewise-linear trend: its differences in its price units, "
               "cut at zero, or with --bootstrap-of geometric its log differences on the "
               "logarithm of the price, never cut; draws from the counter generator";
    }
    // Only the trend's parameters are offered, since the noise comes from the source file and
    // needs none.
    std::vector<const FieldEntry*> Fields() const override {
        return {&FieldOf(&SimParams::m_dLambda), &FieldOf(&SimParams::m_dAngleAverage),
                &FieldOf(&SimParams::m_dAngleVariation)};
    }
    // Each parser returns an empty string on success, after writing the canonical text, or else
    // the complaint to show.
    std::vector<ExtraField> ExtraFields() const override {
        const auto anyText = [](std::string_view text, std::string* canonical) -> std::string {
            *canonical = std::string(text);
            return {};
        };
        const auto blockLength = [](std::string_view text, std::string* canonical) {
            const std::optional<double> value = Number(text);
            // A length below 1 would make the restart probability 1/L exceed 1. Storing the
            // formatted number gives 20 and 20.0 the same canonical text.
            if (!value || !(*value >= 1.0)) {
                return std::string("enter a number of 1 or more (the mean block length in steps)");
            }
            *canonical = FormatShortest(*value);
            return std::string();
        };
        const auto form = [](std::string_view text, std::string* canonical) -> std::string {
            const std::string_view word = TrimBlanks(text);
            if (word != kAdditiveForm && word != kGeometricForm) {
                return "choose additive (price differences) or geometric (log differences)";
            }
            *canonical = std::string(word);
            return {};
        };
        return {
            {kSourceField, "--source", "FILE",
             "Bootstrap model: the price file whose steps are resampled (CSV with a header or "
             "one price a line, as backtest --prices reads it; 2 to 100001 prices); its steps "
             "are in the file's price units",
             "", anyText},
            {kColumnField, "--column", "NAME",
             "Bootstrap model: the column of --source to read, by its header's name (default: "
             "the only one, or the only one named close, adj_close, price or value)",
             "", anyText},
            {kBlockLengthField, "--source-block-length", "L",
             "Bootstrap model: the mean block length of the resample, in steps, a number of 1 "
             "or more (a block ends after each step with probability 1/L)",
             kDefaultBlockLength, blockLength},
            {kBootstrapOfField, "--bootstrap-of", "additive|geometric",
             "Bootstrap model: the steps resampled, the differences p(j+1) - p(j) of --source in "
             "its price units (additive: cut at zero) or its log differences ln p(j+1) - ln p(j) "
             "summed on the logarithm of the start price, the trend's slopes then in log units "
             "(geometric: price = exp, never cut; every source price above 0)",
             kAdditiveForm, form},
        };
    }
    std::string Problem(const StudySetup& setup) const override {
        if (std::string problem = SetupProblem(setup); !problem.empty()) {
            return problem;
        }
        const Result<PriceFile> file = ReadSource(setup);
        return file ? PricesProblem(setup, file->prices) : file.error();
    }
    // The steps travel as a pointer to const void, so callers can hold them without knowing the
    // type. Loading once and passing the result to many makers spares reading the file for each.
    std::shared_ptr<const void> Prepare(const StudySetup& setup) const override {
        return LoadSteps(setup);
    }
    std::unique_ptr<SeriesMaker> NewMaker(const StudySetup& setup,
                                          double startPrice) const override {
        return NewPreparedMaker(setup, startPrice, Prepare(setup));
    }
    std::unique_ptr<SeriesMaker>
    NewPreparedMaker(const StudySetup& setup, double startPrice,
                     const std::shared_ptr<const void>& prepared) const override {
        // The cast is unchecked: the pointer must come from this model's Prepare. A null one is
        // allowed and makes this call load the steps itself, which can throw.
        auto source = std::static_pointer_cast<const SourceSteps>(prepared);
        if (!source) {
            source = LoadSteps(setup);
        }
        return std::make_unique<BootstrapMaker>(setup, startPrice, std::move(source));
    }
    // One draw at a time; each step taken from the source's prices where it is used, the
    // running sum and the cut (additive) or the exponential (geometric) step by step.
    void GenerateLiteral(const StudySetup& setup, double startPrice, const SeriesSource& source,
                         double* prices) const override {
        if (source.stream != nullptr) {
            throw std::invalid_argument(kCounterOnly);
        }
        // Reads and checks the file on every call, keeping this path independent of prepared
        // steps.
        const std::vector<double> file = LoadPrices(setup);
        const bool geometric = Geometric(setup);
        const int N = setup.sim.m_nLength;
        std::vector<int> indices(static_cast<std::size_t>(N) + 1);
        BootstrapIndicesLiteral(source.seed, source.pair, source.side,
                                static_cast<int>(file.size() - 1), BlockLengthOf(setup), N,
                                indices.data());
        std::vector<double> trend(static_cast<std::size_t>(N) + 1, 0.0);
        if (TrendAsked(setup)) {
            GenCounterTrend(source.seed, source.pair, source.side, setup.sim.m_dLambda,
                            setup.sim.m_dAngleAverage, setup.sim.m_dAngleVariation, N,
                            trend.data());
        }
        double noise = 0.0;
        for (int i = 0; i <= N; ++i) {
            if (i > 0) {
                const auto j = static_cast<std::size_t>(indices[i - 1]);
                const double step =
                    geometric ? std::log(file[j + 1]) - std::log(file[j]) : file[j + 1] - file[j];
                noise = step + noise;
            }
            if (geometric) {
                const double x =
                    (std::log(startPrice) + noise) + trend[static_cast<std::size_t>(i)];
                prices[i] = std::exp(x);
                continue;
            }
            const double a = (startPrice + noise) + trend[static_cast<std::size_t>(i)];
            // The first sum below zero ends the series: 10 - 12 + 1 = -1 sets this price and all
            // later ones to 0, even if later steps would lift the sum again. A sum of exactly 0
            // does not trigger the cut.
            if (a < 0.0) {
                for (int k = i; k <= N; ++k) {
                    prices[k] = 0.0;
                }
                return;
            }
            prices[i] = a;
        }
    }
};

} // namespace

std::unique_ptr<PriceModel> NewBootstrapModel() {
    return std::make_unique<BootstrapModel>();
}

// Fills N indices into the source's steps, which must number at least 1. Draws are taken in pairs:
// at time t, entry 2t decides whether a new block starts and entry 2t + 1 where.
void BootstrapIndices(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, int steps,
                      double blockLength, int N, int* indices) {
    if (N <= 0) {
        return;
    }
    // Kept per thread, so repeated calls reuse the memory and threads do not share it.
    thread_local std::vector<double> draws;
    draws.resize(2 * static_cast<std::size_t>(N));
    CounterStream stream(seed, pair, side, kNoiseComponent);
    stream.Fill(draws.data(), 2 * N);
    const double restart = 1.0 / blockLength;
    // The first block always starts afresh, so draws[0] goes unused; it is still drawn to keep the
    // pairs aligned with t.
    int j = BlockStart(draws[1], steps);
    indices[0] = j;
    for (int t = 1; t < N; ++t) {
        const double u = draws[2 * static_cast<std::size_t>(t)];
        const double v = draws[2 * static_cast<std::size_t>(t) + 1];
        // With L = 20 a block restarts when u < 0.05. For 5 steps, u = 0.01 and v = 0.5 jump to 2,
        // while u = 0.3 moves on by one, and from 4 wraps to 0 so that a block can run past the
        // source's end. L = 1 restarts at every step.
        j = u < restart ? BlockStart(v, steps) : (j + 1 == steps ? 0 : j + 1);
        indices[t] = j;
    }
}

// The same rule drawn one number at a time, with t counted from 1. Both numbers are drawn even
// when the block goes on and v is not needed; skipping it would shift all later draws away from
// those of BootstrapIndices.
void BootstrapIndicesLiteral(std::uint64_t seed, std::uint32_t pair, std::uint32_t side, int steps,
                             double blockLength, int N, int* indices) {
    CounterStream stream(seed, pair, side, kNoiseComponent);
    int j = 0;
    for (int t = 1; t <= N; ++t) {
        const double u = stream();
        const double v = stream();
        if (t == 1 || u < 1.0 / blockLength) {
            j = static_cast<int>(std::floor(v * steps));
            if (j > steps - 1) {
                j = steps - 1;
            }
        } else {
            j = (j + 1) % steps;
        }
        indices[t - 1] = j;
    }
}

} // namespace zorvane::models
