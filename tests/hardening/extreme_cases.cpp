/*
 * Builds a list of extreme parameter records from one table, and turns a record into the batch
 * tool's options and into pictures. An entry changes only the fields it is about, starting from
 * default records, and the builder makes two cases of it, one for each criterion. The options and
 * both pictures are derived from the same case, and the pictures use kExtremeSeed, so the tool's
 * output can be held against a picture computed in-process. Whether the heavy cases are wanted is
 * read from the environment separately; the list itself does not depend on it.
 */
#include "tests/hardening/extreme_cases.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "cli/row_command.h"
#include "cli/sample_command.h"

namespace zorvane::hardening {

std::vector<ExtremeCase> ExtremeCases(bool heavy) {
    using Change = std::function<void(SimParams&, HistParams&)>;
    // An entry that leaves out the last value keeps heavy at false. Only the two entries that join
    // length 1050 with sample volume 2006 set it to true.
    struct Entry {
        const char* name;
        Change change;
        bool heavy = false;
    };
    // The next double from -1 towards 0, about -0.9999999999999999, so it is slightly greater than
    // -1.
    const double belowMinusOne = std::nextafter(-1.0, 0.0);
    // The largest double less than 10000, about 9999.999999999998.
    const double belowTenThousand = std::nextafter(10000.0, 0.0);
    const Entry entries[] = {
        {"length_10", [](SimParams& s, HistParams&) { s.m_nLength = 10; }},
        {"length_11", [](SimParams& s, HistParams&) { s.m_nLength = 11; }},
        {"length_1049", [](SimParams& s, HistParams&) { s.m_nLength = 1049; }},
        {"length_1050", [](SimParams& s, HistParams&) { s.m_nLength = 1050; }},
        {"noise_minus_1", [](SimParams& s, HistParams&) { s.m_dNoise = -1; }},
        {"noise_just_above_minus_1",
         [=](SimParams& s, HistParams&) { s.m_dNoise = belowMinusOne; }},
        {"noise_0", [](SimParams& s, HistParams&) { s.m_dNoise = 0; }},
        {"noise_just_below_10000",
         [=](SimParams& s, HistParams&) { s.m_dNoise = belowTenThousand; }},
        {"noise_10000", [](SimParams& s, HistParams&) { s.m_dNoise = 10000; }},
        {"sample_volume_1", [](SimParams&, HistParams& h) { h.m_nSampleVolume = 1; }},
        {"sample_volume_2", [](SimParams&, HistParams& h) { h.m_nSampleVolume = 2; }},
        {"sample_volume_2005", [](SimParams&, HistParams& h) { h.m_nSampleVolume = 2005; }},
        {"sample_volume_2006", [](SimParams&, HistParams& h) { h.m_nSampleVolume = 2006; }},
        {"hist_size_1", [](SimParams&, HistParams& h) { h.m_nHistSize = 1; }},
        {"hist_size_2", [](SimParams&, HistParams& h) { h.m_nHistSize = 2; }},
        {"hist_size_112", [](SimParams&, HistParams& h) { h.m_nHistSize = 112; }},
        {"hist_size_113", [](SimParams&, HistParams& h) { h.m_nHistSize = 113; }},
        {"lambda_0", [](SimParams& s, HistParams&) { s.m_dLambda = 0; }},
        {"lambda_negative", [](SimParams& s, HistParams&) { s.m_dLambda = -0.5; }},
        {"lambda_minus_1e300", [](SimParams& s, HistParams&) { s.m_dLambda = -1e300; }},
        {"lambda_1e_minus_300", [](SimParams& s, HistParams&) { s.m_dLambda = 1e-300; }},
        {"lambda_1e300", [](SimParams& s, HistParams&) { s.m_dLambda = 1e300; }},
        {"seed_price_1e300", [](SimParams& s, HistParams&) { s.m_dSeedPrice = 1e300; }},
        {"seed_price_minus_1e300", [](SimParams& s, HistParams&) { s.m_dSeedPrice = -1e300; }},
        {"seed_price_0", [](SimParams& s, HistParams&) { s.m_dSeedPrice = 0; }},
        {"angle_average_1e300", [](SimParams& s, HistParams&) { s.m_dAngleAverage = 1e300; }},
        {"angle_average_minus_1e300",
         [](SimParams& s, HistParams&) { s.m_dAngleAverage = -1e300; }},
        {"angle_variation_1e300", [](SimParams& s, HistParams&) { s.m_dAngleVariation = 1e300; }},
        {"angle_variation_minus_1e300",
         [](SimParams& s, HistParams&) { s.m_dAngleVariation = -1e300; }},
        {"angle_variation_negative",
         [](SimParams& s, HistParams&) { s.m_dAngleVariation = -0.01; }},
        // No noise and no trend: flat prices, no trade has a drawdown, the ratio series is empty.
        {"flat_series",
         [](SimParams& s, HistParams&) {
             s.m_dNoise = 0;
             s.m_dAngleAverage = 0;
             s.m_dAngleVariation = 0;
         }},
        {"every_value_extreme",
         [](SimParams& s, HistParams& h) {
             // The sample volume is left at the 20 set below, so this entry stays among the cases
             // that are not heavy in spite of its length.
             s.m_nLength = 1050;
             s.m_dNoise = 10000;
             s.m_dSeedPrice = -1e300;
             s.m_dLambda = 1e300;
             s.m_dAngleAverage = 1e300;
             s.m_dAngleVariation = -1e300;
             h.m_nHistSize = 113;
         }},
        {"length_1050_sample_volume_2006",
         [](SimParams& s, HistParams& h) {
             s.m_nLength = 1050;
             h.m_nSampleVolume = 2006;
         },
         true},
        {"length_1050_sample_volume_2006_huge_trend",
         [](SimParams& s, HistParams& h) {
             s.m_nLength = 1050;
             s.m_dAngleAverage = -1e300;
             s.m_dAngleVariation = 1e300;
             h.m_nSampleVolume = 2006;
             h.m_nHistSize = 113;
         },
         true},
    };

    std::vector<ExtremeCase> cases;
    for (const Entry& entry : entries) {
        // Keeps one kind only, so the lists for false and for true share no case and together
        // cover the whole table.
        if (entry.heavy != heavy) {
            continue;
        }
        for (int optimType = 0; optimType < 2; ++optimType) {
            ExtremeCase c;
            // The suffix keeps the two cases of an entry apart: length_10 becomes
            // length_10_profit_base and length_10_ratio_test.
            c.name = std::string(entry.name) + (optimType == 0 ? "_profit_base" : "_ratio_test");
            // Set before the entry's change, which may replace it: sample_volume_1 ends with 1,
            // while length_10 keeps 20.
            c.hist.m_nSampleVolume = 20; // small unless the case is about the sample volume
            entry.change(c.sim, c.hist);
            // Set after the change, so the criterion and the shown side follow the loop whatever
            // the entry does. They move together: 0 with 0, then 1 with 1.
            c.sim.m_nOptimType = optimType;
            c.sim.m_nShow = optimType;
            c.heavy = entry.heavy;
            cases.push_back(c);
        }
    }
    return cases;
}

bool HeavyCasesWanted() {
    // getenv gives null for an unset variable, and a std::string must not be made from null, so
    // the pointer is tested first. Any text other than exactly 1 leaves the heavy cases out.
    const char* wanted = std::getenv("ZORVANE_LONG");
    return wanted != nullptr && std::string(wanted) == "1";
}

// Each option is followed by its value as a separate argument. The criterion and the shown side
// are written as words, with 0 giving profit and base.
std::vector<std::string> RecordOptions(const ExtremeCase& c, bool withSample) {
    std::vector<std::string> options = {
        "--length",
        FormatPlain(c.sim.m_nLength),
        "--noise",
        FormatPlain(c.sim.m_dNoise),
        "--seed-price",
        FormatPlain(c.sim.m_dSeedPrice),
        "--lambda",
        FormatPlain(c.sim.m_dLambda),
        "--angle-average",
        FormatPlain(c.sim.m_dAngleAverage),
        "--angle-variation",
        FormatPlain(c.sim.m_dAngleVariation),
        "--optimization",
        c.sim.m_nOptimType == 0 ? "profit" : "ratio",
        "--show",
        c.sim.m_nShow == 0 ? "base" : "test",
    };
    if (withSample) {
        options.insert(options.end(), {"--sample-volume", FormatPlain(c.hist.m_nSampleVolume),
                                       "--hist-size", FormatPlain(c.hist.m_nHistSize)});
    }
    return options;
}

RecordingSurface ToolRowPicture(const ExtremeCase& c) {
    RecordingSurface surface;
    cli::DrawRowPicture(surface, cli::ComputeRow(kExtremeSeed, c.sim));
    return surface;
}

RecordingSurface ToolSamplePicture(const ExtremeCase& c) {
    cli::SampleRun run;
    run.seed = kExtremeSeed;
    run.sim = c.sim;
    run.hist = c.hist;
    run.threads = 0;
    // ComputeSample has to come before the drawing, which takes its results from the same run
    // object.
    cli::ComputeSample(run, nullptr);
    RecordingSurface surface;
    cli::DrawSamplePicture(surface, run);
    return surface;
}

} // namespace zorvane::hardening
