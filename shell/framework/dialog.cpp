/*
 * Builds a Qt window from a dialog template, runs it modally and moves values between its controls
 * and the dialog object's members. DoModal creates the window, calls OnInitDialog to load the
 * controls, then blocks in exec until EndDialog finishes it. The window forwards acceptance and
 * rejection to the virtual OnOK and OnCancel, and OnOK closes only after UpdateData succeeds.
 * Controls are found by an id stored as a property on each widget, so GetDlgItem and the exchange
 * depend on the window existing.
 */
#include "shell/framework/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

#include "shell/framework/resource_strings.h"
#include "shell/framework/win_app.h"

namespace zorvane {

namespace {

const char kControlId[] = "controlId";

/// The window of a running CDialog: OK, Cancel, Escape and the close box go to the dialog object.
class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

    void accept() override { owner_->OnOK(); }
    void reject() override { owner_->OnCancel(); }
    // Calls the base class done directly. Going through accept or reject would lead back into OnOK
    // or OnCancel, which call EndDialog and so this method.
    void Finish(int result) { QDialog::done(result); }

private:
    CDialog* owner_;
};

/// A group box as the templates place their controls in it: the frame runs through the middle
/// of the title, so the inside begins half a text line below the box's top. (The style's own
/// group box puts the frame below the whole title, across the controls placed near the top.)
class TemplateGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        // An etched line: a dark one with a light one beside it.
        const QRect line = rect().adjusted(0, metrics.height() / 2, -2, -2);
        // drawRect covers one pixel more than the rectangle's width and height, and the light copy
        // is shifted by one more, hence the -2 above. In a box 100 pixels wide the dark line spans
        // 0 to 98 and the light one 1 to 99.
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(line);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(line.translated(1, 1));
        if (title().isEmpty()) {
            return;
        }
        const int inset = metrics.averageCharWidth();
        const int gap = std::max(1, inset / 3);
        const QRect text(inset, 0,
                         std::min(metrics.horizontalAdvance(title()), width() - 2 * inset),
                         metrics.height());
        // Erases the frame behind the title, with a small gap on both sides, so this must come
        // after the frame and before the text.
        painter.fillRect(text.adjusted(-gap, 0, gap, 0), palette().color(QPalette::Window));
        style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
};

/// The arrow keys on a radio button move to the previous or next button of its group, in
/// template order and round the ends, and check it.
class RadioArrows : public QObject {
public:
    using QObject::QObject;

protected:
    // Takes the arrow keys before the button's own handling sees them. The order comes from the
    // button group, which CreateWindowFromTemplate fills in template order.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QRadioButton*>(watched);
        if (button == nullptr || event->type() != QEvent::KeyPress || button->group() == nullptr) {
            return false;
        }
        int step = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        default:
            return false;
        }
        const QList<QAbstractButton*> buttons = button->group()->buttons();
        const qsizetype count = buttons.size();
        qsizetype index = buttons.indexOf(button);
        // Tries the other buttons once each, skipping disabled and hidden ones, and never comes
        // back to the start. Adding count keeps the index from going negative: with three buttons,
        // Up on index 0 gives (0 - 1 + 3) % 3 = 2.
        for (qsizetype tried = 1; tried < count; ++tried) {
            index = (index + step + count) % count;
            QAbstractButton* next = buttons.at(index);
            if (next->isEnabled() && next->isVisible()) {
                next->setChecked(true);
                next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                break;
            }
        }
        // The key is consumed even if no other button could take the focus, so it does not move
        // the focus out of the group.
        return true;
    }
};

// Multiplies in 64 bits so that the product cannot overflow, then divides with halves rounded away
// from zero: 7 * 6 / 4 = 10.5 gives 11, and -7 gives -11. The denominator must be positive;
// callers here pass 4 or 8.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    QFont font(QString::fromUtf8(dialogTemplate.fontFace));
    font.setPointSize(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8);
    return font;
}

QSize DialogBaseUnits(const QFont& font) {
    // The average width of the 52 letters, rounded, and the height of a text line.
    const QFontMetrics metrics(font);
    // Dividing by 26 gives twice the average letter width, and adding 1 before halving rounds it:
    // 338 pixels give 13, then 14 / 2 = 7. The lower bound of 1 keeps controls from collapsing if
    // the font reports no size.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (width / 26 + 1) / 2), std::max(1, metrics.height())};
}

// Maps the edges and takes the size from their difference, so controls that touch in dialog units
// also touch in pixels. With a base width of 6, x 7 and width 7 map to edges 11 and 21, a width of
// 10, and a neighbour at x 14 starts at 21. Mapping the width alone would give 11 and overlap by a
// pixel.
QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits) {
    const int left = MulDiv(dialogUnits.x(), baseUnits.width(), 4);
    const int top = MulDiv(dialogUnits.y(), baseUnits.height(), 8);
    const int right = MulDiv(dialogUnits.x() + dialogUnits.width(), baseUnits.width(), 4);
    const int bottom = MulDiv(dialogUnits.y() + dialogUnits.height(), baseUnits.height(), 8);
    return {left, top, right - left, bottom - top};
}

