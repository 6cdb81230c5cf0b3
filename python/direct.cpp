// The study called directly from Python: a StudySetup filled from the keywords' texts, RunStudy
// on a thread of its own while the calling thread waits for it with the GIL released and looks
// for Ctrl-C, and the results handed over as numpy arrays that own the study's buffers.
#include "python/direct.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "cli/backtest_command.h"
#include "cli/estimators.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/row_command.h"
#include "cli/run.h"
#include "cli/sample_command.h"
#include "core/grid.h"
#include "core/number_text.h"
#include "core/optimize.h"
#include "research/cscv.h"
#include "research/estimators.h"
#include "research/income.h"
#include "research/sweep.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace py = pybind11;

namespace zorvane::python {

namespace {

// This is how long RunCancellable waits before it looks for a signal again, so Ctrl-C is noticed
// within about 20 ms if the GIL is free. A shorter wait would take the GIL from other Python
// threads more often.
constexpr auto kSignalCheck = std::chrono::milliseconds(20);

// A refusal in the tool's words: "--option: what it accepts".
[[noreturn]] void Refuse(const std::string& message) {
    throw cli::Failure(cli::kExitUsage, message);
}

// Turns a Python keyword into the option's spelling for refusals, for example level_list into
// --level-list.
std::string OptionOf(const std::string& key) {
    std::string option = "--" + key;
    for (char& c : option) {
        c = c == '_' ? '-' : c;
    }
    return option;
}

// Moves the vector to the heap and lets a capsule delete it. The capsule is the array's base
// object, so numpy uses the buffer without copying and frees it with the last array or view that
// refers to it. The heap vector must not be resized, because the array points straight at its
// data.
template <class T> py::array_t<T> Owning(std::vector<T>&& values) {
    auto* heap = new std::vector<T>(std::move(values));
    py::capsule owner(heap, [](void* data) { delete static_cast<std::vector<T>*>(data); });
    return py::array_t<T>({static_cast<py::ssize_t>(heap->size())}, {sizeof(T)}, heap->data(),
                          owner);
}

// The two-dimensional form of Owning, for cells stored row after row. The first stride is a whole
// row and the second one cell: a 3 x 4 table of doubles has strides of 32 and 8 bytes. The cells
// must number rows times columns, because numpy trusts the shape given here.
template <class T> py::array_t<T> OwningTable(SettingTable<T>&& table) {
    auto* heap = new std::vector<T>(std::move(table.cells));
    py::capsule owner(heap, [](void* data) { delete static_cast<std::vector<T>*>(data); });
    const auto columns = static_cast<py::ssize_t>(table.columns);
    return py::array_t<T>(
        {static_cast<py::ssize_t>(table.rows), columns},
        {columns * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
        heap->data(), owner);
}

} // namespace

// Builds the Python value recursively and needs the GIL throughout, so callers use it only after
// their computation has come back. Null becomes NaN, so a missing figure still reads as a float.
py::object FromJson(const cli::Json& json) {
    switch (json.type()) {
    case cli::Json::value_t::null:
        return py::float_(std::numeric_limits<double>::quiet_NaN());
    case cli::Json::value_t::boolean:
        return py::bool_(json.get<bool>());
    case cli::Json::value_t::number_integer:
        return py::int_(json.get<std::int64_t>());
    // Kept apart from the signed case so that values above 9223372036854775807, such as a large
    // counter seed, do not turn negative.
    case cli::Json::value_t::number_unsigned:
        return py::int_(json.get<std::uint64_t>());
    case cli::Json::value_t::number_float:
        return py::float_(json.get<double>());
    case cli::Json::value_t::string: {
        // The JSON's spelling of the infinities, as the package reads the tool's output.
        const std::string& text = json.get_ref<const std::string&>();
        if (text == "inf") {
            return py::float_(std::numeric_limits<double>::infinity());
        }
        if (text == "-inf") {
            return py::float_(-std::numeric_limits<double>::infinity());
        }
        return py::str(text);
    }
    case cli::Json::value_t::array: {
        py::list list;
        for (const cli::Json& item : json) {
            list.append(FromJson(item));
        }
        return list;
    }
    case cli::Json::value_t::object: {
        py::dict dict;
        for (const auto& [key, item] : json.items()) {
            dict[py::str(key)] = FromJson(item);
        }
        return dict;
    }
    // The remaining kinds, binary and discarded values, fall through to None.
    default:
        break;
    }
    return py::none();
}

// Call it with the GIL held. The work gets its own thread because Python runs signal handlers only
// on the main thread, which must stay free to ask for them. When this returns or throws, the
// worker has been joined, so the work may capture the caller's locals by reference and the caller
// may read them afterwards without a lock.
void RunCancellable(CancelToken& cancel, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Written by the worker before it sets done and read after the join, so it needs no lock of
    // its own.
    std::exception_ptr failure;
    // Declared outside the block that releases the GIL, because this object holds Python
    // references and must be destroyed with the GIL held.
    std::optional<py::error_already_set> interrupt;
    {
        // The GIL stays released up to the join. If this thread held it while joining, work that
        // calls back into Python for progress would wait for the GIL while this thread waited for
        // the work.
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                // An exception that left the thread's function would end the process, so it is
                // carried over and rethrown on the calling thread.
                failure = std::current_exception();
            }
            // Setting done under the mutex keeps the waiting thread from testing it and going to
            // sleep between the change and the notification.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_all();
        });
        // The loop ends only when the work is done, even after Ctrl-C. Cancelling is a request,
        // and the worker still uses the caller's variables until it returns.
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Gives true once done is set and false after a timeout. The lock ends with this
                // block, before the GIL is asked for, so the worker can finish while this thread
                // waits for the interpreter.
                if (finished.wait_for(lock, kSignalCheck, [&] { return done; })) {
                    break;
                }
            }
            // Once an interrupt is held, signals are no longer checked and the loop just waits for
            // the worker to wind down.
            if (!interrupt) {
                py::gil_scoped_acquire gil;
                // Runs the pending Python signal handlers. Nonzero means that one of them raised,
                // which for Ctrl-C is normally KeyboardInterrupt. Called from a thread other than
                // Python's main one it does nothing and gives 0.
                if (PyErr_CheckSignals() != 0) {
                    // Taken out of the interpreter at once, so that progress calls made while
                    // the work winds down do not run with it pending.
                    interrupt.emplace();
                    cancel.Cancel();
                }
            }
        }
        worker.join();
    }
    // The interrupt goes before a failure of the work, since cancelling may itself make the work
    // throw, and the user should then see the Ctrl-C.
    if (interrupt) {
        throw std::move(*interrupt);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Sorts the keywords first and applies them afterwards in a fixed order, so the order in which the
// caller wrote them does not decide which bad value is refused first. The pointers collected on
// the way refer to texts inside `given`; what the request keeps of them is copied.
StudyRequest ReadStudyRequest(const std::string& command,
                              const std::vector<std::pair<std::string, std::string>>& given) {
    // This pass covers every keyword before any value is read. An empty text for a name the
    // command does not list is let through here and meets the unknown keyword check below.
    for (const auto& [key, text] : given) {
        if (text.empty()) {
            // The tool's parser refuses an empty value before anything else.
            const std::string option = OptionOf(key);
            for (const cli::OptionDescription& known : cli::CommandOptions(command)) {
                if (known.name == option) {
                    Refuse(option + ": needs a value; " + known.description);
                }
            }
        }
    }
    StudyRequest request;
    StudySetup& setup = request.setup;
    const std::string* seed = nullptr;
    const std::string* threads = nullptr;
    const std::string* blocks = nullptr;
    const std::string *tests = nullptr, *blockLength = nullptr, *bootstrap = nullptr;
    std::vector<std::pair<const StudyField*, const std::string*>> rows;
    for (const auto& [key, text] : given) {
        // These keywords are not applied through the table rows: the seed and the threads have
        // parsing of their own below, and the others are handed on as text. A slot left null means
        // the keyword was not given, which differs from any text.
        const std::pair<const char*, const std::string**> own[] = {
            {"seed", &seed},   {"threads", &threads},          {"cscv_blocks", &blocks},
            {"tests", &tests}, {"block_length", &blockLength}, {"bootstrap", &bootstrap}};
        bool taken = false;
        for (const auto& [name, slot] : own) {
            if (key == name) {
                *slot = &text;
                taken = true;
            }
        }
        if (taken) {
            continue;
        }
        const StudyField* row = FindStudyField(key);
        if (row == nullptr) {
            // An unknown keyword raises TypeError in the words Python uses for its own functions,
            // not a refusal in the tool's words.
            throw py::type_error(command + "() got an unexpected keyword argument '" + key + "'");
        }
        rows.emplace_back(row, &text);
    }
    // Through the study's table, in the order the tool reads its options: the generator, the
    // rule and the model, their fields, the records' fields, the seed, the threads, the grid.
    const auto set = [&](const StudyField& row, const std::string& text) {
        std::string error;
        if (!row.Set(setup, text, &error)) {
            Refuse(row.option + ": " + error);
        }
    };
    const auto textOf = [&](std::string_view name) -> const std::string* {
        for (const auto& [row, text] : rows) {
            if (row->name == name) {
                return text;
            }
        }
        return nullptr;
    };
    // These three come first because later steps depend on them: the generator decides how the
    // seed is read, and the rule and the model decide which other fields are accepted.
    for (const char* name : {"generator", "rule", "model"}) {
        if (const std::string* text = textOf(name)) {
            set(*FindStudyField(name), *text);
        }
    }
    // Recorded apart from the value, so that a generator named explicitly can be told from the
    // same one taken by default.
    request.generatorGiven = textOf("generator") != nullptr;
    for (const auto& [row, text] : rows) {
        if (row->extra) {
            set(*row, *text);
        }
    }
    for (const auto& [row, text] : rows) {
        if (row->entry != nullptr) {
            set(*row, *text);
        }
    }
    // Read only after the generator has been set above; taken earlier it would reflect the default
    // and the seed would be parsed by the wrong rule.
    const bool counter = setup.generator == GeneratorKind::Counter;
    if (seed == nullptr) {
        // The current time in whole seconds, as the tool takes it (32 bits for the classic).
        const auto now = static_cast<std::uint64_t>(std::time(nullptr));
        // The classic seed keeps the low 32 bits of the time, read as signed: 2147483648 seconds
        // would become -2147483648. The counter seed keeps the whole value.
        setup.seed = counter ? static_cast<std::int64_t>(now)
                             : static_cast<std::int32_t>(static_cast<std::uint32_t>(now));
    } else if (counter) {
        // The sample's counter seed takes the whole unsigned 64-bit range, beyond the table's.
        std::uint64_t wide = 0;
        if (!cli::ParseUnsigned64(*seed, &wide)) {
            Refuse("--seed: with --generator counter enter a whole number from 0 to "
                   "18446744073709551615");
        }
        // The signed field stores the same 64 bits, so 18446744073709551615 is held as -1. Sample
        // casts it back to unsigned and regains the number entered.
        setup.seed = static_cast<std::int64_t>(wide);
    } else {
        std::string error;
        if (!SetStudySeed(setup, *seed, &error)) {
            Refuse("--seed: " + error);
        }
    }
    request.seed = setup.seed;
    if (threads != nullptr) {
        long long count = 0;
        if (!cli::ParseWhole(*threads, 1, cli::ThreadsOption::kMax, &count)) {
            Refuse("--threads: enter a whole number from 1 to " +
                   std::to_string(cli::ThreadsOption::kMax));
        }
        request.threads = static_cast<int>(count);
    }
    // The windows are applied before the clash of the two level options is looked for, so a bad
    // --windows is reported first. The clash is found on reaching levels, before either level text
    // is applied.
    for (const char* part : {"windows", "levels", "level_list"}) {
        if (std::string_view(part) == "levels" && textOf("levels") && textOf("level_list")) {
            Refuse("--level-list: give either --levels or --level-list");
        }
        if (const std::string* text = textOf(part)) {
            set(*FindStudyField(part), *text);
            request.gridGiven = true;
        }
    }
    // Needs both the grid and the study's length, so it runs after the records' fields and the
    // grid are in place. It runs even when no grid keyword was given.
    if (std::string problem = GridLengthProblem(setup.grid, setup.sim.m_nLength);
        !problem.empty()) {
        Refuse("--windows: " + problem);
    }
    // The estimators' options, checked by the command with its flags.
    const auto keep = [](const std::string* text) {
        return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    };
    request.blocks = keep(blocks);
    request.tests = keep(tests);
    request.blockLength = keep(blockLength);
    request.bootstrap = keep(bootstrap);
    // A keyword the rule and model do not have is refused at any value; the grid's are the
    // t-test rule's.
    if (FindRule(setup.rule) != nullptr && FindPriceModel(setup.model) != nullptr) {
        // Inside this block the name `given` is a list of field names and hides the function's
        // parameter of (keyword, text) pairs.
        std::vector<std::string> given;
        for (const auto& [row, text] : rows) {
            if (row->extra) {
                given.push_back(row->name);
            }
        }
        for (const char* part : {"windows", "levels", "level_list"}) {
            if (textOf(part) != nullptr) {
                given.emplace_back(part);
            }
        }
        if (std::string problem = GivenFieldsProblem(setup, given); !problem.empty()) {
            Refuse(problem);
        }
    }
    // Another rule or model, or their fields: the study must suit them.
    if (setup.rule != kDefaultRuleName || setup.model != kDefaultModelName ||
        !setup.extras.empty()) {
        if (std::string problem = StudyProblem(setup); !problem.empty()) {
            Refuse(problem);
        }
    }
    return request;
}

namespace {

// The study's settings as labelled axes: [(name, [values]), ...].
py::list AxesOf(const StudySetup& setup) {
    py::list axes;
    const Rule* rule = FindRule(setup.rule);
    if (rule == nullptr) {
        return axes;
    }
    for (const RuleAxis& axis : rule->Settings(setup).axes) {
        // Its values as the JSON writes them: numbers (whole ones as integers), else labels.
        py::list values;
        if (axis.numbers.empty()) {
            for (const std::string& label : axis.values) {
                values.append(label);
            }
        } else {
            for (const double number : axis.numbers) {
                // Both branches are wrapped as py::object because the conditional needs one common
                // type. A whole axis turns 20.0 into the int 20, so labels compare and print as
                // integers.
                values.append(axis.whole ? py::object(py::int_(static_cast<std::int64_t>(number)))
                                         : py::object(py::float_(number)));
            }
        }
        axes.append(py::make_tuple(axis.name, values));
    }
    return axes;
}

// Goes from the request to a cli::SampleRun, runs the study, puts the results back into that run
// and lets the tool's own functions build the JSON. The large vectors are then moved into numpy
// arrays, so each step that reads them has to come before the step that gives them away.
py::dict Sample(const std::vector<std::pair<std::string, std::string>>& given, bool report,
                bool estimators, bool pairs, ProgressSink* progress) {
    StudyRequest request = ReadStudyRequest("sample", given);
    // The estimators' options, as the tool checks them.
    if (request.blocks && !estimators) {
        Refuse("--cscv-blocks: give --estimators or --estimators-plot too");
    }
    // The pointer refers to the text inside the request, which lives to the end of this function.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? &*value : nullptr;
    };
    // Parsed whether or not the estimators are wanted, so a malformed value is refused in both
    // cases.
    research::SnoopingOptions testing = cli::ParseTestOptions(
        text(request.tests), text(request.blockLength), text(request.bootstrap), "--");
    if (request.tests && !estimators) {
        Refuse("--tests: give it with --estimators");
    }
    int blocks = research::kDefaultCscvBlocks;
    if (request.blocks) {
        long long value = 0;
        // The count must be even because the cross-validation splits the blocks into two equal
        // halves: 16 gives 8 and 8, while 7 is refused.
        if (!cli::ParseWhole(*request.blocks, research::kMinCscvBlocks, research::kMaxCscvBlocks,
                             &value) ||
            value % 2 != 0) {
            Refuse("--cscv-blocks: enter an even whole number from 2 to 20");
        }
        blocks = static_cast<int>(value);
    }
    cli::SampleRun run;
    const StudySetup& setup = request.setup;
    run.generator = setup.generator;
    run.generatorGiven = request.generatorGiven;
    // Both readings of the seed are filled from the same field and the generator decides which one
    // counts. The first keeps the low 32 bits, the second all 64.
    run.seed = static_cast<std::int32_t>(setup.seed);
    run.counterSeed = static_cast<std::uint64_t>(setup.seed);
    run.sim = setup.sim;
    run.hist = setup.hist;
    run.grid = setup.grid;
    run.gridGiven = request.gridGiven;
    run.rule = setup.rule;
    run.model = setup.model;
    run.extras = setup.extras;
    // The estimators need the carry-over figures as well, so either flag asks for them. The later
    // uses of *carryOver rely on this: blocks above 0 imply estimators, which imply carryOver.
    run.carryOver = report || estimators;
    run.cscvBlocks = estimators ? blocks : 0;
    run.tests = testing;

    // The study as the tool's sample runs it.
    const StudySetup study = run.Setup();
    Wants wants;
    wants.threads = request.threads;
    wants.settings = pairs;
    wants.carryOver = run.carryOver;
    std::optional<research::CscvPlan> plan;
    if (run.cscvBlocks > 0) {
        plan.emplace(run.cscvBlocks);
        // A negative volume cast straight to size_t would become an enormous size, so it is raised
        // to 0 first.
        const auto V = static_cast<std::size_t>(std::max(setup.hist.m_nSampleVolume, 0));
        // Sized before the run, so the callback stores each estimate at its pair's index, in
        // whatever order the pairs finish, and the vector does not grow meanwhile.
        run.estimates.assign(V, research::PairEstimate{});
        // The bootstrap draws are keyed by the sample's seed and the pair, as in the tool.
        run.tests.seed = run.generator == GeneratorKind::Counter
                             ? run.counterSeed
                             : static_cast<std::uint32_t>(run.seed);
        const int N = setup.sim.m_nLength;
        const Criterion criterion = CriterionOf(setup.sim.m_nOptimType);
        // The captured references stay valid because RunCancellable joins the worker before these
        // locals go out of scope.
        wants.onBaseSeries = [&run, &plan, &study, N, criterion](int pair, const double* prices,
                                                                 int chosen) {
            // A copy for each call, so setting the pair does not change the options shared by the
            // other calls.
            research::SnoopingOptions tests = run.tests;
            tests.pair = static_cast<std::uint32_t>(pair);
            run.estimates[static_cast<std::size_t>(pair)] =
                research::EstimatePair(*plan, prices, N, criterion, chosen, study, &tests);
        };
    }
    CancelToken cancel;
    StudyResult result;
    RunCancellable(cancel, [&] { result = RunStudy(study, wants, progress, &cancel); });
    if (!result.Done()) {
        // Cancelled from elsewhere than Ctrl-C (nothing else cancels today).
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    // The results must be back in the run before CarryOverOf, EstimatorsOf and SampleJson are
    // called on it. The windows and levels stay in `result` until the columns are built.
    run.baseIncome = std::move(result.baseIncome);
    run.baseDrawdown = std::move(result.baseDrawdown);
    run.testIncome = std::move(result.testIncome);
    run.testDrawdown = std::move(result.testDrawdown);
    run.summary = result.summary;
    run.carryOverFigures = std::move(result.carryOver);
    std::optional<CarryOver> carryOver;
    if (run.carryOver) {
        carryOver = cli::CarryOverOf(run);
    }
    std::optional<research::EstimatorSummary> summary;
    if (run.cscvBlocks > 0) {
        summary = cli::EstimatorsOf(run, *carryOver);
    }

    // Has to come before the columns below, which move the income and drawdown vectors out of the
    // run and leave nothing for the JSON to read.
    py::dict out = FromJson(cli::SampleJson(run, false));
    if (pairs) {
        py::dict columns;
        // Holds the order in which the columns appear. They are filled in another order and copied
        // by this list into a second dict, since a Python dict keeps the order of insertion.
        std::vector<std::string> order = {"base_income",   "base_drawdown", "test_income",
                                          "test_drawdown", "window",        "level"};
        if (estimators) {
            const std::size_t V = run.estimates.size();
            std::vector<double> cscv(V), dsr(V);
            // The tests column appears only if at least one pair has valid tests; the other pairs
            // then hold None, so the column still has one entry per pair.
            bool anyTests = false;
            for (std::size_t i = 0; i < V; ++i) {
                cscv[i] = run.estimates[i].cscv.estimate;
                dsr[i] = run.estimates[i].dsr.dsr;
                anyTests = anyTests || run.estimates[i].tests.valid;
            }
            columns["cscv"] = Owning(std::move(cscv));
            // The carry-over's JSON below does not read the logits.
            columns["logit"] = Owning(std::move(carryOver->logits));
            columns["dsr"] = Owning(std::move(dsr));
            order.insert(order.end(), {"cscv", "logit", "dsr"});
            if (anyTests) {
                py::list tested;
                for (const research::PairEstimate& estimate : run.estimates) {
                    tested.append(estimate.tests.valid
                                      ? FromJson(cli::SnoopingJson(estimate.tests, &run.grid))
                                      : py::none());
                }
                columns["tests"] = std::move(tested);
                order.push_back("tests");
            }
        }
        columns["base_income"] = Owning(std::move(run.baseIncome));
        columns["base_drawdown"] = Owning(std::move(run.baseDrawdown));
        columns["test_income"] = Owning(std::move(run.testIncome));
        columns["test_drawdown"] = Owning(std::move(run.testDrawdown));
        columns["window"] = Owning(std::move(result.windows));
        columns["level"] = Owning(std::move(result.levels));
        py::dict ordered;
        for (const std::string& name : order) {
            ordered[py::str(name)] = columns[py::str(name)];
        }
        out["pairs"] = std::move(ordered);
    }
    if (report || estimators) {
        // The JSON is made first because the lines below move the tables out of the carry-over.
        // Their array forms are then stored under the keys set here, replacing an entry of the
        // same name if there is one.
        py::dict figures = FromJson(cli::CarryOverJson(*carryOver));
        // The tables over the settings as 2-D arrays, with the rule's axes to label them.
        figures["choice_counts"] = OwningTable(std::move(carryOver->choiceCounts));
        py::dict surface;
        surface["base"] = OwningTable(std::move(carryOver->meanBase));
        surface["test"] = OwningTable(std::move(carryOver->meanTest));
        figures["surface"] = std::move(surface);
        figures["axes"] = AxesOf(setup);
        out["carry_over"] = std::move(figures);
    }
    if (summary) {
        out["estimators"] = FromJson(cli::EstimatorsJson(*summary));
    }
    return out;
}

// Computes on the calling thread without RunCancellable, so a Ctrl-C is acted on after the run has
// returned. No Python object is touched while the GIL is released; the conversion to a dict waits
// until it is held again.
py::dict Row(const std::vector<std::pair<std::string, std::string>>& given) {
    const StudyRequest request = ReadStudyRequest("row", given);
    cli::RowRun run;
    {
        // The single run draws from a stream of its own: runs may go side by side.
        py::gil_scoped_release release;
        run = cli::ComputeRow(static_cast<std::int32_t>(request.seed), request.setup.sim);
    }
    return FromJson(cli::RowJson(run, true));
}

// The search of a rule's settings and the estimators on a price series of one's own, as
// zorvane-cli backtest computes them from a file of these prices: its JSON object without
// "prices" and, with `returns`, the settings' per-step incomes (steps x settings) and the
// settings' labels.
py::dict Backtest(const py::array_t<double, py::array::c_style | py::array::forcecast>& series,
                  const std::vector<std::pair<std::string, std::string>>& given, bool returns) {
    // A series has one more price than its length, because the first price is the starting point:
    // 11 prices make 10 steps.
    constexpr std::size_t kMinPrices = 11, kMaxPrices = 100001; // lengths 10 to 100000
    std::string criterionText = "profit";
    const std::string *blocksText = nullptr, *windows = nullptr, *levels = nullptr,
                      *levelList = nullptr, *tests = nullptr, *blockLength = nullptr,
                      *bootstrap = nullptr, *rule = nullptr;
    for (const auto& [key, text] : given) {
        if (text.empty()) {
            for (const cli::OptionDescription& known : cli::CommandOptions("backtest")) {
                if (known.name == OptionOf(key)) {
                    Refuse(known.name + ": needs a value; " + known.description);
                }
            }
        }
        const std::pair<const char*, const std::string**> slots[] = {
            {"cscv_blocks", &blocksText}, {"windows", &windows}, {"levels", &levels},
            {"level_list", &levelList},   {"tests", &tests},     {"block_length", &blockLength},
            {"bootstrap", &bootstrap},    {"rule", &rule}};
        // Kept apart from the slots because it has a default text, while a slot stays null when
        // its keyword is absent.
        if (key == "optimization") {
            criterionText = text;
        }
        for (const auto& [name, slot] : slots) {
            if (key == name) {
                *slot = &text;
            }
        }
    }
    // The tool's checks, in its order.
    if (criterionText != "profit" && criterionText != "ratio") {
        Refuse("--optimization: choose profit or ratio");
    }
    const Criterion criterion = criterionText == "ratio" ? Criterion::Ratio : Criterion::Income;
    cli::BacktestRequest request;
    if (blocksText != nullptr) {
        long long value = 0;
        if (!cli::ParseWhole(*blocksText, research::kMinCscvBlocks, research::kMaxCscvBlocks,
                             &value) ||
            value % 2 != 0) {
            Refuse("--cscv-blocks: enter an even whole number from 2 to 20");
        }
        request.blocks = static_cast<int>(value);
    }
    // The rule, its fields and the grid through the study's table, as the tool reads them.
    StudySetup& setup = request.setup;
    setup.sim.m_nOptimType = OptimTypeOf(criterion);
    const auto set = [&](const StudyField& row, const std::string& text) {
        std::string error;
        if (!row.Set(setup, text, &error)) {
            Refuse(row.option + ": " + error);
        }
    };
    if (rule != nullptr) {
        set(*FindStudyField("rule"), *rule);
    }
    // The table is the outer loop, so fields are applied and refused in the table's order,
    // whatever order the keywords came in. The names are collected for the checks in
    // BacktestProblem.
    for (const StudyField& row : StudyFields()) {
        if (!cli::BacktestField(row)) {
            continue;
        }
        for (const auto& [key, text] : given) {
            if (key == row.name) {
                set(row, text);
                request.fieldsGiven.push_back(row.name);
            }
        }
    }
    for (const auto& [part, text] :
         {std::pair{"windows", windows}, {"levels", levels}, {"level_list", levelList}}) {
        if (std::string_view(part) == "levels" && levels != nullptr && levelList != nullptr) {
            Refuse("--level-list: give either --levels or --level-list");
        }
        const StudyField& row = *FindStudyField(part);
        if (text != nullptr) {
            set(row, *text);
            // Keeps the first grid option given: with both --windows and --level-list it stays
            // --windows.
            if (request.gridOption.empty()) {
                request.gridOption = row.option;
            }
        }
    }
    // Checked here with length 0, before the prices are looked at, so that a problem of the
    // options alone is reported first. The same check runs again below with the real length.
    if (std::string problem = cli::BacktestProblem(request, 0); !problem.empty()) {
        Refuse(problem);
    }
    request.tests = cli::ParseTestOptions(tests, blockLength, bootstrap, "--");
    request.tests.seed = 1; // a series of one's own: the bootstrap keyed by seed 1, pair 0
    // Must come before shape(0), which pybind11 refuses with an index error for an array of no
    // dimensions.
    if (series.ndim() != 1) {
        Refuse("prices: one series of prices");
    }
    const auto count = static_cast<std::size_t>(series.shape(0));
    const double* data = series.data();
    // Looks at no more than the longest accepted series, and does so before the length checks.
    // Five prices with a NaN at index 2 are therefore refused for prices[2], not for being too
    // few, and an oversized array is not scanned to its end.
    for (std::size_t k = 0; k < std::min(count, kMaxPrices); ++k) {
        if (!std::isfinite(data[k]) || data[k] < 0) {
            Refuse("prices[" + std::to_string(k) +
                   "]: a price must be a finite number of 0 or more, not " +
                   FormatShortest(data[k]));
        }
    }
    if (count > kMaxPrices) {
        Refuse("prices: more than 100001 prices (a series of length at most 100000)");
    }
    if (count < kMinPrices) {
        Refuse("prices: " + std::to_string(count) + (count == 1 ? " price" : " prices") +
               "; give from 11 to 100001 (a series of length 10 to 100000)");
    }
    // Copied while the GIL is held. During the computation other Python threads may run and write
    // to the caller's array, and the worker must not see that.
    const std::vector<double> prices(data, data + count);
    const int N = static_cast<int>(prices.size()) - 1;
    if (std::string problem = cli::BacktestProblem(request, N); !problem.empty()) {
        Refuse(problem);
    }
    setup.sim.m_nLength = N;

    cli::Json json;
    research::IncomeMatrix income;
    std::vector<std::string> labels;
    CancelToken cancel;
    // The JSON, incomes and labels are all made on the worker as plain C++ values, and Python
    // objects are built from them after the join. The token is not handed to this work, so after
    // Ctrl-C the interrupt is raised once the computation has ended.
    RunCancellable(cancel, [&] {
        const cli::BacktestResult result = cli::ComputeBacktest(request, prices);
        json = cli::BacktestJson(request, result);
        if (returns) {
            income = cli::SettingIncomes(setup, prices);
            labels = cli::SettingLabels(result.settings);
        }
    });
    py::dict out = FromJson(json);
    if (returns) {
        SettingTable<double> table;
        // A row is a setting and a column a step, so the array is indexed [setting, step] and row
        // k belongs to label k.
        table.rows = income.settings;
        table.columns = income.steps;
        table.cells = std::move(income.values);
        out["returns"] = py::make_tuple(OwningTable(std::move(table)), labels);
    }
    return out;
}

// Computes every row of the design in this process and converts the cells to Python only after the
// worker has been joined.
py::list SweepLocal(const std::vector<std::string>& args, ProgressSink* progress) {
    const cli::SweepRequest request = cli::ParseSweep(args);
    const std::int64_t count = RowCount(request.design);
    std::vector<std::int64_t> rows(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        rows[static_cast<std::size_t>(k)] = k;
    }
    // One place per row, filled by row number, so the list comes out in row order even when the
    // threads finish rows out of order.
    std::vector<SweepRow> computed(rows.size());
    CancelToken cancel;
    RunCancellable(cancel, [&] {
        if (progress != nullptr) {
            progress->BeginProgress(0, static_cast<int>(count));
            progress->ShowProgress(1);
        }
        // A cancelled sweep ends as a normal return of the work, so the progress display is still
        // closed below. RunCancellable then throws the interrupt, and the partly filled rows are
        // not turned into a list.
        try {
            RunSweepRows(
                request.design, rows, request.threads,
                [&](std::int64_t row, SweepRow&& values) {
                    computed[static_cast<std::size_t>(row)] = std::move(values);
                    if (progress != nullptr) {
                        progress->StepProgress();
                    }
                },
                &cancel);
        } catch (const SampleCancelled&) {
            // Ctrl-C: the rows in flight stopped within a pair.
        }
        if (progress != nullptr) {
            progress->ShowProgress(0);
        }
    });
    py::list list;
    for (const SweepRow& values : computed) {
        py::list cells;
        for (const SweepValue& value : values.values) {
            // Each value is a variant; the visit appends whichever type it holds, which pybind11
            // converts to the matching Python type.
            std::visit([&](const auto& cell) { cells.append(cell); }, value);
        }
        list.append(std::move(cells));
    }
    return list;
}

} // namespace

// The lambdas capture makeProgress by value because the module's functions are called long after
// this function has returned.
void BindDirect(py::module_& m, const MakeProgress& makeProgress) {
    m.def(
        "sample",
        [makeProgress](const std::vector<std::pair<std::string, std::string>>& given, bool report,
                       bool estimators, bool pairs, const py::object& progress,
                       const py::object& meeting) {
            // Owned here for the whole call, while Sample receives a plain pointer that is valid
            // until its worker has been joined.
            std::unique_ptr<ProgressSink> sink = makeProgress(progress, meeting);
            py::dict result = Sample(given, report, estimators, pairs, sink.get());
            // Comes after the study, so a failure kept by the progress sink is raised in place of
            // the finished result. If Sample itself throws, that exception is the one the caller
            // sees.
            RaiseProgressFailure(sink.get());
            return result;
        },
        py::arg("given"), py::arg("report") = false, py::arg("estimators") = false,
        py::arg("pairs") = true, py::arg("progress") = py::none(), py::arg("meeting") = py::none(),
        "The sample study of the keywords `given` ((keyword, text) pairs, texts as the batch "
        "tool reads them) run by RunStudy, the GIL released, Ctrl-C cancelling it: a dict with "
        "the keys of zorvane-cli sample --json, the pairs (with `pairs`) a dict of numpy "
        "columns that own the study's buffers, and with `report` or `estimators` the "
        "carry-over, its tables over the settings as 2-D arrays and 'axes', the rule's axes "
        "as (name, value labels). Raises ValueError with the tool's refusal.");
    m.def("backtest", &Backtest, py::arg("prices"), py::arg("given"), py::arg("returns") = false,
          "The search of a rule's settings and the estimators on `prices` (1-D float64) with "
          "the options `given` ((keyword, text) pairs), as zorvane-cli backtest --json computes "
          "them from a "
          "file of these prices: its JSON object without 'prices' and, with `returns`, "
          "'returns': (the settings' per-step incomes, settings x steps, the settings' "
          "labels). Raises ValueError with the tool's refusal.");
    m.def("row", &Row, py::arg("given"),
          "The single run of the keywords `given` ((keyword, text) pairs), as zorvane-cli row "
          "--json --series computes it, the GIL released: its JSON object as a dict, the "
          "series as lists. Raises ValueError with the tool's refusal.");
    m.def(
        "sweep",
        [makeProgress](const std::vector<std::string>& args, const py::object& progress) {
            // A sweep has no meeting argument, so None is passed in its place. The sink has to
            // outlive SweepLocal, whose worker calls it for each finished row.
            std::unique_ptr<ProgressSink> sink = makeProgress(progress, py::none());
            py::list rows = SweepLocal(args, sink.get());
            RaiseProgressFailure(sink.get());
            return rows;
        },
        py::arg("args"), py::arg("progress") = py::none(),
        "Every row of the sweep `args` describe (\"sweep\" and its options), computed on its "
        "threads with the GIL released, Ctrl-C stopping it within a pair: a list of "
        "rows as sweep_row gives them, in row order. `progress` as for sample, a step a row.");
}

} // namespace zorvane::python
