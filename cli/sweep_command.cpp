/*
 * Runs a sample study for each row of a parameter grid, or joins rows that earlier runs wrote. Run
 * chooses the path: Merge works from files alone, while Design turns the options into a checked
 * SweepDesign and Sweep computes its rows. Rows arrive in the order they finish, so standard
 * output puts them back in order through OrderedOutput and a file takes them through SweepRowFile.
 * Both paths lock and read an existing regular output file before replacing it, and draw the
 * picture last, once the rows are out. Declare must come first, since it binds the options and
 * keeps the list that Merge checks.
 */
#include "cli/sweep_command.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include <sys/stat.h>

#include "cli/estimators.h"
#include "cli/output_file.h"
#include "cli/pictures.h"
#include "cli/progress_bar.h"
#include "cli/run.h"
#include "cli/sweep_file.h"
#include "cli/sweep_plot.h"
#include "core/grid.h"
#include "io/write_file.h"
#include "render/picture_format.h"
#include "research/cscv.h"
#include "research/sweep_plot.h"
#include "study/rule.h"
#include "study/study_fields.h"

namespace zorvane::cli {
namespace {

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string ParameterList() {
    std::string names;
    for (const std::string& name : SweepParameterNames()) {
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

// Rows done, for the sink a caller gave (a step per row), else on a terminal, else nowhere.
class RowProgress {
public:
    // The two displays count differently. With 100 rows of which 40 are already in the file, the
    // sink gets a range of 0 to 60, the steps still to come, while the terminal line is told both
    // 100 and 40.
    RowProgress(const Context& context, std::size_t total, std::size_t already)
        : sink_(context.progress) {
        if (sink_) {
            sink_->BeginProgress(0, static_cast<int>(total - already));
            sink_->ShowProgress(1);
        } else if (context.errIsTerminal) {
            line_ = std::make_unique<SweepProgress>(context.err, static_cast<long long>(total),
                                                    static_cast<long long>(already));
        }
    }
    void RowDone() {
        if (sink_) {
            sink_->StepProgress();
        } else if (line_) {
            line_->RowDone();
        }
    }
    void Done() {
        if (sink_) {
            sink_->ShowProgress(0);
        } else if (line_) {
            line_->Done();
        }
    }

private:
    ProgressSink* sink_ = nullptr;
    std::unique_ptr<SweepProgress> line_;
};

// Rows to standard output in row order: a row that finishes early waits for the ones before it.
class OrderedOutput {
public:
    // Writes the header or the opening bracket at once, so create it only when nothing can be
    // refused any more. The order must contain each row that will be added, because a row missing
    // from it would wait and never be written.
    OrderedOutput(std::ostream& out, SweepFormat format, std::vector<SweepColumn> columns,
                  std::vector<std::int64_t> order)
        : out_(out), format_(format), columns_(std::move(columns)), order_(std::move(order)) {
        out_ << (format_ == SweepFormat::Csv ? CsvHeader(columns_) : std::string("[\n"));
        out_.flush();
    }

    // Stores the row, then writes as long as the next row in order is waiting. With the order 0,
    // 1, 2, row 1 arriving first is held; when row 0 arrives, both go out and next_ becomes 2.
    // Nothing here locks, so calls must come one at a time.
    void Add(std::int64_t row, SweepRow&& values) {
        waiting_.emplace(row, std::move(values));
        while (next_ < order_.size() && waiting_.count(order_[next_]) > 0) {
            auto place = waiting_.find(order_[next_]);
            if (format_ == SweepFormat::Csv) {
                out_ << CsvLine(columns_, place->second);
            } else {
                // The comma goes before an object, not after it, because whether another row
                // follows is not known yet.
                out_ << (next_ > 0 ? ",\n" : "") << JsonObject(columns_, place->second);
            }
            waiting_.erase(place);
            ++next_;
        }
        // Flushed on each call, so that a reader at the other end of a pipe gets the rows as soon
        // as they are in order.
        out_.flush();
    }

    // Call once after the last row. A JSON list needs its closing bracket, with a newline first if
    // a row was written; with no rows the output is an empty list. CSV needs no ending.
    void Finish() {
        if (format_ == SweepFormat::Json) {
            out_ << (next_ > 0 ? "\n]\n" : "]\n");
        }
        out_.flush();
    }

private:
    std::ostream& out_;
    SweepFormat format_;
    std::vector<SweepColumn> columns_;
    std::vector<std::int64_t> order_;
    std::size_t next_ = 0;
    std::map<std::int64_t, SweepRow> waiting_;
};

// The exit status once the rows are written: 1 when the picture could not be, after its message.
int PlotStatus(const Context& context, const std::string& failure) {
    if (failure.empty()) {
        return kExitOk;
    }
    ReportFailures(context, {failure});
    return kExitFileError;
}

} // namespace

CommandDeclaration SweepCommand::Declare() {
    CommandDeclaration command;
    command.name = "sweep";
    command.description = "Run a sample study at every point of a grid of parameters, one row each";
    command.footer =
        "Every point uses the same seeds (replicate r has the same seed at every point), so "
        "differences between points are not blurred by different draws. Rows are written to "
        "the file as they finish; running the same command again keeps them and runs only the "
        "missing rows. docs/sweeps.md describes the columns.";
    parameters_.Add(command, true);
    // A sweep's default seed is fixed, so that every machine and every rerun computes the same
    // rows.
    for (OptionDeclaration& option : command.options) {
        // The seed's help text comes from the shared parameter options and is adapted here by
        // searching for exact phrases. If the wording there changes, the search finds nothing and
        // the sweep's help silently keeps the general text.
        if (option.name != "--seed") {
            continue;
        }
        std::string& seedText = option.description;
        if (const auto clock = seedText.find("(default: the current time in seconds)");
            clock != std::string::npos) {
            seedText.replace(clock, std::string("(default: the current time in seconds)").size(),
                             "(default 1 in a sweep, so that every machine and every rerun "
                             "computes the same rows)");
        }
        if (const auto wide = seedText.find("18446744073709551615"); wide != std::string::npos) {
            // The length 20 is the number of digits being replaced. The new limit is the largest
            // signed 64-bit number, because a design holds its seed as std::int64_t; Design
            // refuses larger seeds.
            seedText.replace(wide, 20, "9223372036854775807");
        }
    }
    generator_.Add(command,
                   "The random generator: classic (the window's stream, the default) or counter "
                   "(Philox4x32-10 keyed by the 64-bit seed, 0 to 9223372036854775807 in a sweep)");
    rule_.Add(command);
    model_.Add(command);
    extras_.Add(command);
    threads_.Add(command, "shared by the rows; the results do not depend on it");
    grid_.Add(command);
    command.Flag("--estimators",
                 "Add the estimators of over-fitting from the base series alone to every row: the "
                 "CSCV estimate beside the measured pbo, and the deflated Sharpe ratio",
                 estimators_);
    command.Option("--cscv-blocks", "S",
                   "With --estimators: blocks S of the CSCV estimate, an even whole number from 2 "
                   "to 20 (default 16)",
                   blocks_);
    AddTestOptions(command, tests_, blockLength_, bootstrap_);
    command.List("--vary", "NAME=VALUES",
                 "Vary a parameter: NAME=LIST (comma-separated), NAME=START:STOP:COUNT or "
                 "NAME=log:START:STOP:COUNT; repeat it for a grid, the first varying slowest. NAME "
                 "is one of " +
                     ParameterList(),
                 vary_, ListStyle::Repeated);
    command.Option("--replicates", "R",
                   "Studies per point, each from its own seed: a whole number from 1 to " +
                       std::to_string(kMaxReplicates) + " (default 1)",
                   replicates_);
    command.Option("--out", "FILE",
                   "Write the rows to FILE (.csv or .json), or - for standard output (default -, "
                   "CSV)",
                   out_);
    command.Flag("--json", "With --out -: write the rows as a JSON list", json_);
    command.Option("--shard", "K/N",
                   "Run only slice K of N of the rows (rows K-1, K-1+N, ...), so that N machines "
                   "run one sweep together",
                   shard_);
    command.List("--merge", "FILE...",
                 "Join the rows of the slices in these files (.csv or .json) into --out, refusing "
                 "rows of another sweep; nothing is computed",
                 merge_, ListStyle::Several);
    command.Flag("--partial",
                 "With --merge: join the rows even when rows of the sweep are missing from the "
                 "files (without it such a merge is refused)",
                 partial_);
    command.Option("--plot", "FILE",
                   "Draw measured pbo (and the CSCV estimate when the rows have it), premium and "
                   "rank correlation against the first varied parameter, one line per value of "
                   "the second, with error bars of +-2 standard errors over the replicates, as "
                   "FILE (.png, .svg or .pdf)",
                   plot_);
    command.Option("--plot-figures", "NAMES",
                   "With --plot: the columns to draw, separated by commas, in place of the "
                   "default ones (say test_rc_reject05,auc_cscv with --tests)",
                   plotFigures_);
    // Taken last, so that the list is complete. The copies point at the members that receive the
    // parsed values, which lets RefuseDesignOptions see later what was given.
    declared_ = command.options;
    return command;
}

// Refuses output and picture options before any rows are computed or files are read. A merge
// passes null because its design is not known yet; a picture that does not suit the rows then
// shows up in WritePlot.
void SweepCommand::CheckFiles(const SweepDesign* design) const {
    std::vector<Output> outputs = {{"--out", out_.text, true}};
    if (plotFigures_.given && !plot_.given) {
        throw Failure(kExitUsage, "--plot-figures: give --plot too");
    }
    // Called for its exception alone; the names are split again when the picture is drawn.
    PlotFigures(); // refuses an empty name before any work
    if (plot_.given) {
        if (!PictureFormatOf(plot_.text)) {
            throw Failure(kExitUsage, "--plot: give a file name ending in .png, .svg or .pdf");
        }
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, "--plot: " + missing);
        }
        if (design != nullptr) {
            if (std::string problem = CheckSweepPlot(*design); !problem.empty()) {
                throw Failure(kExitUsage, "--plot: " + problem);
            }
        }
        outputs.push_back({"--plot", plot_.text, false});
    }
    CheckOutputs(outputs);
}

// Returns an empty string when the picture was written or not asked for, else the message. It does
// not throw for a picture that fails, because the rows are already out by then and PlotStatus
// turns the message into status 1.
std::string SweepCommand::WritePlot(const SweepTable& table) const {
    if (!plot_.given) {
        return {};
    }
    std::string error;
    const std::optional<SweepPlotData> data = MakeSweepPlot(table, &error, PlotFigures());
    if (!data) {
        return CannotWrite("--plot", plot_.text, error);
    }
    if (const Result<> written = WriteSweepPlot(*data, plot_.text); !written) {
        return CannotWrite("--plot", plot_.text, written.error());
    }
    return {};
}

// Splits the text at commas; an empty result stands for the default figures. Spaces are kept as
// part of a name.
std::vector<std::string> SweepCommand::PlotFigures() const {
    std::vector<std::string> names;
    if (!plotFigures_.given) {
        return names;
    }
    std::string name;
    // The added comma ends the last name, so no extra step is needed after the loop: "a,b" yields
    // a and b. An empty text or a trailing comma gives an empty name and is refused.
    for (const char c : plotFigures_.text + ",") {
        if (c != ',') {
            name += c;
            continue;
        }
        if (name.empty()) {
            throw Failure(kExitUsage, "--plot-figures: give column names separated by commas");
        }
        names.push_back(std::move(name));
        // A moved-from string has no guaranteed content, so it is cleared before the next name is
        // collected.
        name.clear();
    }
    return names;
}

// Builds the design in steps that depend on each other: the generator decides how the seed is
// read, the base must be filled before the axes are checked against it, and the refusals at the
// end need all of it. Any problem is thrown as Failure with status 2.
SweepDesign SweepCommand::Design() {
    SweepDesign design;
    for (const StudyOption* option : {&generator_, &rule_, &model_}) {
        option->Resolve(design.base);
    }
    extras_.Resolve(design.base);
    const bool counter = design.base.generator == GeneratorKind::Counter;
    parameters_.Resolve(counter);
    // The fixed default applies to both generators, so the clock-based seed never enters a design.
    if (!parameters_.SeedGiven()) {
        design.base.seed = 1;
    } else if (!counter) {
        design.base.seed = parameters_.seed;
    } else if (parameters_.wideSeed >
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw Failure(kExitUsage, "--seed: a sweep with --generator counter takes a whole number "
                                  "from 0 to 9223372036854775807");
    } else {
        design.base.seed = static_cast<std::int64_t>(parameters_.wideSeed);
    }
    design.base.sim = parameters_.sim;
    design.base.hist = parameters_.hist;
    // Tested before either is applied; the loop below would otherwise set one after the other and
    // hide the conflict.
    if (grid_.levels.given && grid_.levelList.given) {
        throw Failure(kExitUsage, "--level-list: give either --levels or --level-list");
    }
    // One table serves twice: first to apply the given values, and at the end to refuse them if no
    // rule in the sweep uses them.
    const struct {
        const char* option;
        const char* parameter;
        const OptionValue& value;
    } grid[] = {{"--windows", "windows", grid_.windows},
                {"--levels", "levels", grid_.levels},
                {"--level-list", "level_list", grid_.levelList}};
    if (blocks_.given && !estimators_) {
        throw Failure(kExitUsage, "--cscv-blocks: give --estimators too");
    }
    if (estimators_) {
        // The default goes in first and is then overwritten by --cscv-blocks if given. Without
        // --estimators this assignment is skipped and the block count stays as the base has it.
        design.base.cscvBlocks = research::kDefaultCscvBlocks;
        std::string error;
        if (blocks_.given && !SetStudyParameter(design.base, "cscv_blocks", blocks_.text, &error)) {
            throw Failure(kExitUsage, "--cscv-blocks: " + error);
        }
    }
    design.tests = ReadTestOptions(tests_, blockLength_, bootstrap_);
    if (tests_.given && !estimators_) {
        throw Failure(kExitUsage, "--tests: give --estimators too");
    }
    for (const auto& entry : grid) {
        std::string error;
        if (entry.value.given &&
            !SetStudyParameter(design.base, entry.parameter, entry.value.text, &error)) {
            throw Failure(kExitUsage, std::string(entry.option) + ": " + error);
        }
    }
    // The axes keep the order of the --vary options, which matters because the first one varies
    // slowest.
    for (const std::string& argument : vary_) {
        std::string error;
        std::optional<SweepAxis> axis = ParseSweepVary(argument, &error);
        if (!axis) {
            // Adjusts the punctuation to the message: one that starts with "give" follows
            // "--vary:", while others continue directly after "--vary".
            throw Failure(kExitUsage,
                          "--vary" + std::string(error.starts_with("give") ? ": " : " ") + error);
        }
        design.axes.push_back(std::move(*axis));
    }
    if (replicates_.given) {
        long long replicates = 0;
        if (!ParseWhole(replicates_.text, 1, kMaxReplicates, &replicates)) {
            throw Failure(kExitUsage, "--replicates: enter a whole number from 1 to " +
                                          std::to_string(kMaxReplicates));
        }
        design.replicates = static_cast<int>(replicates);
    }
    // The design leaves out an option given at its default; the check takes it as given, so an
    // option no row has is refused at any value.
    SweepDesign checked = design;
    // An extra given at its default is missing from the design, so it is put into the checked copy
    // with its default text. try_emplace leaves a value alone that is already there. The copy
    // serves the check only; the design is returned without these additions.
    for (const std::string& name : extras_.Given()) {
        if (const StudyField* row = FindStudyField(name); row != nullptr && row->extra) {
            checked.base.extras.try_emplace(name, row->extra->defaultText);
        }
    }
    if (std::string error = CheckSweep(checked); !error.empty()) {
        // A rule's or a model's refusal that names its option already ("--source: ...") is
        // given as it stands.
        if (error.starts_with("--")) {
            throw Failure(kExitUsage, error);
        }
        // The refusal names a parameter: an axis's is --vary's, another's is its own option.
        const std::string name = error.substr(0, error.find(':'));
        if (name == "seed" || name == "replicates") {
            throw Failure(kExitUsage, "--" + error);
        }
        // A parameter that is an axis got its value from --vary, so the refusal has to point there
        // even though an option of the same name may exist.
        const bool axis = std::any_of(design.axes.begin(), design.axes.end(),
                                      [&](const SweepAxis& a) { return a.name == name; });
        if (!axis && SweepParameterName(name) && error.find(':') != std::string::npos) {
            // Turns the parameter name into its option. For "level_list: ..." that is not an axis,
            // the name becomes "--level-list", and the rest of the message, from the colon on, is
            // appended.
            std::string option = "--" + name;
            std::replace(option.begin(), option.end(), '_', '-');
            throw Failure(kExitUsage, option + error.substr(name.size()));
        }
        throw Failure(kExitUsage, "--vary" + std::string(axis ? " " : ": ") + error);
    }
    // The grid options are the t-test rule's own: some row must have it.
    std::vector<std::string> rules = {design.base.rule};
    for (const SweepAxis& axis : design.axes) {
        if (axis.name == "rule") {
            rules = axis.values;
        }
    }
    const bool trend = std::any_of(rules.begin(), rules.end(), [](const std::string& rule) {
        // Compares addresses, not names: FindRule has to return the registered object itself for a
        // match.
        return FindRule(rule) == &TrendRule();
    });
    for (const auto& entry : grid) {
        if (entry.value.given && !trend) {
            std::string names;
            for (std::size_t i = 0; i < rules.size(); ++i) {
                names += (i == 0 ? "" : ", ") + rules[i];
            }
            throw Failure(kExitUsage, std::string(entry.option) + ": not a field of " +
                                          (rules.size() == 1 ? "rule " : "any of the rules ") +
                                          names);
        }
    }
    return design;
}

// Checks the combinations that hold for both paths, then branches. The merge is chosen before
// Design is called, so a merge never builds a design from options it does not take.
int SweepCommand::Run(const Context& context) {
    if (partial_ && merge_.empty()) {
        throw Failure(kExitUsage, "--partial: give it with --merge (a sweep computes every row "
                                  "of its slice)");
    }
    if (json_ && out_.text != "-") {
        throw Failure(kExitUsage, "--json: give it with --out - (a file's rows take the format "
                                  "its name ends with, .csv or .json)");
    }
    if (!merge_.empty()) {
        return Merge(context);
    }
    const SweepDesign design = Design();
    return Sweep(context, design);
}

// Walks all declared options and refuses any that was given, apart from the five a merge uses. An
// option newly added to Declare is therefore refused with --merge until its name joins this list.
void SweepCommand::RefuseDesignOptions() const {
    for (const OptionDeclaration& option : declared_) {
        if (option.name == "--merge" || option.name == "--out" || option.name == "--json" ||
            option.name == "--plot" || option.name == "--partial") {
            continue;
        }
        // An option stores its value in one of three forms, a text value, a flag or a list, and
        // the pointers of the other forms may be null.
        const bool given = (option.value != nullptr && option.value->given) ||
                           (option.flag != nullptr && *option.flag) ||
                           (option.list != nullptr && !option.list->empty());
        if (given) {
            throw Failure(kExitUsage, option.name +
                                          ": not taken with --merge, which joins the rows the "
                                          "files hold and computes nothing (give it to the "
                                          "sweeps that wrote them)");
        }
    }
}

// Locks the output file and returns its parsed rows, or nothing if there is none yet. The caller
// owns the lock and must keep it for as long as it relies on the content. The action text
// completes the refusal, as in "cannot be resumed".
std::optional<ParsedTable> SweepCommand::LockAndRead(SweepLock& lock, SweepFormat format,
                                                     const std::string& action) const {
    const std::string& path = out_.text;
    struct stat info {};
    // Done before the lock and the read, as opening a FIFO can block. A missing file passes, since
    // a new one is about to be made; a directory is left for the steps below to report.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw Failure(kExitUsage,
                      "--out: " + Quoted(path) +
                          (S_ISFIFO(info.st_mode) ? " is a FIFO" : " is not a regular file") +
                          ": a sweep reads its file back to resume it and rewrites it in row "
                          "order at the end, so give a regular file (or --out - to write the "
                          "rows to standard output)");
    }
    std::string reason;
    // A busy file counts as a wrong choice of options, status 2; a lock that cannot be taken for
    // another reason is a file error, status 1.
    switch (lock.Take(path, &reason)) {
    case SweepLock::Outcome::Locked:
        break;
    case SweepLock::Outcome::Busy:
        throw Failure(kExitUsage, "--out: " + Quoted(path) + " is in use by another sweep (" +
                                      reason + "); wait until it ends, or give another file");
    case SweepLock::Outcome::Failed:
        throw Failure(kExitFileError, CannotWrite("--out", path, reason));
    }
    // Read only once the lock is held; otherwise another sweep could change the file between
    // reading and replacing it.
    const ExistingFile existing = ReadExisting(path);
    if (!existing.problem.empty()) {
        throw Failure(kExitFileError, CannotWrite("--out", path, existing.problem));
    }
    if (!existing.exists) {
        return std::nullopt;
    }
    std::string error;
    std::optional<ParsedTable> parsed = ParseTable(existing.text, format, &error);
    if (!parsed) {
        throw Failure(kExitUsage, "--out: " + Quoted(path) + " " + action + ": " + error +
                                      "; give another file or remove it");
    }
    return parsed;
}

