// The Zorvane view: its OnDraw computes whatever the document's flags mark as stale, stores it
// in the document and draws it (the single-run chart or the sample-study page).
#pragma once

#include "shell/framework/view.h"

#include "render/pages.h"
#include "research/estimators.h"

namespace zorvane {

class CZorvaneDoc;

/// The estimators' summary as the carry-over page shows it.
PageEstimates PageEstimatesOf(const research::EstimatorSummary& summary);

class CZorvaneView : public CView {
    Q_OBJECT
public:
    /// Seeds the shared generator with the current time in whole seconds.
    CZorvaneView();
    ~CZorvaneView() override;

    CZorvaneDoc* GetDocument() const;

    int PreCreateWindow(CREATESTRUCT& cs) override;
    /// With no document draws nothing. Row mode: computes the single run when m_bRowReady is 0,
    /// then draws the run m_nShow selects with its annotations. Histogram mode: runs and
    /// summarises the sample when m_bHistReady is 0, then draws the side m_nShow selects.
    /// Carry-over mode: computes the carry-over when m_bCarryReady is 0, then draws both sides.
    void OnDraw(Surface* pDC) override;
    int OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(Surface* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(Surface* pDC, CPrintInfo* pInfo) override;
    /// The drawing area, 800 by 800.
    QSize GetDrawingExtent() const override;
    QSize sizeHint() const override;
};

} // namespace zorvane
