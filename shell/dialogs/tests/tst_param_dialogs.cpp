// The two parameter dialogs driven through their windows: what they show, what OK accepts and
// refuses, and that Cancel changes nothing.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdint>
#include <optional>

#include "core/params.h"
#include "shell/dialogs/param_dialogs.h"
#include "view/tests/gui_test_support.h"

using namespace zorvane;
using zorvane::test::CloseNextMessageBox;
using zorvane::test::Edit;
using zorvane::test::OnNextModal;

namespace {

// Both pointers are borrowed; the literal or byte array behind them must live until RunWithEntries
// returns.
struct Entry {
    const char* field; // object name of the edit field
    const char* text;
};

// Tells which dialog owns an edit field; any name other than these two is taken to be in the
// simulation dialog.
bool IsHistField(const QString& name) {
    return name == QLatin1String("sampleVolumeEdit") || name == QLatin1String("histSizeEdit");
}

// The button must exist under this object name, as the lookup result is used unchecked. click()
// runs the connected slots before it returns, so callers can look at the dialog's state right
// afterwards.
void Click(QWidget* dialog, const char* button) {
    dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

/// What a run of a dialog saw: the result, the refusal text, and the state after the refusal.
struct Outcome {
    int result = 0;
    QString message;
    // This and the two members below keep their defaults when OK is accepted.
    bool stayedOpen = false;
    QString focusName;
    QString selected;
};

/// Types the entries into the dialog, presses OK; on a refusal records it and cancels.
Outcome RunWithEntries(CDialog& dialog, const std::vector<Entry>& entries) {
    Outcome outcome;
    // DoModal blocks until the dialog closes, so the typing and clicking are set up beforehand and
    // run while it is open. Capturing locals by reference works because DoModal returns before
    // this function does.
    OnNextModal([&](QWidget* window) {
        for (const Entry& entry : entries) {
            Edit(window, entry.field)->setText(QString::fromLatin1(entry.text));
        }
        // Must be armed before the click: a refusal opens its message box from within the click on
        // OK, and nothing else here would close it. When no box appears, the message stays empty.
        CloseNextMessageBox(&outcome.message, window);
        Click(window, "okButton");
        // A hidden window means OK went through; there is no refusal to record and no need to
        // cancel.
        if (!window->isVisible()) {
            return; // accepted
        }
        outcome.stayedOpen = true;
        // Focus and selection are read before Cancel is clicked, since that click moves on from
        // the state the refusal left.
        if (QWidget* focus = window->focusWidget()) {
            outcome.focusName = focus->objectName();
            if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
                outcome.selected = edit->selectedText();
            }
        }
        // Closes the refused dialog so that DoModal can return; a refusal therefore shows up as
        // IDCANCEL in the result.
        Click(window, "cancelButton");
    });
    outcome.result = dialog.DoModal();
    return outcome;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which QTest runs once
// per row. Each test builds its own dialogs, so no record or seed carries over from one row to the
// next.
class TestParamDialogs : public QObject {
    Q_OBJECT
private slots:
    void showsValuesInEffect();
    void bounds_data();
    void bounds();
    void firstWrongFieldReported_data();
    void firstWrongFieldReported();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void radioGroupsByKeyboard();
    void seedField_data();
    void seedField();
    void groupBoxFrameThroughTitle_data();
    void groupBoxFrameThroughTitle();
};

// Opens the simulation dialog with its defaults, then the histogram dialog, then the simulation
// dialog again with a changed record. The handlers only collect what they see; the comparisons
// wait until DoModal has returned, because a failing QCOMPARE inside a handler would leave just
// the handler.
void TestParamDialogs::showsValuesInEffect() {
    CParamSimDlg sim;
    CParamHist hist;
    QStringList simTexts;
    QStringList histTexts;
    bool profit = false;
    bool base = false;
    QStringList tabOrder;
    QString caption;
    OnNextModal([&](QWidget* window) {
        caption = window->windowTitle();
        // The expected texts below follow the order of these names, not the order of the template.
        for (const char* name : {"lengthEdit", "noiseEdit", "seedPriceEdit", "lambdaEdit",
                                 "angleAverageEdit", "angleVariationEdit"}) {
            simTexts << Edit(window, name)->text();
        }
        // Both buttons of the group are looked at, so two checked at once would fail too.
        profit = window->findChild<QRadioButton*>("profitRadio")->isChecked() &&
                 !window->findChild<QRadioButton*>("ratioRadio")->isChecked();
        base = window->findChild<QRadioButton*>("baseRadio")->isChecked() &&
               !window->findChild<QRadioButton*>("testRadio")->isChecked();
        // The Tab key visits the buttons and edit fields in template order.
        QWidget* widget = window->findChild<QWidget*>("okButton");
        // Eight stops: the two buttons and the six edit fields of the record. The radio groups and
        // the seed come later in the template and are covered by radioGroupsByKeyboard.
        for (int i = 0; i < 8; ++i) {
            tabOrder << widget->objectName();
            // The focus chain also holds widgets that Tab skips, so the walk goes on until one
            // accepts Tab focus.
            do {
                widget = widget->nextInFocusChain();
            } while ((widget->focusPolicy() & Qt::TabFocus) == 0);
        }
        Click(window, "cancelButton");
    });
    QCOMPARE(sim.DoModal(), IDCANCEL);
    QCOMPARE(caption, QStringLiteral("Parameters Simulation conduct of stock"));
    QCOMPARE(simTexts, QStringList({"100", "0.1", "10.3", "0.09", "0", "0.01"}));
    QVERIFY(profit);
    QVERIFY(base);
    QCOMPARE(tabOrder,
             QStringList({"okButton", "cancelButton", "lengthEdit", "lambdaEdit",
                          "angleVariationEdit", "angleAverageEdit", "noiseEdit", "seedPriceEdit"}));

    OnNextModal([&](QWidget* window) {
        caption = window->windowTitle();
        histTexts << Edit(window, "sampleVolumeEdit")->text()
                  << Edit(window, "histSizeEdit")->text();
        Click(window, "cancelButton");
    });
    QCOMPARE(hist.DoModal(), IDCANCEL);
    QCOMPARE(caption, QStringLiteral("Histogram dialog"));
    QCOMPARE(histTexts, QStringList({"80", "10"}));

    // The dialog shows what its record holds now, and checks the matching radio buttons.
    sim.Params().m_nShow = 1;
    // Radio values count from 0 within their group: 1 is the second button, here ratioRadio, and
    // for m_nShow testRadio.
    sim.Params().m_nOptimType = 1;
    sim.Params().m_dNoise = -0.25;
    bool test = false;
    bool ratio = false;
    QString noise;
    OnNextModal([&](QWidget* window) {
        test = window->findChild<QRadioButton*>("testRadio")->isChecked();
        ratio = window->findChild<QRadioButton*>("ratioRadio")->isChecked();
        noise = Edit(window, "noiseEdit")->text();
        Click(window, "okButton");
    });
    // Leaves with OK and nothing edited, so the values go from record to controls and back and
    // must come out the same.
    QCOMPARE(sim.DoModal(), IDOK);
    QVERIFY(test);
    QVERIFY(ratio);
    QCOMPARE(noise, QStringLiteral("-0.25"));
    QCOMPARE(sim.Params().m_nShow, 1);
    QCOMPARE(sim.Params().m_nOptimType, 1);
}

// Rows sit on both sides of a limit: the last value refused and the first accepted, such as 9 and
// 10 for the length. The value column counts only for accepted rows and the message only for
// refused ones.
void TestParamDialogs::bounds_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("message");

    // Compared as whole strings, so a change to a label, a range or the wording in the field table
    // has to be made here as well.
    const QString length = "Length row: enter a whole number from 10 to 1050";
    const QString noise = "Noise variation: enter a number from -1 to 10000";
    const QString volume = "Sample volume: enter a whole number from 1 to 2006";
    const QString size = "Histogram size: enter a whole number from 1 to 113";
    QTest::newRow("length 9") << "lengthEdit"
                              << "9" << false << 0.0 << length;
    QTest::newRow("length 1051") << "lengthEdit"
                                 << "1051" << false << 0.0 << length;
    QTest::newRow("length 10") << "lengthEdit"
                               << "10" << true << 10.0 << "";
    QTest::newRow("length 1050") << "lengthEdit"
                                 << "1050" << true << 1050.0 << "";
    // Noise takes fractions, so -1.5 is refused for its range and not for its form.
    QTest::newRow("noise -1.5") << "noiseEdit"
                                << "-1.5" << false << 0.0 << noise;
    QTest::newRow("noise -1") << "noiseEdit"
                              << "-1" << true << -1.0 << "";
    QTest::newRow("noise 10000") << "noiseEdit"
                                 << "10000" << true << 10000.0 << "";
    QTest::newRow("volume 0") << "sampleVolumeEdit"
                              << "0" << false << 0.0 << volume;
    QTest::newRow("volume 2007") << "sampleVolumeEdit"
                                 << "2007" << false << 0.0 << volume;
    QTest::newRow("volume 1") << "sampleVolumeEdit"
                              << "1" << true << 1.0 << "";
    QTest::newRow("volume 2006") << "sampleVolumeEdit"
                                 << "2006" << true << 2006.0 << "";
    QTest::newRow("size 114") << "histSizeEdit"
                              << "114" << false << 0.0 << size;
    QTest::newRow("size 113") << "histSizeEdit"
                              << "113" << true << 113.0 << "";
    // Text that is not a number of the field's kind.
    QTest::newRow("seed letters") << "seedPriceEdit"
                                  << "abc" << false << 0.0 << "Seed price: enter a number";
    // 12.5 lies within 10 to 1050 but is not whole; the message is the same as for a value out of
    // range.
    QTest::newRow("length fraction") << "lengthEdit"
                                     << "12.5" << false << 0.0 << length;
    // More than a 32-bit integer can hold (2147483647): it must be refused, not wrapped into some
    // other length.
    QTest::newRow("length beyond 32 bits") << "lengthEdit"
                                           << "99999999999" << false << 0.0 << length;
    // Lambda has no limits, so its message names none; empty text is still no number, unlike in
    // the seed field.
    QTest::newRow("lambda empty") << "lambdaEdit"
                                  << "" << false << 0.0 << "Lambda: enter a number";
    // The C library's strtod reads "nan" as a number, so this row makes sure the field does not
    // take it.
    QTest::newRow("variation nan") << "angleVariationEdit"
                                   << "nan" << false << 0.0 << "Angle variation: enter a number";
    // Digits followed by a letter: the 10 in front must not be taken by itself.
    QTest::newRow("size letters") << "histSizeEdit"
                                  << "10x" << false << 0.0 << size;
    // Unchecked fields take any number, zero and negative ones included.
    QTest::newRow("lambda 0") << "lambdaEdit"
                              << "0" << true << 0.0 << "";
    // Other fields refuse negative values by range; this one has no range to refuse it by.
    QTest::newRow("variation negative") << "angleVariationEdit"
                                        << "-0.5" << true << -0.5 << "";
}

// Types one text into one field and presses OK. An accepted value must arrive in the record; a
// refused one must leave the dialog open, with the message shown, the field focused and both
// records unchanged.
void TestParamDialogs::bounds() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    QFETCH(QString, message);