// Joins rows in stages: check the options and names, hold the output file, read the parts, merge
// them, test that the sweep is complete unless --partial is given, then write. The output is
// replaced at the very end, so any refusal before that leaves the old file as it was.
int SweepCommand::Merge(const Context& context) {
    RefuseDesignOptions();
    // Stays empty for standard output; the later steps use that to tell the two cases apart.
    std::optional<SweepFormat> outFormat;
    if (out_.text != "-") {
        outFormat = SweepFormatOf(out_.text);
        if (!outFormat) {
            throw Failure(kExitUsage, "--out: give a file name ending in .csv or .json, or - for "
                                      "standard output");
        }
    }
    CheckFiles(nullptr);
    // Runs parallel to merge_ by index. All names are checked in this pass, before the first part
    // is read.
    std::vector<SweepFormat> formats;
    for (const std::string& path : merge_) {
        const std::optional<SweepFormat> format = SweepFormatOf(path);
        if (!format) {
            throw Failure(kExitUsage, "--merge: " + Quoted(path) +
                                          ": give files whose names end in .csv or .json");
        }
        formats.push_back(*format);
    }
    // The file the rows go to is held for the whole merge, and what it holds is checked before
    // the parts are read: it is replaced only by rows of its own sweep.
    SweepLock lock;
    std::optional<ParsedTable> before;
    const std::string replaced = "cannot be replaced by the merged rows";
    // A FIFO or a device is written once, directly, as any output is: nothing there to keep.
    struct stat info {};
    const bool special =
        ::stat(out_.text.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    // When this is skipped, before stays empty and the comparison with old rows further down does
    // not apply.
    if (outFormat && !special) {
        before = LockAndRead(lock, *outFormat, replaced);
    }
    std::vector<ParsedTable> parts;
    std::vector<SweepTable> tables;
    for (std::size_t p = 0; p < merge_.size(); ++p) {
        const std::string& path = merge_[p];
        // A part is read once, to its end: a FIFO is as good as a file.
        const ExistingFile file = ReadExisting(path, true);
        if (!file.problem.empty() || !file.exists) {
            throw Failure(kExitUsage,
                          "--merge: cannot read " + Quoted(path) + ": " +
                              (file.problem.empty() ? "it is empty or missing" : file.problem));
        }
        std::string error;
        std::optional<ParsedTable> parsed = ParseTable(file.text, formats[p], &error);
        if (!parsed) {
            throw Failure(kExitUsage, "--merge: " + Quoted(path) + ": " + error);
        }
        // A cut row would enter the merge with incomplete values, so the part is refused and the
        // message gives the line.
        if (parsed->cutRow) {
            throw Failure(kExitUsage,
                          "--merge: " + Quoted(path) + ": line " + std::to_string(parsed->cutLine) +
                              ": its last row is cut off (its run was interrupted); run that "
                              "sweep again to finish the file, or remove the line");
        }
        parts.push_back(std::move(*parsed));
    }
    // Only the tables move out. The parts stay in use, because their line numbers are needed for
    // the messages below.
    for (ParsedTable& part : parts) {
        tables.push_back(std::move(part.table));
    }
    std::string error;
    std::optional<SweepTable> merged = MergeTables(tables, merge_, &error);
    if (!merged) {
        throw Failure(kExitUsage, "--merge: " + error);
    }
    if (!partial_) {
        const std::string partial = "; give --partial to merge the rows there are";
        // Reconstructs the design from the rows themselves, as a merge has no design options. If
        // that fails, the rows cannot make up a whole sweep.
        const std::optional<SweepDesign> design = DesignOfRows(*merged);
        if (!design) {
            throw Failure(kExitUsage, "--merge: the files' " + std::to_string(merged->rows.size()) +
                                          (merged->rows.size() == 1 ? " row is" : " rows are") +
                                          " not the whole sweep they come from (rows are "
                                          "missing)" +
                                          partial);
        }
        // Checks the files one by one first, with their own line numbers, so that a bad row is
        // reported with its file. Missing rows are no error here, since a slice naturally lacks
        // the rows of the others; only a failed check counts.
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (!MissingRows(*design, {}, tables[p], &error, parts[p].lines)) {
                throw Failure(kExitUsage, "--merge: " + Quoted(merge_[p]) + ": " + error);
            }
        }
        const std::vector<std::int64_t> missing =
            MissingRows(*design, {}, *merged, &error).value_or(std::vector<std::int64_t>{});
        if (!missing.empty()) {
            std::string rows;
            // Lists at most ten row numbers: with 12 missing, the message states 12, names the
            // first ten and ends in ", ...".
            for (std::size_t i = 0; i < missing.size() && i < 10; ++i) {
                rows += (i > 0 ? ", " : "") + std::to_string(missing[i]);
            }
            throw Failure(kExitUsage, "--merge: the files lack " + std::to_string(missing.size()) +
                                          " of the sweep's " + std::to_string(RowCount(*design)) +
                                          " rows (" + (missing.size() > 1 ? "rows " : "row ") +
                                          rows + (missing.size() > 10 ? ", ..." : "") + ")" +
                                          partial);
        }
    }
    if (!outFormat) {
        context.out << FormatTable(*merged, json_ ? SweepFormat::Json : SweepFormat::Csv);
        return PlotStatus(context, WritePlot(*merged));
    }
    if (before && !merged->rows.empty()) {
        const SweepTable& old = before->table;
        // Compares the sweep ids of the first rows. An old file with a header but no rows passes
        // this test and is still held to the same columns below.
        if (!old.rows.empty() && RowIdOf(old.rows.front()) != RowIdOf(merged->rows.front())) {
            throw Failure(kExitUsage, "--out: " + Quoted(out_.text) + " " + replaced +
                                          ": it holds rows of another sweep (sweep id " +
                                          RowIdOf(old.rows.front()) + "; the merged rows' is " +
                                          RowIdOf(merged->rows.front()) +
                                          "); give another file or remove it");
        }
        if (!old.columns.empty() && old.columns != merged->columns) {
            throw Failure(kExitUsage, "--out: " + Quoted(out_.text) + " " + replaced +
                                          ": its columns are not the merged rows'; give another "
                                          "file or remove it");
        }
    }
    if (const Result<> written = WriteFile(out_.text, FormatTable(*merged, *outFormat)); !written) {
        throw Failure(kExitFileError, CannotWrite("--out", out_.text, written.error()));
    }
    return PlotStatus(context, WritePlot(*merged));
}

