/*
 * Gives the shell tests a replaceable command line, a record of Qt warnings and a way past modal
 * dialogs. The argument text, pointers and count sit in globals because QApplication keeps using
 * argc and argv for its whole life. The message handler and the tests share a warning list behind
 * a mutex, and ModalCloser polls with a timer that also fires inside a dialog's own event loop.
 */
#include "test_main.h"

#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace zorvane::test {

namespace {

constexpr int kMaxArguments = 8;
std::array<std::string, kMaxArguments> g_argumentText;
// One slot more than there are strings, so a full list still ends with a null pointer.
std::array<char*, kMaxArguments + 1> g_argv{};
int g_argc = 1;

QMutex g_warningsMutex;
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

} // namespace

bool IsPlatformNotice(const QString& message) {
    static const char* const notices[] = {
        "This plugin does not support propagateSizeHints()",
        "This plugin does not support raise()",
        "This plugin does not support grabbing the keyboard",
        "QStandardPaths: XDG_RUNTIME_DIR not set",
        "QStandardPaths: runtime directory",
    };
    for (const char* notice : notices) {
        if (message.contains(QLatin1String(notice)))
            return true;
    }
    return false;
}

namespace {

void GuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && !IsPlatformNotice(message)) {
        QMutexLocker lock(&g_warningsMutex);
        g_warnings << message;
    }
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

} // namespace

void SetProgramArguments(const QStringList& arguments) {
    // Slot 0 belongs to the program name, which leaves seven; with ten arguments, count is 7, the
    // null goes to slot 8 and g_argc becomes 8.
    const int count = std::min<int>(static_cast<int>(arguments.size()), kMaxArguments - 1);
    for (int i = 0; i < count; ++i) {
        g_argumentText[i + 1] = arguments.at(i).toStdString();
        g_argv[i + 1] = g_argumentText[i + 1].data();
    }
    g_argv[count + 1] = nullptr;
    g_argc = count + 1;
}

int& ProgramArgc() {
    return g_argc;
}

char** ProgramArgv(const char* programName) {
    g_argumentText[0] = programName;
    g_argv[0] = g_argumentText[0].data();
    return g_argv.data();
}

void InstallWarningGuard() {
    g_previousHandler = qInstallMessageHandler(&GuardHandler);
}

QStringList UnexpectedWarnings() {
    QMutexLocker lock(&g_warningsMutex);
    return g_warnings;
}

void ClearUnexpectedWarnings() {
    QMutexLocker lock(&g_warningsMutex);
    g_warnings.clear();
}

struct ModalCloser::State {
    QTimer timer;
    Handler handle;
    QStringList seen;
};

ModalCloser::ModalCloser(Handler handle) : m_state(std::make_unique<State>()) {
    m_state->handle = handle ? std::move(handle) : Handler(&ModalCloser::CloseDefault);
    m_state->timer.setInterval(10);
    // The lambda holds the state, not the closer; the timer is part of that state, so no tick
    // outlives it.
    State* state = m_state.get();
    QObject::connect(&m_state->timer, &QTimer::timeout, [state] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // The title is noted before the handler runs, so a dialog left open is noted again at the
        // next tick.
        state->seen << modal->windowTitle();
        state->handle(modal);
    });
    m_state->timer.start();
}

ModalCloser::~ModalCloser() = default;

QStringList ModalCloser::Seen() const {
    return m_state->seen;
}

void ModalCloser::CloseDefault(QWidget* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // QMessageBox is also a QDialog, so it is tried first; without a button to press it falls
        // through to reject().
        QAbstractButton* button = box->defaultButton();
        if (button == nullptr)
            button = box->escapeButton();
        if (button != nullptr) {
            button->click();
            return;
        }
    }
    if (auto* modal = qobject_cast<QDialog*>(dialog)) {
        modal->reject();
        return;
    }
    dialog->close();
}

bool WaitForPostedEvents() {
    bool delivered = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; });
}

QAction* CommandActionOf(QWidget* frame, int id) {
    return frame->findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

} // namespace zorvane::test
