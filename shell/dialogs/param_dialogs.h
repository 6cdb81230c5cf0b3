// The two parameter dialogs. Each dialog object is also the parameter record it edits, so the
// document's m_simDlg.m_nLength is the length in effect, and opening the dialog shows it.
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
class CParamSimDlg : public CDialog, public SimParams {
public:
    explicit CParamSimDlg(QWidget* parent = nullptr);

    /// The record alone, for copying and comparing.
    SimParams& Params() { return *this; }
    const SimParams& Params() const { return *this; }

    QString RefusalMessage(int controlId, const QString& accepts) override;
    QString FormatDouble(int controlId, double value) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

/// "Histogram dialog": the sample record.
class CParamHist : public CDialog, public HistParams {
public:
    explicit CParamHist(QWidget* parent = nullptr);

    HistParams& Params() { return *this; }
    const HistParams& Params() const { return *this; }

    QString RefusalMessage(int controlId, const QString& accepts) override;
    QString FormatDouble(int controlId, double value) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

} // namespace zorvane
