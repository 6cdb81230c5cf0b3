// zorvane._core: the batch tool's commands for the Python package. The package builds the
// arguments from its keywords; the tool parses, validates (with its own words), computes and
// prints JSON, so that Python gets what `zorvane-cli` prints, computed by the same code.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "cli/estimate_command.h"
#include "cli/options.h"
#include "cli/run.h"
#include "core/params.h"
#include "python/direct.h"
#include "research/sweep.h"
#include "study/progress.h"
#include "study/study_fields.h"

namespace py = pybind11;

namespace {

// Calls computing right now with the GIL released.
std::atomic<int> g_inFlight{0};

// A meeting point for tests: every call given it waits at the beginning of its computation (where
// the computation begins its progress), in the computing thread and outside Python, until
// `parties` calls have arrived there or the time-out has passed. Calls that compute with the GIL
// released meet; a call that held it would keep the others out of Python and wait in vain.
class Meeting {
public:
    // Runs when Python builds the object, so the throw reaches the caller as a ValueError. The
    // time-out test is written as a negated comparison so that NaN is refused along with zero and
    // negative values.
    Meeting(int parties, double timeoutSeconds) : parties_(parties), timeout_(timeoutSeconds) {
        if (parties < 1 || !(timeoutSeconds > 0)) {
            throw py::value_error("Meeting: parties must be at least 1 and the time-out positive");
        }
    }

    // Counts the caller in, wakes those already waiting so that they test the count again, then
    // waits itself. With parties = 2 the first call sleeps at arrived_ = 1; the second raises it
    // to 2, wakes the first and finds its own condition true without sleeping. The caller must not
    // hold the GIL, or the other parties could not get here.
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        allArrived_.notify_all();
        // The predicate is tested before sleeping and after each wake-up, so spurious wake-ups do
        // no harm. A false result means that the time ran out with too few arrivals.
        if (!allArrived_.wait_for(lock, std::chrono::duration<double>(timeout_),
                                  [this] { return arrived_ >= parties_; })) {
            missed_ = true;
        }
    }
    /// Every call that arrived found all the others within the time-out.
    bool Met() const {
        // The count alone is not enough. If the first of two calls times out and the second comes
        // later, arrived_ is 2 but missed_ is set, so the answer is false.
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_ >= parties_ && !missed_;
    }
    int Arrived() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    const int parties_;
    const double timeout_;
    // Guards arrived_ and missed_; mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::condition_variable allArrived_;
    // Not lowered when a call leaves, so once parties_ have arrived, further calls pass straight
    // through. A Meeting therefore serves for one gathering.
    int arrived_ = 0;
    bool missed_ = false;
};

// The single run draws from the process-wide stream, so only one such command runs at a time;
// the sample has a stream of its own and runs on any number of threads at once.
std::mutex g_processStream;

// Looks at the command word alone. An empty argument list counts as needing the process-wide
// stream, so Run takes the lock for it, which is the cautious choice.
bool UsesOwnStream(const std::vector<std::string>& args) {
    return !args.empty() && (args.front() == "sample" || args.front() == "sweep");
}

// Progress of the computing thread, passed to a Python callable as ("begin", steps),
// ("step", steps done since the last call) and ("end", 0). The GIL is taken only for the calls,
// and steps are gathered to one call per 50 ms. An exception in the callable stops further
// calls and is raised once the computation is over. With a meeting, the computation waits there
// before its first call.
class PythonProgress : public zorvane::ProgressSink {
public:
    // The GIL must be held here, because taking over the callable touches its Python reference
    // count. The meeting may be null, and the callable may be None when there is just a meeting.
    PythonProgress(py::object callback, std::shared_ptr<Meeting> meeting)
        : callback_(std::move(callback)), meeting_(std::move(meeting)) {}
    // Members are destroyed after this body, when gil has already been given back. Both hold
    // Python references, so they are emptied here while the GIL is surely held, whichever thread
    // destroys the sink.
    ~PythonProgress() override {
        py::gil_scoped_acquire gil;
        callback_ = py::object();
        failure_.reset();
    }

