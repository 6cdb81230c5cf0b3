#include "study/models/process.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/counter.h"
#include "core/detail/accurate_inverse.h"
#include "core/detail/inverse_normal.h"
#include "core/number_text.h"
#include "core/series.h"
#include "study/models/student_t.h"

namespace zorvane::models {

namespace {

constexpr const char* kNormal = "normal";
constexpr const char* kStudent = "student";

// A finite number read from a field's canonical or typed text.
std::optional<double> Number(std::string_view text) {
    const std::optional<double> value = number_text::ParseDouble(TrimBlanks(text));
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

double NumberOf(const StudySetup& setup, const char* name, const char* fallback) {
    return Number(setup.Extra(name, fallback)).value_or(0.0);
}

// Parses a finite number accepted by `accepts`, else returns `refusal`.
template <class Accepts>
std::function<std::string(std::string_view, std::string*)> NumberParser(Accepts accepts,
                                                                        std::string refusal) {
    return [accepts, refusal](std::string_view text, std::string* canonical) -> std::string {
        const std::optional<double> value = Number(text);
        if (!value || !accepts(*value)) {
            return refusal;
        }
        *canonical = FormatShortest(*value);
        return {};
    };
}

// The accepted pairs of `pairs` pairs of draws u: their U and W, in order, at U[0 ..] and
// W[0 ..]; returns how many. Without branches on the draws: every pair is written at the next
// place and only an accepted one moves it on, so U and W need room for `pairs` values.
int AcceptPairs(const double* u, int pairs, double* U, double* W) {
    int count = 0;
    for (int j = 0; j < pairs; ++j) {
        const double a = 2.0 * u[2 * j] - 1.0;
        const double b = 2.0 * u[2 * j + 1] - 1.0;
        const double w = a * a + b * b;
        U[count] = a;
        W[count] = w;
        count += static_cast<int>(w > 0.0) & static_cast<int>(w < 1.0);
    }
    return count;
}

// The classic stream's next `count` draws into u, as `count` calls would give them: four
// interleaved runs of the congruence, each a multiplication by the fourth power of the
// multiplier, so the products do not wait on each other.
void ClassicDraws(Generator& stream, double* u, int count) {
    constexpr std::uint32_t m = Generator::kMultiplier;
    constexpr std::uint32_t m4 = m * m * m * m;
    std::uint32_t s0 = stream.state() * m;
    std::uint32_t s1 = s0 * m;
    std::uint32_t s2 = s1 * m;
    std::uint32_t s3 = s2 * m;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        u[k] = static_cast<double>(s0) * Generator::kScale;
        u[k + 1] = static_cast<double>(s1) * Generator::kScale;
        u[k + 2] = static_cast<double>(s2) * Generator::kScale;
        u[k + 3] = static_cast<double>(s3) * Generator::kScale;
        s0 *= m4;
        s1 *= m4;
        s2 *= m4;
        s3 *= m4;
    }
    stream.advance(static_cast<std::uint64_t>(k));
    for (; k < count; ++k) {
        u[k] = stream();
    }
}

// The accepted polar pairs of N t draws, U[0 .. N - 1] and W[0 .. N - 1], from the source's
// uniforms (`u` has room for 2N). A round draws as many pairs as values are still missing, so
// the classic stream stops right after the pair that gives the last one, as one pair at a time
// would.
void PolarPairs(const SeriesSource& source, int N, double* u, double* U, double* W) {
    std::optional<CounterStream> counter;
    if (source.stream == nullptr) {
        counter.emplace(source.seed, source.pair, source.side, kNoiseComponent);
    }
    int filled = 0;
    while (filled < N) {
        const int pairs = N - filled;
        if (counter) {
            counter->Fill(u, 2 * pairs);
        } else {
            ClassicDraws(*source.stream, u, 2 * pairs);
        }
        filled += AcceptPairs(u, pairs, U + filled, W + filled);
    }
}

// The GARCH(1,1) recursion a step at a time: each step's e from its innovation.
struct GarchSteps {
    explicit GarchSteps(const ProcessParams& p)
        : a(p.garchA), b(p.garchB), omega(p.noise * p.noise * (1.0 - p.garchA - p.garchB)),
          s2(p.noise * p.noise) {}

    double operator()(double z) {
        const double e = std::sqrt(s2) * z;
        s2 = omega + a * (e * e) + b * s2;
        return e;
    }

