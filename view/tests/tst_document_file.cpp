// Saving and opening documents through the real commands: both parameter records survive a
// round trip, an empty file opens in the initial state, and a file that is not a whole valid
// document opens nothing and says why.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <optional>

#include "shell/framework/recent_files.h"
#include "view/tests/gui_test_support.h"
#include "view/tests/test_app.h"

using namespace zorvane;
using zorvane::test::TestApp;

namespace {

// Opening for writing truncates an existing file, and without the Text flag the bytes land exactly
// as given. Empty input still creates the file: write() returns 0, which equals the size, so
// emptyFileOpensInInitialState gets its zero-byte document.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty bytes, so the startsWith, endsWith and contains
// checks made on the result fail instead of needing a separate existence test.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kGoodFile = "Zorvane document 1\n"
                             "length = 250\n"
                             "noise = 0.3\n"
                             "seed_price = 12.5\n"
                             "lambda = 0.2\n"
                             "angle_average = -0.01\n"
                             "angle_variation = 0.02\n"
                             "optimization = 1\n"
                             "show = 1\n"
                             "sample_volume = 500\n"
                             "hist_size = 20\n";

} // namespace

// Qt Test calls init and cleanup around every test function and again around each of its data
// rows, so no test sees the documents, messages or files of another. A slot ending in _data fills
// the table for the slot of the same name.
class TestDocumentFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void saveAndOpenRoundTrip();
    void failedSaveSaysSoAndKeepsTheFile_data();
    void failedSaveSaysSoAndKeepsTheFile();
    void olderVersionOpensWithoutSeeds();
    void emptyFileOpensInInitialState();
    void blankLinesBeforeTheHeaderAreSkipped();
    void badFileOpensNothing_data();
    void badFileOpensNothing();
    void editsAskToBeSavedOnClose_data();
    void editsAskToBeSavedOnClose();

private:
    std::unique_ptr<TestApp> app_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestDocumentFile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    app_ = std::make_unique<TestApp>();
    // InitInstance returns 0 when the main frame cannot be loaded. The check stops the test here,
    // before the test functions use Frame().
    QVERIFY(app_->InitInstance() != 0);
}

void TestDocumentFile::cleanup() {
    // The application goes first: its destructor closes the documents and deletes the main window
    // while the folder their files live in still exists. Left to the members' own destruction, the
    // order would be the reverse, since dir_ is declared last.
    app_.reset();
    dir_.reset();
}

