// `zorvane-cli estimate --returns FILE`: the over-fitting estimators on a matrix of per-step
// returns of one's own strategies (CSV or .npy), as text or JSON, with the ways as CSV and a
// picture.
#pragma once

#include <atomic>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/estimators.h"
#include "cli/json.h"
#include "cli/options.h"
#include "research/matrix_estimate.h"

namespace zorvane::cli {

/// The estimate's settings from their texts (an empty text: the default), shared with the
/// Python package. `prefix` goes before each field's name in a refusal ("--" for the tool,
/// nothing for Python). Throws Failure (status 2) naming the field and what it accepts.
struct EstimateSettings {
    research::MatrixOptions options;
    double periodsPerYear = std::numeric_limits<double>::quiet_NaN(); // NaN: none
};
EstimateSettings ParseEstimateSettings(const std::string& blocks, const std::string& metric,
                                       const std::string& trials, const std::string& periods,
                                       const std::string& prefix);

/// The estimate of a matrix, its refusals (too few rows, a value not finite) as Failure with
/// status 2 after `where` ("--returns: r.csv: ").
/// With `cancel`, the estimate stops when it is set (research::MatrixCancelled).
research::MatrixEstimate EstimateOrRefuse(const research::MatrixView& matrix,
                                          const EstimateSettings& settings,
                                          const std::string& where,
                                          const std::atomic<bool>* cancel = nullptr);

/// The data-snooping tests of `estimate --tests` (none unless options.Any()) and the name of
/// the benchmark column (none: holding nothing), from texts as ParseTestOptions takes them (a
/// null pointer: not given). Throws Failure (status 2) for what ParseTestOptions refuses and a
/// benchmark without tests.
struct EstimateTests {
    research::SnoopingOptions options;
    std::optional<std::string> benchmark;
};
EstimateTests ParseEstimateTests(const std::string* tests, const std::string* blockLength,
                                 const std::string* bootstrap, const std::string* benchmark,
                                 const std::string& prefix);

/// The benchmark's column among `names`, -1 without one; Failure (status 2) naming the field
/// for a name no column has.
int BenchmarkColumn(const EstimateTests& tests, const std::vector<std::string>& names,
                    const std::string& prefix);

/// The tests keep every replicate's means of the tested columns: Failure (status 2) naming
/// the bootstrap when B times the columns tested is above kMaxBootstrapMeans (1 GiB of them).
inline constexpr long long kMaxBootstrapMeans = 1LL << 27;
void CheckBootstrapSize(const research::SnoopingOptions& options, int tested,
                        const std::string& prefix);

/// The column the haircut and the PSR of the tests are of: without a benchmark the estimate's
/// own (the greatest full-sample Sharpe ratio), else the tested column whose excess over the
/// benchmark has the greatest full-sample Sharpe ratio (the first among equals); -1 when no
/// column has one.
int TestedColumn(const research::MatrixView& matrix, const research::MatrixEstimate& estimate,
                 int benchmark);

/// The tests of the matrix (its rows as steps, every column but the benchmark tested; the
/// bootstrap keyed by seed 1, pair 0 as backtest keys a series of one's own), with how their
/// output names the columns.
struct MatrixTests {
    research::SnoopingResult result;
    SnoopingColumns columns;
};
MatrixTests TestMatrix(const research::MatrixView& matrix, const research::MatrixEstimate& estimate,
                       const std::vector<std::string>& names, int benchmark,
                       const research::SnoopingOptions& options);

/// What `estimate --json` prints (without its line end), for columns named `names`.
Json EstimateJson(const research::MatrixEstimate& estimate, const std::vector<std::string>& names,
                  double periodsPerYear);
/// The text `estimate` prints.
std::string EstimateText(const research::MatrixEstimate& estimate,
                         const std::vector<std::string>& names, double periodsPerYear,
                         const std::string& source);
/// `--ways FILE`: way, in-sample blocks as a bit mask (bit b = block b), the chosen column's
/// name, its in-sample and held-out score, r, w and L; empty cells for a way without a choice.
std::string WaysCsv(const research::MatrixEstimate& estimate,
                    const std::vector<std::string>& names);

class EstimateCommand : public Command {
public:
    CommandDeclaration Declare() override;
    int Run(const Context& context) override;

private:
    OptionValue returns_;
    OptionValue blocks_;
    OptionValue metric_;
    OptionValue trials_;
    OptionValue periods_;
    OptionValue ways_;
    OptionValue plot_;
    OptionValue tests_, blockLength_, bootstrap_, benchmark_;
    bool json_ = false;
};

} // namespace zorvane::cli
