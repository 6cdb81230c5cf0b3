// `zorvane-cli estimate --returns FILE`: the over-fitting estimators on a matrix of per-step
// returns of one's own strategies (CSV or .npy), as text or JSON, with the ways as CSV and a
// picture.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "cli/command.h"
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
research::MatrixEstimate EstimateOrRefuse(const research::MatrixView& matrix,
                                          const EstimateSettings& settings,
                                          const std::string& where);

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
    bool json_ = false;
};

} // namespace zorvane::cli