    CParamSimDlg sim;
    CParamHist hist;
    // Taken by value: Params() returns a reference, which would change along with the record and
    // make the comparison below meaningless.
    const SimParams simBefore = sim.Params();
    const HistParams histBefore = hist.Params();
    // The cast gives both arms of the conditional the common type CDialog&; without it hist and
    // sim are unrelated types.
    CDialog& dialog = IsHistField(field) ? static_cast<CDialog&>(hist) : sim;
    // Named variables keep the bytes alive while the entry's pointers are in use.
    const QByteArray name = field.toLatin1();
    const QByteArray typed = text.toLatin1();
    const Outcome outcome = RunWithEntries(dialog, {{name.constData(), typed.constData()}});

    if (accepted) {
        QCOMPARE(outcome.result, IDOK);
        QVERIFY(outcome.message.isEmpty());
        // Goes from the edit's object name to its control id in the template, and from there to
        // the field with that id. For "lengthEdit" that is control 1000. A field without a match
        // leaves this null and fails the check below.
        const FieldEntry* edited = nullptr;
        for (const DialogControl& control : dialog.Template().controls) {
            if (field == QLatin1String(control.objectName)) {
                for (const FieldEntry& candidate : Fields()) {
                    if (candidate.controlId == control.id) {
                        edited = &candidate;
                    }
                }
            }
        }
        QVERIFY(edited != nullptr);
        QCOMPARE(GetField(sim.Params(), hist.Params(), *edited), value);
    } else {
        QCOMPARE(outcome.result, IDCANCEL);
        QCOMPARE(outcome.message, message);
        QVERIFY(outcome.stayedOpen);
        QCOMPARE(outcome.focusName, field);
        // The whole refused text is selected, so typing replaces it. For the empty row both sides
        // are empty.
        QCOMPARE(outcome.selected, text);
        QVERIFY(sim.Params() == simBefore);
        QVERIFY(hist.Params() == histBefore);
    }
}

