// The study called directly from Python (see direct.cpp), bound into zorvane._core.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "cli/json.h"
#include "research/cscv.h"
#include "research/snooping.h"
#include "study/progress.h"
#include "study/study.h"

namespace zorvane::python {

/// A study's keywords read as the batch tool reads its options, refusals in its words.
struct StudyRequest {
    StudySetup setup;
    std::int64_t seed = 0;
    int threads = 0; // 0: by the amount of work
    bool generatorGiven = false;
    bool gridGiven = false;
    /// The estimators' options as given, for the command to check with its flags.
    std::optional<std::string> blocks, tests, blockLength, bootstrap;
};

/// Reads (keyword, text) pairs of a command of the tool through the study's field table (its rows
/// by name), and seed, threads, cscv_blocks, tests, block_length and bootstrap. Throws
/// cli::Failure (status 2) with the tool's refusal, the option named as the tool names it.
StudyRequest ReadStudyRequest(const std::string& command,
                              const std::vector<std::pair<std::string, std::string>>& given);

/// Runs `work` on a thread of its own; the calling thread, which holds the GIL, releases it and
/// waits, taking it every 20 ms to let Python handle its signals. When a handler raises
/// (KeyboardInterrupt on Ctrl-C) `cancel` is set, the work is waited for and the exception
/// raised; otherwise what the work threw is rethrown.
void RunCancellable(CancelToken& cancel, const std::function<void()>& work);

/// A JSON value of the tool as the package reads its output: null as NaN, "inf" and "-inf" as
/// infinities, objects as dicts in their order.
pybind11::object FromJson(const cli::Json& json);

/// How core.cpp makes the progress sink of a call (progress callable, meeting; nullptr for
/// neither) and raises what its callable raised.
using MakeProgress = std::function<std::unique_ptr<ProgressSink>(const pybind11::object& progress,
                                                                 const pybind11::object& meeting)>;
void RaiseProgressFailure(ProgressSink* sink);

/// Held by every call that draws from the process-wide stream (the single run).
std::mutex& ProcessStreamMutex();

void BindDirect(pybind11::module_& m, const MakeProgress& makeProgress);

} // namespace zorvane::python
