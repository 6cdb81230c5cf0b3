#include "shell/dialogs/param_dialogs.h"

#include <array>

#include "shell/framework/resource_strings.h"

namespace zorvane {

namespace {

constexpr unsigned kButton = kTabStop;
constexpr unsigned kLabel = kGroup;
constexpr unsigned kEdit = kTabStop;
constexpr unsigned kBox = 0;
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
};

// Template 131.
constexpr DialogControl kHistControls[] = {
    {ControlKind::DefPushButton, 1, "OK", 23, 79, 30, 9, kButton, "okButton"},
    {ControlKind::PushButton, 2, "Cancel", 74, 78, 30, 10, kButton, "cancelButton"},
    {ControlKind::Label, 1021, "Sample volume:", 15, 27, 51, 10, kLabel, "sampleVolumeLabel"},
    {ControlKind::Edit, 1022, "", 74, 25, 36, 14, kEdit, "sampleVolumeEdit"},
    {ControlKind::Label, 1024, "Histogram size:", 16, 51, 56, 10, kLabel, "histSizeLabel"},
    {ControlKind::Edit, 1023, "", 73, 50, 36, 14, kEdit, "histSizeEdit"},
    {ControlKind::GroupBox, 1025, "Parameters of sample", 10, 7, 110, 67, kBox, "sampleBox"},
};

const DialogTemplate kSimTemplate{
    IDD_PARAM_SIM, "Parameters Simulation conduct of stock", 277, 170, "MS Shell Dlg", 8,
    kSimControls};
const DialogTemplate kHistTemplate{IDD_PARAM_HIST, "Histogram dialog", 134, 95, "MS Shell Dlg", 8,
                                   kHistControls};

/// The refusal of a field, worded once for the dialogs and the batch tool alike.
QString FieldRefusal(Record record, int controlId, const QString& fallback) {
    for (const FieldSpec& field : Fields(record)) {
        if (field.controlId == controlId) {
            return QString::fromStdString(AcceptsMessage(field));
        }
    }
    return fallback;
}

} // namespace

const DialogTemplate& ParamSimTemplate() {
    return kSimTemplate;
}
const DialogTemplate& ParamHistTemplate() {
    return kHistTemplate;
}

CParamSimDlg::CParamSimDlg(QWidget* parent) : CDialog(kSimTemplate, parent) {}

void CParamSimDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, 1000, m_nLength);
    DDV_MinMaxLong(pDX, m_nLength, 10, 1050);
    DDX_Text(pDX, 1007, m_dNoise);
    DDV_MinMaxDouble(pDX, m_dNoise, -1, 10000);
    DDX_Text(pDX, 1008, m_dSeedPrice);
    DDX_Text(pDX, 1003, m_dLambda);
    DDX_Text(pDX, 1006, m_dAngleAverage);
    DDX_Text(pDX, 1005, m_dAngleVariation);
    DDX_Radio(pDX, 1011, m_nOptimType);
    DDX_Radio(pDX, 1018, m_nShow);
}

QString CParamSimDlg::RefusalMessage(int controlId, const QString& accepts) {
    return FieldRefusal(Record::Sim, controlId, CDialog::RefusalMessage(controlId, accepts));
}

QString CParamSimDlg::FormatDouble(int /*controlId*/, double value) {
    return QString::fromStdString(FormatPlain(value));
}

CParamHist::CParamHist(QWidget* parent) : CDialog(kHistTemplate, parent) {}

void CParamHist::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, 1022, m_nSampleVolume);
    DDV_MinMaxLong(pDX, m_nSampleVolume, 1, 2006);
    DDX_Text(pDX, 1023, m_nHistSize);
    DDV_MinMaxInt(pDX, m_nHistSize, 1, 113);
}

QString CParamHist::RefusalMessage(int controlId, const QString& accepts) {
    return FieldRefusal(Record::Hist, controlId, CDialog::RefusalMessage(controlId, accepts));
}

QString CParamHist::FormatDouble(int /*controlId*/, double value) {
    return QString::fromStdString(FormatPlain(value));
}

} // namespace zorvane