// The rows differ in the order of typing and in which fields are wrong; the one reported must be
// the first wrong one in the exchange order.
void TestParamDialogs::firstWrongFieldReported_data() {
    QTest::addColumn<bool>("histDialog");
    QTest::addColumn<QStringList>("entries"); // name, text, name, text, ...
    QTest::addColumn<QString>("reported");

    // Both are wrong: 5000 is above 1050 and -3 is below -1.
    QTest::newRow("length before noise")
        << false << QStringList({"lengthEdit", "5000", "noiseEdit", "-3"}) << "lengthEdit";
    // A valid length before the wrong noise is not kept when OK is refused.
    QTest::newRow("noise before seed")
        << false << QStringList({"lengthEdit", "200", "seedPriceEdit", "x", "noiseEdit", "-3"})
        << "noiseEdit";
    // The size is typed first, yet the volume is reported, as the exchange reaches it first.
    QTest::newRow("volume before size")
        << true << QStringList({"histSizeEdit", "0", "sampleVolumeEdit", "2007"})
        << "sampleVolumeEdit";
    // The volume 5 is accepted and stored before the size 200 fails against its limit of 113, so
    // it has to be undone.
    QTest::newRow("size after a good volume")
        << true << QStringList({"sampleVolumeEdit", "5", "histSizeEdit", "200"}) << "histSizeEdit";
}