    void BeginProgress(int from, int to) override {
        // The wait comes before Call takes the GIL: a thread sleeping in Arrive with the GIL would
        // keep the other parties from getting here.
        if (meeting_) {
            meeting_->Arrive();
        }
        pending_ = 0;
        last_ = std::chrono::steady_clock::now();
        // An empty or reversed span is announced as 0 steps: from 0 to 10 gives 10, from 5 to 5
        // gives 0.
        Call("begin", to > from ? to - from : 0);
    }
    void ShowProgress(int bShow) override {
        // Showing needs no action, since BeginProgress has already made the first call. Hiding
        // flushes first, so that steps gathered in the last 50 ms are reported before "end" and
        // the reported steps add up to those taken.
        if (!bShow) {
            Flush();
            Call("end", 0);
        }
    }
    void StepProgress() override {
        ++pending_;
        // The steady clock does not jump when the system time is set. If steps take 1 ms, about 50
        // of them go into one call, so the computing thread seldom has to wait for the GIL.
        if (std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(50)) {
            Flush();
        }
    }

    /// Raises what the callable raised, if anything; call with the GIL held.
    void RaiseIfFailed() {
        // The exception is moved out and the slot emptied before the throw, so a second call does
        // not raise it again and the sink is left without a moved-from error.
        if (failure_) {
            py::error_already_set error = std::move(*failure_);
            failure_.reset();
            throw error;
        }
    }

private:
    void Flush() {
        if (pending_ > 0) {
            Call("step", pending_);
            pending_ = 0;
        }
        // Restarted after the call, so time spent in the callable or waiting for the GIL does not
        // count towards the next 50 ms.
        last_ = std::chrono::steady_clock::now();
    }
    void Call(const char* event, long long value) {
        // Taken before the state is looked at, because the callable, its arguments and a caught
        // exception are all Python objects. It must stay in scope until the catch block has stored
        // the error.
        py::gil_scoped_acquire gil;
        // After a failure the computation runs on, but the callable is left alone. None occurs
        // when the sink exists just for a meeting.
        if (failure_ || callback_.is_none()) {
            return;
        }
        try {
            callback_(event, value);
        } catch (py::error_already_set& error) {
            // Kept rather than thrown, so that a Python error does not unwind through the
            // computation in progress. RaiseIfFailed hands it over later.
            failure_.emplace(std::move(error));
        }
    }

