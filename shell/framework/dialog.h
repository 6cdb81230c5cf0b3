// Modal dialogs built from templates, with data exchange.
//
// A CDialog object holds its values as members and lives as long as its owner; its window exists
// only while DoModal runs. Opening runs DoDataExchange from the members to the controls; OK runs
// it from the controls to the members, and closes with IDOK only if every field passes (the
// parameter dialogs exchange their edit fields through the field table). The first field that
// fails is reported by a message naming the field and what it accepts; the
// dialog stays open with that field selected, and every member keeps the value it had before
// OK. Cancel, Escape and the close box end with IDCANCEL and change nothing.
//
// Positions and sizes in templates are dialog units: x * average character width / 4 and
// y * character height / 8 pixels, from the dialog font's metrics.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "shell/framework/cmd_target.h"

class QDialog;
class QWidget;

namespace zorvane {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class ControlKind { DefPushButton, PushButton, Label, Edit, GroupBox, RadioButton, Icon };

/// Style bits of a template control that change behaviour.
enum ControlStyle : unsigned {
    kGroup = 1u,    // starts a group (radio groups run to the next control with kGroup)
    kTabStop = 2u,  // reached with the Tab key (a radio button without it: while it is checked)
    kNoPrefix = 4u, // label text shows "&" as is
};

struct DialogControl {
    ControlKind kind;
    int id;
    const char* text; // label, caption; for an icon, unused
    int x, y, cx, cy; // dialog units
    unsigned style;
    const char* objectName;
    int iconId = 0; // ControlKind::Icon: the resource icon shown
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // client size in dialog units
    const char* fontFace;
    int pointSize;
    std::span<const DialogControl> controls; // template order, which is the tab order
};

/// The dialog font of a template, and its base units in pixels (average character width and
/// character height).
QFont DialogFont(const DialogTemplate& dialogTemplate);
QSize DialogBaseUnits(const QFont& font);
/// A rectangle in dialog units mapped to pixels with these base units.
QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits);

class CDialog;

/// The state of one exchange: direction, the control last exchanged, and failure.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    /// Records a refusal of the last exchanged control; later exchange steps do nothing.
    void Fail(const QString& message);
    bool Failed() const { return m_bFailed; }
    const QString& Message() const { return m_strMessage; }
    /// Remembers how to put a member back if the exchange fails later.
    void RememberUndo(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    /// Puts back every member written by this exchange, newest first.
    void Undo();

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate; // true: controls to members with checks
    int m_idLastControl = 0;

private:
    bool m_bFailed = false;
    QString m_strMessage;
    std::vector<std::function<void()>> m_undo;
};

/// Exchanges the zero-based index of the checked button of the radio group that begins at id
/// (-1: none checked).
void DDX_Radio(CDataExchange* pDX, int id, int& value);
class CDialog : public CCmdTarget {
public:
    /// parent: the window the dialog is modal over; nullptr: the application's main window.
    explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialog() override;

    /// Shows the dialog and waits: IDOK or IDCANCEL.
    virtual int DoModal();
    /// Exchange in the given direction; returns 0 when a field was refused (already reported).
    int UpdateData(int bSaveAndValidate = 1);
    /// Ends the running dialog with this result.
    void EndDialog(int result);

    /// A control of the running dialog (nullptr while not running).
    QWidget* GetDlgItem(int id) const;
    const DialogTemplate& Template() const { return m_template; }

    /// Called when the dialog opens, before it shows: the exchange into the controls.
    virtual int OnInitDialog();
    /// The default button: UpdateData(1), then EndDialog(IDOK) if it passed.
    virtual void OnOK();
    /// Cancel, Escape, close box: EndDialog(IDCANCEL).
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

private:
    QDialog* CreateWindowFromTemplate();
    /// Selects the control's text and gives it the focus.
    void SelectControl(int controlId);

    const DialogTemplate& m_template;
    QWidget* m_pParentWnd;
    QDialog* m_pWindow = nullptr;
};

} // namespace zorvane