// Sets the parameters in memory, saves, closes, opens the file again and compares. Several values
// sit on the limits the reader accepts: length 1050, noise -1, sample volume 2006 and histogram
// size 113. The others are awkward to write as text, such as a tiny negative number.
void TestDocumentFile::saveAndOpenRoundTrip() {
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_NEW));
    CZorvaneDoc* doc = app_->ActiveDocument();
    app_->ActiveView()->UpdateWindow();
    doc->m_simDlg.Params().m_nLength = 1050;
    doc->m_simDlg.Params().m_dNoise = -1;
    doc->m_simDlg.Params().m_dSeedPrice = 0.1 + 0.2; // a double whose shortest text is long
    doc->m_simDlg.Params().m_dLambda = 0;
    doc->m_simDlg.Params().m_dAngleAverage = -1e-300;
    doc->m_simDlg.Params().m_dAngleVariation = 123456789.125;
    doc->m_simDlg.Params().m_nOptimType = 1;
    doc->m_simDlg.Params().m_nShow = 1;
    doc->m_histDlg.Params().m_nSampleVolume = 2006;
    doc->m_histDlg.Params().m_nHistSize = 113;
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int,
    // so the minus sign would be applied to a wider type.
    doc->m_simDlg.m_seed = -2147483647 - 1; // the sample seed stays empty: from the clock
    // Copies, not references: the document is closed before the comparison, and its dialogs'
    // records go with it.
    const SimParams sim = doc->m_simDlg.Params();
    const HistParams hist = doc->m_histDlg.Params();

    const QString path = dir_->filePath(QStringLiteral("study.zorvane"));
    // TestApp answers the file dialog with this name; an empty name stands for a cancelled dialog.
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE_AS));
    QVERIFY(app_->messages.isEmpty());
    QVERIFY(ReadFile(path).startsWith("Zorvane document 2\n"));
    // An empty seed is still written, as a name with nothing after the equals sign, because a
    // version 2 file must hold both seed lines.
    QVERIFY(ReadFile(path).endsWith("row_seed = -2147483648\nsample_seed =\n"));
    QCOMPARE(doc->GetTitle(), QStringLiteral("study.zorvane"));
    // The list holds the canonical path, which can differ from the folder's own spelling when the
    // temporary folder is reached through a symbolic link. canonicalFilePath() is empty for a
    // missing file, so the comparison has to come while the file exists.
    QCOMPARE(app_->RecentFileList()->Files().value(0), QFileInfo(path).canonicalFilePath());
    // Saved again under its own name, without asking.
    app_->nextFileName.clear();
    // With the file removed and the dialog set to cancel, the file can only reappear if Save wrote
    // to the document's own path without prompting.
    QVERIFY(QFile::remove(path));
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE));
    QVERIFY(QFile::exists(path));

    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_CLOSE));
    QCOMPARE(app_->DocumentCount(), 0);
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_OPEN));
    QCOMPARE(app_->DocumentCount(), 1);
    CZorvaneDoc* opened = app_->ActiveDocument();
    QVERIFY(opened != nullptr);
    QVERIFY(opened->m_simDlg.Params() == sim);
    QVERIFY(opened->m_histDlg.Params() == hist);
    QCOMPARE(opened->m_simDlg.m_seed, std::optional<std::int32_t>(-2147483647 - 1));
    QCOMPARE(opened->m_histDlg.m_seed, std::optional<std::int32_t>());
    // Results are not stored: the opened document computes its own.
    QCOMPARE(opened->m_nMode, Page::SingleRun);
    QCOMPARE(opened->m_bHistReady, false);
    // Drawing is what makes the opened document compute its row; the flag is checked right after
    // it.
    app_->ActiveView()->UpdateWindow();
    QCOMPARE(opened->m_bRowReady, true);
    // The series holds one point more than the length: 1050 gives 1051.
    QCOMPARE(opened->m_baseNoise.size(), std::size_t{1051});
    QVERIFY(app_->messages.isEmpty());
}

// Two ways for a save to fail: the parent folders do not exist, or the target name is already
// taken by a folder.
void TestDocumentFile::failedSaveSaysSoAndKeepsTheFile_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("missing folder") << "no/such/folder/study.zorvane";
    QTest::newRow("a folder in the way") << "folder";
}

void TestDocumentFile::failedSaveSaysSoAndKeepsTheFile() {
    QFETCH(QString, target);
    // Made for both rows, so the folder listing below expects the same single entry whichever
    // target failed.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_NEW));
    CZorvaneDoc* doc = app_->ActiveDocument();
    const QString path = dir_->filePath(target);
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE_AS));
    QCOMPARE(app_->messages.size(), 1);
    QVERIFY(app_->messages.front().startsWith(QStringLiteral("Cannot save \"%1\"").arg(path)));
    // The document keeps its name; nothing is left next to the target.
    QCOMPARE(doc->GetPathName(), QString());
    QCOMPARE(doc->GetTitle(), QStringLiteral("Zorvane1"));
    // The listing covers files and folders alike, so a partly written or temporary file left by
    // the failed save would show up as a second entry.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"folder"}));
    QVERIFY(QDir(dir_->filePath("folder")).isEmpty());

    // Saving over an existing document replaces it whole.
    const QString existing = dir_->filePath(QStringLiteral("old.zorvane"));
    QVERIFY(WriteFile(existing, kGoodFile));
    app_->nextFileName = existing;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE_AS));
    // Still the one message of the failed save: the successful one adds none.
    QCOMPARE(app_->messages.size(), 1);
    // The old file said 250 and a new document has 100, so this line proves the contents were
    // replaced.
    QVERIFY(ReadFile(existing).contains("length = 100\n"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList({"old.zorvane"}));
}

