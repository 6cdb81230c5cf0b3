// The Zorvane view: its OnDraw computes whatever the document's flags mark as stale, stores it
// in the document and draws it (the single-run chart or the sample-study page).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/framework/view.h"

#include "render/pages.h"
#include "research/estimators.h"

namespace zorvane {

class CZorvaneDoc;
class CarryOverTask;

/// The seed a carry-over of the document starts from: the sample dialog's seed; else the seed
/// of the document's last sample, so that both pages show the same pairs; else the current time
/// in whole seconds.
std::int32_t CarryOverSeed(const CZorvaneDoc& doc);

/// What the status bar says when a carry-over was cancelled.
inline constexpr const char* kCarryCancelledMessage = "Carry-over cancelled";

/// The estimators' summary as the carry-over page shows it.
PageEstimates PageEstimatesOf(const research::EstimatorSummary& summary);

class CZorvaneView : public CView {
    Q_OBJECT
public:
    CZorvaneView();
    ~CZorvaneView() override;

    CZorvaneDoc* GetDocument() const;

    int PreCreateWindow(CREATESTRUCT& cs) override;
    /// With no document draws nothing. Row mode: computes the single run when m_bRowReady is false,
    /// then draws the run m_nShow selects with its annotations. Histogram mode: runs and
    /// summarises the sample when m_bHistReady is false, then draws the side m_nShow selects.
    /// Carry-over mode: computes the carry-over when m_bCarryReady is false, then draws both sides.
    void OnDraw(Surface* pDC) override;
    int OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(Surface* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(Surface* pDC, CPrintInfo* pInfo) override;
    /// The drawing area, 800 by 800.
    QSize GetDrawingExtent() const override;
    QSize sizeHint() const override;

    /// The carry-over command: shows the page when its cache is current, else computes it on a
    /// worker thread (progress bar, wait cursor, Esc cancels) and shows it when done. A
    /// cancelled computation leaves the page and the caches as they were (the next command
    /// computes afresh) and says so in the status bar.
    void OnCarryOver();
    /// Asks a running carry-over to stop (what Esc does).
    void CancelCarryOver();
    /// The running carry-over, or nullptr.
    CarryOverTask* CarryTask() const { return m_pCarryTask.get(); }
    /// Called on the worker for every pair of the next carry-over started (tests drive a cancel
    /// through it).
    std::function<void(int pair)> m_carryPairHook;

protected:
    /// The page kind: the document's mode. The carry-over page fits the window by default.
    int ZoomKey() const override;
    bool FitByDefault(int zoomKey) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCarryFinished();

    std::unique_ptr<CarryOverTask> m_pCarryTask;
    int m_nCarryEpoch = 0; // the document's when the running task started
};

} // namespace zorvane