void TestParamDialogs::firstWrongFieldReported() {
    QFETCH(bool, histDialog);
    QFETCH(QStringList, entries);
    QFETCH(QString, reported);

    CParamSimDlg sim;
    CParamHist hist;
    // Owns the bytes that the entries in typed point to, so it has to stay alive and unchanged
    // until the run is over.
    std::vector<QByteArray> storage;
    std::vector<Entry> typed;
    for (const QString& item : entries) {
        storage.push_back(item.toLatin1());
    }
    // Takes the items in pairs, name then text; a last item without a partner would be left out.
    for (std::size_t i = 0; i + 1 < storage.size(); i += 2) {
        typed.push_back({storage[i].constData(), storage[i + 1].constData()});
    }
    const Outcome outcome = RunWithEntries(histDialog ? static_cast<CDialog&>(hist) : sim, typed);
    QCOMPARE(outcome.result, IDCANCEL);
    QVERIFY(outcome.stayedOpen);
    QCOMPARE(outcome.focusName, reported);
    // Compares with fresh records, so a valid value that was stored before the refusal and not
    // undone, such as the length 200, is caught here.
    QVERIFY(sim.Params() == SimParams{});
    QVERIFY(hist.Params() == HistParams{});
}

void TestParamDialogs::cancelChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("close box") << "close";
}

