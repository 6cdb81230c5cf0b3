/*
 * Draws the document in one of three modes and computes the results a mode needs only when its
 * ready flag is 0. Results, flags and the seeds used are stored in the document, so several views,
 * printing and export go through OnDraw and share them. Whatever changes a parameter must clear
 * the flags that depend on it. The single run and the sample study take numbers from the
 * process-wide stream, so their order matters; the carry-over has its own generator and leaves
 * that stream alone.
 */
#include "view/zorvane_view.h"

#include <ctime>
#include <utility>
#include <vector>

#include "core/random.h"
#include "core/single_run.h"
#include "document/zorvane_doc.h"
#include "render/charts.h"
#include "render/heatmap.h"
#include "render/pages.h"
#include "render/text_format.h"
#include "research/cscv.h"
#include "research/estimators.h"
#include "shell/framework/win_app.h"
#include "study/carry_over.h"
#include "study/progress.h"
#include "study/sample.h"
#include "study/statistics.h"

namespace zorvane {

namespace {

/// Seeds the shared stream with the dialog's seed, if there is one, and returns the seed the
/// computation starts from: that seed, or the stream's state, which SetSeed of the same value
/// restores (states are odd, as seeds become).
std::int32_t StartSeed(const std::optional<std::int32_t>& seed) {
    if (seed) {
        SetSeed(*seed);
        return *seed;
    }
    return static_cast<std::int32_t>(ProcessGenerator().state());
}

/// The single run, when stale: base and test series, the search on the base prices, the signals
/// of both runs with the setting found.
void ComputeRow(CZorvaneDoc& doc) {
    doc.m_bRowReady = 1;
    // Must come before the computation: it either seeds the stream or notes the state the run is
    // about to start from.
    doc.m_nRowSeed = StartSeed(doc.m_simDlg.m_seed);
    SingleRun run = ComputeSingleRun(doc.m_simDlg.Params());
    doc.m_pBaseNoise = std::move(run.baseNoise);
    doc.m_pBaseTrend = std::move(run.baseTrend);
    doc.m_pTestNoise = std::move(run.testNoise);
    doc.m_pTestTrend = std::move(run.testTrend);
    doc.m_dBestValue = run.bestValue;
    doc.m_nWindow = run.window;
    doc.m_dPLevel = run.level;
    doc.m_pBaseSignal = std::move(run.baseSignal);
    doc.m_pTestSignal = std::move(run.testSignal);
}

/// The sample study, when stale: V base/test pairs, summarised into the document.
void ComputeHist(CZorvaneDoc& doc, int N) {
    // Set before the work, so an OnDraw entered while progress is being reported would not start
    // the study a second time.
    doc.m_bHistReady = 1;
    doc.m_nSampleSeed = StartSeed(doc.m_histDlg.m_seed);
    const SimParams& p = doc.m_simDlg.Params();
    const int V = doc.m_histDlg.Params().m_nSampleVolume;
    const int B = doc.m_histDlg.Params().m_nHistSize;
    // A volume of zero or less gives empty arrays; casting a negative number directly would ask
    // for an enormous size.
    const auto count = static_cast<std::size_t>(V > 0 ? V : 0);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);

    SampleOptions options;
    options.threads = 0; // every core; the results do not depend on it
    // The cast yields null when the application object is not a ProgressSink. No generator is set
    // in these options, so the study draws from the process stream.
    options.progress = dynamic_cast<ProgressSink*>(AfxGetApp());
    RunSample(p.m_dNoise, p.m_dLambda, p.m_dAngleAverage, p.m_dAngleVariation, baseIncome.data(),
              baseDrawdown.data(), testIncome.data(), testDrawdown.data(), N, V, p.m_nOptimType,
              options);

