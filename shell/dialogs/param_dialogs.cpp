/*
 * Lays out the two parameter dialogs as control tables and moves values between their controls and
 * the records and seeds held by the dialog objects. One DoDataExchange pass takes a record's rows
 * from the field table and then the seed, in either direction, sharing one CDataExchange. On the
 * way in, an accepted edit field writes its member at once and leaves an undo step, so that a
 * later refusal can put it back. Control ids tie template, field table and seed constants
 * together, so a number changed in one must change in the others.
 */
#include "shell/dialogs/param_dialogs.h"

#include <QLineEdit>
#include <optional>
#include <string>
#include <type_traits>

#include "shell/framework/resource_strings.h"

namespace zorvane {

namespace {

constexpr unsigned kButton = kTabStop;
// A label's kGroup also ends the radio group before it: the group begun by button 1018 runs past
// 1019 and box 1020 and stops at label 1026.
constexpr unsigned kLabel = kGroup;
constexpr unsigned kEdit = kTabStop;
constexpr unsigned kBox = 0;
// Only the first button of a group has kGroup. DDX_Radio counts from it, so 1011 checked gives 0
// and 1012 gives 1.
constexpr unsigned kFirstRadio = kGroup;
constexpr unsigned kRadio = 0;

// Template 130, in template order (which is also the tab order).
constexpr DialogControl kSimControls[] = {
    {ControlKind::DefPushButton, 1, "OK", 220, 125, 50, 14, kButton, "okButton"},
    {ControlKind::PushButton, 2, "Cancel", 220, 149, 50, 14, kButton, "cancelButton"},
    {ControlKind::Label, 1001, "Length row:", 22, 18, 40, 10, kLabel, "lengthLabel"},
    {ControlKind::Edit, 1000, "", 67, 16, 47, 14, kEdit, "lengthEdit"},
    {ControlKind::Label, 1002, "Lambda:", 144, 61, 40, 8, kLabel, "lambdaLabel"},
    {ControlKind::Edit, 1003, "", 201, 58, 47, 14, kEdit, "lambdaEdit"},
    {ControlKind::Label, 1004, "Angle variation:", 143, 95, 51, 11, kLabel, "angleVariationLabel"},
    {ControlKind::Edit, 1005, "", 201, 92, 47, 14, kEdit, "angleVariationEdit"},
    {ControlKind::Label, 1014, "Angle average:", 143, 79, 52, 8, kLabel, "angleAverageLabel"},
    {ControlKind::Edit, 1006, "", 201, 75, 47, 14, kEdit, "angleAverageEdit"},
    {ControlKind::Label, 1017, "Noise variation:", 31, 49, 55, 11, kLabel, "noiseLabel"},
    {ControlKind::Edit, 1007, "", 61, 60, 51, 14, kEdit, "noiseEdit"},
    {ControlKind::Label, 1016, "Seed price:", 144, 37, 36, 12, kLabel, "seedPriceLabel"},
    {ControlKind::Edit, 1008, "", 201, 35, 48, 14, kEdit, "seedPriceEdit"},
    {ControlKind::GroupBox, 1009, "Parameters of trand", 135, 21, 127, 98, kBox, "trendBox"},
    {ControlKind::GroupBox, 1015, "Parameter of broun", 11, 40, 116, 40, kBox, "noiseBox"},
    {ControlKind::RadioButton, 1011, "profit", 39, 102, 33, 10, kFirstRadio, "profitRadio"},
    {ControlKind::RadioButton, 1012, "profit/drawndown", 39, 115, 73, 10, kRadio, "ratioRadio"},
    {ControlKind::GroupBox, 1013, "Type of optimization", 11, 90, 116, 44, kBox, "optimizationBox"},
    {ControlKind::RadioButton, 1018, "base", 152, 134, 31, 10, kFirstRadio, "baseRadio"},
    {ControlKind::RadioButton, 1019, "test", 152, 145, 29, 10, kRadio, "testRadio"},
    {ControlKind::GroupBox, 1020, "Show", 140, 124, 64, 33, kBox, "showBox"},
    {ControlKind::Label, 1026, "Seed:", 14, 146, 22, 10, kLabel, "seedLabel"},
    {ControlKind::Edit, IDC_SIM_SEED, "", 40, 144, 87, 14, kEdit, "seedEdit"},
};

// Template 131.
constexpr DialogControl kHistControls[] = {
    {ControlKind::DefPushButton, 1, "OK", 23, 100, 30, 9, kButton, "okButton"},
    {ControlKind::PushButton, 2, "Cancel", 74, 99, 30, 10, kButton, "cancelButton"},
    {ControlKind::Label, 1021, "Sample volume:", 15, 27, 51, 10, kLabel, "sampleVolumeLabel"},
    {ControlKind::Edit, 1022, "", 74, 25, 36, 14, kEdit, "sampleVolumeEdit"},
    {ControlKind::Label, 1024, "Histogram size:", 16, 51, 56, 10, kLabel, "histSizeLabel"},
    {ControlKind::Edit, 1023, "", 73, 50, 36, 14, kEdit, "histSizeEdit"},
    // The box holds the seed too, under the two fields and above OK and Cancel.
    {ControlKind::GroupBox, 1025, "Parameters of sample", 10, 7, 110, 88, kBox, "sampleBox"},
    {ControlKind::Label, 1028, "Seed:", 15, 75, 22, 10, kLabel, "seedLabel"},
    {ControlKind::Edit, IDC_HIST_SEED, "", 40, 73, 70, 14, kEdit, "seedEdit"},
};

// The template holds a span over the control array and CDialog keeps a reference to the template,
// so both must outlive the dialogs. Controls must fit the client size: Cancel ends lowest, at 149
// + 14 = 163 of 170 units.
const DialogTemplate kSimTemplate{
    IDD_PARAM_SIM, "Parameters Simulation conduct of stock", 277, 170, "MS Shell Dlg", 8,
    kSimControls};
const DialogTemplate kHistTemplate{IDD_PARAM_HIST, "Histogram dialog", 134, 114, "MS Shell Dlg", 8,
                                   kHistControls};

/// Exchanges one field of a record with its control: a radio group by the checked button, an
/// edit field by its text, parsed and checked against the dialog's range by the field table.
template <class Params>
void ExchangeField(CDataExchange* pDX, const FieldEntry& field, Params& params) {
    // simWhole points to a member of SimParams, so this branch would not compile for HistParams;
    // if constexpr drops it there.
    if constexpr (std::is_same_v<Params, SimParams>) {
        if (field.kind == FieldKind::Radio) {
            DDX_Radio(pDX, field.controlId, params.*field.member.simWhole);
            return;
        }
    }
    // The first refusal stands: going on would move m_idLastControl away from the refused field.
    if (pDX->Failed()) {
        return;
    }
    // Fail takes no control id and blames the last one exchanged, so this is set before parsing.
    pDX->m_idLastControl = field.controlId;
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->GetDlgItem(field.controlId));
    // A control that is missing or not a line edit is passed over without a refusal, and its
    // member keeps its value.
    if (edit == nullptr) {
        return;
    }
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(QString::fromStdString(FormatPlain(GetField(params, field))));
        return;
    }
    std::string error;
    const std::optional<double> value =
        ParseField(field, edit->text().trimmed().toStdString(), &error, Front::Dialog);
    if (!value) {
        pDX->Fail(QString::fromStdString(error));
        return;
    }
    // The old value is read before the write. If a length goes from 100 to 1050 and a later field
    // is refused, the undo step sets 100 again. It holds params and field by reference, so both
    // must outlive the exchange.
    const double old = GetField(params, field);
    pDX->RememberUndo([&params, &field, old] { SetField(params, field, old); });
    SetField(params, field, *value);
}