// Fills both dialogs with new values and leaves each in the way the row names; the records must
// come out as they went in.
void TestParamDialogs::cancelChangesNothing() {
    QFETCH(QString, how);
    CParamSimDlg sim;
    CParamHist hist;
    // Makes "test" the checked button at the start, so that checking "base" further down is a real
    // change for Cancel to drop.
    sim.Params().m_nShow = 1;
    const SimParams simBefore = sim.Params();
    const HistParams histBefore = hist.Params();

    // One handler serves both dialogs; it must close the window, or DoModal would not return.
    auto finish = [how](QWidget* window) {
        if (how == QLatin1String("cancel")) {
            Click(window, "cancelButton");
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            window->close();
        }
    };
    OnNextModal([&](QWidget* window) {
        for (const char* name : {"lengthEdit", "noiseEdit", "seedPriceEdit", "lambdaEdit",
                                 "angleAverageEdit", "angleVariationEdit"}) {
            // 20 is valid in all six fields, so OK would have stored it: the unchanged record is
            // due to the way of leaving, not to a refusal.
            Edit(window, name)->setText("20");
        }
        window->findChild<QRadioButton*>("ratioRadio")->setChecked(true);
        window->findChild<QRadioButton*>("baseRadio")->setChecked(true);
        finish(window);
    });
    QCOMPARE(sim.DoModal(), IDCANCEL);
    QVERIFY(sim.Params() == simBefore);

    OnNextModal([&](QWidget* window) {
        // 7 lies within both ranges, 1 to 2006 and 1 to 113, and differs from the defaults 80 and
        // 10.
        Edit(window, "sampleVolumeEdit")->setText("7");
        Edit(window, "histSizeEdit")->setText("7");
        finish(window);
    });
    QCOMPARE(hist.DoModal(), IDCANCEL);
    QVERIFY(hist.Params() == histBefore);
}

// The result column also tells the test which button should show as the default and whether the
// typed price is kept.
void TestParamDialogs::enterPressesFocusedButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    // Enter in a field presses the default button, OK; on a button it presses that button.
    QTest::newRow("Return in a field") << "noiseEdit" << int(Qt::Key_Return) << IDOK;
    QTest::newRow("Enter in a field") << "lengthEdit" << int(Qt::Key_Enter) << IDOK;
    QTest::newRow("Return on OK") << "okButton" << int(Qt::Key_Return) << IDOK;
    QTest::newRow("Return on Cancel") << "cancelButton" << int(Qt::Key_Return) << IDCANCEL;
    QTest::newRow("Enter on Cancel") << "cancelButton" << int(Qt::Key_Enter) << IDCANCEL;
}

void TestParamDialogs::enterPressesFocusedButton() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    CParamSimDlg sim;
    bool defaultShown = false;
    OnNextModal([&](QWidget* window) {
        // Differs from the default 10.3, so the record shows afterwards whether the values were
        // saved.
        Edit(window, "seedPriceEdit")->setText("12.5");
        QWidget* target = window->findChild<QWidget*>(focus);
        window->activateWindow();
        target->setFocus(Qt::TabFocusReason);
        // Window activation can take some turns of the event loop, so the focus is waited for and
        // not just checked once.
        QTRY_VERIFY(target->hasFocus());
        // The button that Enter would press shows as the default one.
        auto* pressed =
            window->findChild<QPushButton*>(result == IDOK ? "okButton" : "cancelButton");
        // Read before the key is sent, since the key is expected to close the dialog.
        defaultShown = pressed->isDefault();
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        if (window->isVisible())
            Click(window, "cancelButton"); // Enter did nothing: fail below, not hang
    });
    QCOMPARE(sim.DoModal(), result);
    QVERIFY(defaultShown);
    // OK keeps the typed 12.5; Cancel leaves the price of a fresh record.
    QCOMPARE(sim.Params().m_dSeedPrice, result == IDOK ? 12.5 : SimParams{}.m_dSeedPrice);
}

