// `zorvane-cli sweep`: a grid of sample studies, one tidy row per point and replicate, written
// row by row, sliced with --shard, joined with --merge, resumed by running it again.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "research/sweep.h"

namespace zorvane::cli {

class SweepCommand : public Command {
public:
    void Add(CLI::App& parent) override;
    int Run(const Context& context) override;

private:
    /// The sweep the options describe; throws Failure with status 2 naming the option.
    SweepSpec Spec();
    int Merge(const Context& context);
    int Sweep(const Context& context, const SweepSpec& spec);
    /// Before any work: the picture's file name, this build, and --out and --plot apart.
    void CheckFiles(const SweepSpec* spec) const;
    /// Draws the rows into --plot when it was given; the message of a failure, or nothing.
    std::string WritePlot(const SweepTable& table) const;

    ThreadsOption threads_;
    std::string generatorText_;
    CLI::Option* generatorHandle_ = nullptr;
    std::vector<std::string> vary_;
    std::string replicatesText_;
    CLI::Option* replicatesHandle_ = nullptr;
    std::string out_ = "-";
    std::string shardText_;
    CLI::Option* shardHandle_ = nullptr;
    std::vector<std::string> merge_;
    bool json_ = false;
    std::string windowsText_, levelsText_, levelListText_;
    CLI::Option* windowsHandle_ = nullptr;
    CLI::Option* levelsHandle_ = nullptr;
    CLI::Option* levelListHandle_ = nullptr;
    bool estimators_ = false;
    std::string blocksText_;
    CLI::Option* blocksHandle_ = nullptr;
    std::string plot_;
    CLI::Option* plotHandle_ = nullptr;
};

} // namespace zorvane::cli