    double a, b, omega, s2;
};

// noise[t] from the innovations z[1 .. N]: the walk's running sum, or the GARCH recursion.
void NoiseFrom(const ProcessParams& p, const double* z, double* noise) {
    noise[0] = 0.0;
    if (!p.garch) {
        for (int t = 1; t <= p.N; ++t) {
            noise[t] = p.noise * z[t] + noise[t - 1];
        }
        return;
    }
    GarchSteps step(p);
    for (int t = 1; t <= p.N; ++t) {
        noise[t] = step(z[t]) + noise[t - 1];
    }
}

// The counter generator's trend component.
void CounterTrend(const ProcessParams& p, const SeriesSource& source, double* trend) {
    GenCounterTrend(source.seed, source.pair, source.side, p.lambda, p.angleAverage,
                    p.angleVariation, p.N, trend);
}

} // namespace

std::vector<const FieldEntry*> ProcessFields() {
    return {&FieldOf(&SimParams::m_dNoise), &FieldOf(&SimParams::m_dLambda),
            &FieldOf(&SimParams::m_dAngleAverage), &FieldOf(&SimParams::m_dAngleVariation)};
}

std::vector<ExtraField> InnovationFields() {
    const auto innovations = [](std::string_view text, std::string* canonical) -> std::string {
        const std::string_view word = TrimBlanks(text);
        if (word != kNormal && word != kStudent) {
            return "choose normal or student";
        }
        *canonical = std::string(word);
        return {};
    };
    return {
        {kInnovationsField, "--innovations", "normal|student",
         "The noise's innovations: standard normal, or Student-t with --dof degrees of freedom "
         "scaled to unit variance (fat tails)",
         kNormal, innovations},
        {kDofField, "--dof", "NU",
         "Degrees of freedom of Student-t innovations (a number above 2; the lower, the fatter "
         "the tails: kurtosis 3 + 6 / (NU - 4) above 4, infinite up to 4)",
         "5",
         NumberParser([](double nu) { return nu > 2.0; },
                      "enter a number above 2 (degrees of freedom)")},
    };
}

std::vector<ExtraField> GarchFields() {
    const auto weight = NumberParser([](double w) { return w >= 0.0 && w < 1.0; },
                                     "enter a number from 0 to below 1");
    return {
        {kGarchAField, "--garch-a", "A",
         "GARCH(1,1) weight a of the last squared step in the next step's variance (no unit; "
         "a >= 0, a + b < 1)",
         "0.1", weight},
        {kGarchBField, "--garch-b", "B",
         "GARCH(1,1) weight b of the last variance in the next one (no unit; b >= 0, a + b < 1)",
         "0.85", weight},
    };
}

ProcessParams ProcessOf(const StudySetup& setup, bool garch) {
    ProcessParams p;
    p.noise = setup.sim.m_dNoise;
    p.lambda = setup.sim.m_dLambda;
    p.angleAverage = setup.sim.m_dAngleAverage;
    p.angleVariation = setup.sim.m_dAngleVariation;
    p.N = setup.sim.m_nLength;
    p.student = TrimBlanks(setup.Extra(kInnovationsField, kNormal)) == kStudent;
    p.dof = NumberOf(setup, kDofField, "5");
    if (garch) {
        p.garch = true;
        p.garchA = NumberOf(setup, kGarchAField, "0.1");
        p.garchB = NumberOf(setup, kGarchBField, "0.85");
    }
    return p;
}

std::string GarchProblem(const StudySetup& setup) {
    const ProcessParams p = ProcessOf(setup, true);
    if (!(p.garchA + p.garchB < 1.0)) {
        return "--garch-a: a + b must be below 1 for a stationary variance (a " +
               FormatShortest(p.garchA) + ", b " + FormatShortest(p.garchB) + ")";
    }
    return {};
}

ProcessMaker::ProcessMaker(const ProcessParams& params)
    : p_(params), uniforms_(2 * static_cast<std::size_t>(params.N) + 1),
      z_(static_cast<std::size_t>(params.N) + 1), pairU_(static_cast<std::size_t>(params.N) + 1),
      pairW_(pairU_.size()) {}

void ProcessMaker::NormalInnovations(const SeriesSource& source, double* z) {
    const int N = p_.N;
    z[0] = 0.0;
    double* u = uniforms_.data();
    if (source.stream != nullptr) {
        Generator& stream = *source.stream;
        for (int k = 0; k < N; ++k) {
            u[k] = stream();
        }
        detail::NormalInvMany(u, z + 1, N);
    } else {
        CounterStream draws(source.seed, source.pair, source.side, kNoiseComponent);
        draws.Fill(u, N);
        detail::AccurateNormalInvMany(u, z + 1, N);
    }
}

void ProcessMaker::StudentNoise(const SeriesSource& source, double* noise) {
    const int N = p_.N;
    double* z = z_.data();
    const double* U = pairU_.data();
    const double* W = pairW_.data();
    const double exponent = -2.0 / p_.dof;
    const double scale = p_.dof - 2.0;
    PolarPairs(source, N, uniforms_.data(), pairU_.data(), pairW_.data());
    z[0] = 0.0;
    if (!p_.garch) {
        PolarTValues(U, W, z + 1, N, exponent, scale);
        NoiseFrom(p_, z, noise);
        return;
    }
    // A few values at a time, each few then through the recursion: the recursion waits on every
    // step's square root, and the next few values are made in lanes meanwhile.
    constexpr int kFew = 8;
    const LanePath lanes = WidestLanePath();
    GarchSteps step(p_);
    noise[0] = 0.0;
    for (int first = 0; first < N; first += kFew) {
        const int count = std::min(kFew, N - first);
        PolarTValues(U + first, W + first, z + 1 + first, count, exponent, scale, lanes);
        for (int t = first + 1; t <= first + count; ++t) {
            noise[t] = step(z[t]) + noise[t - 1];
        }
    }
}

void ProcessMaker::Generate(const SeriesSource& source, double* noise, double* trend) {
    if (Plain()) {
        if (source.stream != nullptr) {
            GenBrownian(p_.noise, p_.N, noise, *source.stream);
            GenTrend(p_.lambda, p_.angleAverage, p_.angleVariation, p_.N, trend, *source.stream);
        } else {
            GenCounterSeries(source.seed, source.pair, source.side, p_.noise, p_.lambda,
                             p_.angleAverage, p_.angleVariation, p_.N, noise, trend);
        }
        return;
    }
    if (p_.student) {
        StudentNoise(source, noise);
    } else {
        NormalInnovations(source, z_.data());
        NoiseFrom(p_, z_.data(), noise);
    }
    if (source.stream != nullptr) {
        GenTrend(p_.lambda, p_.angleAverage, p_.angleVariation, p_.N, trend, *source.stream);
    } else {
        CounterTrend(p_, source, trend);
    }
}

void ProcessMaker::Skip(Generator& stream) {
    if (!p_.student) {
        // N noise draws, then the trend's.
        SkipSeries(p_.lambda, p_.N, stream);
        return;
    }
    // The acceptance test alone: the pairs are found, no value is made.
    SeriesSource source;
    source.stream = &stream;
    PolarPairs(source, p_.N, uniforms_.data(), pairU_.data(), pairW_.data());
    const int segments = CountTrendSegments(p_.lambda, p_.N, stream);
    stream.advance(static_cast<std::uint64_t>(segments));
}

void GenerateProcessLiteral(const ProcessParams& p, const SeriesSource& source, double* noise,
                            double* trend) {
    std::vector<double> z(static_cast<std::size_t>(p.N) + 1, 0.0);
    std::optional<CounterStream> counter;
    if (source.stream == nullptr) {
        counter.emplace(source.seed, source.pair, source.side, kNoiseComponent);
    }
    const auto draw = [&]() {
        return source.stream != nullptr ? (*source.stream)() : (*counter)();
    };
    for (int t = 1; t <= p.N; ++t) {
        if (p.student) {
            // Pairs of draws until one falls inside the unit disc.
            const double exponent = -2.0 / p.dof;
            for (;;) {
                const double U = 2.0 * draw() - 1.0;
                const double V = 2.0 * draw() - 1.0;
                const double W = U * U + V * V;
                if (W > 0.0 && W < 1.0) {
                    z[static_cast<std::size_t>(t)] =
                        U * std::sqrt((p.dof - 2.0) * PlainExpm1(exponent * PlainLog(W)) / W);
                    break;
                }
            }
        } else if (source.stream != nullptr) {
            z[static_cast<std::size_t>(t)] = NormalInv(draw());
        } else {
            z[static_cast<std::size_t>(t)] = AccurateNormalInv(draw());
        }
    }
    noise[0] = 0.0;
    double s2 = p.noise * p.noise;
    const double omega = s2 * (1.0 - p.garchA - p.garchB);
    for (int t = 1; t <= p.N; ++t) {
        const double zt = z[static_cast<std::size_t>(t)];
        if (p.garch) {
            const double e = std::sqrt(s2) * zt;
            noise[t] = e + noise[t - 1];
            s2 = omega + p.garchA * (e * e) + p.garchB * s2;
        } else {
            noise[t] = p.noise * zt + noise[t - 1];
        }
    }
    if (source.stream != nullptr) {
        Generator& stream = *source.stream;
        const UniformSource uniform = [&stream] { return stream(); };
        GenTrend(p.lambda, p.angleAverage, p.angleVariation, p.N, trend, uniform);
    } else {
        std::vector<double> scratch(static_cast<std::size_t>(p.N) + 1);
        GenCounterSeries(source.seed, source.pair, source.side, p.noise, p.lambda, p.angleAverage,
                         p.angleVariation, p.N, scratch.data(), trend);
    }
}

void GenerateCutPricesLiteral(const ProcessParams& p, double startPrice, const SeriesSource& source,
                              double* prices) {
    std::vector<double> noise(static_cast<std::size_t>(p.N) + 1), trend(noise.size());
    GenerateProcessLiteral(p, source, noise.data(), trend.data());
    for (int i = 0; i <= p.N; ++i) {
        const double a =
            (startPrice + noise[static_cast<std::size_t>(i)]) + trend[static_cast<std::size_t>(i)];
        if (a < 0.0) {
            for (int k = i; k <= p.N; ++k) {
                prices[k] = 0.0;
            }
            return;
        }
        prices[i] = a;
    }
}

CutPriceMaker::CutPriceMaker(const ProcessParams& params, double startPrice)
    : process_(params), N_(params.N), start_(startPrice),
      noise_(static_cast<std::size_t>(params.N) + 1), trend_(noise_.size()) {}

void CutPriceMaker::Generate(const SeriesSource& source, double* prices) {
    process_.Generate(source, noise_.data(), trend_.data());
    MakePrice(noise_.data(), trend_.data(), N_, start_, prices);
}

} // namespace zorvane::models