    SampleSummary summary;
    SummarizeSample(baseIncome.data(), baseDrawdown.data(), testIncome.data(), testDrawdown.data(),
                    V, B, summary);
    doc.m_summary = std::move(summary);
}

/// The carry-over, when stale: a sample of V pairs that keeps every pair's 80-setting scores on
/// both series, from a stream of its own seeded with the requested seed or the clock.
void ComputeCarry(CZorvaneDoc& doc, int N) {
    doc.m_bCarryReady = 1;
    const SimParams& p = doc.m_simDlg.Params();
    const int V = doc.m_histDlg.Params().m_nSampleVolume;
    // The seed is kept even when it comes from the clock, so the page can print it and the same
    // sample can be made again.
    doc.m_nCarrySeed = doc.m_histDlg.m_seed ? *doc.m_histDlg.m_seed
                                            : static_cast<std::int32_t>(std::time(nullptr));
    Generator generator;
    generator.seed(doc.m_nCarrySeed);
    const auto count = static_cast<std::size_t>(V > 0 ? V : 0);
    std::vector<double> baseIncome(count), baseDrawdown(count), testIncome(count),
        testDrawdown(count);
    std::vector<int> windows;
    std::vector<double> levels;
    std::vector<GridScores> baseScores, testScores;

    SampleOptions options;
    options.threads = 0;
    options.generator = &generator;
    options.progress = dynamic_cast<ProgressSink*>(AfxGetApp());
    // These four point at local vectors that the run fills pair by pair; ComputeCarryOver reads
    // them afterwards.
    options.windows = &windows;
    options.levels = &levels;
    options.baseScores = &baseScores;
    options.testScores = &testScores;
    // The estimators of every pair's base series, on the pair's own thread.
    const research::CscvPlan plan(research::kDefaultCscvBlocks);
    // Sized in advance so that each thread writes only its own pair's slot; growing the vector
    // from the callback would be a data race.
    std::vector<research::PairEstimate> estimates(count);
    const int criterion = p.m_nOptimType;
    // estimates and plan are captured by reference and have to outlive the run, while N and the
    // criterion are copied.
    options.onBaseSeries = [&estimates, &plan, N, criterion](int pair, const double* prices,
                                                             int chosen) {
        estimates[static_cast<std::size_t>(pair)] =
            research::EstimatePair(plan, prices, N, criterion, chosen);
    };
    RunSample(p.m_dNoise, p.m_dLambda, p.m_dAngleAverage, p.m_dAngleVariation, baseIncome.data(),
              baseDrawdown.data(), testIncome.data(), testDrawdown.data(), N, V, p.m_nOptimType,
              options);
    doc.m_carryOver = ComputeCarryOver(baseScores, testScores, windows, levels, baseIncome,
                                       baseDrawdown, testIncome, testDrawdown, p.m_nOptimType);
    // Has to follow the carry-over, whose logits it reads.
    doc.m_estimators =
        research::SummarizeEstimates(plan, estimates, doc.m_carryOver.logits, testIncome);
}

} // namespace

PageEstimates PageEstimatesOf(const research::EstimatorSummary& s) {
    PageEstimates page;
    page.blocks = s.blocks;
    page.ways = s.ways;
    page.pairs = s.pairs;
    page.estimated = s.estimated;
    page.measured = s.measured;
    page.bias = s.bias;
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
    // Restarts the process-wide stream each time a view is made, a second window on the same
    // document included. Cached results are not touched.
    SetSeed(static_cast<std::int32_t>(std::time(nullptr)));
    MapCommand(res::ID_FILE_PRINT, [this] { OnFilePrint(); });
    MapCommand(res::ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
    MapCommand(res::ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
    MapCommand(res::ID_FILE_EXPORT, [this] { OnFileExport(); });
}

CZorvaneView::~CZorvaneView() = default;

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
    // Read from the present parameters, not from the cache. The series are passed on as bare
    // pointers with N, so a new length must clear the row flag, or the drawing would not match the
    // arrays.
    const int N = doc->m_simDlg.Params().m_nLength;
    const double seedPrice = doc->m_simDlg.Params().m_dSeedPrice;
    const int show = doc->m_simDlg.Params().m_nShow;

    if (doc->m_nMode == 0) {
        if (doc->m_bRowReady == 0) {
            ComputeRow(*doc);
        }
        if (show == 0) {
            DrawRow(*pDC, doc->m_pBaseNoise.data(), doc->m_pBaseTrend.data(), N, seedPrice,
                    doc->m_pBaseSignal.data(), doc->m_nWindow);
        } else {
            DrawRow(*pDC, doc->m_pTestNoise.data(), doc->m_pTestTrend.data(), N, seedPrice,
                    doc->m_pTestSignal.data(), doc->m_nWindow);
        }
        // The level and window were found on the base prices and apply to both sides, so only the
        // side shown changes here.
        DrawRowAnnotations(*pDC, show, doc->m_simDlg.Params().m_nOptimType, doc->m_dPLevel,
                           doc->m_nWindow);
        DrawRowSeed(*pDC, doc->m_nRowSeed);
        return;
    }

    if (doc->m_nMode == 2) {
        if (doc->m_bCarryReady == 0) {
            ComputeCarry(*doc, N);
        }
        // Converted again at each drawing; the page gets a pointer to this local, valid for the
        // call. The side shown plays no part, as the page holds both.
        const PageEstimates estimates = PageEstimatesOf(doc->m_estimators);
        DrawCarryOverPage(
            *pDC, doc->m_carryOver,
            CarryOverDetails(doc->m_histDlg.Params().m_nSampleVolume, N, doc->m_nCarrySeed),
            &estimates);
        return;
    }

    // Any mode other than 0 and 2 ends up here.
    if (doc->m_bHistReady == 0) {
        ComputeHist(*doc, N);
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
