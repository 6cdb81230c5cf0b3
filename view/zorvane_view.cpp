#include "view/zorvane_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <ctime>
#include <utility>
#include <vector>

#include "core/single_run.h"
#include "document/zorvane_doc.h"
#include "render/charts.h"
#include "render/heatmap.h"
#include "render/pages.h"
#include "render/text_format.h"
#include "research/cscv.h"
#include "research/estimators.h"
#include "shell/framework/frames.h"
#include "shell/framework/win_app.h"
#include "study/carry_over.h"
#include "study/progress.h"
#include "study/statistics.h"
#include "study/study.h"
#include "view/carry_over_task.h"

namespace zorvane {

namespace {

/// Seeds the document's stream with the dialog's seed, if there is one, and returns the seed the
/// computation starts from: that seed, or the stream's state, which seeding with the same value
/// restores (states are odd, as seeds become).
std::int32_t StartSeed(CZorvaneDoc& doc, const std::optional<std::int32_t>& seed) {
    if (seed) {
        doc.m_stream.seed(*seed);
        return *seed;
    }
    return static_cast<std::int32_t>(doc.m_stream.state());
}

/// The single run, when stale: base and test series from the document's stream, the search on
/// the base prices, the signals of both runs with the setting found.
void ComputeRow(CZorvaneDoc& doc) {
    doc.m_bRowReady = true;
    doc.m_nRowSeed = StartSeed(doc, doc.m_simDlg.m_seed);
    SingleRun run = ComputeSingleRun(doc.m_simDlg.Params(), doc.m_stream);
    doc.m_baseNoise = std::move(run.baseNoise);
    doc.m_baseTrend = std::move(run.baseTrend);
    doc.m_testNoise = std::move(run.testNoise);
    doc.m_testTrend = std::move(run.testTrend);
    doc.m_dBestValue = run.bestValue;
    doc.m_nWindow = run.window;
    doc.m_dPLevel = run.level;
    doc.m_baseSignal = std::move(run.baseSignal);
    doc.m_testSignal = std::move(run.testSignal);
}

/// The sample study, when stale: V base/test pairs from the document's stream, summarised into
/// the document; the stream goes on where the pairs' draws end.
void ComputeHist(CZorvaneDoc& doc) {
    doc.m_bHistReady = true;
    doc.m_nSampleSeed = StartSeed(doc, doc.m_histDlg.m_seed);
    doc.m_bHasSample = true;
    StudySetup setup;
    setup.seed = doc.m_nSampleSeed;
    setup.sim = doc.m_simDlg.Params();
    setup.hist = doc.m_histDlg.Params();
    StudyResult result = RunStudy(setup, {}, dynamic_cast<ProgressSink*>(AfxGetApp()));
    doc.m_stream = result.stream;
    doc.m_summary = std::move(result.summary);
}

/// The document's carry-over inputs, copied.
CarryOverInputs CarryInputsOf(const CZorvaneDoc& doc) {
    CarryOverInputs inputs;
    inputs.sim = doc.m_simDlg.Params();
    inputs.sampleVolume = doc.m_histDlg.Params().m_nSampleVolume;
    inputs.seed = CarryOverSeed(doc);
    return inputs;
}

void StoreCarry(CZorvaneDoc& doc, const CarryOverInputs& inputs, CarryOverStudy&& study) {
    doc.m_bCarryReady = true;
    doc.m_nCarrySeed = inputs.seed;
    doc.m_carryOver = std::move(study.carryOver);
    doc.m_estimators = std::move(study.estimators);
}

/// The carry-over on this thread, for a drawing that finds it stale (a print, an export or a
/// test that sets the mode itself); the carry-over command computes it on a worker instead.
void ComputeCarry(CZorvaneDoc& doc) {
    const CarryOverInputs inputs = CarryInputsOf(doc);
    // Nothing cancels this one, so it always ends with a result.
    std::optional<CarryOverStudy> study =
        ComputeCarryOverStudy(inputs, dynamic_cast<ProgressSink*>(AfxGetApp()));
    StoreCarry(doc, inputs, std::move(*study));
}

/// The main window's status bar, or nullptr when it has none.
QStatusBar* MainStatusBar() {
    CMDIFrameWnd* main = AfxGetApp() != nullptr ? AfxGetApp()->GetMainWnd() : nullptr;
    return main != nullptr ? main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)
                           : nullptr;
}

} // namespace

