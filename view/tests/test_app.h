// A small application for tests: the real document template, a main frame without bars, the
// File New and Open commands, and seams for the file dialog and the message box.
#pragma once

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>

#include "document/zorvane_doc.h"
#include "shell/framework/doc_template.h"
#include "shell/framework/frames.h"
#include "shell/framework/win_app.h"
#include "view/carry_over_task.h"
#include "view/tests/gui_test_support.h"
#include "view/zorvane_view.h"

namespace zorvane::test {

inline constexpr const char* kDocumentStrings =
    "\nZorvane\nZorvane\n\n\nZorvane.Document\nZorvane.Document";

/// Waits (on the task's signal, not on a clock) until the view's carry-over computation ends;
/// returns at once when none runs.
inline bool WaitForCarryOver(CZorvaneView* view) {
    if (view == nullptr || view->CarryTask() == nullptr) {
        return true;
    }
    QSignalSpy finished(view->CarryTask(), &CarryOverTask::finished);
    return finished.wait(120000);
}

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(QStringLiteral("ZorvaneTest")) {}
    ~TestApp() override { Shutdown(); }

    int InitInstance() override {
        SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
        LoadStdProfileSettings(4);
        AddDocTemplate(new CMultiDocTemplate(
            res::IDR_ZORVANTYPE, QString::fromLatin1(kDocumentStrings), RuntimeClass<CZorvaneDoc>(),
            RuntimeClass<CMDIChildWnd>(), RuntimeClass<CZorvaneView>()));
        MapCommand(res::ID_FILE_NEW, [this] { OnFileNew(); });
        MapCommand(res::ID_FILE_OPEN, [this] { OnFileOpen(); });
        auto* frame = new CMDIFrameWnd;
        if (frame->LoadFrame(res::IDR_MAINFRAME) == 0) {
            delete frame;
            return 0;
        }
        m_pMainWnd = frame;
        frame->resize(1000, 950);
        frame->show();
        return 1;
    }

    /// Documents and windows go before the application object.
    void Shutdown() {
        CloseAllDocuments(true);
        delete m_pMainWnd.data();
    }

    QMessageBox::StandardButton MessageBox(const QString& text, QMessageBox::Icon,
                                           QMessageBox::StandardButtons buttons) override {
        messages << text;
        return buttons.testFlag(answer) ? answer : QMessageBox::Ok;
    }

    bool DoPromptFileName(QString& fileName, const QString&, bool,
                          const QStringList& filters) override {
        lastFilters = filters;
        if (nextFileName.isEmpty()) {
            return false;
        }
        fileName =
            nextFilter.isEmpty() ? nextFileName : PictureNameForFilter(nextFileName, nextFilter);
        return true;
    }

    /// File New, drawn once; the new document, or nullptr when the command failed.
    CZorvaneDoc* NewDocument() {
        if (!Frame()->RouteCommand(res::ID_FILE_NEW)) {
            return nullptr;
        }
        CZorvaneDoc* doc = ActiveDocument();
        ActiveView()->UpdateWindow();
        return doc;
    }

    /// Routes the command; `dialog` "ok" or "cancel" closes the dialog it opens. Waits for a
    /// carry-over it starts. False when the command was not routed or its computation hung.
    bool Route(int id, const QString& dialog = {}) {
        if (!dialog.isEmpty()) {
            OnNextModal([dialog](QWidget* window) {
                const char* name = dialog == QLatin1String("ok") ? "okButton" : "cancelButton";
                window->findChild<QPushButton*>(QString::fromLatin1(name))->click();
            });
        }
        return Frame()->RouteCommand(id) && WaitForCarryOver(ActiveView());
    }

    CMDIFrameWnd* Frame() const { return GetMainWnd(); }
    CZorvaneDoc* ActiveDocument() const {
        return dynamic_cast<CZorvaneDoc*>(Frame()->GetActiveDocument());
    }
    CZorvaneView* ActiveView() const {
        return dynamic_cast<CZorvaneView*>(Frame()->GetActiveView());
    }
    int DocumentCount() const {
        return static_cast<int>(DocTemplates().front()->Documents().size());
    }

    QStringList messages;
    QString nextFileName;
    /// The filter the file dialog is closed with, when set: it sets the extension.
    QString nextFilter;
    /// The filters the last file dialog offered.
    QStringList lastFilters;
    /// The button a message box answers with, when it has it (else OK).
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

} // namespace zorvane::test
