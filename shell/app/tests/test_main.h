// Helpers of the shell tests: the program's arguments, a guard against Qt warnings and a closer
// of modal dialogs.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace zorvane::test {

/// What QCoreApplication::arguments() returns after the program name from now on.
void SetProgramArguments(const QStringList& arguments);
int& ProgramArgc();
char** ProgramArgv(const char* programName);

/// A notice the offscreen platform prints on its own.
bool IsPlatformNotice(const QString& message);
/// Records every Qt warning, critical or fatal message except the offscreen platform's notices,
/// then passes it on. Call it from initTestCase: QTest installs its own handler when it starts.
void InstallWarningGuard();
QStringList UnexpectedWarnings();
void ClearUnexpectedWarnings();

/// While it lives, each modal dialog that opens is handed to `handle` (which must close it);
/// the default rejects dialogs and presses the default (or escape) button of message boxes.
class ModalCloser {
public:
    using Handler = std::function<void(QWidget*)>;
    explicit ModalCloser(Handler handle = {});
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    /// Window titles of the dialogs closed so far, in order.
    QStringList Seen() const;
    static void CloseDefault(QWidget* dialog);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Returns once every event posted so far has been delivered (a queued call posted now has run),
/// so that a check that something did not happen follows the handling it is about instead of a
/// guessed delay. False when the event loop did not get there within the QTRY timeout.
[[nodiscard]] bool WaitForPostedEvents();

/// The action of a command id in the frame, or nullptr.
QAction* CommandActionOf(QWidget* frame, int id);

} // namespace zorvane::test

/// main() of a shell test: a QApplication that sees only SetProgramArguments, then the tests.
#define ZORVANE_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        QApplication app(zorvane::test::ProgramArgc(), zorvane::test::ProgramArgv(argv[0]));       \
        TestClass tc;                                                                              \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