// A version 1 file still opens, with both seeds empty; a version 2 file brings its seeds.
void TestDocumentFile::olderVersionOpensWithoutSeeds() {
    // The first document stays open while the second file is opened, so ActiveDocument() must move
    // on to the new one.
    for (const bool second : {false, true}) {
        // The seeds are appended in the opposite order to the one Save writes, which shows that
        // the reader goes by name and not by position. row_seed belongs to m_simDlg and
        // sample_seed to m_histDlg; the different values 42 and -9 would reveal a swap.
        const QByteArray contents =
            second ? QByteArray(kGoodFile).replace("document 1", "document 2") +
                         "sample_seed = -9\nrow_seed = 42\n"
                   : kGoodFile;
        const QString path = dir_->filePath(second ? "new.zorvane" : "old.zorvane");
        QVERIFY(WriteFile(path, contents));
        app_->nextFileName = path;
        QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_OPEN));
        QVERIFY(app_->messages.isEmpty());
        CZorvaneDoc* doc = app_->ActiveDocument();
        QCOMPARE(doc->m_simDlg.Params().m_nLength, 250);
        QCOMPARE(doc->m_histDlg.Params().m_nHistSize, 20);
        QCOMPARE(doc->m_simDlg.m_seed, second ? std::optional<std::int32_t>(42) : std::nullopt);
        QCOMPARE(doc->m_histDlg.m_seed, second ? std::optional<std::int32_t>(-9) : std::nullopt);
    }
}

void TestDocumentFile::emptyFileOpensInInitialState() {
    const QString path = dir_->filePath(QStringLiteral("empty.zorvane"));
    QVERIFY(WriteFile(path, {}));
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_OPEN));
    QVERIFY(app_->messages.isEmpty());
    CZorvaneDoc* doc = app_->ActiveDocument();
    QVERIFY(doc != nullptr);
    QVERIFY(doc->m_simDlg.Params() == SimParams{});
    QVERIFY(doc->m_histDlg.Params() == HistParams{});
    QCOMPARE(doc->m_nMode, Page::SingleRun);
    QCOMPARE(doc->GetTitle(), QStringLiteral("empty.zorvane"));
}

void TestDocumentFile::blankLinesBeforeTheHeaderAreSkipped() {
    const QString path = dir_->filePath(QStringLiteral("blank.zorvane"));
    // One line is empty and one holds only spaces; both have to be passed over before the header
    // is looked for.
    QVERIFY(WriteFile(path, QByteArray("\n  \n") + kGoodFile));
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_OPEN));
    QVERIFY2(app_->messages.isEmpty(), qPrintable(app_->messages.join(QLatin1Char('\n'))));
    CZorvaneDoc* doc = app_->ActiveDocument();
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->m_simDlg.Params().m_nLength, 250);
}

