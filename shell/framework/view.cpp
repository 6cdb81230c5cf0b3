/*
 * Turns a document's drawing into a screen image, printed pages or a picture file. Invalidate
 * marks the image stale and posts one zero-timer, whose UpdateWindow has DrawImage build a new
 * image for paintEvent to copy. The print commands share CPrintInfo and go through
 * OnPreparePrinting to PrintPages, while export hands OnDraw to ExportPicture; both bring the
 * screen image up to date first. The flags m_bInvalid, m_bTimerPending and m_bDrawing merge
 * repeated requests and keep one drawing from starting inside another.
 */
#include "shell/framework/view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "render/picture_format.h"
#include "render/qt/export.h"
#include "render/qt/qt_surface.h"
#include "resources/resource.h"
#include "shell/framework/document.h"
#include "shell/framework/win_app.h"

namespace zorvane {

CView::CView() {
    setObjectName(QStringLiteral("view"));
    setFrameShape(QFrame::NoFrame);
    // Qt no longer clears the background with this attribute, so paintEvent has to cover the whole
    // exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setObjectName(QStringLiteral("horizontalScrollBar"));
    verticalScrollBar()->setObjectName(QStringLiteral("verticalScrollBar"));
    // The two zoom commands act as a radio pair: both read IsFitting, so exactly one of them is
    // checked.
    MapCommand(
        res::ID_VIEW_FIT, [this] { SetFitting(true); },
        [this](CCmdUI* ui) {
            ui->Enable();
            ui->SetCheck(IsFitting() ? 1 : 0);
        });
    MapCommand(
        res::ID_VIEW_ACTUAL_SIZE, [this] { SetFitting(false); },
        [this](CCmdUI* ui) {
            ui->Enable();
            ui->SetCheck(IsFitting() ? 0 : 1);
        });
}

// Leaves the document first, so that it does not keep a pointer to a destroyed view.
CView::~CView() {
    if (m_pDocument != nullptr) {
        m_pDocument->RemoveView(this);
    }
}

// Climbs the whole parent chain, since other widgets may lie between the view and its frame.
// Returns nullptr for a view outside a child frame.
CMDIChildWnd* CView::GetParentFrame() const {
    for (QWidget* parent = parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto* frame = qobject_cast<CMDIChildWnd*>(parent)) {
            return frame;
        }
    }
    return nullptr;
}

int CView::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return 1;
}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView* /*pSender*/, long /*lHint*/, void* /*pHint*/) {
    Invalidate();
}