std::int32_t CarryOverSeed(const CZorvaneDoc& doc) {
    if (doc.m_histDlg.m_seed) {
        return *doc.m_histDlg.m_seed;
    }
    if (doc.m_bHasSample) {
        return doc.m_nSampleSeed;
    }
    return static_cast<std::int32_t>(std::time(nullptr));
}

PageEstimates PageEstimatesOf(const research::EstimatorSummary& s) {
    PageEstimates page;
    page.blocks = s.blocks;
    page.ways = s.ways;
    page.pairs = s.pairs;
    page.estimated = s.estimated;
    page.measured = s.measured;
    page.bias = s.bias;
    page.tooShort = s.tooShort;
    page.outOfRange = s.outOfRange;
    page.noChoice = s.noChoice;
    page.dsrPairs = s.dsrPairs;
    page.meanDsr = s.meanDsr;
    for (const research::CalibrationRow& row : s.calibration) {
        page.groups.push_back(
            {FormatText("%g-%g", row.low, row.high), row.pairs, row.testGain, row.aboveMiddle});
    }
    return page;
}

CZorvaneView::CZorvaneView() {
    setObjectName(QStringLiteral("zorvaneView"));
    MapCommand(res::ID_FILE_PRINT, [this] { OnFilePrint(); });
    MapCommand(res::ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
    MapCommand(res::ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
    MapCommand(res::ID_FILE_EXPORT, [this] { OnFileExport(); });
    MapCommand(res::ID_CARRY_OVER, [this] { OnCarryOver(); });
}

CZorvaneView::~CZorvaneView() {
    // A computation still running is cancelled; it leaves the document as it was.
    if (m_pCarryTask != nullptr) {
        qApp->removeEventFilter(this);
        if (CZorvaneDoc* doc = GetDocument()) {
            doc->m_bCarryComputing = false;
        }
        m_pCarryTask.reset();
    }
}

int CZorvaneView::ZoomKey() const {
    const CZorvaneDoc* doc = GetDocument();
    return static_cast<int>(doc != nullptr ? doc->m_nMode : Page::SingleRun);
}

bool CZorvaneView::FitByDefault(int zoomKey) const {
    return zoomKey == static_cast<int>(Page::CarryOver);
}

void CZorvaneView::OnCarryOver() {
    CZorvaneDoc* doc = GetDocument();
    if (doc == nullptr || doc->m_bCarryComputing) {
        return;
    }
    if (doc->m_bCarryReady) {
        doc->OnCarryOver();
        return;
    }
    // Computed on a worker from a copy of the parameters; the page on show stays until the
    // result is there, and a cancel leaves it and the caches as they were.
    if (QStatusBar* status = MainStatusBar();
        status != nullptr && status->currentMessage() == QLatin1String(kCarryCancelledMessage)) {
        status->clearMessage();
    }
    doc->m_bCarryComputing = true;
    m_nCarryEpoch = doc->m_nCarryEpoch;
    m_pCarryTask = std::make_unique<CarryOverTask>(
        CarryInputsOf(*doc), dynamic_cast<ProgressSink*>(AfxGetApp()), m_carryPairHook);
    connect(m_pCarryTask.get(), &CarryOverTask::finished, this, &CZorvaneView::OnCarryFinished);
    qApp->installEventFilter(this);
    m_pCarryTask->Start();
}

void CZorvaneView::CancelCarryOver() {
    if (m_pCarryTask != nullptr) {
        m_pCarryTask->Cancel();
    }
}

void CZorvaneView::OnCarryFinished() {
    qApp->removeEventFilter(this);
    // Deleted later: the task is still sending the signal that called this.
    CarryOverTask* task = m_pCarryTask.release();
    task->deleteLater();
    CZorvaneDoc* doc = GetDocument();
    if (doc == nullptr) {
        return;
    }
    doc->m_bCarryComputing = false;
    if (!task->Error().empty()) {
        AfxMessageBox(QStringLiteral("Cannot compute the carry-over: %1.")
                          .arg(QString::fromStdString(task->Error())));
        return;
    }
    if (task->WasCancelled()) {
        // The page stays as it was; the status bar says why nothing came.
        if (QStatusBar* status = MainStatusBar()) {
            status->showMessage(QString::fromLatin1(kCarryCancelledMessage));
        }
        return;
    }
    // Kept only when nothing changed the parameters meanwhile.
    if (!task->Result() || doc->m_nCarryEpoch != m_nCarryEpoch) {
        return;
    }
    StoreCarry(*doc, task->Inputs(), std::move(*task->Result()));
    doc->OnCarryOver();
}

bool CZorvaneView::eventFilter(QObject* watched, QEvent* event) {
    if (m_pCarryTask != nullptr && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        QApplication::activeModalWidget() == nullptr) {
        CancelCarryOver();
        return true;
    }
    return CView::eventFilter(watched, event);
}

// Null when no document is attached or it is of another class; OnDraw relies on this to draw
// nothing.
CZorvaneDoc* CZorvaneView::GetDocument() const {
    return dynamic_cast<CZorvaneDoc*>(CView::GetDocument());
}

int CZorvaneView::PreCreateWindow(CREATESTRUCT& cs) {
    return CView::PreCreateWindow(cs);
}

void CZorvaneView::OnDraw(Surface* pDC) {
    CZorvaneDoc* doc = GetDocument();
    if (doc == nullptr || pDC == nullptr) {
        return;
    }
    const int N = doc->m_simDlg.Params().m_nLength;
    const double seedPrice = doc->m_simDlg.Params().m_dSeedPrice;
    const Side show = SideOf(doc->m_simDlg.Params().m_nShow);

    if (doc->m_nMode == Page::SingleRun) {
        if (!doc->m_bRowReady) {
            ComputeRow(*doc);
        }
        if (show == Side::Base) {
            DrawRow(*pDC, doc->m_baseNoise.data(), doc->m_baseTrend.data(), N, seedPrice,
                    doc->m_baseSignal.data(), doc->m_nWindow);
        } else {
            DrawRow(*pDC, doc->m_testNoise.data(), doc->m_testTrend.data(), N, seedPrice,
                    doc->m_testSignal.data(), doc->m_nWindow);
        }
        DrawRowAnnotations(*pDC, show, CriterionOf(doc->m_simDlg.Params().m_nOptimType),
                           doc->m_dPLevel, doc->m_nWindow);
        DrawRowSeed(*pDC, doc->m_nRowSeed);
        return;
    }

    if (doc->m_nMode == Page::CarryOver) {
        if (!doc->m_bCarryReady) {
            ComputeCarry(*doc);
        }
        const PageEstimates estimates = PageEstimatesOf(doc->m_estimators);
        const int end = DrawCarryOverPage(
            *pDC, doc->m_carryOver,
            CarryOverDetails(doc->m_histDlg.Params().m_nSampleVolume, N, doc->m_nCarrySeed),
            &estimates);
        DrawCarrySeed(*pDC, end, doc->m_nCarrySeed);
        return;
    }

    if (!doc->m_bHistReady) {
        ComputeHist(*doc);
    }
    DrawHistPage(*pDC, doc->m_summary, show, doc->m_histDlg.Params().m_nHistSize);
    DrawHistSeed(*pDC, doc->m_nSampleSeed);
}

int CZorvaneView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

// Nothing to set up or release around printing, since the pages are drawn from the document's
// caches.
void CZorvaneView::OnBeginPrinting(Surface* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CZorvaneView::OnEndPrinting(Surface* /*pDC*/, CPrintInfo* /*pInfo*/) {}

// The fixed size of the drawing in its own units, the same as the size hint below.
QSize CZorvaneView::GetDrawingExtent() const {
    return {kDrawingWidth, kDrawingHeight};
}

QSize CZorvaneView::sizeHint() const {
    return {kDrawingWidth, kDrawingHeight};
}

} // namespace zorvane
