// The two parameter dialogs. Each dialog object holds the parameter record it edits, so the
// document's m_simDlg.Params().m_nLength is the length in effect, and opening the dialog shows it.
// The exchange runs over the record's rows of the one field table: its controls, ranges, parsing
// and refusals.
#pragma once

#include <QString>

#include "core/params.h"
#include "shell/framework/dialog.h"

namespace zorvane {

inline constexpr int IDD_PARAM_SIM = 130;
inline constexpr int IDD_PARAM_HIST = 131;

/// Templates 130 and 131.
const DialogTemplate& ParamSimTemplate();
const DialogTemplate& ParamHistTemplate();

/// "Parameters Simulation conduct of stock": the simulation record.
class CParamSimDlg : public CDialog {
public:
    explicit CParamSimDlg(QWidget* parent = nullptr);

    /// The record in effect.
    SimParams& Params() { return m_params; }
    const SimParams& Params() const { return m_params; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    SimParams m_params;
};

/// "Histogram dialog": the sample record.
class CParamHist : public CDialog {
public:
    explicit CParamHist(QWidget* parent = nullptr);

    HistParams& Params() { return m_params; }
    const HistParams& Params() const { return m_params; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    HistParams m_params;
};

} // namespace zorvane
