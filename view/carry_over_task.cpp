#include "view/carry_over_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "research/cscv.h"
#include "research/estimator_observer.h"

namespace zorvane {

std::optional<CarryOverStudy> ComputeCarryOverStudy(const CarryOverInputs& inputs,
                                                    ProgressSink* progress,
                                                    const CancelToken* cancel,
                                                    const std::function<void(int pair)>& onPair) {
    StudySetup setup;
    setup.seed = inputs.seed;
    setup.sim = inputs.sim;
    setup.hist.m_nSampleVolume = inputs.sampleVolume;
    setup.cscvBlocks = research::kDefaultCscvBlocks;

    Wants wants;
    wants.carryOver = true;
    // The estimators of every pair's base series, on the pair's own thread.
    research::WantEstimators(wants);
    if (onPair) {
        wants.onBaseSeries = [&onPair](int pair, const double*, int) { onPair(pair); };
    }
    StudyResult result = RunStudy(setup, wants, progress, cancel);
    research::EstimatorsResult* estimators = research::EstimatorsOf(result);
    if (!result.Done() || !result.carryOver || estimators == nullptr) {
        return std::nullopt;
    }
    CarryOverStudy study;
    study.carryOver = std::move(*result.carryOver);
    study.estimators = std::move(estimators->summary);
    return study;
}

namespace {

// Passes the progress calls of the worker thread on to a sink on the task's own thread.
class QueuedProgress : public ProgressSink {
public:
    QueuedProgress(QObject* context, ProgressSink* sink) : context_(context), sink_(sink) {}
    void BeginProgress(int from, int to) override {
        Post([sink = sink_, from, to] { sink->BeginProgress(from, to); });
    }
    void ShowProgress(int bShow) override {
        Post([sink = sink_, bShow] { sink->ShowProgress(bShow); });
    }
    void StepProgress() override {
        Post([sink = sink_] { sink->StepProgress(); });
    }

private:
    template <class Call> void Post(Call call) {
        QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
    }
    QObject* context_;
    ProgressSink* sink_;
};

} // namespace

CarryOverTask::CarryOverTask(const CarryOverInputs& inputs, ProgressSink* progress,
                             std::function<void(int pair)> onPair, QObject* parent)
    : QObject(parent), m_inputs(inputs), m_progress(progress), m_onPair(std::move(onPair)) {}

CarryOverTask::~CarryOverTask() {
    if (m_thread != nullptr) {
        // Nobody hears of the end of a task that is going away.
        m_destroying = true;
        blockSignals(true);
        m_cancel.Cancel();
        m_thread->wait();
        // The progress calls the worker posted, among them the one that hides the bar and ends
        // the wait cursor, still reach their sink.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void CarryOverTask::Start() {
    if (m_thread != nullptr) {
        return;
    }
    auto queued = m_progress != nullptr ? std::make_shared<QueuedProgress>(this, m_progress)
                                        : std::shared_ptr<QueuedProgress>();
    m_thread.reset(QThread::create([this, queued] {
        try {
            m_pending = ComputeCarryOverStudy(m_inputs, queued.get(), &m_cancel, m_onPair);
            m_cancelled = !m_pending.has_value();
        } catch (const std::exception& error) {
            m_error = error.what();
        } catch (...) {
            m_error = "the computation failed";
        }
    }));
    // Queued: runs on this object's thread after every progress call the worker posted.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        if (m_destroying) {
            return;
        }
        m_done = true;
        if (!m_cancelled && m_error.empty()) {
            m_result = std::move(m_pending);
        }
        m_pending.reset();
        Q_EMIT finished();
    });
    m_thread->start();
}

} // namespace zorvane