// The caller must pair record and params correctly, Record::Sim with SimParams and Record::Hist
// with HistParams, as the signature does not tie them.
template <class Params> void ExchangeRecord(CDataExchange* pDX, Record record, Params& params) {
    for (const FieldEntry& field : Fields(record)) {
        ExchangeField(pDX, field, params);
    }
}

/// Exchanges the "Seed" field, after the record's: empty text is no seed.
void ExchangeSeed(CDataExchange* pDX, int controlId, std::optional<std::int32_t>& seed) {
    if (pDX->Failed()) {
        return;
    }
    pDX->m_idLastControl = controlId;
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->GetDlgItem(controlId));
    if (edit == nullptr) {
        return;
    }
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(QString::fromStdString(FormatSeed(seed)));
        return;
    }
    std::string error;
    // Unlike the record's edit fields, the text is passed on untrimmed. Refusal is told by valid
    // and not by a missing seed, since no seed is an accepted entry.
    const SeedEntry entry = ParseSeed(edit->text().toStdString(), &error);
    if (!entry.valid) {
        pDX->Fail(QString::fromStdString(error));
        return;
    }
    const std::optional<std::int32_t> old = seed;
    pDX->RememberUndo([&seed, old] { seed = old; });
    seed = entry.seed;
}

} // namespace

CParamSimDlg::CParamSimDlg(QWidget* parent) : CDialog(kSimTemplate, parent) {}

// The order decides which message appears: with a bad record field and a bad seed, the record
// field is reported and the seed is not read.
void CParamSimDlg::DoDataExchange(CDataExchange* pDX) {
    ExchangeRecord(pDX, Record::Sim, m_params);
    ExchangeSeed(pDX, IDC_SIM_SEED, m_seed);
}

CParamHist::CParamHist(QWidget* parent) : CDialog(kHistTemplate, parent) {}

void CParamHist::DoDataExchange(CDataExchange* pDX) {
    ExchangeRecord(pDX, Record::Hist, m_params);
    ExchangeSeed(pDX, IDC_HIST_SEED, m_seed);
}

} // namespace zorvane