// Each row gives the file's bytes, the line number the message must name and a part of its text.
// Most rows spoil one spot of kGoodFile, so the expected number is that spot's line in the table
// above.
void TestDocumentFile::badFileOpensNothing_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    // Edits a copy, so kGoodFile stays whole for the next row. Every occurrence of the text is
    // replaced, so it has to be unique in the file.
    auto replaced = [](const char* from, const char* to) {
        return QByteArray(kGoodFile).replace(from, to);
    };
    QTest::newRow("not ours") << QByteArray("hello world\n") << 1
                              << "expected \"Zorvane document 2\", found \"hello world\"";
    // The size is given because the data contains zero bytes; without it the array would end at
    // the first of them, after 8 of the 11 bytes.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << 1
                            << "this is not a Zorvane document";
    QTest::newRow("later version")
        << replaced("document 1", "document 3") << 1
        << "the document's version 3 is newer than this program reads (up to version 2)";
    // The number does not fit a 32-bit int, yet the file must be reported as newer, with its
    // digits intact, and not as something other than a Zorvane document.
    QTest::newRow("version past any int")
        << replaced("document 1", "document 99999999999999") << 1
        << "the document's version 99999999999999 is newer than this program reads";
    QTest::newRow("version without its space")
        << replaced("document 1", "document1") << 1 << "this is not a Zorvane document";
    QTest::newRow("version with a leading zero")
        << replaced("document 1", "document 01") << 1 << "this is not a Zorvane document";
    QTest::newRow("version zero") << replaced("document 1", "document 0") << 1
                                  << "this is not a Zorvane document";
    // Version 2 holds both seeds once each, a whole number or nothing; version 1 has none.
    const QByteArray version2 =
        replaced("document 1", "document 2") + "row_seed =\nsample_seed = 17\n";
    QTest::newRow("seed not a number")
        << QByteArray(version2).replace("sample_seed = 17", "sample_seed = 1.5") << 13
        << "expected sample_seed = a whole number from -2147483648 to 2147483647, or nothing "
           "for the clock, found \"1.5\"";
    // One more than the largest 32-bit value, 2147483647.
    QTest::newRow("seed out of range")
        << QByteArray(version2).replace("row_seed =", "row_seed = 2147483648") << 12
        << "found \"2147483648\"";
    QTest::newRow("seed missing") << QByteArray(version2).replace("row_seed =\n", "") << 13
                                  << "expected row_seed = a whole number, or nothing for the "
                                     "clock, found the end of the file";
    QTest::newRow("seed twice") << QByteArray(version2 + "row_seed = 3\n") << 14
                                << "row_seed appears a second time (first on line 12)";
    // The same line that version 2 requires is an unknown name under a version 1 header.
    QTest::newRow("seed in version 1")
        << QByteArray(kGoodFile + "row_seed = 3\n") << 12 << "found \"row_seed\"";
    QTest::newRow("letters in a number") << replaced("noise = 0.3", "noise = abc") << 3
                                         << "expected noise = a number from -1 to 10000, "
                                            "found \"abc\"";
    QTest::newRow("length out of range") << replaced("length = 250", "length = 5000") << 2
                                         << "expected length = a whole number from 10 to 1050";
    QTest::newRow("noise out of range")
        << replaced("noise = 0.3", "noise = -1.5") << 3 << "from -1 to 10000, found \"-1.5\"";
    QTest::newRow("volume out of range") << replaced("sample_volume = 500", "sample_volume = 0")
                                         << 10 << "a whole number from 1 to 2006";
    QTest::newRow("size out of range")
        << replaced("hist_size = 20", "hist_size = 114") << 11 << "a whole number from 1 to 113";
    QTest::newRow("radio out of range")
        << replaced("show = 1", "show = 2") << 9 << "expected show = 0 (base) or 1 (test)";
    QTest::newRow("unknown name") << replaced("lambda", "lamda") << 5 << "found \"lamda\"";
    QTest::newRow("twice") << QByteArray(kGoodFile + "length = 20\n") << 12
                           << "length appears a second time (first on line 2)";
    // Ten lines remain, and the missing value is reported on the eleventh, where it should have
    // stood.
    QTest::newRow("cut short") << replaced("hist_size = 20\n", "") << 11
                               << "expected hist_size = a whole number from 1 to 113, found the "
                                  "end of the file";
    QTest::newRow("no equals sign")
        << replaced("lambda = 0.2", "lambda 0.2") << 5 << "expected \"name = value\"";
}

void TestDocumentFile::badFileOpensNothing() {
    QFETCH(QByteArray, contents);
    QFETCH(int, line);
    QFETCH(QString, expected);

    // One document is open already and must come through untouched.
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_NEW));
    CZorvaneDoc* open = app_->ActiveDocument();
    // A value set only in memory, so it would be lost if the failed open reset or reused this
    // document.
    open->m_simDlg.Params().m_nLength = 77;

    const QString path = dir_->filePath(QStringLiteral("bad.zorvane"));
    QVERIFY(WriteFile(path, contents));
    app_->nextFileName = path;
    // The command counts as routed even though the open fails; the failure shows only in the
    // message box.
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_OPEN));
    QCOMPARE(app_->DocumentCount(), 1);
    // A child window left behind by the failed open would make this two.
    QCOMPARE(app_->Frame()->ChildFrames().size(), std::size_t{1});
    QCOMPARE(app_->ActiveDocument(), open);
    QCOMPARE(open->m_simDlg.Params().m_nLength, 77);
    QCOMPARE(app_->messages.size(), 1);
    const QString message = app_->messages.front();
    QVERIFY2(
        message.startsWith(QStringLiteral("Cannot open \"%1\":\nline %2: ").arg(path).arg(line)),
        qPrintable(message));
    QVERIFY2(message.contains(expected), qPrintable(message));
}