    py::object callback_;
    std::shared_ptr<Meeting> meeting_;
    std::optional<py::error_already_set> failure_;
    long long pending_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// Builds the sink with the GIL held, computes without it, then raises or returns with it held
// again. The sink is declared outside the inner block so that it outlives the computation and can
// still be asked for a stored failure.
py::tuple Run(const std::vector<std::string>& args, const py::object& progress,
              std::shared_ptr<Meeting> meeting) {
    std::unique_ptr<PythonProgress> sink;
    // Without a callable or a meeting the sink stays null, which spares the computation the
    // progress calls and their turns with the GIL.
    if (!progress.is_none() || meeting) {
        sink = std::make_unique<PythonProgress>(progress, std::move(meeting));
    }
    std::ostringstream out, err;
    int status = 0;
    {
        // The GIL is released before the wait for g_processStream, and by reverse destruction the
        // mutex is freed before the GIL is taken back. In the other order, a call waiting for the
        // mutex with the GIL held would deadlock with the running one, which needs the GIL for its
        // progress calls.
        py::gil_scoped_release release;
        std::unique_lock<std::mutex> lock(g_processStream, std::defer_lock);
        if (!UsesOwnStream(args)) {
            lock.lock();
        }
        // Counted after the lock is gained, so calls still queued for the process-wide stream do
        // not show as computing. The count is lowered on both ways out, normal return and
        // exception.
        ++g_inFlight;
        try {
            status = zorvane::cli::run(args, out, err, sink.get());
        } catch (...) {
            --g_inFlight;
            throw;
        }
        --g_inFlight;
    }
    // Needs the GIL, which the end of the block above took back. If the callable raised, the
    // status and the captured text are dropped in favour of its exception; if run itself threw,
    // this point is not reached and that exception wins.
    if (sink) {
        sink->RaiseIfFailed();
    }
    return py::make_tuple(status, out.str(), err.str());
}

// There is no default case, so a compiler can warn when a new kind is added without a name here.
// The final return covers a value outside the enumeration.
const char* KindName(zorvane::FieldKind kind) {
    switch (kind) {
    case zorvane::FieldKind::Long:
    case zorvane::FieldKind::Int:
        return "whole";
    case zorvane::FieldKind::Double:
        return "number";
    case zorvane::FieldKind::Radio:
        return "choice";
    }
    return "";
}

py::list Options(const std::string& command) {
    py::list list;
    for (const zorvane::cli::OptionDescription& option : zorvane::cli::CommandOptions(command)) {
        py::dict entry;
        entry["option"] = option.name;
        entry["description"] = option.description;
        entry["type_name"] = option.typeName;
        entry["flag"] = option.flag;
        // The empty string stands unless the option's name matches one in the field table, which
        // marks options that are not parameters of the records.
        entry["field_kind"] = "";
        for (const zorvane::FieldEntry& field : zorvane::Fields()) {
            if (option.name == field.option) {
                entry["field_kind"] = KindName(field.kind);
            }
        }
        list.append(std::move(entry));
    }
    return list;
}

const char* ColumnKindName(zorvane::ColumnKind kind) {
    switch (kind) {
    case zorvane::ColumnKind::Integer:
        return "integer";
    case zorvane::ColumnKind::Real:
        return "real";
    case zorvane::ColumnKind::Text:
        return "text";
    }
    return "";
}

// Parses and describes without computing a row, so the GIL is kept. A refusal by the parser leaves
// as a cli::Failure, which the module's translator turns into a Python exception. The columns come
// in the order in which RowList puts the cells.
py::dict SweepPlan(const std::vector<std::string>& args) {
    const zorvane::cli::SweepRequest request = zorvane::cli::ParseSweep(args);
    py::list columns;
    for (const zorvane::SweepColumn& column : zorvane::SweepColumns(request.design)) {
        columns.append(py::make_tuple(column.name, ColumnKindName(column.kind)));
    }
    py::dict plan;
    plan["rows"] = zorvane::RowCount(request.design);
    plan["sweep_id"] = zorvane::SweepId(request.design);
    plan["threads"] = request.threads;
    plan["columns"] = std::move(columns);
    return plan;
}

// Replicates of a point lie next to each other in row order and cost the same, so one look at a
// point's first row serves them all. With 2 points of 3 replicates, rows 0 and 3 are read and the
// list is c0, c0, c0, c1, c1, c1.
py::list SweepWork(const std::vector<std::string>& args) {
    const zorvane::cli::SweepRequest request = zorvane::cli::ParseSweep(args);
    py::list work;
    const std::int64_t points = zorvane::PointCount(request.design);
    const int replicates = request.design.replicates;
    for (std::int64_t point = 0; point < points; ++point) {
        const zorvane::SweepPoint first = zorvane::SweepPointAt(request.design, point * replicates);
        const zorvane::StudySetup& study = first.study;
        // The factors are converted before multiplying, so large studies do not overflow integer
        // arithmetic. Length 1000, volume 20 and 50 grid settings give 1000000, or 1400000 under
        // the ratio criterion. The figures are relative weights, not seconds.
        const double cost =
            static_cast<double>(study.sim.m_nLength) *
            static_cast<double>(study.hist.m_nSampleVolume) *
            static_cast<double>(study.grid.Size()) *
            (zorvane::CriterionOf(study.sim.m_nOptimType) == zorvane::Criterion::Ratio ? 1.4 : 1.0);
        for (int replicate = 0; replicate < replicates; ++replicate) {
            work.append(cost);
        }
    }
    return work;
}

// The cells of a computed row as a Python list, in column order.
py::list RowList(const zorvane::SweepRow& values) {
    // Makes Python objects, so the GIL must be held. The visitor is generic: whichever type a cell
    // holds, pybind11 converts it to the matching Python type.
    py::list list;
    for (const zorvane::SweepValue& value : values.values) {
        std::visit([&](const auto& cell) { list.append(cell); }, value);
    }
    return list;
}

// Rows first .. first + count - 1 of the sweep, computed on the request's threads (several rows
// at once when there are more rows than threads), returned in row order.
py::list SweepRows(const std::vector<std::string>& args, std::int64_t first, std::int64_t count) {
    const zorvane::cli::SweepRequest request = zorvane::cli::ParseSweep(args);
    const std::int64_t total = zorvane::RowCount(request.design);
    // Written as count > total - first because first + count could overflow for a huge count; the
    // earlier tests make the difference at least 1. With 10 rows and first = 8, a count of 2
    // passes and 3 is refused.
    if (first < 0 || count < 1 || first >= total || count > total - first) {
        throw py::index_error(
            "rows " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
            " are not rows of the sweep (0 to " + std::to_string(total - 1) + ")");
    }
    std::vector<std::int64_t> rows(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        rows[static_cast<std::size_t>(k)] = first + k;
    }
    // Sized before the run and not resized during it, so a finished row can be moved into its own
    // slot without disturbing the others.
    std::vector<zorvane::SweepRow> computed(rows.size());
    {
        // Everything used until the end of this block is a plain C++ object. Python lists are
        // built afterwards, when the GIL is back.
        py::gil_scoped_release release;
        ++g_inFlight;
        try {
            zorvane::RunSweepRows(request.design, rows, request.threads,
                                  [&](std::int64_t row, zorvane::SweepRow&& values) {
                                      // Rows are numbered within the whole sweep, slots within
                                      // this request: with first = 8, row 9 goes to slot 1. The
                                      // result is thus in row order even if rows finish out of
                                      // order.
                                      computed[static_cast<std::size_t>(row - first)] =
                                          std::move(values);
                                  });
        } catch (...) {
            --g_inFlight;
            throw;
        }
        --g_inFlight;
    }
    py::list list;
    for (const zorvane::SweepRow& values : computed) {
        list.append(RowList(values));
    }
    return list;
}

// Checks the row, then computes it with the request's thread count at its disposal. It takes no
// lock on g_processStream, since a sweep does not draw from that stream.
py::list SweepRow(const std::vector<std::string>& args, std::int64_t row) {
    const zorvane::cli::SweepRequest request = zorvane::cli::ParseSweep(args);
    if (row < 0 || row >= zorvane::RowCount(request.design)) {
        throw py::index_error("row " + std::to_string(row) + " is not a row of the sweep (0 to " +
                              std::to_string(zorvane::RowCount(request.design) - 1) + ")");
    }
    zorvane::SweepRow values;
    {
        py::gil_scoped_release release;
        ++g_inFlight;
        try {
            values = zorvane::RunSweepRow(request.design, row, request.threads);
        } catch (...) {
            --g_inFlight;
            throw;
        }
        --g_inFlight;
    }
    return RowList(values);
}

// The matrix estimate of a 2-D float64 array read in place through its strides (no copy), with
// the GIL released while it computes. Returns the tool's JSON object as Python objects and the
// ways as arrays.
py::tuple Estimate(const py::array& data, const std::vector<std::string>& names,
                   const std::string& blocks, const std::string& metric, const std::string& trials,
                   const std::string& periods, const std::optional<std::string>& tests,
                   const std::optional<std::string>& blockLength,
                   const std::optional<std::string>& bootstrap,
                   const std::optional<std::string>& benchmark) {
    // The texts are parsed before the array is looked at, so a bad setting is reported ahead of
    // bad data.
    const zorvane::cli::EstimateSettings settings =
        zorvane::cli::ParseEstimateSettings(blocks, metric, trials, periods, "");
    // Turns an absent option into a null pointer. A non-null result points into the caller's
    // argument, which outlives the parsing.
    auto given = [](const std::optional<std::string>& text) { return text ? &*text : nullptr; };
    const zorvane::cli::EstimateTests testing = zorvane::cli::ParseEstimateTests(
        given(tests), given(blockLength), given(bootstrap), given(benchmark), "");
    // The dtype is compared by identity, not converted: float32 or byte-swapped float64 is
    // refused, because the values are read in place as native doubles.
    if (data.ndim() != 2 || !data.dtype().is(py::dtype::of<double>())) {
        throw zorvane::cli::Failure(zorvane::cli::kExitUsage,
                                    "data: a 2-D array of float64 (steps x strategies)");
    }
    constexpr py::ssize_t kMaxCount = std::numeric_limits<int>::max();
    const py::ssize_t rows = data.shape(0), columns = data.shape(1);
    // The view holds its counts as int and its strides in whole doubles, while NumPy gives strides
    // in bytes. A column taken from packed 12-byte records has stride 12, which is not a multiple
    // of 8, and is refused.
    if (rows > kMaxCount || columns > kMaxCount ||
        data.strides(0) % static_cast<py::ssize_t>(sizeof(double)) != 0 ||
        data.strides(1) % static_cast<py::ssize_t>(sizeof(double)) != 0) {
        throw zorvane::cli::Failure(zorvane::cli::kExitUsage,
                                    "data: too large, or not aligned on its float64 values");
    }
    if (static_cast<py::ssize_t>(names.size()) != columns) {
        throw zorvane::cli::Failure(zorvane::cli::kExitUsage,
                                    "names: one per column (" + std::to_string(columns) + ")");
    }
    // Borrows the array's memory, which the data argument keeps alive for the call. A row-major
    // array of 5 columns has byte strides 40 and 8, giving 5 and 1 here; reversing its rows gives
    // -5, which works because strides are signed.
    zorvane::research::MatrixView view;
    view.data = static_cast<const double*>(data.data());
    view.rows = static_cast<int>(rows);
    view.columns = static_cast<int>(columns);
    view.rowStride = data.strides(0) / static_cast<py::ssize_t>(sizeof(double));
    view.columnStride = data.strides(1) / static_cast<py::ssize_t>(sizeof(double));
    const int benchmarkColumn = zorvane::cli::BenchmarkColumn(testing, names, "");
    // A negative benchmarkColumn means there is none. Otherwise that column is not a candidate and
    // is left out of the size: 6 columns with a benchmark count as 5.
    zorvane::cli::CheckBootstrapSize(testing.options, view.columns - (benchmarkColumn >= 0 ? 1 : 0),
                                     "");
    zorvane::research::MatrixEstimate estimate;
    std::optional<zorvane::cli::MatrixTests> tested;
    // On a thread of its own, so that Ctrl-C stops it between its passes.
    zorvane::CancelToken cancel;
    ++g_inFlight;
    try {
        // The lambda writes estimate and tested by reference, so both are declared outside and
        // read after this call has returned.
        zorvane::python::RunCancellable(cancel, [&] {
            estimate = zorvane::cli::EstimateOrRefuse(view, settings, "", cancel.Flag());
            // The tests build on the finished estimate, so they come second, and they are skipped
            // if cancellation came in the meantime.
            if (testing.options.Any() && !cancel.Cancelled()) {
                tested = zorvane::cli::TestMatrix(view, estimate, names, benchmarkColumn,
                                                  testing.options);
            }
        });
    } catch (...) {
        --g_inFlight;
        throw;
    }
    --g_inFlight;
    zorvane::cli::Json result =
        zorvane::cli::EstimateJson(estimate, names, settings.periodsPerYear);
    // Without requested tests the object has no "tests" key at all, rather than an empty one.
    if (tested) {
        result["tests"] = zorvane::cli::SnoopingJson(tested->result, tested->columns);
    }
    // The arrays are parallel: index w in each of them describes the same way. They are allocated
    // and filled here, after the computation, because creating them needs the GIL.
    const auto n = static_cast<py::ssize_t>(estimate.ways.size());
    py::array_t<std::int64_t> number(n), mask(n), chosen(n);
    py::array_t<double> inSample(n), heldOut(n), rank(n), relative(n), logit(n);
    for (py::ssize_t w = 0; w < n; ++w) {
        const zorvane::research::MatrixWay& way = estimate.ways[static_cast<std::size_t>(w)];
        number.mutable_at(w) = way.number;
        mask.mutable_at(w) = way.mask;
        chosen.mutable_at(w) = way.chosen;
        inSample.mutable_at(w) = way.inSample;
        heldOut.mutable_at(w) = way.heldOut;
        rank.mutable_at(w) = way.rank;
        relative.mutable_at(w) = way.relative;
        logit.mutable_at(w) = way.logit;
    }
    py::dict ways;
    ways["way"] = number;
    ways["in_sample_blocks"] = mask;
    ways["chosen"] = chosen;
    ways["in_sample"] = inSample;
    ways["held_out"] = heldOut;
    ways["rank"] = rank;
    ways["relative_rank"] = relative;
    ways["logit"] = logit;
    return py::make_tuple(zorvane::python::FromJson(result), ways);
}

// Overload for the study's own field table; the argument's type selects it. Text leaves the switch
// and shares the final return.
const char* KindName(zorvane::StudyFieldKind kind) {
    switch (kind) {
    case zorvane::StudyFieldKind::Whole:
        return "whole";
    case zorvane::StudyFieldKind::Number:
        return "number";
    case zorvane::StudyFieldKind::Choice:
        return "choice";
    case zorvane::StudyFieldKind::Text:
        break;
    }
    return "text";
}

// An unbounded range becomes None, so its min and max are not passed on as if they were limits.
// Whole ranges are cast so that Python gets int bounds.
py::object RangeOf(const zorvane::FieldRange& range, bool whole) {
    if (!range.bounded) {
        return py::none();
    }
    if (whole) {
        return py::make_tuple(static_cast<std::int64_t>(range.min),
                              static_cast<std::int64_t>(range.max));
    }
    return py::make_tuple(range.min, range.max);
}

// The study's table of options, one dict a row, for the package's keywords and docstrings.
py::list StudyFields() {
    py::list rows;
    // A default-constructed study is the source of the default column, so the defaults shown to
    // Python follow the model without a second list to maintain.
    const zorvane::StudySetup defaults;
    // The zorvane:: qualifier matters: an unqualified StudyFields() would call this function
    // itself.
    for (const zorvane::StudyField& field : zorvane::StudyFields()) {
        py::dict row;
        row["name"] = field.name;
        row["keyword"] = field.keyword;
        row["option"] = field.option;
        // The key may be a null pointer, which must not reach py::str; None stands for it.
        row["document_key"] =
            field.documentKey != nullptr ? py::object(py::str(field.documentKey)) : py::none();
        row["kind"] = KindName(field.kind);
        row["value"] = field.value;
        row["unit"] = field.unit;
        row["help"] = field.help;
        // Choices and texts are grouped with whole numbers here, so a bounded range of theirs also
        // gets int limits.
        const bool wholeRange = field.kind != zorvane::StudyFieldKind::Number;
        row["batch_range"] = RangeOf(field.batchRange, wholeRange);
        row["dialog_range"] = RangeOf(field.dialogRange, wholeRange);
        row["choices"] = field.choices;
        row["sweep_parameter"] = field.sweepParameter;
        row["variable"] = field.variable;
        switch (field.kind) {
        case zorvane::StudyFieldKind::Whole:
            // Number serves whole fields as well, so the cast is what makes Python see an int.
            row["default"] = static_cast<std::int64_t>(field.Number(defaults));
            break;
        case zorvane::StudyFieldKind::Number:
            row["default"] = field.Number(defaults);
            break;
        case zorvane::StudyFieldKind::Choice:
        case zorvane::StudyFieldKind::Text:
            row["default"] = field.Text(defaults);
            break;
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

// Hands out the very mutex that Run locks, so that other entry points queue with it. As in Run,
// release the GIL before waiting for it.
std::mutex& zorvane::python::ProcessStreamMutex() {
    return g_processStream;
}

// The downcast is unchecked: a non-null sink must be a PythonProgress, as those made by the
// factory given to BindDirect are. Call it with the GIL held, after the computation is over.
void zorvane::python::RaiseProgressFailure(ProgressSink* sink) {
    if (sink != nullptr) {
        static_cast<PythonProgress*>(sink)->RaiseIfFailed();
    }
}

PYBIND11_MODULE(_core, m) {
    // A refusal of the tool's parser is a value the caller gave.
    py::register_exception_translator([](std::exception_ptr failure) {
        // Rethrowing is how a translator learns the exception's type. Types not caught here leave
        // the lambda, and pybind11 offers them to its other translators.
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const zorvane::cli::Failure& refusal) {
            // The usage status becomes ValueError; a failure with another status becomes OSError.
            PyErr_SetString(refusal.status == zorvane::cli::kExitUsage ? PyExc_ValueError
                                                                       : PyExc_OSError,
                            refusal.what());
        }
    });
    m.doc() = "The batch tool's commands in-process; use the zorvane package, not this module.";
    // The shared_ptr holder lets the Python object and the sinks of several running calls own one
    // Meeting together, so it lives until the last of them lets go.
    py::class_<Meeting, std::shared_ptr<Meeting>>(
        m, "Meeting",
        "For tests: run() calls given one Meeting(parties, timeout) wait at the beginning of "
        "their computation, outside Python, until `parties` of them are there or `timeout` "
        "seconds have passed.")
        .def(py::init<int, double>(), py::arg("parties"), py::arg("timeout"))
        .def_property_readonly("met", &Meeting::Met,
                               "Every call arrived and found all the others in time.")
        .def_property_readonly("arrived", &Meeting::Arrived, "How many calls arrived.");
    // With both defaults Run receives None and an empty pointer, and so makes no sink.
    m.def("run", &Run, py::arg("args"), py::arg("progress") = py::none(),
          py::arg("meeting") = nullptr,
          "Runs zorvane-cli with `args` (without the program name), the GIL released while it "
          "computes; returns (status, standard output, standard error). `progress`, when not "
          "None, is called with (event, value): ('begin', steps), ('step', steps), ('end', 0). "
          "`meeting`, a Meeting, is for tests.");
    m.def("options", &Options, py::arg("command"),
          "The options of a command of zorvane-cli, in the order of its --help, as dicts with "
          "option, description, type_name, flag and field_kind ('whole', 'number', 'choice' "
          "for a parameter of the records, else '').");
    m.def("sweep_plan", &SweepPlan, py::arg("args"),
          "The sweep `args` (\"sweep\" and its options) describe, checked as zorvane-cli sweep "
          "checks it: a dict of rows (the row count), sweep_id, threads and columns (name, kind "
          "'integer', 'real' or 'text'). Raises ValueError with the tool's refusal.");
    m.def("sweep_work", &SweepWork, py::arg("args"),
          "The work of each row of the sweep `args` describe, in row order: its length times "
          "pairs times settings, 1.4 times that under the ratio criterion (0.55 s against "
          "0.4 s), so that rows can be grouped into tasks of about equal length.");
    m.def("sweep_row", &SweepRow, py::arg("args"), py::arg("row"),
          "Computes row `row` of the sweep `args` describe, the GIL released: its values in the "
          "order of sweep_plan's columns, equal to that row of zorvane-cli sweep.");
    m.def("sweep_rows", &SweepRows, py::arg("args"), py::arg("first"), py::arg("count"),
          "Computes rows first .. first + count - 1 of the sweep `args` describe on its threads, "
          "the GIL released: a list of rows as sweep_row gives them, in row order.");
    m.def("estimate", &Estimate, py::arg("data"), py::arg("names"), py::arg("blocks"),
          py::arg("metric"), py::arg("trials"), py::arg("periods_per_year"),
          py::arg("tests") = py::none(), py::arg("block_length") = py::none(),
          py::arg("bootstrap") = py::none(), py::arg("benchmark") = py::none(),
          "The matrix estimate of `data` (2-D float64, steps x strategies, read in place) as "
          "zorvane-cli estimate computes it: (its JSON object as a dict, the ways as a dict of "
          "arrays). The "
          "settings are texts as the tool takes them, empty for the default; the tests' "
          "settings None when not given. Raises ValueError with the tool's refusal.");
    zorvane::python::BindDirect(
        m,
        [](const py::object& progress,
           const py::object& meeting) -> std::unique_ptr<zorvane::ProgressSink> {
            // A null sink means no progress and no meeting, the same rule as in Run;
            // RaiseProgressFailure accepts it.
            if (progress.is_none() && meeting.is_none()) {
                return nullptr;
            }
            // A meeting of another type makes the cast throw before any sink exists. The concrete
            // type made here is the one RaiseProgressFailure relies on.
            return std::make_unique<PythonProgress>(
                progress, meeting.is_none() ? nullptr : meeting.cast<std::shared_ptr<Meeting>>());
        });
    m.def(
        "study_fields", &StudyFields,
        "The study's table of options, one dict a row in the table's order: name (the column "
        "and JSON key), keyword (Python), option (zorvane-cli), document_key (or None), kind "
        "('whole', 'number', 'choice', 'text'), value (its name in help texts: 'X', 'A:B'), unit, "
        "help (in the model's terms), "
        "batch_range and dialog_range ((min, max) or None), choices, sweep_parameter, "
        "variable (an axis of a sweep may vary it) and default (of a study; the batch tool's "
        "sample seeds from the clock when no seed is given).");
    // A momentary reading of the atomic counter, which SweepRow, SweepRows and Estimate raise as
    // well as Run.
    m.def(
        "calls_in_flight", [] { return g_inFlight.load(); },
        "How many calls of run() are computing right now (with the GIL released).");
}
