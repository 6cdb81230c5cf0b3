// The two parameter dialogs. Each dialog object holds the parameter record it edits, so the
// document's m_simDlg.Params().m_nLength is the length in effect, and opening the dialog shows it.
// The exchange runs over the record's rows of the one field table: its controls, ranges, parsing
// and refusals.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/params.h"
#include "shell/framework/dialog.h"

namespace zorvane {

inline constexpr int IDD_PARAM_SIM = 130;
inline constexpr int IDD_PARAM_HIST = 131;
/// The "Seed" edit fields of the two dialogs.
inline constexpr int IDC_SIM_SEED = 1027;
inline constexpr int IDC_HIST_SEED = 1029;

/// "Parameters Simulation conduct of stock": the simulation record.
class CParamSimDlg : public CDialog {
public:
    explicit CParamSimDlg(QWidget* parent = nullptr);

    /// The record in effect.
    SimParams& Params() { return m_params; }
    const SimParams& Params() const { return m_params; }

    /// The seed the single run starts from; none: the stream goes on from where it is (seeded
    /// from the clock when the window opened).
    std::optional<std::int32_t> m_seed;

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

    /// The seed the sample study and the carry-over start from; none: the sample study goes on
    /// with the stream, the carry-over takes the clock.
    std::optional<std::int32_t> m_seed;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    HistParams m_params;
};

} // namespace zorvane