QTEST_MAIN(TestDocumentFile)
void TestDocumentFile::editsAskToBeSavedOnClose_data() {
    // The button travels as an int and is cast back in the test, so the column needs no metatype
    // of its own.
    QTest::addColumn<int>("answer");
    QTest::newRow("cancel keeps the document") << int(QMessageBox::Cancel);
    QTest::newRow("no discards the edits") << int(QMessageBox::No);
    QTest::newRow("yes saves them") << int(QMessageBox::Yes);
}

void TestDocumentFile::editsAskToBeSavedOnClose() {
    QFETCH(int, answer);
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_NEW));
    CZorvaneDoc* doc = app_->ActiveDocument();
    QCOMPARE(doc->IsModified(), 0);
    // Must be called before the command that opens the dialog, because a modal dialog holds up the
    // caller until it closes. The timer fires inside the dialog's own event loop, types the text
    // and presses OK. Only the pointer is captured, which is enough for string literals.
    const auto typeSeed = [](const char* text) {
        test::OnNextModal([text](QWidget* window) {
            window->findChild<QLineEdit*>(QStringLiteral("seedEdit"))
                ->setText(QString::fromLatin1(text));
            window->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
    };
    // OK without a change, and "base" on the base side, change nothing.
    typeSeed("");
    QVERIFY(app_->Frame()->RouteCommand(res::ID_GENERATION_ROW));
    QVERIFY(app_->Frame()->RouteCommand(res::ID_SHOW_BASE));
    QCOMPARE(doc->IsModified(), 0);
    // "test" is an edit; Save clears it.
    QVERIFY(app_->Frame()->RouteCommand(res::ID_SHOW_TEST));
    QCOMPARE(doc->IsModified(), 1);
    const QString path = dir_->filePath(QStringLiteral("edited.zorvane"));
    app_->nextFileName = path;
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_SAVE_AS));
    QCOMPARE(doc->IsModified(), 0);
    // Kept to show later that a cancelled close leaves the file as it was.
    const QByteArray saved = ReadFile(path);
    // A seed typed in the sample dialog is an edit too.
    typeSeed("77");
    QVERIFY(app_->Frame()->RouteCommand(res::ID_HISTOGRAM));
    QCOMPARE(doc->IsModified(), 1);

    // Emptied so that the count below covers only what the close itself asks.
    app_->messages.clear();
    app_->answer = static_cast<QMessageBox::StandardButton>(answer);
    QVERIFY(app_->Frame()->RouteCommand(res::ID_FILE_CLOSE));
    // Put back at once, so that boxes shown later, during cleanup for instance, do not get Cancel
    // or No.
    app_->answer = QMessageBox::Ok;
    QCOMPARE(app_->messages.size(), 1);
    QVERIFY(app_->messages[0].startsWith(QStringLiteral("Save changes to")));
    if (answer == QMessageBox::Cancel) {
        QCOMPARE(app_->DocumentCount(), 1);
        QCOMPARE(app_->ActiveDocument(), doc);
        QCOMPARE(doc->IsModified(), 1);
        QCOMPARE(ReadFile(path), saved);
    } else {
        // The document is gone after No and Yes, so from here on doc is not touched and only the
        // file is examined.
        QCOMPARE(app_->DocumentCount(), 0);
        // Covers both answers in one comparison: after Yes the file must end with the typed seed,
        // after No it must not.
        QCOMPARE(ReadFile(path).endsWith("sample_seed = 77\n"), answer == QMessageBox::Yes);
    }
}

#include "tst_document_file.moc"
