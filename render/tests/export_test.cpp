// Writing pictures: PNG, SVG and PDF files through the one writer, and the reason of a failed
// write.
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "render/qt/export.h"

namespace zorvane {
namespace {

// Shared by the tests below, which rely on its coordinates, fill colour and text; a change here
// means changing the expected pixels and strings too.
void Scene(Surface& s) {
    s.SelectObject(HatchBrush(6, MakeRgb(230, 250, 240)));
    s.Rectangle(30, 231, 401, 40);
    s.MoveTo(30, 40);
    s.LineTo(30, 230);
    s.LineTo(400, 230);
    s.SelectObject(FaceFont("Monotype Corsiva", 20));
    s.TextOut(65, 270, "curve of profit");
}

// A failed open is reported with EXPECT because the ASSERT macros need a function returning void.
// The caller then carries on with an empty array.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(ExportTest, PngHoldsThePixelsOfTheImage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("row.png").toStdString();
    const Result<> exported = ExportPicture(PictureFormat::Png, path, Scene);
    ASSERT_TRUE(exported.ok()) << exported.error();
    const QImage written(QString::fromStdString(path));
    // An unreadable file gives a null image of size 0 by 0, so this also stops the test before any
    // pixel is read.
    ASSERT_EQ(written.size(), QSize(800, 800));
    // The PNG may load in another pixel format, and image equality can fail on the format alone,
    // so it is converted first.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), RenderImage(Scene));
    // (100, 100) lies inside the rectangle and shows the brush colour; (30, 100) lies on the
    // vertical line from (30, 40) to (30, 230) and is black.
    EXPECT_EQ(written.pixel(100, 100), qRgb(230, 250, 240));
    EXPECT_EQ(written.pixel(30, 100), qRgb(0, 0, 0));
    // The listing must hold the picture alone, so a leftover temporary file would fail here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"row.png"});
}

TEST(ExportTest, SvgAndPdfDescribeThe800PixelArea) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString svg = dir.filePath("row.svg");
    const Result<> svgWritten = ExportPicture(PictureFormat::Svg, svg.toStdString(), Scene);
    ASSERT_TRUE(svgWritten.ok()) << svgWritten.error();
    const QByteArray svgText = ReadAll(svg);
    EXPECT_TRUE(svgText.contains("<svg")) << svgText.left(300).toStdString();
    EXPECT_TRUE(svgText.contains("viewBox=\"0 0 800 800\""));
    // The words are found only if the text is stored as characters, not as glyph outlines.
    EXPECT_TRUE(svgText.contains("curve of profit"));
    EXPECT_TRUE(svgText.contains("#e6faf0")); // RGB(230, 250, 240)

    const QString pdf = dir.filePath("row.pdf");
    const Result<> pdfWritten = ExportPicture(PictureFormat::Pdf, pdf.toStdString(), Scene);
    ASSERT_TRUE(pdfWritten.ok()) << pdfWritten.error();
    const QByteArray pdfText = ReadAll(pdf);
    EXPECT_TRUE(pdfText.startsWith("%PDF-"));
    // PDF sizes are in points, 72 to the inch: 800 pixels at 96 to the inch are 800 * 72 / 96 =
    // 600. The pattern accepts 600 with or without a zero fraction, and Latin-1 maps each byte to
    // one character, so binary parts do no harm.
    EXPECT_TRUE(QString::fromLatin1(pdfText).contains(
        QRegularExpression(R"(/MediaBox \[0 0 600(\.0+)? 600(\.0+)?\])")));
    // entryList sorts by name, so the PDF comes first although it was written second.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"row.pdf", "row.svg"}));
}

TEST(ExportTest, ReplacesAnExistingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("hist.png");
    {
        // The inner block closes the file, and so flushes its contents, before the export replaces
        // it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    const Result<> written = ExportPicture(PictureFormat::Png, path.toStdString(), Scene);
    ASSERT_TRUE(written.ok()) << written.error();
    // The old contents are not an image, so loading one proves they were replaced.
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"hist.png"});
}

TEST(ExportTest, AFailedWriteGivesTheSystemsReasonAndLeavesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that already bears the target's name makes the second kind of failure.
    QDir(dir.path()).mkdir("taken.png");
    const std::string missing = dir.filePath("no/such/folder/row.png").toStdString();
    const std::string folder = dir.filePath("taken.png").toStdString();
    // The paths end in .png for each format, so the format argument alone selects the writer, and
    // the reasons must be the same for all three.
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf}) {
        const Result<> intoMissing = ExportPicture(format, missing, Scene);
        ASSERT_FALSE(intoMissing.ok());
        EXPECT_EQ(intoMissing.error(), "No such file or directory");
        const Result<> ontoFolder = ExportPicture(format, folder, Scene);
        ASSERT_FALSE(ontoFolder.ok());
        EXPECT_EQ(ontoFolder.error(), "Is a directory");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    // Folders are listed too, so this shows both that the existing folder survived and that no
    // part of the missing path was created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"taken.png"});
}

TEST(ExportTest, AnApplicationScopeMakesNoSecondApplication) {
    // Precondition: an application must already exist, otherwise the scope would have reason to
    // create one.
    ASSERT_NE(QGuiApplication::instance(), nullptr);
    const GuiApplicationScope scope;
    EXPECT_FALSE(scope.created());
}

} // namespace
} // namespace zorvane
