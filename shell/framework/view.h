// Views: the window that shows a document. A view draws in OnDraw on a drawing surface; the
// screen, printing and print preview all call the same OnDraw.
//
// Qt does not allow one widget to repaint while another's paint event runs, and OnDraw may run
// a long computation that moves the progress bar. So OnDraw never runs inside paintEvent: an
// invalidated view draws onto its own image from a zero-timer (or at once through
// UpdateWindow), and paintEvent only copies that image to the screen.
//
// A drawing larger than the view scrolls (Actual Size), or is drawn smaller so that it fits
// (Fit to Window, never enlarged); the choice is kept per page kind (ZoomKey). Printing and
// export draw at the drawing's own size whatever the screen shows.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QTransform>
#include <map>

#include "render/surface.h"
#include "shell/framework/cmd_target.h"
#include "shell/framework/frames.h"

class QPainter;
class QPrinter;

namespace zorvane {

class CDocument;

/// The filters File > Export offers: PNG, SVG and PDF pictures, PNG first.
QStringList ExportFilters();
/// The name with the extension of the filter ("SVG picture (*.svg)"): a picture extension it
/// has (.png, .svg, .pdf, any case) is replaced, otherwise the filter's is added. A filter
/// without a "*.ext" pattern leaves the name as it is.
QString PictureNameForFilter(const QString& name, const QString& filter);

/// One print job or preview.
struct CPrintInfo {
    QPrinter* m_pPrinter = nullptr; // where the pages go
    bool m_bDirect = false;         // print without the print dialog
    bool m_bPreview = false;        // drawing for the print preview
    int m_nCurPage = 1;
    int m_nMinPage = 1, m_nMaxPage = 1;
};

class CView : public QAbstractScrollArea, public CCmdTarget {
    Q_OBJECT
public:
    CView();
    ~CView() override;

    /// The document this view shows, or nullptr.
    CDocument* GetDocument() const { return m_pDocument; }
    CMDIChildWnd* GetParentFrame() const;

    /// May change the creation parameters; returns nonzero to go on. The base changes nothing.
    virtual int PreCreateWindow(CREATESTRUCT& cs);
    /// Draws the document on the surface (screen image, printer page or preview page).
    virtual void OnDraw(Surface* pDC) = 0;
    /// First drawing after the view joins its document: OnUpdate(nullptr, 0, nullptr).
    virtual void OnInitialUpdate();
    /// The document changed: the base invalidates the whole view.
    virtual void OnUpdate(CView* pSender, long lHint, void* pHint);

    /// Printing steps. OnPreparePrinting returns nonzero to go on (the base: DoPreparePrinting).
    virtual int OnPreparePrinting(CPrintInfo* pInfo);
    virtual void OnBeginPrinting(Surface* pDC, CPrintInfo* pInfo);
    virtual void OnEndPrinting(Surface* pDC, CPrintInfo* pInfo);
    /// One page: the base calls OnDraw.
    virtual void OnPrint(Surface* pDC, CPrintInfo* pInfo);
    /// The size of what OnDraw draws, in its own units; a printed page scales it to fit the
    /// printable area, keeping its proportions. The base returns the size of the view's area.
    virtual QSize GetDrawingExtent() const;
    /// Where a page puts the drawing: GetDrawingExtent scaled to fit the printer's printable
    /// area with its proportions kept, from the area's top left corner.
    QTransform PageTransform(const QPrinter* printer) const;
    /// The print dialog, unless the job is direct or a preview; returns 0 on Cancel.
    int DoPreparePrinting(CPrintInfo* pInfo);

    /// Command handlers a view maps: print with the dialog (ID_FILE_PRINT), print at once on the
    /// set-up printer (ID_FILE_PRINT_DIRECT), print preview (ID_FILE_PRINT_PREVIEW).
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    /// The page as a picture file (ID_FILE_EXPORT): asks for a name and writes PNG, SVG or PDF by
    /// its extension, drawn by OnDraw on the drawing's own area as the batch tool writes its
    /// pictures. A name without one of those extensions, or a file that cannot be written, is
    /// told to the user and nothing is written.
    void OnFileExport();
    /// Prints the pages on this printer (after OnPreparePrinting). Returns false when the printer
    /// cannot be started; the user has been told.
    bool PrintPages(QPrinter* printer, CPrintInfo* pInfo);

    /// Fit to Window (ID_VIEW_FIT) and Actual Size (ID_VIEW_ACTUAL_SIZE): whether the screen
    /// draws the page scaled down to the view's area, for the current ZoomKey.
    bool IsFitting() const;
    void SetFitting(bool fit);
    /// The scale the screen image is drawn at: 1, or below 1 when fitting a larger drawing.
    double DrawingScale() const;
    /// Where the screen image stands: its top left corner in the view's area (minus the scroll
    /// offsets).
    QPoint ImageOffset() const;

    /// Marks the view for drawing again; OnDraw runs from a zero-timer, outside any paint event.
    void Invalidate();
    /// Runs a pending OnDraw now.
    void UpdateWindow();
    /// Whether an OnDraw is pending.
    bool IsInvalid() const { return m_bInvalid; }
    /// What the screen shows: the image of the last OnDraw (white before the first).
    const QImage& Image() const { return m_image; }

    /// Routing: this view's table, then its document's.
    bool OnCmdMsg(int id, CCmdUI* ui) override;

    /// Set by the document when the view joins it.
    CDocument* m_pDocument = nullptr;

protected:
    /// Which kind of page the view shows (a fit choice is kept for each); the base has one.
    virtual int ZoomKey() const { return 0; }
    /// Whether a page of this kind fits by default; the base shows the actual size.
    virtual bool FitByDefault(int /*zoomKey*/) const { return false; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void DrawImage();
    /// The screen image's size at DrawingScale.
    QSize ScaledExtent() const;
    void UpdateScrollBars();

    std::map<int, bool> m_fitChoice; // by ZoomKey, when the user chose
    int m_drawnZoomKey = 0;          // the page kind of the last drawing

    QImage m_image;
    bool m_bInvalid = true;
    bool m_bTimerPending = false;
    bool m_bDrawing = false;
};

} // namespace zorvane
