// The additive process that every built-in price model starts from: a noise path (a running sum
// of innovations) and the piecewise-linear trend, drawn from the classic stream (noise draws
// first, then the trend's) or from the counter generator's noise and trend components.
//
// The innovations z_t are standard normal (the default) or Student-t with NU degrees of freedom
// scaled to unit variance (`--innovations student --dof NU`). A t draw is made from the uniform
// draws by Bailey's polar method: two uniforms u1, u2 give U = 2 u1 - 1, V = 2 u2 - 1 and
// W = U^2 + V^2; a pair with W not inside (0, 1) is dropped and the next two are taken; an
// accepted pair gives z = U * sqrt((NU - 2) * expm1(-2 / NU * ln W) / W), with the ln and expm1
// of student_t.h (the same bits in every build). The draws come in order from the classic stream
// or from the counter's noise component, so a series is still a function of the stream's state
// or of (seed, pair, side), only its number of draws varies.
//
// With GARCH(1,1) noise the step of the noise path is e_t = s_t z_t with
// s2_1 = noise^2 and s2_(t+1) = omega + a e_t^2 + b s2_t, omega = noise^2 (1 - a - b).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "study/price_model.h"
#include "study/study.h"

namespace zorvane::models {

/// The innovations' fields, which every built-in model has.
inline constexpr const char* kInnovationsField = "innovations";
inline constexpr const char* kDofField = "dof";
/// The GARCH model's fields.
inline constexpr const char* kGarchAField = "garch_a";
inline constexpr const char* kGarchBField = "garch_b";

/// The process of one study: the record's noise and trend parameters and the extra fields.
struct ProcessParams {
    double noise = 0.0;
    double lambda = 0.0;
    double angleAverage = 0.0;
    double angleVariation = 0.0;
    int N = 0;
    bool student = false;
    double dof = 5.0;
    /// GARCH(1,1) noise when set.
    bool garch = false;
    double garchA = 0.0;
    double garchB = 0.0;
};

/// The record's fields the walk and its trend read: noise, lambda and the two angles.
std::vector<const FieldEntry*> ProcessFields();
/// The fields `innovations` and `dof`.
std::vector<ExtraField> InnovationFields();
/// The fields `garch_a` and `garch_b`.
std::vector<ExtraField> GarchFields();
/// The study's process; `garch` says whether the model reads the GARCH fields. The setup must
/// have passed the fields' parsers.
ProcessParams ProcessOf(const StudySetup& setup, bool garch);
/// Empty, or what is wrong with the GARCH fields together (a + b < 1), naming the option.
std::string GarchProblem(const StudySetup& setup);

/// Makes the noise and trend components of one series, fast; one per thread.
class ProcessMaker {
public:
    explicit ProcessMaker(const ProcessParams& params);

    /// noise[0 .. N] and trend[0 .. N] of the series the source names.
    void Generate(const SeriesSource& source, double* noise, double* trend);
    /// Moves the classic stream past one series as Generate would.
    void Skip(Generator& stream);
    /// Whether the process is the seed's walk (normal innovations, no GARCH).
    bool Plain() const { return !p_.student && !p_.garch; }

private:
    // z[0 .. N] of normal innovations.
    void NormalInnovations(const SeriesSource& source, double* z);
    // noise[0 .. N] from Student-t innovations.
    void StudentNoise(const SeriesSource& source, double* noise);

    ProcessParams p_;
    // The uniform draws of a series (2N for the polar pairs), its innovations, and the U and W
    // of its accepted polar pairs.
    std::vector<double> uniforms_, z_, pairU_, pairW_;
};

/// The series of the walks cut at zero (additive, garch): the process's components, then
/// MakePrice from the start price.
class CutPriceMaker : public SeriesMaker {
public:
    CutPriceMaker(const ProcessParams& params, double startPrice);

    void Generate(const SeriesSource& source, double* prices) override;
    void Skip(Generator& stream, int) override { process_.Skip(stream); }

private:
    ProcessMaker process_;
    int N_;
    double start_;
    std::vector<double> noise_, trend_;
};

/// The same components step by step: one uniform draw at a time, one inverse normal or one
/// polar t draw at a time, the literal recursions.
void GenerateProcessLiteral(const ProcessParams& params, const SeriesSource& source, double* noise,
                            double* trend);

/// The additive walk's prices step by step from the literal components: (start + noise[i]) +
/// trend[i], and 0 from the first negative sum on.
void GenerateCutPricesLiteral(const ProcessParams& params, double startPrice,
                              const SeriesSource& source, double* prices);

} // namespace zorvane::models
