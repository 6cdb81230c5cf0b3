// The Zorvane document: the parameters of one study (in its two dialog objects), the results of
// the last single run ("row") and of the last sample study ("histogram"), the flags that say
// whether those are current, the carry-over of the sample parameters, and the commands.
//
// The view computes what is stale when it draws and stores it here; the commands only change
// parameters and flags and ask the views to draw again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/random.h"
#include "research/estimators.h"
#include "resources/resource.h"
#include "shell/dialogs/param_dialogs.h"
#include "shell/framework/document.h"
#include "study/carry_over.h"
#include "study/statistics.h"

namespace zorvane {

// The six commands: 32771, 32782, 32773, 32779, 32780, 32781, and the carry-over page 32783.
using res::ID_CARRY_OVER;
using res::ID_GENERATION_ROW;
using res::ID_HISTOGRAM;
using res::ID_NEW_HISTOGRAM;
using res::ID_NEW_ROW;
using res::ID_SHOW_BASE;
using res::ID_SHOW_TEST;

/// The page a document shows.
enum class Page { SingleRun, SampleStudy, CarryOver };

/// The state a new document's stream starts from, given the clock in whole seconds: that time
/// (made odd, as every seed becomes), unless a document made earlier in this process already
/// started there or later; then two past the latest start, so that no two documents of one
/// process draw the same series. Called once for every document made.
std::uint32_t NextDocumentStreamStart(std::int64_t clockSeconds);

class CZorvaneDoc : public CDocument {
public:
    /// Seeds the document's stream with NextDocumentStreamStart of the current time.
    CZorvaneDoc();
    ~CZorvaneDoc() override;

    int OnNewDocument() override;
    /// Stores both parameter records; loading restores them or fails with the line and reason,
    /// changing nothing.
    void Serialize(CArchive& ar) override;

    /// The commands. An OK in either dialog that changes a value, and "base" or "test" when they
    /// change the side shown, mark the document modified, so that closing it asks to save.
    void OnGenerationRow();
    void OnNewRow();
    void OnHistogram();
    void OnNewHistogram();
    void OnShowBase();
    void OnShowTest();
    /// Shows the base or the test series; a change marks the document modified.
    void ShowSide(Side side);
    /// Shows the carry-over page; computed when stale, otherwise drawn from its cache.
    void OnCarryOver();

    CParamSimDlg m_simDlg;
    Page m_nMode = Page::SingleRun;
    std::vector<double> m_baseNoise;
    std::vector<double> m_baseTrend;
    std::vector<int> m_baseSignal;
    int m_nWindow = 0;
    double m_dBestValue = 0.0;
    bool m_bRowReady = false;
    std::vector<double> m_testNoise;
    std::vector<double> m_testTrend;
    std::vector<int> m_testSignal;
    CParamHist m_histDlg;
    SampleSummary m_summary; // what the histogram page draws
    bool m_bHistReady = false;
    double m_dPLevel = 0.0;
    /// The carry-over of the sample parameters, current while m_bCarryReady is true; cleared by
    /// every command that changes the sample parameters or asks for a new sample.
    bool m_bCarryReady = false;
    CarryOver m_carryOver;
    /// The CSCV estimate and the deflated Sharpe ratio of the same pairs' base series.
    research::EstimatorSummary m_estimators;
    /// The stream the single run and the sample study draw from when their dialog has no seed;
    /// every document owns one, so that the documents of one process never draw from each
    /// other's. A dialog's seed reseeds it, and each computation leaves it where its draws end.
    Generator m_stream;
    /// The seed the carry-over's sample was drawn from: the sample dialog's seed, the seed of
    /// the last sample, or the current time in whole seconds. The carry-over draws from a
    /// stream of its own, so the single run and the sample study go on with m_stream as before.
    std::int32_t m_nCarrySeed = 0;
    /// The seeds the last single run and the last sample study started from: the dialog's seed,
    /// or m_stream's state at the start (every state is the state of a seed), so that
    /// zorvane-cli with the same seed and parameters computes the same.
    std::int32_t m_nRowSeed = 0;
    std::int32_t m_nSampleSeed = 0;
    /// A sample study has been computed (m_nSampleSeed is its seed).
    bool m_bHasSample = false;
    /// A carry-over is being computed off the user-interface thread.
    bool m_bCarryComputing = false;
    /// Grows whenever the carry-over's cache is cleared, so that a computation started before
    /// keeps nothing.
    int m_nCarryEpoch = 0;

private:
    void ClearCarry();
};

} // namespace zorvane
