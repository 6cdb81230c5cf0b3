// The carry-over computation of a document, off the user-interface thread.
//
// ComputeCarryOverStudy runs the study (RunStudy) from a copy of the document's parameters, on
// whatever thread calls it. CarryOverTask runs it on a worker thread, hands the progress calls to
// the user-interface thread, and can be cancelled; a cancelled task hands back nothing.
#pragma once

#include <QObject>
#include <QThread>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/params.h"
#include "research/estimators.h"
#include "study/carry_over.h"
#include "study/progress.h"
#include "study/study.h"

namespace zorvane {

/// What a carry-over is computed from: copies of the document's values.
struct CarryOverInputs {
    SimParams sim;
    int sampleVolume = 0;
    std::int32_t seed = 0;
};

/// The carry-over and the estimators of the same pairs.
struct CarryOverStudy {
    CarryOver carryOver;
    research::EstimatorSummary estimators;
};

/// Computes the carry-over of V pairs through RunStudy, from a stream of its own seeded with
/// inputs.seed. Returns nothing when `cancel` was set meanwhile (no figures of some of the
/// pairs); `onPair`, when set, is called for every pair on the thread that searches it, right
/// after the search on its base series. Throws what RunStudy throws for a setup it refuses.
std::optional<CarryOverStudy>
ComputeCarryOverStudy(const CarryOverInputs& inputs, ProgressSink* progress,
                      const CancelToken* cancel = nullptr,
                      const std::function<void(int pair)>& onPair = {});

/// One carry-over on a worker thread. Progress calls reach `progress` on the thread that made
/// the task, in order, before `finished`.
class CarryOverTask : public QObject {
    Q_OBJECT
public:
    CarryOverTask(const CarryOverInputs& inputs, ProgressSink* progress,
                  std::function<void(int pair)> onPair = {}, QObject* parent = nullptr);
    /// Cancels a running computation and waits for its thread.
    ~CarryOverTask() override;

    const CarryOverInputs& Inputs() const { return m_inputs; }
    void Start();
    /// Asks the computation to stop; safe from any thread. `finished` still follows.
    void Cancel() { m_cancel.Cancel(); }
    bool IsRunning() const { return m_thread != nullptr && !m_done; }
    /// The worker thread once started (it has finished when `finished` comes), else nullptr.
    QThread* Thread() const { return m_thread.get(); }
    /// After `finished`: the result, or nothing when the task was cancelled or failed.
    std::optional<CarryOverStudy>& Result() { return m_result; }
    bool WasCancelled() const { return m_cancelled; }
    /// The failure's message when the computation threw something other than a cancel.
    const std::string& Error() const { return m_error; }

Q_SIGNALS:
    void finished();

private:
    CarryOverInputs m_inputs;
    ProgressSink* m_progress;
    std::function<void(int)> m_onPair;
    CancelToken m_cancel;
    std::unique_ptr<QThread> m_thread;
    bool m_done = false;
    bool m_destroying = false;
    bool m_cancelled = false;
    std::string m_error;
    std::optional<CarryOverStudy> m_result;
    std::optional<CarryOverStudy> m_pending; // written by the worker, read after it ended
};

} // namespace zorvane