// Walks the radio groups with Tab, Shift+Tab and the arrow keys, noting each stop, then presses OK
// to see that the buttons checked by keyboard reach the record.
void TestParamDialogs::radioGroupsByKeyboard() {
    CParamSimDlg sim;
    // Starts with the second button checked in "Show" and the first in "Type of optimization", so
    // Tab must go to the checked button and not simply to the first of a group.
    sim.Params().m_nShow = 1;
    QStringList visited;
    OnNextModal([&](QWidget* window) {
        window->activateWindow();
        QWidget* seed = Edit(window, "seedPriceEdit");
        seed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(seed->hasFocus());
        // Tab goes on from the last field to the checked button of each group, then to the
        // seed and to OK.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        // Arrows move within a group and check the button they reach.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // Two steps back from OK: the first lands on seedEdit, the second on testRadio. Up then
        // moves to baseRadio and checks it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        visited << QApplication::focusWidget()->objectName();
        // Back into the other group, onto profitRadio; Down then checks ratioRadio.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        visited << QApplication::focusWidget()->objectName();
        // The groups stay apart: Tab reaches the newly checked buttons.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
        Click(window, "okButton");
    });
    QCOMPARE(sim.DoModal(), IDOK);
    QCOMPARE(visited, QStringList({"profitRadio", "testRadio", "seedEdit", "okButton", "baseRadio",
                                   "ratioRadio", "baseRadio"}));
    // Down left the second button checked (1) and Up the first (0), each without touching the
    // other group.
    QCOMPARE(sim.Params().m_nOptimType, 1);
    QCOMPARE(sim.Params().m_nShow, 0);
}

void TestParamDialogs::seedField_data() {
    QTest::addColumn<bool>("histDialog");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("after"); // the seed afterwards, empty for none
    // Both dialogs have a seed field, so each row is made twice; the suffix keeps the row names
    // apart.
    for (const bool hist : {false, true}) {
        const QByteArray in = hist ? " (sample)" : " (simulation)";
        // Returns the row by reference so that the column values can be streamed into it directly.
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow((QByteArray(name) + in).constData());
        };
        row("a seed") << hist << "123" << true << "123";
        row("empty: the clock") << hist << "" << true << "";
        row("blanks: the clock") << hist << "   " << true << "";
        // The lowest 32-bit value; blanks around a seed do not matter.
        row("lowest, with blanks") << hist << " -2147483648 " << true << "-2147483648";
        row("highest") << hist << "2147483647" << true << "2147483647";
        // One more than the highest 32-bit value. Refused rows expect 5, the seed that the test
        // sets beforehand.
        row("beyond 32 bits") << hist << "2147483648" << false << "5";
        row("fraction") << hist << "1.5" << false << "5";
        row("letters") << hist << "abc" << false << "5";
    }
}