// ---- CDataExchange ----

void CDataExchange::Fail(const QString& message) {
    // The first failure wins, so the message stays the one that belongs to the control last
    // exchanged.
    if (!m_bFailed) {
        m_bFailed = true;
        m_strMessage = message;
    }
}

void CDataExchange::Undo() {
    // Newest first matters when a member was written twice: the oldest saved value is put back
    // last and stays.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
        (*it)();
    }
    m_undo.clear();
}

// ---- exchange and checks ----

void DDX_Radio(CDataExchange* pDX, int id, int& value) {
    if (pDX->Failed()) {
        return;
    }
    // Recorded before any work, because UpdateData selects this control if the exchange fails.
    pDX->m_idLastControl = id;
    const auto controls = pDX->m_pDlgWnd->Template().controls;
    // The group: from the control with this id up to the next control that starts a group.
    std::vector<QRadioButton*> buttons;
    // The starting control usually carries kGroup itself, so it is matched by id first and does
    // not end its own group. Other kinds of control inside the group are passed over and do not
    // count towards the index.
    bool inGroup = false;
    for (const DialogControl& control : controls) {
        if (control.id == id) {
            inGroup = true;
        } else if (inGroup && (control.style & kGroup) != 0) {
            break;
        }
        if (inGroup && control.kind == ControlKind::RadioButton) {
            if (auto* button =
                    qobject_cast<QRadioButton*>(pDX->m_pDlgWnd->GetDlgItem(control.id))) {
                buttons.push_back(button);
            }
        }
    }
    if (!pDX->m_bSaveAndValidate) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QButtonGroup* group = buttons[i]->group();
            const bool exclusive = group != nullptr && group->exclusive();
            if (group != nullptr) {
                // An exclusive group refuses to uncheck its checked button, so exclusivity is
                // lifted while the state is set. Without this a value of -1, or one beyond the
                // last button, could not clear the group.
                group->setExclusive(false);
            }
            buttons[i]->setChecked(static_cast<int>(i) == value);
            if (group != nullptr) {
                group->setExclusive(exclusive);
            }
        }
        return;
    }
    int checked = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked()) {
            checked = static_cast<int>(i);
            break;
        }
    }
    const int old = value;
    // The undo step holds a reference to the member, so the member must outlive the exchange. No
    // checked button stores -1 and is not a failure here.
    pDX->RememberUndo([&value, old] { value = old; });
    value = checked;
}

// ---- CDialog ----

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : m_template(dialogTemplate), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // DoModal resets the pointer to null when it ends, so this deletes a window only if the object
    // is destroyed before that.
    delete m_pWindow;
}

// The parent is the one given to the constructor, else the application's main window, else
// whichever window is active. Every result other than IDOK is returned as IDCANCEL.
int CDialog::DoModal() {
    QWidget* parent = m_pParentWnd;
    if (parent == nullptr) {
        CWinApp* app = AfxGetApp();
        parent = app != nullptr ? app->GetMainWnd() : nullptr;
    }
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    m_pWindow = CreateWindowFromTemplate();
    // The flags are passed along because setParent without them clears the window flags, and the
    // dialog would become a child widget embedded in its parent.
    m_pWindow->setParent(parent, m_pWindow->windowFlags());
    // Runs after m_pWindow is set, since the exchange looks up controls through it. A result of 0,
    // which includes a refused initial exchange, ends the dialog before it is ever shown.
    if (OnInitDialog() == 0) {
        delete m_pWindow;
        m_pWindow = nullptr;
        return IDCANCEL;
    }
    const int result = m_pWindow->exec();
    delete m_pWindow;
    m_pWindow = nullptr;
    return result == IDOK ? IDOK : IDCANCEL;
}

int CDialog::UpdateData(int bSaveAndValidate) {
    if (m_pWindow == nullptr) {
        return 0;
    }
    CDataExchange exchange(this, bSaveAndValidate != 0);
    DoDataExchange(&exchange);
    if (!exchange.Failed()) {
        return 1;
    }
    // Nothing of a refused exchange stays in the members.
    exchange.Undo();
    // The members are restored before this point because the box runs its own event loop, during
    // which other code can read them.
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(m_template.caption), exchange.Message(),
                    QMessageBox::Ok, m_pWindow);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
    // Done after the box has closed, so that the focus goes to the refused control and stays
    // there.
    SelectControl(exchange.m_idLastControl);
    return 0;
}

void CDialog::EndDialog(int result) {
    if (m_pWindow != nullptr) {
        // The cast holds because CreateWindowFromTemplate is the one source of m_pWindow and makes
        // a DialogWindow. The window is only finished here; DoModal deletes it once exec returns,
        // so the controls can still be read after this call.
        static_cast<DialogWindow*>(m_pWindow)->Finish(result);
    }
}

