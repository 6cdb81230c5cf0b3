// The progress indicator of the application: a smooth bar that covers a host window (the main
// frame's status bar) while a long computation runs, advanced by whole percentages, with the
// wait cursor.
//
// The computation runs without dispatching events, so the control repaints itself on every
// position it receives; that is what makes it advance visibly.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QRect>

#include "shell/app/styles.h"
#include "shell/framework/win_app.h"
#include "study/progress.h"

class QPaintEvent;

namespace zorvane {

/// A smooth progress bar, range 0 to 100 unless set otherwise.
class CProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    CProgressCtrl();

    /// Makes this a hidden child of parent on rect, with the control id as object name
    /// ("progress<id>"). Fails (false) without a parent.
    bool Create(unsigned style, const QRect& rect, QWidget* parent, int id);
    void SetStep(int step) { m_nStep = step; }
    int GetStep() const { return m_nStep; }
    void SetRange(int lower, int upper);
    /// Moves to pos and, when shown, repaints at once.
    void SetPos(int pos);
    int GetPos() const { return value(); }

signals:
    /// Every position the control receives, also a repeated one, once it shows it.
    void positionSet(int pos);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nStep = 10;
    int m_nPaintedPos = -1;
};

class CProgressApp : public CWinApp, public ProgressSink {
public:
    CProgressApp();
    ~CProgressApp() override;

    /// Creates the indicator, then the framework's start-up. The derived application calls it
    /// last, once the host window exists.
    int InitInstance() override;

    /// (Re)creates the hidden control inside GetProgressParent, range 0 to 100, step 1.
    virtual void CreateProgress();
    /// (0, 0, w, h): the whole host, in the host's own coordinates.
    virtual QRect GetProgressRect();
    /// The host window; here the main window.
    virtual QWidget* GetProgressParent();
    /// Moves the control onto GetProgressRect.
    void PlaceProgress();

    /// Nonzero shows the bar over its host with the wait cursor; zero hides it again.
    void ShowProgress(int bShow) override;
    /// A task of (to - from) steps starts at position 0.
    void BeginProgress(int from, int to) override;
    /// One step done; sends the position only when the whole percentage grows.
    void StepProgress() override;

    QPointer<CProgressCtrl> m_pProgress; // owned; also goes when its host is deleted
    int m_bProgressEnabled;
    int m_bProgressLocked;
    int m_nProgressTotal = 0;
    int m_nProgressCount = 0;
    int m_nProgressPercent = 0;

private:
    /// The wait cursor belongs to the host window when it takes commands, else to the
    /// application; it nests across the whole program either way.
    CCmdTarget* WaitCursorOwner();
    bool Usable() const { return m_pProgress != nullptr && m_bProgressEnabled != 0; }
};

} // namespace zorvane