// The "Seed" field shows the seed in effect, takes the batch tool's --seed range or nothing (the
// clock), and refuses anything else with the field's name, keeping the seed it had.
void TestParamDialogs::seedField() {
    QFETCH(bool, histDialog);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, after);

    CParamSimDlg sim;
    CParamHist hist;
    // A seed is in effect from the start, so clearing it and keeping it give different results.
    sim.m_seed = 5;
    hist.m_seed = 5;
    CDialog& dialog = histDialog ? static_cast<CDialog&>(hist) : sim;
    // A reference to the dialog's own member, so the checks below read the seed as each run left
    // it.
    std::optional<std::int32_t>& seed = histDialog ? hist.m_seed : sim.m_seed;
    QString shown;
    // The first run only reads the field and cancels, to see the seed displayed.
    OnNextModal([&](QWidget* window) {
        shown = Edit(window, "seedEdit")->text();
        Click(window, "cancelButton");
    });
    QCOMPARE(dialog.DoModal(), IDCANCEL);
    QCOMPARE(shown, QStringLiteral("5"));

    const QByteArray typed = text.toLatin1();
    const Outcome outcome = RunWithEntries(dialog, {{"seedEdit", typed.constData()}});
    QCOMPARE(outcome.result, accepted ? IDOK : IDCANCEL);
    // No seed turns into an empty string, which matches the rows that expect none.
    QCOMPARE(seed ? QString::number(*seed) : QString(), after);
    if (!accepted) {
        QCOMPARE(outcome.message, QString::fromStdString(SeedAcceptsMessage()));
        QVERIFY(outcome.stayedOpen);
        QCOMPARE(outcome.focusName, QStringLiteral("seedEdit"));
    }
    // A wrong field before it is the one reported, and the seed typed with it is not kept.
    const Outcome both = RunWithEntries(
        dialog, {{histDialog ? "sampleVolumeEdit" : "lengthEdit", "0"}, {"seedEdit", "77"}});
    // 0 is below both limits, 10 for the length and 1 for the volume. The record is exchanged
    // before the seed, so 77 is never stored and the seed is still the one the run before left.
    QCOMPARE(both.result, IDCANCEL);
    QCOMPARE(both.focusName,
             histDialog ? QStringLiteral("sampleVolumeEdit") : QStringLiteral("lengthEdit"));
    QCOMPARE(seed ? QString::number(*seed) : QString(), after);
}

void TestParamDialogs::groupBoxFrameThroughTitle_data() {
    QTest::addColumn<bool>("histDialog");
    QTest::addColumn<QString>("box");
    QTest::newRow("Parameters of trand") << false << "trendBox";
    QTest::newRow("Parameter of broun") << false << "noiseBox";
    QTest::newRow("Type of optimization") << false << "optimizationBox";
    QTest::newRow("Show") << false << "showBox";
    QTest::newRow("Parameters of sample") << true << "sampleBox";
}

// Draws a group box into an image and looks for the height of its top line, which should be level
// with the middle of the title text.
void TestParamDialogs::groupBoxFrameThroughTitle() {
    QFETCH(bool, histDialog);
    QFETCH(QString, box);
    CParamSimDlg sim;
    CParamHist hist;
    // Stays -1 as long as no frame row has been found, which also ends up failing the check at the
    // end.
    int frameTop = -1;
    int textHeight = 0;
    QString title;
    OnNextModal([&](QWidget* window) {
        QWidget* widget = window->findChild<QWidget*>(box);
        // Read as a property, so the test does not depend on the class that draws the box.
        title = widget->property("title").toString();
        textHeight = widget->fontMetrics().height();
        // The first row, from the top, where the frame's right side differs from the dialog.
        const QImage image = widget->grab().toImage();
        const QColor background = window->palette().color(QPalette::Window);
        // A column six pixels in from the right edge, where the top line of the frame is crossed.
        const int x = image.width() - 6;
        // Stops at the first row that differs, since frameTop is then no longer negative.
        for (int y = 0; y < image.height() && frameTop < 0; ++y) {
            if (image.pixelColor(x, y) != background)
                frameTop = y;
        }
        Click(window, "cancelButton");
    });
    (histDialog ? static_cast<CDialog&>(hist) : sim).DoModal();
    // An empty title would make the position check pointless. For a text height of 16 the frame is
    // expected at row 8, and 7 to 9 pass, which allows for rounding.
    QVERIFY(!title.isEmpty());
    // The frame runs through the middle of the title, so the box's inside begins half a text
    // line below its top and the controls placed there stay clear of the line.
    QVERIFY2(
        std::abs(frameTop - textHeight / 2) <= 1,
        qPrintable(QStringLiteral("frame at %1, text height %2").arg(frameTop).arg(textHeight)));
}

// Supplies main() with an application object. The test class is declared in a .cpp file, so the
// moc output has to be included after it for Q_OBJECT to link.
QTEST_MAIN(TestParamDialogs)
#include "tst_param_dialogs.moc"