// Computes the rows of one slice and writes them, either straight to standard output or into a
// file that can be resumed. The refusals about options come first, so that no output is begun for
// a command that cannot run.
int SweepCommand::Sweep(const Context& context, const SweepDesign& design) {
    SweepShard shard;
    if (shard_.given) {
        std::string error;
        std::optional<SweepShard> parsed = ParseShard(shard_.text, &error);
        if (!parsed) {
            throw Failure(kExitUsage, "--shard: " + error);
        }
        shard = *parsed;
    }
    const int threads = threads_.Resolve();
    const std::vector<SweepColumn> columns = SweepColumns(design);
    if (out_.text != "-" && !SweepFormatOf(out_.text)) {
        throw Failure(kExitUsage,
                      "--out: give a file name ending in .csv or .json, or - for standard output");
    }
    CheckFiles(&design);
    // Every row of the output, for the picture.
    SweepTable drawn{columns, {}};
    // Rows are collected for the picture only when one is wanted; otherwise a long sweep does not
    // hold them all in memory on its account.
    const bool keep = plot_.given;

    if (out_.text == "-") {
        const std::vector<std::int64_t> rows = ShardRows(design, shard);
        OrderedOutput output(context.out, json_ ? SweepFormat::Json : SweepFormat::Csv, columns,
                             rows);
        RowProgress progress(context, rows.size(), 0);
        RunSweepRows(design, rows, threads, [&](std::int64_t row, SweepRow&& values) {
            if (keep) {
                // Copied here, because the next step moves the values into the ordered output.
                drawn.rows.push_back(values);
            }
            output.Add(row, std::move(values));
            progress.RowDone();
        });
        progress.Done();
        // The list must be closed before the picture is attempted, so that a failing picture still
        // leaves complete output behind.
        output.Finish();
        return PlotStatus(context, WritePlot(drawn));
    }

    const std::optional<SweepFormat> format = SweepFormatOf(out_.text);
    if (!format) {
        throw Failure(kExitUsage,
                      "--out: give a file name ending in .csv or .json, or - for standard output");
    }
    // Held until the run ends, so that no second sweep replaces the file under this one.
    SweepLock lock;
    const std::string resumed = "cannot be resumed";
    std::optional<ParsedTable> parsed = LockAndRead(lock, *format, resumed);
    SweepTable kept{columns, {}};
    std::vector<std::int64_t> missing = ShardRows(design, shard);
    // Recorded before the list shrinks to the missing rows; the progress display needs the size of
    // the whole slice.
    const std::size_t shardSize = missing.size();
    if (parsed) {
        std::string error;
        // Compares the file's rows with this design and slice. No result means the file does not
        // fit, and it is refused rather than overwritten; an empty list means there is nothing
        // left to compute.
        std::optional<std::vector<std::int64_t>> rows =
            MissingRows(design, shard, parsed->table, &error, parsed->lines);
        if (!rows) {
            throw Failure(kExitUsage, "--out: " + Quoted(out_.text) + " " + resumed + ": " + error +
                                          "; give another file or remove it");
        }
        missing = std::move(*rows);
        kept.rows = std::move(parsed->table.rows);
        if (keep) {
            // The picture shows the whole output, so the rows kept from earlier runs go in before
            // the new ones.
            drawn.rows = kept.rows;
        }
    }
    SweepRowFile file;
    // Starts the file with the kept rows, so they must have been taken from the parsed table by
    // now; new rows are then appended.
    if (std::string reason = file.Start(out_.text, *format, kept); !reason.empty()) {
        throw Failure(kExitFileError, CannotWrite("--out", out_.text, reason));
    }
    RowProgress progress(context, shardSize, shardSize - missing.size());
    RunSweepRows(design, missing, threads, [&](std::int64_t row, SweepRow&& values) {
        // Append works on the values first and the picture's table may take them afterwards;
        // swapping the two would write a moved-from row. A failed write is thrown at once, as
        // computing further rows that cannot be stored would be wasted.
        if (std::string reason = file.Append(row, values); !reason.empty()) {
            throw Failure(kExitFileError, CannotWrite("--out", out_.text, reason));
        }
        if (keep) {
            drawn.rows.push_back(std::move(values));
        }
        progress.RowDone();
    });
    progress.Done();
    // Ends the row file before the picture is drawn. A failure here is an error of the rows
    // themselves and is thrown, unlike a failed picture, which is only reported through
    // PlotStatus.
    if (std::string reason = file.Finish(); !reason.empty()) {
        throw Failure(kExitFileError, CannotWrite("--out", out_.text, reason));
    }
    return PlotStatus(context, WritePlot(drawn));
}

} // namespace zorvane::cli