int CView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CView::OnBeginPrinting(Surface* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CView::OnEndPrinting(Surface* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CView::OnPrint(Surface* pDC, CPrintInfo* /*pInfo*/) {
    OnDraw(pDC);
}

QSize CView::GetDrawingExtent() const {
    return viewport()->size();
}

// A choice stored for the current page kind wins; FitByDefault counts only until there is one.
bool CView::IsFitting() const {
    const int key = ZoomKey();
    const auto chosen = m_fitChoice.find(key);
    return chosen != m_fitChoice.end() ? chosen->second : FitByDefault(key);
}

void CView::SetFitting(bool fit) {
    if (IsFitting() == fit) {
        // The choice is recorded even when it equals the default, so it holds from now on. The
        // screen would look the same, so nothing is redrawn.
        m_fitChoice[ZoomKey()] = fit;
        return;
    }
    m_fitChoice[ZoomKey()] = fit;
    Invalidate();
}

double CView::DrawingScale() const {
    const QSize extent = GetDrawingExtent();
    const QSize area = viewport()->size();
    if (!IsFitting() || extent.isEmpty() || area.isEmpty()) {
        return 1.0;
    }
    // The 1.0 keeps small drawings from being enlarged. A drawing of 2000 x 1000 in an area of
    // 1000 x 800 gives min(1, 0.5, 0.8) = 0.5.
    return std::min({1.0, static_cast<double>(area.width()) / extent.width(),
                     static_cast<double>(area.height()) / extent.height()});
}

QSize CView::ScaledExtent() const {
    const QSize extent = GetDrawingExtent();
    const double scale = DrawingScale();
    if (scale == 1.0) {
        return extent.expandedTo(QSize(1, 1));
    }
    // Rounded down, so that a fitted image never needs a scroll bar.
    return QSize(static_cast<int>(std::floor(extent.width() * scale)),
                 static_cast<int>(std::floor(extent.height() * scale)))
        .expandedTo(QSize(1, 1));
}

void CView::UpdateScrollBars() {
    // A fitted drawing counts as empty here, which makes both ranges 0 and leaves nothing to
    // scroll.
    const QSize image = IsFitting() ? QSize(0, 0) : GetDrawingExtent();
    const QSize area = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setPageStep(area.width());
    v->setPageStep(area.height());
    h->setSingleStep(20);
    v->setSingleStep(20);
    // The range is the part that does not fit: 1200 pixels in an area of 800 scroll from 0 to 400,
    // where the right edges meet.
    h->setRange(0, std::max(0, image.width() - area.width()));
    v->setRange(0, std::max(0, image.height() - area.height()));
}

QPoint CView::ImageOffset() const {
    return {-horizontalScrollBar()->value(), -verticalScrollBar()->value()};
}

// The image already holds the whole drawing, so scrolling needs only a repaint at the new
// ImageOffset, not another OnDraw.
void CView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
}

int CView::DoPreparePrinting(CPrintInfo* pInfo) {
    if (pInfo == nullptr || pInfo->m_pPrinter == nullptr) {
        return 0;
    }
    if (pInfo->m_bDirect || pInfo->m_bPreview) {
        return 1;
    }
    QPrintDialog dialog(pInfo->m_pPrinter, window());
    dialog.setObjectName(QStringLiteral("printDialog"));
    dialog.setMinMax(pInfo->m_nMinPage, pInfo->m_nMaxPage);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

namespace {
// The application's printer is preferred, as it keeps its settings from job to job. Otherwise the
// caller's unique_ptr owns a new one and must live as long as the returned pointer is used.
QPrinter* SharedPrinter(std::unique_ptr<QPrinter>& fallback) {
    if (CWinApp* app = AfxGetApp()) {
        return app->Printer();
    }
    fallback = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return fallback.get();
}
} // namespace

void CView::OnFilePrint() {
    std::unique_ptr<QPrinter> fallback;
    CPrintInfo info;
    info.m_pPrinter = SharedPrinter(fallback);
    // Without a print system the printer writes a PDF file: offer one named after the document.
    if (info.m_pPrinter->outputFormat() == QPrinter::PdfFormat &&
        info.m_pPrinter->outputFileName().isEmpty() && m_pDocument != nullptr) {
        QString name = m_pDocument->GetTitle();
        // A slash in the title would be read as a directory: "A/B" becomes "A_B.pdf" in the home
        // directory.
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        info.m_pPrinter->setOutputFileName(QDir::home().filePath(name + QStringLiteral(".pdf")));
    }
    if (OnPreparePrinting(&info) == 0) {
        return;
    }
    PrintPages(info.m_pPrinter, &info);
}

void CView::OnFilePrintDirect() {
    std::unique_ptr<QPrinter> fallback;
    CPrintInfo info;
    info.m_pPrinter = SharedPrinter(fallback);
    // This flag makes DoPreparePrinting return 1 without opening its dialog.
    info.m_bDirect = true;
    if (OnPreparePrinting(&info) == 0) {
        return;
    }
    PrintPages(info.m_pPrinter, &info);
}

void CView::OnFilePrintPreview() {
    std::unique_ptr<QPrinter> fallback;
    CPrintInfo info;
    info.m_pPrinter = SharedPrinter(fallback);
    info.m_bPreview = true;
    if (OnPreparePrinting(&info) == 0) {
        return;
    }
    QPrintPreviewDialog dialog(info.m_pPrinter, window());
    dialog.setObjectName(QStringLiteral("printPreviewDialog"));
    // The dialog may ask for the pages more than once and passes its printer each time. Capturing
    // info by reference works because exec does not return before the dialog is closed.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this, &info](QPrinter* printer) { PrintPages(printer, &info); });
    dialog.exec();
}

QStringList ExportFilters() {
    return {QStringLiteral("PNG picture (*.png)"), QStringLiteral("SVG picture (*.svg)"),
            QStringLiteral("PDF document (*.pdf)")};
}

// For "plan.PNG" and "SVG picture (*.svg)", star is 13 and end stops at the bracket at 18, so the
// extension is the four characters from 14. The old ending is chopped off and the result is
// "plan.svg".
QString PictureNameForFilter(const QString& name, const QString& filter) {
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    if (star < 0) {
        return name;
    }
    qsizetype end = star + 2;
    while (end < filter.size() && filter[end].isLetterOrNumber()) {
        ++end;
    }
    const QString extension = filter.mid(star + 1, end - star - 1); // ".svg"
    // A pattern such as "*.*" yields only the dot, which is no extension to add.
    if (extension.size() < 2) {
        return name;
    }
    QString base = name;
    // Each known extension is four characters long, hence chop(4). Only one is removed:
    // "a.svg.png" keeps its "a.svg".
    for (const char* known : {".png", ".svg", ".pdf"}) {
        if (base.endsWith(QLatin1String(known), Qt::CaseInsensitive)) {
            base.chop(4);
            break;
        }
    }
    return base + extension;
}

void CView::OnFileExport() {
    CWinApp* app = AfxGetApp();
    const QString title = m_pDocument != nullptr ? m_pDocument->GetTitle() : QString();
    // Only the last suffix of the title is replaced: "plan.v2.dat" is offered as "plan.v2.png".
    QString name = QFileInfo(title).completeBaseName() + QStringLiteral(".png");
    if (app == nullptr ||
        !app->DoPromptFileName(name, QStringLiteral("Export"), false, ExportFilters())) {
        return;
    }
    const QString quoted = QLatin1Char('"') + QDir::toNativeSeparators(name) + QLatin1Char('"');
    const std::string path = QFile::encodeName(name).toStdString();
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    if (!format) {
        AfxMessageBox(QStringLiteral("Cannot export %1: give a file name ending in .png, .svg or "
                                     ".pdf.")
                          .arg(quoted));
        return;
    }
    // What the screen still owes is computed first, so that the picture draws from the caches.
    UpdateWindow();
    const Result<> written =
        ExportPicture(*format, path, [this](Surface& surface) { OnDraw(&surface); });
    if (!written) {
        AfxMessageBox(QStringLiteral("Cannot export %1: %2.")
                          .arg(quoted, QString::fromStdString(written.error())));
    }
}

QTransform CView::PageTransform(const QPrinter* printer) const {
    // The drawing is laid out in its own pixels; printed in the printer's units it would come
    // out a few centimetres wide. Scale it to fit the printable area, keeping its proportions.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QSize extent = GetDrawingExtent();
    // An empty extent would mean a division by zero below; the identity transform is returned
    // instead.
    if (extent.isEmpty() || page.isEmpty()) {
        return {};
    }
    // The tighter direction decides: a drawing of 1000 x 500 on a page of 4000 x 6000 gives min(4,
    // 12) = 4 and covers 4000 x 2000.
    const double scale = std::min(static_cast<double>(page.width()) / extent.width(),
                                  static_cast<double>(page.height()) / extent.height());
    return QTransform::fromScale(scale, scale);
}

bool CView::PrintPages(QPrinter* printer, CPrintInfo* pInfo) {
    // What the screen still owes is computed first, so that the pages draw from the caches.
    UpdateWindow();
    QPainter painter;
    if (!painter.begin(printer)) {
        if (!pInfo->m_bPreview) {
            AfxMessageBox(QStringLiteral("Cannot print: the printer could not be started. "
                                         "Choose a printer or a PDF file in the print dialog."));
        }
        return false;
    }
    {
        QtSurface surface(painter);
        OnBeginPrinting(&surface, pInfo);
        for (int pageNumber = pInfo->m_nMinPage; pageNumber <= pInfo->m_nMaxPage; ++pageNumber) {
            // Starting the painter has already opened the first page, so newPage is called only
            // between pages.
            if (pageNumber > pInfo->m_nMinPage) {
                printer->newPage();
            }
            pInfo->m_nCurPage = pageNumber;
            painter.save();
            // The page's transform is combined with the current one. Without the save and restore
            // around it the scales would multiply: 4 on the first page, 16 on the second.
            painter.setTransform(PageTransform(printer), true);
            {
                // The inner block ends the page surface before the painter's state is restored
                // beneath it.
                QtSurface pageSurface(painter);
                OnPrint(&pageSurface, pInfo);
            }
            painter.restore();
        }
        OnEndPrinting(&surface, pInfo);
    }
    painter.end();
    return true;
}

void CView::Invalidate() {
    m_bInvalid = true;
    viewport()->update();
    // Any number of calls before the timer fires lead to a single drawing. With this as its
    // context, the timer is dropped if the view is destroyed first.
    if (m_bTimerPending) {
        return;
    }
    m_bTimerPending = true;
    QTimer::singleShot(0, this, [this] {
        m_bTimerPending = false;
        UpdateWindow();
    });
}

void CView::UpdateWindow() {
    // OnDraw may let events run and so lead back here; m_bDrawing stops a second drawing from
    // starting inside the first.
    if (!m_bInvalid || m_bDrawing) {
        return;
    }
    DrawImage();
}

void CView::DrawImage() {
    m_bDrawing = true;
    // Cleared before OnDraw runs, so that an Invalidate during the drawing leaves its mark and is
    // not wiped out afterwards.
    m_bInvalid = false;
    UpdateScrollBars();
    // Another kind of page starts at its top left corner.
    if (ZoomKey() != m_drawnZoomKey) {
        m_drawnZoomKey = ZoomKey();
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    const double scale = DrawingScale();
    QImage image(ScaledExtent(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        if (scale != 1.0) {
            // Drawn at the smaller size rather than shrunk afterwards, so that text stays sharp.
            painter.setRenderHint(QPainter::NonCosmeticBrushPatterns);
            // OnDraw goes on using the drawing's own units; the painter maps them to the smaller
            // image.
            painter.scale(scale, scale);
        }
        QtSurface surface(painter);
        OnDraw(&surface);
    }
    // The new image replaces the old one only when it is complete and its painter is gone, so a
    // paint event during a long OnDraw still shows the previous drawing.
    m_image = std::move(image);
    m_bDrawing = false;
    viewport()->update();
}

bool CView::OnCmdMsg(int id, CCmdUI* ui) {
    if (DispatchOwn(id, ui)) {
        return true;
    }
    return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, ui);
}

void CView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    if (!m_image.isNull()) {
        painter.drawImage(ImageOffset(), m_image);
    }
}

void CView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges follow the new area at once; the image follows from the timer, as the
    // fitting scale depends on that area too.
    UpdateScrollBars();
    Invalidate();
}

void CView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A new view starts out invalid but with no timer posted, so showing it makes sure that its
    // first image gets drawn.
    if (m_bInvalid) {
        Invalidate();
    }
}

} // namespace zorvane
