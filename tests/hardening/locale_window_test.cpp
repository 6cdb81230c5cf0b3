// The window started in a German locale (LC_ALL and LOCPATH set by ctest): its charts, tables
// and labels still write numbers with a point, as the batch tool does.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/zorvane_doc.h"
#include "render/recording_surface.h"
#include "tests/hardening/qt_support.h"
#include "view/zorvane_view.h"

namespace zorvane::hardening {
namespace {

// The first "digit, comma, digit" among the texts: a number written with a decimal comma.
std::string DecimalComma(const RecordingSurface& surface) {
    for (const std::string& text : surface.Texts()) {
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == ',' && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                return text;
            }
        }
    }
    return {};
}

TEST(GermanLocale, ChartsAndTablesWriteAPoint) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == nullptr || std::string(ctype).rfind("de_DE", 0) != 0) {
        GTEST_SKIP() << "the German locale could not be had (LC_CTYPE is "
                     << (ctype ? ctype : "unknown") << "); localedef and Debian's locales make it";
    }
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");

    CZorvaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    CZorvaneView* view = FirstView(doc);
    ASSERT_NE(view, nullptr);
    doc->m_histDlg.Params().m_nSampleVolume = 20;
    for (const Page mode : {Page::SingleRun, Page::SampleStudy}) {
        SCOPED_TRACE(mode == Page::SingleRun ? "single run" : "sample");
        doc->m_nMode = mode;
        RecordingSurface surface;
        view->OnDraw(&surface);
        EXPECT_FALSE(surface.Texts().empty());
        EXPECT_EQ(DecimalComma(surface), "");
    }
    doc->OnCloseDocument();
    DrawPending();
}

} // namespace
} // namespace zorvane::hardening

int main(int argc, char** argv) {
    return zorvane::hardening::RunWindowTests(argc, argv);
}
