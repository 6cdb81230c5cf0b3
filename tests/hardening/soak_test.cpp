// Soak of the window on the offscreen platform: 200 documents opened and closed (half new, half
// read from a file), 50 second windows on one document, 2000 switches of mode and side and 20
// sample studies at length 1050 with sample volume 2006, in ten equal rounds. Resident memory
// after the last round stays within a small margin of what it was after the first; in the
// sanitizer tree LeakSanitizer checks at exit that nothing was lost.
#include <QString>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "document/zorvane_doc.h"
#include "resources/resource.h"
#include "shell/app/main_frame.h"
#include "shell/framework/doc_template.h"
#include "tests/hardening/qt_support.h"
#include "view/zorvane_view.h"

namespace zorvane::hardening {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 10;
constexpr int kDocumentsPerRound = 20;
constexpr int kSecondWindowsPerRound = 5;
constexpr int kSwitchesPerRound = 200;
constexpr int kStudiesPerRound = 2;

int DocumentCount() {
    return static_cast<int>(App().DocTemplates().front()->Documents().size());
}

void Close(CZorvaneDoc* doc) {
    doc->SetModifiedFlag(0);
    doc->OnCloseDocument();
    DrawPending();
}

void OneRound(const QString& savedFile) {
    const int documentsBefore = DocumentCount();

    for (int i = 0; i < kDocumentsPerRound; ++i) {
        CZorvaneDoc* doc = i % 2 == 0
                               ? NewDocument()
                               : dynamic_cast<CZorvaneDoc*>(App().OpenDocumentFile(savedFile));
        ASSERT_NE(doc, nullptr) << App().messages.join("\n").toStdString();
        DrawPending();
        ASSERT_EQ(doc->m_bRowReady, true);
        Close(doc);
    }
    ASSERT_EQ(DocumentCount(), documentsBefore);

    CZorvaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < kSecondWindowsPerRound; ++i) {
        ASSERT_TRUE(Command(res::ID_WINDOW_NEW));
        DrawPending();
    }
    ASSERT_EQ(doc->Views().size(), static_cast<std::size_t>(kSecondWindowsPerRound) + 1);

    // Side, mode, side, mode: every view draws after each command.
    const int cycle[] = {ID_SHOW_TEST, ID_NEW_HISTOGRAM, ID_SHOW_BASE, ID_NEW_ROW};
    for (int i = 0; i < kSwitchesPerRound; ++i) {
        ASSERT_TRUE(Command(cycle[i % 4]));
        DrawPending();
    }
    ASSERT_EQ(doc->m_nMode, Page::SingleRun);
    ASSERT_EQ(doc->m_simDlg.Params().m_nShow, 0);

    // Close the second windows; the document stays with its first.
    std::vector<CMDIChildWnd*> frames;
    for (CView* view : doc->Views()) {
        frames.push_back(view->GetParentFrame());
    }
    for (std::size_t i = 1; i < frames.size(); ++i) {
        frames[i]->close();
        DrawPending();
    }
    ASSERT_EQ(doc->Views().size(), 1u);

    doc->m_simDlg.Params().m_nLength = 1050;
    doc->m_histDlg.Params().m_nSampleVolume = 2006;
    for (int i = 0; i < kStudiesPerRound; ++i) {
        ASSERT_TRUE(Command(ID_NEW_HISTOGRAM));
        DrawPending();
        ASSERT_EQ(doc->m_bHistReady, true);
        ASSERT_EQ(doc->m_summary.base.income.counts.size(), 10u);
    }
    Close(doc);
    ASSERT_EQ(DocumentCount(), documentsBefore);
}

TEST(Soak, WindowKeepsItsMemory) {
    const fs::path folder =
        fs::temp_directory_path() / ("zorvane-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const QString savedFile = QString::fromStdString((folder / "saved.zorvane").string());
    {
        CZorvaneDoc doc;
        ASSERT_EQ(doc.OnSaveDocument(savedFile), 1) << App().messages.join("\n").toStdString();
    }

    long afterFirst = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(OneRound(savedFile)) << "round " << round;
        if (round == 0) {
            afterFirst = ResidentKilobytes();
        }
    }
    const long afterLast = ResidentKilobytes();
    std::printf("resident memory after the first round %ld kB, after round %d %ld kB\n", afterFirst,
                kRounds, afterLast);
    EXPECT_TRUE(App().messages.isEmpty()) << App().messages.join("\n").toStdString();
    fs::remove_all(folder);

    if (UnderAddressSanitizer()) {
        std::printf("resident memory is not compared under AddressSanitizer (its quarantine holds "
                    "freed memory); LeakSanitizer checks at exit\n");
        return;
    }
    // Allocator noise: a few megabytes, or 5 % of what the program holds.
    const long margin = std::max(8 * 1024L, afterFirst / 20);
    EXPECT_LE(afterLast, afterFirst + margin);
}

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv);
}
