/*
 * Turns menu commands into changes of parameters, page mode and ready flags, and saves or loads
 * the parameters and seeds as text. No handler here computes results: each one clears the flags of
 * whatever its change made stale and ends in UpdateAllViews, so that the next drawing does the
 * work. Handlers that discard the sample study also go through ClearCarry, because the carry-over
 * depends on the same parameters.
 */
#include "document/zorvane_doc.h"

#include <ctime>

#include "document/doc_format.h"

namespace zorvane {

std::uint32_t NextDocumentStreamStart(std::int64_t clockSeconds) {
    // Documents are made on the user-interface thread only. Kept as a number of 2^32 and more
    // so that the comparison never wraps; the state is its low 32 bits.
    static std::int64_t latest = -1;
    // Seeding a throwaway generator gives the clock the same conversion to a state that any seed
    // gets, so start and latest compare like with like.
    Generator clock;
    clock.seed(static_cast<std::int32_t>(clockSeconds));
    std::int64_t start = clock.state();
    if (latest >= 0 && start <= latest) {
        // A step of 2 keeps the state odd. Two documents made in a second whose state is 1001
        // start at 1001 and 1003; after 4294967295 comes 4294967297, which is returned as 1.
        start = latest + 2;
    }
    latest = start;
    return static_cast<std::uint32_t>(start);
}

CZorvaneDoc::CZorvaneDoc() : m_stream(NextDocumentStreamStart(std::time(nullptr))) {
    // Placeholders until the first drawing in each mode sizes them; the flags say they are stale.
    m_baseNoise.assign(1, 0.0);
    m_baseTrend.assign(1, 0.0);
    m_baseSignal.assign(1, 0);
    m_testNoise.assign(1, 0.0);
    m_testTrend.assign(1, 0.0);
    m_testSignal.assign(1, 0);
    for (SideSummary* side : {&m_summary.base, &m_summary.test}) {
        for (QuantityStats SideSummary::*quantity : kQuantities) {
            (side->*quantity).counts.assign(1, 0);
        }
    }

    MapCommand(ID_GENERATION_ROW, [this] { OnGenerationRow(); });
    MapCommand(ID_NEW_ROW, [this] { OnNewRow(); });
    MapCommand(ID_HISTOGRAM, [this] { OnHistogram(); });
    MapCommand(ID_NEW_HISTOGRAM, [this] { OnNewHistogram(); });
    MapCommand(ID_SHOW_BASE, [this] { OnShowBase(); });
    MapCommand(ID_SHOW_TEST, [this] { OnShowTest(); });
    MapCommand(ID_CARRY_OVER, [this] { OnCarryOver(); });
}

CZorvaneDoc::~CZorvaneDoc() = default;

int CZorvaneDoc::OnNewDocument() {
    return CDocument::OnNewDocument();
}

void CZorvaneDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.Write(WriteDocumentText(m_simDlg.Params(), m_histDlg.Params(),
                                   DocumentSeeds{m_simDlg.m_seed, m_histDlg.m_seed}));
        return;
    }
    // Parsing goes into locals, and the dialogs are assigned after it succeeds, so a refused file
    // leaves the open parameters and seeds as they were.
    SimParams sim;
    HistParams hist;
    DocumentSeeds seeds;
    DocumentError error;
    if (!ReadDocumentText(ar.Text(), sim, hist, &seeds, &error)) {
        ar.Fail(error.line > 0 ? "line " + std::to_string(error.line) + ": " + error.message
                               : error.message);
        return;
    }
    m_simDlg.Params() = sim;
    m_histDlg.Params() = hist;
    m_simDlg.m_seed = seeds.row;
    m_histDlg.m_seed = seeds.sample;
}

void CZorvaneDoc::OnGenerationRow() {
    const SimParams before = m_simDlg.Params();
    const auto seedBefore = m_simDlg.m_seed;
    if (m_simDlg.DoModal() == IDOK) {
        // The seed is compared separately because it is stored beside the parameter record, not in
        // it.
        if (!(m_simDlg.Params() == before) || m_simDlg.m_seed != seedBefore) {
            SetModifiedFlag();
        }
        // OK discards both results even when no value changed; Cancel skips this block and just
        // redraws.
        m_bRowReady = false;
        m_bHistReady = false;
        ClearCarry();
        m_nMode = Page::SingleRun;
    }
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::OnNewRow() {
    m_bRowReady = false;
    m_nMode = Page::SingleRun;
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::OnHistogram() {
    const HistParams before = m_histDlg.Params();
    const auto seedBefore = m_histDlg.m_seed;
    if (m_histDlg.DoModal() == IDOK) {
        if (!(m_histDlg.Params() == before) || m_histDlg.m_seed != seedBefore) {
            SetModifiedFlag();
        }
        // m_bRowReady stays as it is, so a current single run survives a change of the sample
        // parameters.
        m_bHistReady = false;
        ClearCarry();
        m_nMode = Page::SampleStudy;
    }
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::OnNewHistogram() {
    m_nMode = Page::SampleStudy;
    m_bHistReady = false;
    ClearCarry();
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::OnShowBase() {
    ShowSide(Side::Base);
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::OnShowTest() {
    ShowSide(Side::Test);
    UpdateAllViews(nullptr, 0);
}

void CZorvaneDoc::ShowSide(Side side) {
    // The side shown is saved with the document: choosing the other one is an edit.
    const int show = ShowOf(side);
    // No ready flag is cleared, since base and test results are held side by side and switching
    // needs no new computation.
    if (m_simDlg.Params().m_nShow != show) {
        m_simDlg.Params().m_nShow = show;
        SetModifiedFlag();
    }
}

void CZorvaneDoc::ClearCarry() {
    m_bCarryReady = false;
    // Counts up even if no carry-over was ready, because one may still be computing while the flag
    // is false.
    ++m_nCarryEpoch;
}

void CZorvaneDoc::OnCarryOver() {
    m_nMode = Page::CarryOver;
    UpdateAllViews(nullptr, 0);
}

} // namespace zorvane
