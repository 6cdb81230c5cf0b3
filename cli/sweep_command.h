// `zorvane-cli sweep`: a grid of sample studies, one tidy row per point and replicate, written
// row by row, sliced with --shard, joined with --merge, resumed by running it again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/sweep_file.h"
#include "research/sweep.h"

namespace zorvane::cli {

class SweepCommand : public Command {
public:
    CommandDeclaration Declare() override;
    int Run(const Context& context) override;

    /// The sweep the options describe; throws Failure with status 2 naming the option.
    SweepDesign Design();
    /// The threads the rows share; throws Failure with status 2 for a bad count.
    int Threads() const { return threads_.Resolve(); }

private:
    int Merge(const Context& context);
    /// --merge computes nothing: an option that describes the sweep or its run is refused.
    void RefuseDesignOptions() const;
    /// Before the table at --out is read: refuses a FIFO or device, takes `lock` (refusing a
    /// file another sweep holds) and reads what the file holds as a table, nothing when it is
    /// missing or empty. `action` words the refusal of a file that is no table ("cannot be
    /// resumed").
    std::optional<ParsedTable> LockAndRead(SweepLock& lock, SweepFormat format,
                                           const std::string& action) const;
    int Sweep(const Context& context, const SweepDesign& design);
    /// Before any work: the picture's file name, this build, and --out and --plot apart.
    void CheckFiles(const SweepDesign* design) const;
    /// Draws the rows into --plot when it was given; the message of a failure, or nothing.
    std::string WritePlot(const SweepTable& table) const;
    /// The names --plot-figures gives (none without it); status 2 for an empty one.
    std::vector<std::string> PlotFigures() const;

    ThreadsOption threads_;
    StudyOption generator_{"generator"};
    StudyOption rule_{"rule"};
    StudyOption model_{"model"};
    ExtraOptions extras_; // the fields the rules and models add
    std::vector<std::string> vary_;
    OptionValue replicates_;
    OptionValue out_{false, "-"};
    OptionValue shard_;
    std::vector<std::string> merge_;
    bool partial_ = false;
    bool json_ = false;
    GridOptions grid_; // --windows, --levels, --level-list
    bool estimators_ = false;
    OptionValue blocks_;
    OptionValue tests_, blockLength_, bootstrap_; // --tests, --block-length, --bootstrap
    OptionValue plot_;
    OptionValue plotFigures_;
    std::vector<OptionDeclaration> declared_; // every option, to tell which were given
};

} // namespace zorvane::cli