QWidget* CDialog::GetDlgItem(int id) const {
    if (m_pWindow == nullptr) {
        return nullptr;
    }
    for (QWidget* child : m_pWindow->findChildren<QWidget*>()) {
        const QVariant value = child->property(kControlId);
        // Widgets without the property must be skipped explicitly, because an invalid QVariant
        // converts to 0 and would match id 0. If several controls share an id, the first one found
        // is returned.
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

int CDialog::OnInitDialog() {
    return UpdateData(0);
}

void CDialog::OnOK() {
    if (UpdateData(1) == 0) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// With nothing to exchange UpdateData succeeds, so a dialog that does not override this simply
// closes on OK.
void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::SelectControl(int controlId) {
    QWidget* control = GetDlgItem(controlId);
    if (control == nullptr) {
        return;
    }
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->selectAll();
    }
}

// Walks the template once, in order; that order decides the tab chain and the radio groups. All
// widgets are children of the dialog and are deleted with it.
QDialog* CDialog::CreateWindowFromTemplate() {
    auto* dialog = new DialogWindow(this, nullptr);
    dialog->setObjectName(QStringLiteral("dialog%1").arg(m_template.id));
    dialog->setWindowTitle(QString::fromUtf8(m_template.caption));
    dialog->setModal(true);
    const QFont font = DialogFont(m_template);
    // Set before the controls are created, so they inherit the font whose metrics also scale their
    // positions.
    dialog->setFont(font);
    const QSize base = DialogBaseUnits(font);
    dialog->setFixedSize(MapDialogRect(QRect(0, 0, m_template.cx, m_template.cy), base).size());

    QButtonGroup* radioGroup = nullptr;
    auto* radioArrows = new RadioArrows(dialog);
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const DialogControl& control : m_template.controls) {
        const QRect rect = MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), base);
        const QString text = QString::fromUtf8(control.text != nullptr ? control.text : "");
        if ((control.style & kGroup) != 0) {
            radioGroup = nullptr; // a new group starts here
        }
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, dialog);
            // A push button that has the focus is the one Enter presses; elsewhere Enter
            // presses the default button.
            button->setAutoDefault(true);
            button->setDefault(control.kind == ControlKind::DefPushButton);
            const int id = control.id;
            // The dialog is the context object, so the connection ends with the window. Buttons
            // with other ids get no action here.
            QObject::connect(button, &QPushButton::clicked, dialog, [this, id] {
                if (id == IDOK) {
                    OnOK();
                } else if (id == IDCANCEL) {
                    OnCancel();
                }
            });
            widget = button;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(dialog);
            // Set before the text, so that markup characters in it are shown and not interpreted.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Edit:
            widget = new QLineEdit(dialog);
            break;
        case ControlKind::GroupBox: {
            auto* box = new TemplateGroupBox(text, dialog);
            // A frame drawn behind the controls it surrounds, never in their way.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            groupBoxes.push_back(box);
            widget = box;
            break;
        }
        case ControlKind::RadioButton: {
            auto* button = new QRadioButton(text, dialog);
            // All radio buttons have the dialog as parent, so exclusivity by parent could not tell
            // groups apart; the QButtonGroup provides it instead. DDX_Radio ends a group at the
            // same kGroup flag, so both must agree on it.
            button->setAutoExclusive(false);
            if (radioGroup == nullptr) {
                radioGroup = new QButtonGroup(dialog);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(button);
            button->installEventFilter(radioArrows);
            // Tab reaches the checked button of a group, and only that one.
            if ((control.style & kTabStop) == 0) {
                // Buttons start unchecked and get ClickFocus further down. The first exchange runs
                // after the window is built, so checking a button there raises its policy to
                // StrongFocus and nothing overwrites it.
                QObject::connect(button, &QAbstractButton::toggled, button, [button](bool checked) {
                    button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
                });
            }
            widget = button;
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(dialog);
            label->setPixmap(LoadResourceIcon(control.iconId).pixmap(rect.size()));
            widget = label;
            break;
        }
        }
        widget->setObjectName(
            QString::fromUtf8(control.objectName != nullptr ? control.objectName : ""));
        widget->setProperty(kControlId, control.id);
        widget->setGeometry(rect);
        const bool radio = control.kind == ControlKind::RadioButton;
        if ((control.style & kTabStop) != 0 || radio) {
            // A radio button without a tab stop of its own is in the tab order only while it
            // is checked (see above); until then a click or an arrow key reaches it.
            widget->setFocusPolicy((control.style & kTabStop) != 0 ? Qt::StrongFocus
                                                                   : Qt::ClickFocus);
            if (previousTabStop != nullptr) {
                // Radio buttons join the chain even without a tab stop, so that they have their
                // proper place in it once checking them makes them reachable.
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Later siblings are stacked above earlier ones, so a box listed after its controls would
    // otherwise cover them.
    for (QWidget* box : groupBoxes) {
        box->lower();
    }
    return dialog;
}

} // namespace zorvane
