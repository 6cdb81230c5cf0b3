// The Zorvane document: the parameters of one study (in its two dialog objects), the results of
// the last single run ("row") and of the last sample study ("histogram"), the flags that say
// whether those are current, and the six commands.
//
// The view computes what is stale when it draws and stores it here; the commands only change
// parameters and flags and ask the views to draw again.
#pragma once

#include <vector>

#include "resources/resource.h"
#include "shell/dialogs/param_dialogs.h"
#include "shell/framework/document.h"
#include "study/statistics.h"

namespace zorvane {

// The six commands: 32771, 32782, 32773, 32779, 32780, 32781.
using res::ID_GENERATION_ROW;
using res::ID_HISTOGRAM;
using res::ID_NEW_HISTOGRAM;
using res::ID_NEW_ROW;
using res::ID_SHOW_BASE;
using res::ID_SHOW_TEST;

class CZorvaneDoc : public CDocument {
public:
    CZorvaneDoc();
    ~CZorvaneDoc() override;

    int OnNewDocument() override;
    /// Stores both parameter records; loading restores them or fails with the line and reason,
    /// changing nothing.
    void Serialize(CArchive& ar) override;

    void OnGenerationRow();
    void OnNewRow();
    void OnHistogram();
    void OnNewHistogram();
    void OnShowBase();
    void OnShowTest();

    CParamSimDlg m_simDlg;
    int m_nMode = 0; // 0 single run, 1 sample study
    std::vector<double> m_pBaseNoise;
    std::vector<double> m_pBaseTrend;
    std::vector<int> m_pBaseSignal;
    int m_nWindow = 0;
    double m_dBestValue = 0.0;
    int m_bRowReady = 0;
    std::vector<double> m_pTestNoise;
    std::vector<double> m_pTestTrend;
    std::vector<int> m_pTestSignal;
    CParamHist m_histDlg;
    SampleSummary m_summary; // what the histogram page draws
    int m_bHistReady = 0;
    double m_dPLevel = 0.0;
};

} // namespace zorvane
