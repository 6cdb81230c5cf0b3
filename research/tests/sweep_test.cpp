// The sweep library: axes and their refusals, grid order, seeds, the sweep id, shards, rows run
// on any number of threads, and tables written and read back exactly.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/random.h"
#include "research/sweep.h"

namespace zorvane {
namespace {

// Parses through ParseSweepAxis, so each axis built here is in the form a user's input would give.
// A refusal is recorded with EXPECT and not ASSERT, because gtest's ASSERT macros work only in
// functions that return void. After a refusal the test therefore goes on with an empty axis, and
// the first recorded failure is the one to read.
SweepAxis Axis(std::string_view name, std::string_view values) {
    std::string error;
    std::optional<SweepAxis> axis = ParseSweepAxis(name, values, &error);
    EXPECT_TRUE(axis.has_value()) << name << "=" << values << ": " << error;
    return axis.value_or(SweepAxis{});
}

// A small, quick study: short series, few pairs.
SweepDesign SmallSweep() {
    SweepDesign design;
    design.base.sim.m_nLength = 40;
    design.base.hist.m_nSampleVolume = 6;
    // Two noises times two criteria make 4 points, and 2 replicates make 8 rows. Many tests below
    // write out row numbers, shard contents, line numbers and edited cells of exactly this design,
    // so a change to an axis, its order or the replicates has to be carried through them. The
    // length of 40 matters as well: the window cases in ChecksOfTheWholeSweep sit on both sides of
    // it.
    design.axes = {Axis("noise", "0.1,0.3"), Axis("optimization", "profit,ratio")};
    design.replicates = 2;
    return design;
}

// Cells compared bit for bit, so that NaN equals NaN and -0 differs from 0.
bool SameBits(const SweepValue& a, const SweepValue& b) {
    // The kind of cell counts too: an integer 1 and a real 1.0 differ. This check also has to come
    // first because the std::get<double> below would throw if b held another alternative.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        // memcmp sees the sign bit, which == on doubles would miss between 0.0 and -0.0. The
        // second half accepts two NaNs whatever their payload bits, since a NaN that has been
        // through text need not come back with the same ones.
        return std::memcmp(x, &y, sizeof y) == 0 || (std::isnan(*x) && std::isnan(y));
    }
    return a == b;
}

// The ASSERTs keep the indexing below in bounds, but they return from this helper only. A caller
// carries on after a size mismatch and may report further failures that follow from it.
void ExpectSameRows(const std::vector<SweepRow>& a, const std::vector<SweepRow>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(a[r].values.size(), b[r].values.size()) << "row " << r;
        for (std::size_t c = 0; c < a[r].values.size(); ++c) {
            EXPECT_TRUE(SameBits(a[r].values[c], b[r].values[c])) << "row " << r << " cell " << c;
        }
    }
}

TEST(SweepAxes, ValuesOfListsRangesAndLogScales) {
    struct Case {
        const char* name;
        const char* values;
        const char* column;
        std::vector<std::string> expected;
    };
    // A range includes both ends, so COUNT values have COUNT - 1 steps: 0:0.1:11 moves by 0.1 / 10
    // = 0.01. The log form keeps a constant ratio, so log:4:64:5 doubles each time. In 10:20:4 the
    // exact points are 10, 13.33, 16.67 and 20, which round to 10, 13, 17 and 20. START may lie
    // above STOP, and a COUNT of 1 gives START alone. For windows the colon joins a pair, so 3:5
    // is one value and not the beginning of a range.
    const Case cases[] = {
        {"noise", "0.05, 0.1,0.2", "noise", {"0.05", "0.1", "0.2"}},
        {"--angle-variation",
         "0:0.1:11",
         "angle_variation",
         {"0", "0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.07", "0.08", "0.09", "0.1"}},
        {"seed-price", "log:1:100:3", "seed_price", {"1", "10", "100"}},
        {"lambda", "0.5:0.1:3", "lambda", {"0.5", "0.3", "0.1"}},
        {"length", "100:1000:4", "length", {"100", "400", "700", "1000"}},
        {"length", "10:20:4", "length", {"10", "13", "17", "20"}}, // whole numbers rounded
        {"sample_volume", "log:10:1000:3", "sample_volume", {"10", "100", "1000"}},
        {"optimization", "profit,ratio", "optimization", {"profit", "ratio"}},
        {"show", "test", "show", {"test"}},
        {"noise", "0.3:0.9:1", "noise", {"0.3"}},
        {"noise", "1e-3,+2,10000", "noise", {"0.001", "2", "10000"}},
        {"windows", "3:5, 2:9", "windows", {"3:5", "2:9"}},
        {"levels", "log:4:64:5", "levels", {"4", "8", "16", "32", "64"}},
        {"levels", "8,16", "levels", {"8", "16"}},
        {"cscv_blocks", "4:8:3", "cscv_blocks", {"4", "6", "8"}},
        {"generator", "counter, classic", "generator", {"counter", "classic"}},
    };
    for (const Case& c : cases) {
        const SweepAxis axis = Axis(c.name, c.values);
        // The column is the name in its underscore form: --angle-variation loses its leading
        // dashes and becomes angle_variation. Values are compared as text, which fixes their one
        // spelling: 1e-3 has to come out as 0.001 and +2 as 2.
        EXPECT_EQ(axis.name, c.column) << c.name;
        EXPECT_EQ(axis.values, c.expected) << c.name << "=" << c.values;
    }
}

TEST(SweepAxes, RefusalsNameTheParameterAndWhatItAccepts) {
    struct Case {
        const char* name;
        const char* values;
        const char* message;
    };
    // The two long counts differ in kind: 9223372036854775807 is the largest signed 64-bit number,
    // while 99999999999999999999 does not fit in 64 bits at all, and both must end in the same
    // refusal. Duplicates are judged after conversion, so 0.1 and 0.10 clash. So does log:10:12:5,
    // whose first two points, 10 and about 10.47, both round to 10. A range is refused for a
    // single bad point: 0:20000:3 gives 0, 10000 and 20000, and only the last is out of range.
    const Case cases[] = {
        {"bogus", "1", "'bogus': not a parameter to vary; give one of length, noise, seed_price"},
        {"seed", "1,2", "(--replicates gives each point several seeds)"},
        {"noise", "", "noise: the list of values is empty"},
        {"noise", "  ", "noise: the list of values is empty"},
        {"noise", "0:1:0",
         "noise: COUNT of START:STOP:COUNT must be a whole number from 1 to 10000"},
        {"noise", "log:1:2:x", "noise: COUNT of log:START:STOP:COUNT must be a whole number"},
        {"noise", "0:1:9223372036854775807",
         "noise: COUNT of START:STOP:COUNT must be a whole number from 1 to 10000"},
        {"noise", "0:1:99999999999999999999",
         "noise: COUNT of START:STOP:COUNT must be a whole number from 1 to 10000"},
        {"cscv_blocks", "99999999999999999999",
         "cscv_blocks: 99999999999999999999 is not accepted; enter an even whole number"},
        {"noise", "-5",
         "noise: -5 is not accepted; Noise variation: enter a number from -1 to 10000"},
        {"noise", "0:20000:3", "noise: 20000 is not accepted; Noise variation"},
        {"length", "5,10", "length: 5 is not accepted; Length row: enter a whole number from 10"},
        {"length", "10.5", "length: 10.5 is not accepted"},
        {"sample_volume", "0:10:2", "sample_volume: 0 is not accepted; Sample volume"},
        {"noise", "0.1,,0.2", "noise: a value of the list is empty"},
        {"noise", "0.1,0.10", "noise: 0.1 is given twice"},
        {"length", "log:10:12:5", "length: 10 is given twice"},
        {"optimization", "profit,best",
         "best is not accepted; Type of optimization: choose profit "
         "or ratio"},
        {"seed_price", "log:-1:10:3", "START and STOP of log:START:STOP:COUNT must be above 0"},
        {"noise", "1:2", "noise: give a comma-separated list, START:STOP:COUNT or log:"},
        {"noise", "a:2:3", "noise: START and STOP of START:STOP:COUNT must be numbers"},
        {"noise", "nan", "noise: nan is not accepted"},
        {"windows", "9:3", "windows: 9:3 is not accepted; enter two whole numbers A:B with 2"},
        {"windows", "3:5,3:5", "windows: 3:5 is given twice"},
        {"levels", "0:64:3", "levels: 0 is not accepted; enter a whole number from 1 to 64"},
        {"level_list", "0.1", "'level_list': not a parameter to vary; give one of length"},
        {"generator", "classic,philox",
         "generator: philox is not accepted; choose classic or "
         "counter"},
        {"cscv_blocks", "4,5",
         "cscv_blocks: 5 is not accepted; enter an even whole number from 2 "
         "to 20"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSweepAxis(c.name, c.values, &error).has_value()) << c.name;
        // Only a part of the message has to match, so the table can quote the piece that matters.
        // The exact wording around it may change without touching these cases.
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.name << "=" << c.values << " said: " << error;
    }
    // ParseSweepVary takes the whole NAME=VALUES argument. Without an equals sign there is no
    // parameter to name, so the refusal lists the three accepted forms instead.
    std::string error;
    EXPECT_FALSE(ParseSweepVary("noise", &error).has_value());
    EXPECT_EQ(error, "give NAME=LIST, NAME=START:STOP:COUNT or NAME=log:START:STOP:COUNT");
    EXPECT_TRUE(ParseSweepVary("noise=0.1,0.2", &error).has_value());
}

TEST(SweepDesigns, ChecksOfTheWholeSweep) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing. A
        // case that needed a local variable would not convert to it.
        void (*change)(SweepDesign&);
        const char* message; // "" when accepted
    };
    // The cases change a parsed design directly, which puts it in states ParseSweepAxis would have
    // refused, such as an axis with no values or one named twice. CheckSweep must find these by
    // itself. The window cases mark the exact limit for a series of length 40: a window of 39
    // passes and one of 40 is refused, whether it comes from an axis or from the base grid.
    const Case cases[] = {
        {"small sweep", [](SweepDesign&) {}, ""},
        {"twice", [](SweepDesign& s) { s.axes.push_back(s.axes[0]); }, "noise: varied twice"},
        {"no values", [](SweepDesign& s) { s.axes[0].values.clear(); },
         "noise: the list of values"},
        {"refused value", [](SweepDesign& s) { s.axes[0].values[0] = "-2"; },
         "noise: -2 is not accepted"},
        {"same value", [](SweepDesign& s) { s.axes[0].values[1] = "0.10"; },
         "noise: 0.10 is given twice"},
        {"unknown", [](SweepDesign& s) { s.axes[0].name = "m_dNoise"; }, "'m_dNoise': not a param"},
        {"replicates 0", [](SweepDesign& s) { s.replicates = 0; }, "replicates: enter a whole"},
        {"replicates 129", [](SweepDesign& s) { s.replicates = 129; }, "from 1 to 128"},
        {"seed", [](SweepDesign& s) { s.base.seed = std::int64_t{1} << 31; }, "seed: enter"},
        {"base record", [](SweepDesign& s) { s.base.sim.m_nLength = 9; }, "length: Length row"},
        {"windows beyond the shortest series",
         [](SweepDesign& s) { s.axes.push_back(Axis("windows", "3:7,3:40")); }, "windows: "},
        {"windows within every series",
         [](SweepDesign& s) { s.axes.push_back(Axis("windows", "3:7,3:39")); }, ""},
        {"a base grid too wide", [](SweepDesign& s) { s.base.grid.maxWindow = 40; }, "windows: "},
        {"blocks without estimators",
         [](SweepDesign& s) { s.axes.push_back(Axis("cscv_blocks", "4,8")); },
         "cscv_blocks: the rows have no CSCV estimate to vary"},
        {"blocks with estimators",
         [](SweepDesign& s) {
             // A cscvBlocks value in the base is what gives the rows their estimator columns.
             // Without it the same axis is refused, as the case before shows, since it would vary
             // nothing in the row.
             s.base.cscvBlocks = 16;
             s.axes.push_back(Axis("cscv_blocks", "4,8"));
         },
         ""},
        {"odd blocks", [](SweepDesign& s) { s.base.cscvBlocks = 3; }, "cscv_blocks: enter an even"},
        {"counter seed",
         [](SweepDesign& s) {
             // The allowed seeds depend on the generator. The counter takes 2^40 here, while the
             // classic default refuses 2^31 in the case named seed above.
             s.base.generator = GeneratorKind::Counter;
             s.base.seed = std::int64_t{1} << 40;
         },
         ""},
        {"negative counter seed",
         [](SweepDesign& s) {
             s.base.generator = GeneratorKind::Counter;
             s.base.seed = -1;
         },
         "seed: with the counter generator enter a whole number from 0"},
        {"both generators",
         [](SweepDesign& s) {
             // A seed of -1 would do for the classic generator, which takes negative seeds, but
             // not for the counter. A sweep over both has to satisfy both, which leaves 0 to
             // 2147483647.
             s.base.seed = -1;
             s.axes.push_back(Axis("generator", "classic,counter"));
         },
         "seed: with both generators enter a whole number from 0 to 2147483647"},
        {"too many rows",
         [](SweepDesign& s) {
             // Each axis alone is within the limit of 10000 values. Together with the 2 replicates
             // they would make 10000 * 10000 * 2 = 200 million rows, so the limit has to be on the
             // product.
             s.axes = {Axis("noise", "0:1:10000"), Axis("lambda", "0:1:10000")};
         },
         "the sweep has more than"},
    };
    for (const Case& c : cases) {
        // A fresh design for each case keeps one change from leaking into the next.
        SweepDesign design = SmallSweep();
        c.change(design);
        const std::string error = CheckSweep(design);
        // An accepted design must give an exactly empty string. It needs a branch of its own
        // because find("") succeeds on any text, so an accepted case would pass even with an
        // error.
        if (std::string(c.message).empty()) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << " said: " << error;
        }
    }
}

TEST(SweepGrid, RowsRunThroughTheAxesLastFastestWithReplicatesInnermost) {
    const SweepDesign design = SmallSweep();
    ASSERT_EQ(CheckSweep(design), "");
    EXPECT_EQ(PointCount(design), 4);
    EXPECT_EQ(RowCount(design), 8);
    const std::vector<SweepPoint> points = ExpandSweep(design);
    ASSERT_EQ(points.size(), 8u);
    // The expected columns are written out by hand so that the order is checked against something
    // other than the same arithmetic. Criterion 0 is profit and 1 is ratio, the order in which the
    // axis lists them.
    const double noises[] = {0.1, 0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3};
    const int criteria[] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int r = 0; r < 8; ++r) {
        const SweepPoint& p = points[static_cast<std::size_t>(r)];
        EXPECT_EQ(p.row, r);
        EXPECT_EQ(p.point, r / 2);
        EXPECT_EQ(p.replicate, r % 2);
        // The row number is read as mixed digits, one for each axis and the replicate last. Row 5
        // is point 5 / 2 = 2 and replicate 1. Its value indices are 5 / 4 = 1 and 2 % 2 = 0, that
        // is noise 0.3 with profit.
        EXPECT_EQ(p.valueIndex, (std::vector<std::size_t>{static_cast<std::size_t>(r / 4),
                                                          static_cast<std::size_t>(r / 2 % 2)}));
        EXPECT_EQ(p.study.sim.m_dNoise, noises[r]);
        EXPECT_EQ(p.study.sim.m_nOptimType, criteria[r]);
        // Everything that no axis varies is the base's.
        EXPECT_EQ(p.study.sim.m_nLength, 40);
        EXPECT_EQ(p.study.hist.m_nSampleVolume, 6);
        // Common random numbers: a replicate has one seed at every point.
        EXPECT_EQ(p.study.seed, points[static_cast<std::size_t>(r % 2)].study.seed);
        // One row worked out from its number alone must equal the same row of the full expansion.
        // Shards and resumed runs start from row numbers, so a difference here would make them
        // compute other studies.
        EXPECT_EQ(SweepPointAt(design, r).study, p.study);
    }
    // Sharing seeds across points must not go so far that the replicates of one point share them
    // too, or they would repeat a single sample.
    EXPECT_NE(points[0].study.seed, points[1].study.seed);
    EXPECT_THROW(SweepPointAt(design, 8), std::out_of_range);
    EXPECT_THROW(SweepPointAt(design, -1), std::out_of_range);

    // With no axes the product over them is empty and counts as 1, so a default design is the base
    // study run once. Its seed is unchanged, because replicate 0 keeps the base seed.
    SweepDesign single;
    EXPECT_EQ(RowCount(single), 1);
    EXPECT_EQ(ExpandSweep(single).front().study, single.base);
}

TEST(SweepSeeds, ReplicatesStartFarApartInTheClassicStream) {
    // Replicate r starts where the base seed's stream is after r * 2^23 draws, stepped here one
    // draw at a time.
    for (const std::int64_t base : {std::int64_t{1}, std::int64_t{2}, std::int64_t{-7}}) {
        // Replicate 0 is the base seed itself, so a sweep with one replicate runs the study with
        // the very seed the user gave.
        EXPECT_EQ(ReplicateSeed(base, 0, GeneratorKind::Classic), base);
        Generator stream;
        stream.seed(static_cast<std::int32_t>(base));
        std::set<std::int64_t> seen;
        for (int r = 1; r <= 3; ++r) {
            // The stream is not reseeded between rounds of r, so after round r it has made r *
            // kReplicateSpacing draws in total. The test makes 9 * 2^23 draws, about 75 million,
            // which is why it stops at 3 replicates; raising that number costs time in proportion.
            for (std::uint64_t d = 0; d < kReplicateSpacing; ++d) {
                stream();
            }
            const std::int64_t seed = ReplicateSeed(base, r, GeneratorKind::Classic);
            // The seed is a signed 64-bit number and the generator's state is 32 bits wide. The
            // cast reduces the seed modulo 2^32, so a negative one is compared by its bit pattern.
            EXPECT_EQ(static_cast<std::uint32_t>(seed), stream.state()) << base << " " << r;
            EXPECT_EQ(seed & 1, 1) << "an odd seed is not merged with its neighbour";
            EXPECT_TRUE(seen.insert(seed).second);
        }
    }
    // The last replicate a classic sweep takes is still distinct from the first.
    std::set<std::int64_t> all;
    // The count starts at 0 so that the base seed is in the set as well. The set reaches full size
    // only if no two of the replicates share a seed.
    for (int r = 0; r < kMaxReplicates; ++r) {
        all.insert(ReplicateSeed(1, r, GeneratorKind::Classic));
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kMaxReplicates));
}

TEST(SweepSeeds, CounterReplicatesAreMixedKeysNotCountedUp) {
    // The set lives outside the loop over the bases, so a key that turns up under two bases fails
    // as well as one repeated within a base. The base seeds themselves are not inserted. The third
    // base needs more than 32 bits, which shows that wide seeds are handled too.
    std::set<std::int64_t> keys;
    for (const std::int64_t base : {std::int64_t{1}, std::int64_t{2}, std::int64_t{12345678901}}) {
        EXPECT_EQ(ReplicateSeed(base, 0, GeneratorKind::Counter), base);
        for (int r = 1; r < kMaxReplicates; ++r) {
            const std::int64_t seed = ReplicateSeed(base, r, GeneratorKind::Counter);
            EXPECT_GE(seed, 0);
            EXPECT_TRUE(keys.insert(seed).second) << base << " " << r;
        }
    }
    // Seed 2's replicates are none of seed 1's.
    EXPECT_NE(ReplicateSeed(1, 1, GeneratorKind::Counter), 2);
    // A point's replicates follow its own generator.
    SweepDesign design = SmallSweep();
    design.axes = {Axis("generator", "classic,counter")};
    ASSERT_EQ(CheckSweep(design), "");
    // With one axis of two values and 2 replicates, row 1 is classic and row 3 is counter, both
    // replicate 1. Points therefore share a replicate's seed only when they also share the
    // generator.
    EXPECT_EQ(SweepPointAt(design, 1).study.seed, ReplicateSeed(1, 1, GeneratorKind::Classic));
    EXPECT_EQ(SweepPointAt(design, 3).study.seed, ReplicateSeed(1, 1, GeneratorKind::Counter));
    EXPECT_EQ(SweepPointAt(design, 3).study.generator, GeneratorKind::Counter);
}

TEST(SweepIds, FollowTheResultsNotTheSpelling) {
    const std::string id = SweepId(SmallSweep());
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct Case {
        const char* what;
        void (*change)(SweepDesign&);
        bool same;
    };
    // The id has to change whenever a row number would stand for another study, and only then.
    // Swapping the axes or the values keeps the same set of studies but renumbers the rows, so it
    // counts as another sweep. The base noise of 5 is overwritten by the axis in each row, so it
    // must not count. Without that distinction, tables could be merged under one id although their
    // row numbers mean different things.
    const Case cases[] = {
        {"nothing", [](SweepDesign&) {}, true},
        {"value spelt 0.10", [](SweepDesign& s) { s.axes[0] = Axis("noise", "0.10,0.3"); }, true},
        {"base of a varied parameter", [](SweepDesign& s) { s.base.sim.m_dNoise = 5; }, true},
        {"other parameter", [](SweepDesign& s) { s.base.sim.m_dLambda = 0.1; }, false},
        {"seed", [](SweepDesign& s) { s.base.seed = 2; }, false},
        {"generator", [](SweepDesign& s) { s.base.generator = GeneratorKind::Counter; }, false},
        {"replicates", [](SweepDesign& s) { s.replicates = 3; }, false},
        {"axis values", [](SweepDesign& s) { s.axes[0] = Axis("noise", "0.1,0.4"); }, false},
        {"axis order", [](SweepDesign& s) { std::swap(s.axes[0], s.axes[1]); }, false},
        {"value order", [](SweepDesign& s) { s.axes[0] = Axis("noise", "0.3,0.1"); }, false},
    };
    for (const Case& c : cases) {
        SweepDesign design = SmallSweep();
        c.change(design);
        EXPECT_EQ(SweepId(design) == id, c.same) << c.what;
    }
}

TEST(SweepShards, SlicesPartitionTheRows) {
    const SweepDesign design = SmallSweep();
    // The slice counts cover a single slice, an uneven split, one row each, and more slices than
    // rows. With 11 slices of 8 rows, three stay empty, which is allowed.
    for (int n : {1, 3, 8, 11}) {
        std::vector<int> hits(8, 0);
        for (int k = 1; k <= n; ++k) {
            for (const std::int64_t row : ShardRows(design, {k, n})) {
                EXPECT_TRUE(InShard(row, {k, n}));
                ++hits[static_cast<std::size_t>(row)];
            }
        }
        // Exactly one hit per row says two things at once: no row is left out, and no row is
        // computed by two slices.
        EXPECT_EQ(hits, std::vector<int>(8, 1)) << n;
    }
    // Slice K of N takes the rows whose number leaves K - 1 when divided by N, so 2/3 holds 1, 4
    // and 7. Dealing rows out in turn spreads the points over the slices instead of giving each
    // slice one block of the grid.
    EXPECT_EQ(ShardRows(design, {2, 3}), (std::vector<std::int64_t>{1, 4, 7}));

    std::string error;
    const std::optional<SweepShard> shard = ParseShard("2/3", &error);
    ASSERT_TRUE(shard.has_value());
    EXPECT_EQ(shard->k, 2);
    EXPECT_EQ(shard->n, 3);
    for (const char* bad : {"", "3", "0/3", "4/3", "1/0", "a/b", "1/3/4", "-1/3", "1.5/3"}) {
        EXPECT_FALSE(ParseShard(bad, &error).has_value()) << bad;
        EXPECT_EQ(error, "give K/N, slice K of N, with whole numbers 1 <= K <= N <= 1000000");
    }
}

TEST(SweepRows, ColumnsInTheDocumentedOrderAndKinds) {
    const std::vector<SweepColumn> columns = SweepColumns(SmallSweep());
    std::vector<std::string> names;
    for (const SweepColumn& column : columns) {
        names.push_back(column.name);
        // The kind must follow from the name alone, because the header of a CSV table carries
        // names and nothing else for the reader to go by.
        EXPECT_EQ(ColumnKindOf(column.name), column.kind) << column.name;
    }
    // The varied parameters stand right after row, in the order of the axes, and the unvaried ones
    // follow in their fixed order. Varying a parameter therefore moves its column forward but adds
    // none. MergeAndResumeKeepOneSweep changes a cell by its position in this list, so a new
    // leading column affects that test too.
    const std::vector<std::string> head = {"sweep_id",
                                           "row",
                                           "noise",
                                           "optimization",
                                           "length",
                                           "seed_price",
                                           "lambda",
                                           "angle_average",
                                           "angle_variation",
                                           "show",
                                           "sample_volume",
                                           "hist_size",
                                           "windows",
                                           "levels",
                                           "generator",
                                           "seed",
                                           "replicate",
                                           "base_income_min",
                                           "base_income_max",
                                           "base_income_mean",
                                           "base_income_variance"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + head.size()), head);
    EXPECT_EQ(names.back(), "test_ratio_p95");
    for (const char* name :
         {"base_ratio_n", "test_ratio_n", "pbo", "premium", "rank_correlation", "degradation_r2",
          "no_choice", "test_drawdown_p50", "settings", "null_pbo"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
    // The estimators' columns come only with them.
    EXPECT_EQ(std::count(names.begin(), names.end(), "cscv_pbo"), 0);
    SweepDesign estimated = SmallSweep();
    estimated.base.cscvBlocks = 8;
    std::vector<std::string> more;
    for (const SweepColumn& column : SweepColumns(estimated)) {
        more.push_back(column.name);
        EXPECT_EQ(ColumnKindOf(column.name), column.kind) << column.name;
    }
    // The estimators bring the parameter column cscv_blocks and 29 figures. A new estimator figure
    // has to be counted here.
    EXPECT_EQ(more.size(), names.size() + 1 + 29);
    for (const char* name :
         {"cscv_blocks", "cscv_pbo", "cscv_bias", "dsr_mean", "dsr_group5_above_middle"}) {
        EXPECT_EQ(std::count(more.begin(), more.end(), name), 1) << name;
    }
    // A row carries no column names, only cells in order. Its length has to agree with
    // SweepColumns or each later cell would be read under the wrong name.
    EXPECT_EQ(RunSweepRow(estimated, 0).values.size(), more.size());
    EXPECT_EQ(ColumnKindOf("optimization"), ColumnKind::Text);
    EXPECT_EQ(ColumnKindOf("length"), ColumnKind::Integer);
    EXPECT_EQ(ColumnKindOf("pairs"), ColumnKind::Integer);
    EXPECT_EQ(ColumnKindOf("noise"), ColumnKind::Real);
}

// The number of settings searched and the pbo of a random choice among them follow the grid,
// also when an axis varies it.
TEST(SweepRows, SettingsAndTheRandomChoicePboFollowTheGrid) {
    SweepDesign design;
    design.base.sim.m_nLength = 40;
    design.base.hist.m_nSampleVolume = 4;
    design.axes = {Axis("levels", "5,16")};
    // A single window size leaves one window pair, so the number of settings is just the number of
    // levels: 5 in row 0 and 16 in row 1.
    design.base.grid.minWindow = design.base.grid.maxWindow = 3;
    const std::vector<SweepColumn> columns = SweepColumns(design);
    // Cells are found by name because their place depends on the design. A missing name is
    // recorded as a failure at this point, since a lambda that returns a value cannot use ASSERT.
    auto cell = [&](const SweepRow& row, std::string_view name) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].name == name) {
                return row.values[c];
            }
        }
        ADD_FAILURE() << name;
        return SweepValue{};
    };
    const SweepRow five = RunSweepRow(design, 0);
    const SweepRow sixteen = RunSweepRow(design, 1);
    EXPECT_EQ(std::get<std::int64_t>(cell(five, "settings")), 5);
    // The expected shares are 3 of 5 = 0.6 and 8 of 16 = 0.5: with an odd number of settings the
    // middle one counts as well. A fixed 0.5 would be wrong for small odd grids.
    EXPECT_EQ(std::get<double>(cell(five, "null_pbo")), 0.6);
    EXPECT_EQ(std::get<std::int64_t>(cell(sixteen, "settings")), 16);
    EXPECT_EQ(std::get<double>(cell(sixteen, "null_pbo")), 0.5);
    // This row comes from SmallSweep, while cell looks names up in the columns of the design
    // above. It works because both designs have the same set of columns and an axis only shifts
    // those of the parameters, so settings has the same position in both. Turning the estimators
    // on in one of them would break that. The 80 is the size of the default grid.
    EXPECT_EQ(std::get<std::int64_t>(cell(RunSweepRow(SmallSweep(), 0), "settings")), 80);
}

TEST(SweepRows, AnyThreadCountGivesTheRowsOfTheirOwn) {
    const SweepDesign design = SmallSweep();
    std::vector<SweepRow> alone;
    for (std::int64_t row = 0; row < RowCount(design); ++row) {
        // The rows run one at a time on one thread are the reference for the rest of the test.
        alone.push_back(RunSweepRow(design, row, 1));
        EXPECT_EQ(RowIndexOf(alone.back()), row);
        EXPECT_EQ(RowIdOf(alone.back()), SweepId(design));
        EXPECT_EQ(alone.back().values.size(), SweepColumns(design).size());
    }
    const std::vector<std::int64_t> all = ShardRows(design, {1, 1});
    // 16 threads are more than the 8 rows, so some threads may find nothing to do.
    for (int threads : {1, 3, 16}) {
        std::vector<SweepRow> rows(alone.size());
        std::vector<int> calls(alone.size(), 0);
        // Each row is stored by its number, so the test does not depend on the order in which rows
        // finish. The call counts would show a row delivered twice, which the stored values alone
        // would hide. The vectors need no lock because the consumer runs on the calling thread, as
        // a later test checks.
        RunSweepRows(design, all, threads, [&](std::int64_t row, SweepRow&& values) {
            rows[static_cast<std::size_t>(row)] = std::move(values);
            ++calls[static_cast<std::size_t>(row)];
        });
        EXPECT_EQ(calls, std::vector<int>(alone.size(), 1)) << threads;
        ExpectSameRows(rows, alone);
    }
    // One row on many threads: the sample's own threads.
    ExpectSameRows({RunSweepRow(design, 5, 4)}, {alone[5]});
}

TEST(SweepRows, AFailingConsumerStopsTheRun) {
    const SweepDesign design = SmallSweep();
    const std::vector<std::int64_t> all = ShardRows(design, {1, 1});
    int calls = 0;
    EXPECT_THROW(RunSweepRows(design, all, 2,
                              [&](std::int64_t, SweepRow&&) {
                                  ++calls;
                                  throw std::runtime_error("disk full");
                              }),
                 std::runtime_error);
    // The exception leaves RunSweepRows with its own type, and rows already computed by the other
    // thread are not offered to the consumer afterwards. A consumer that writes to a file is thus
    // not called again after a failed write.
    EXPECT_EQ(calls, 1);
    // An empty list of rows is a normal run that calls nobody, as happens when a resumed sweep has
    // nothing left to do.
    RunSweepRows(design, {}, 4, [&](std::int64_t, SweepRow&&) { ++calls; });
    EXPECT_EQ(calls, 1);
}

// Rows reach the consumer on the calling thread; a row whose study fails stops the run, and its
// refusal comes back to the caller with no row handed on after it.
TEST(SweepRows, RowsReachTheCallingThreadAndAFailingRowStopsTheRun) {
    const SweepDesign design = SmallSweep();
    const std::vector<std::int64_t> all = ShardRows(design, {1, 1});
    const std::thread::id caller = std::this_thread::get_id();
    int calls = 0;
    RunSweepRows(design, all, 4, [&](std::int64_t, SweepRow&&) {
        // The thread is checked on each call, since a single delivery from a worker would already
        // break consumers that use no lock.
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++calls;
    });
    EXPECT_EQ(calls, static_cast<int>(all.size()));

    SweepDesign refused = design;
    // The rule's name is refused only when a row's study is run, because CheckSweep is not called
    // here. With 3 threads the exception can arise on a worker and must still reach the caller as
    // std::invalid_argument. Each row fails in the same way, so the consumer must see none.
    refused.base.rule = "no-such-rule";
    for (const int threads : {1, 3}) {
        calls = 0;
        EXPECT_THROW(
            RunSweepRows(refused, all, threads, [&](std::int64_t, SweepRow&&) { ++calls; }),
            std::invalid_argument);
        EXPECT_EQ(calls, 0) << threads;
    }
}

// The cancel token: never set it changes no row; set, no row is computed or handed on and the
// run ends with SampleCancelled, on one thread and on several.
TEST(SweepRows, ACancelStopsTheRowsAndOtherwiseChangesNothing) {
    const SweepDesign design = SmallSweep();
    const std::vector<std::int64_t> all = ShardRows(design, {1, 1});
    // The token is passed but not set. The row must match one computed without a token, so
    // checking for a cancel may not disturb the draws or the sums.
    const CancelToken never;
    ExpectSameRows({RunSweepRow(design, 3, 2, &never)}, {RunSweepRow(design, 3, 2)});
    CancelToken cancel;
    // The token is set before the run begins, so the outcome does not depend on timing and a count
    // of 0 calls can be demanded.
    cancel.Cancel();
    EXPECT_THROW(RunSweepRow(design, 3, 2, &cancel), SampleCancelled);
    for (const int threads : {1, 3}) {
        int calls = 0;
        EXPECT_THROW(RunSweepRows(
                         design, all, threads, [&](std::int64_t, SweepRow&&) { ++calls; }, &cancel),
                     SampleCancelled);
        EXPECT_EQ(calls, 0) << threads;
    }
}

// A table with the cells that need care: NaN, infinities, -0, text with a comma and a quote.
SweepTable AwkwardTable() {
    SweepTable table;
    table.columns = {{"sweep_id", ColumnKind::Text},
                     {"row", ColumnKind::Integer},
                     {"generator", ColumnKind::Text},
                     {"pbo", ColumnKind::Real}};
    const double inf = std::numeric_limits<double>::infinity();
    // Besides the special values, the list has 5e-324, the smallest positive double, and
    // 1.7976931348623157e308, the largest finite one. Both get lost if the text is written with
    // too few digits or read with a narrower range. There are 7 rows, and the odd ones carry the
    // text that needs quoting.
    const double values[] = {0.1, std::nan(""), inf, -inf, -0.0, 5e-324, 1.7976931348623157e308};
    std::int64_t row = 0;
    for (const double value : values) {
        table.rows.push_back(
            {{std::string("00ab"), row, std::string(row % 2 ? "a,\"b\"" : "plain"), value}});
        ++row;
    }
    return table;
}

TEST(SweepTables, CsvAndJsonReadBackBitForBit) {
    const SweepTable known = AwkwardTable();
    for (const SweepFormat format : {SweepFormat::Csv, SweepFormat::Json}) {
        std::string error;
        const std::optional<ParsedTable> parsed =
            ParseTable(FormatTable(known, format), format, &error);
        ASSERT_TRUE(parsed.has_value()) << error;
        // The column kinds must come back too, not just the names. The id 00ab and the numbers are
        // then read as what they were when written.
        EXPECT_EQ(parsed->table.columns, known.columns);
        ExpectSameRows(parsed->table.rows, known.rows);
        // Writing the parsed table again must give the same text. This catches differences in form
        // that the cell comparison accepts.
        EXPECT_EQ(FormatTable(parsed->table, format), FormatTable(known, format));
    }
    // The 65 characters are the header (27), the first row (17) and the second (21), line ends
    // included. They fix the CSV form: a cell with a comma or a quote is enclosed in quotes, and
    // quotes inside it are doubled.
    EXPECT_EQ(FormatTable(known, SweepFormat::Csv).substr(0, 65),
              "sweep_id,row,generator,pbo\n00ab,0,plain,0.1\n00ab,1,\"a,\"\"b\"\"\",nan\n");
    // JSON has no number for NaN, so it is written as null, and a null in a column of reals is
    // read back as NaN.
    EXPECT_NE(
        FormatTable(known, SweepFormat::Json)
            .find("{\"sweep_id\":\"00ab\",\"row\":1,\"generator\":\"a,\\\"b\\\"\",\"pbo\":null}"),
        std::string::npos);
}

TEST(SweepTables, ACutLastRowIsDroppedAndOtherDamageRefused) {
    const SweepTable table = AwkwardTable();
    for (const SweepFormat format : {SweepFormat::Csv, SweepFormat::Json}) {
        const std::string whole = FormatTable(table, format);
        // Every cut inside the last row (a write interrupted after any byte) leaves the rows
        // before it.
        const std::string head = FormatTable(
            SweepTable{table.columns, {table.rows.begin(), table.rows.end() - 1}}, format);
        // In CSV the last row begins where the shorter table ends. The shorter JSON table also has
        // the closing bracket and its line end, 2 characters that are not part of the rows, so
        // they are taken off.
        const std::size_t lastStart = format == SweepFormat::Csv ? head.size() : head.size() - 2;
        for (std::size_t cut = lastStart + 1; cut < whole.size() - 1; ++cut) {
            std::string error;
            const std::optional<ParsedTable> parsed =
                ParseTable(std::string_view(whole).substr(0, cut), format, &error);
            ASSERT_TRUE(parsed.has_value()) << cut << ": " << error;
            EXPECT_TRUE(parsed->cutRow) << cut;
            const std::size_t rows = parsed->table.rows.size();
            // Normally the cut row is dropped and one row fewer remains. The full count is allowed
            // as well, because a JSON cut just behind the last row's brace loses only the end of
            // the list and leaves each row whole.
            EXPECT_TRUE(rows == table.rows.size() - 1 || rows == table.rows.size()) << cut;
        }
    }
    // An append that stopped right after its comma: "...},]".
    std::string error;
    const std::optional<ParsedTable> comma =
        ParseTable("[\n{\"sweep_id\":\"a\",\"row\":0},]\n", SweepFormat::Json, &error);
    ASSERT_TRUE(comma.has_value()) << error;
    EXPECT_TRUE(comma->cutRow);
    EXPECT_EQ(comma->table.rows.size(), 1u);

    struct Bad {
        SweepFormat format;
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {SweepFormat::Csv, "a,b\n1,2\n", "line 1: not a sweep table"},
        {SweepFormat::Csv, "sweep_id,row,pbo\nx,1\n", "line 2: 2 cells, the header has 3"},
        {SweepFormat::Csv, "sweep_id,row,pbo\nx\n", "line 2: 1 cell, the header has 3"},
        {SweepFormat::Csv, "a,a\n", "line 1: not a sweep table"},
        {SweepFormat::Csv, "sweep_id,row,pbo\nx,1,0.5\nx,one,0.5\n", "line 3: row must be a whole"},
        {SweepFormat::Csv, "sweep_id,row,pbo\nx,1,\"0.5\n", "line 2: a quote is not closed"},
        {SweepFormat::Csv, "sweep_id,row,row\n", "the column row appears twice"},
        {SweepFormat::Json, "{}", "line 1: expected '['"},
        {SweepFormat::Json, "[{\"sweep_id\":\"x\",\"row\":1.5}]", "line 1: row must be a whole"},
        {SweepFormat::Json, "[{\"sweep_id\":\"x\",\"row\":1},\n{\"sweep_id\":\"x\"}]",
         "line 2: 1 keys, the first row has 2"},
        {SweepFormat::Json, "[{\"sweep_id\":\"x\",\"row\":1}] x", "text after the end"},
        {SweepFormat::Json, "[\n{\"sweep_id\":\"x\",\"row\":[1]}]", "line 2: expected a string"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseTable(b.text, b.format, &error).has_value()) << b.text;
        EXPECT_NE(error.find(b.message), std::string::npos) << b.text << " said: " << error;
    }
    // Nothing at all is an empty table.
    const std::optional<ParsedTable> empty = ParseTable("", SweepFormat::Json, &error);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->table.rows.empty());
}

TEST(SweepTables, MergeAndResumeKeepOneSweep) {
    const SweepDesign design = SmallSweep();
    SweepTable whole{SweepColumns(design), {}};
    for (std::int64_t row = 0; row < RowCount(design); ++row) {
        whole.rows.push_back(RunSweepRow(design, row));
    }
    std::vector<SweepTable> slices;
    // The slices go in from the last to the first, so the merge has to put the rows in order by
    // itself. It also makes slices[0] slice 3 of 3, which holds rows 2 and 5; the expectations
    // below rest on that.
    for (int k = 3; k >= 1; --k) {
        SweepTable slice{whole.columns, {}};
        for (const std::int64_t row : ShardRows(design, {k, 3})) {
            slice.rows.push_back(whole.rows[static_cast<std::size_t>(row)]);
        }
        slices.push_back(std::move(slice));
    }
    slices.push_back(slices.front()); // a slice given twice is harmless
    std::string error;
    const std::optional<SweepTable> merged = MergeTables(slices, {}, &error);
    ASSERT_TRUE(merged.has_value()) << error;
    EXPECT_EQ(merged->columns, whole.columns);
    ExpectSameRows(merged->rows, whole.rows);

    // What is missing from a file that holds slice 3 of 3, for the whole sweep and for slice 1.
    std::optional<std::vector<std::int64_t>> missing =
        MissingRows(design, {1, 1}, slices[0], &error);
    ASSERT_TRUE(missing.has_value()) << error;
    EXPECT_EQ(*missing, (std::vector<std::int64_t>{0, 1, 3, 4, 6, 7}));
    // Rows 2 and 5 do not belong to slice 1, and yet the file is accepted. Its rows count for the
    // sweep and are simply not among those this slice still needs.
    missing = MissingRows(design, {1, 3}, slices[0], &error);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, (std::vector<std::int64_t>{0, 3, 6}));

    SweepDesign other = design;
    // Only the seed changes, so the columns are identical and the sweep id in the rows is the one
    // thing that tells the tables apart.
    other.base.seed = 9;
    SweepTable foreign{SweepColumns(other), {RunSweepRow(other, 0)}};
    EXPECT_FALSE(MissingRows(design, {1, 1}, foreign, &error).has_value());
    EXPECT_NE(error.find("it holds rows of another sweep (sweep id " + SweepId(other)),
              std::string::npos)
        << error;
    const std::vector<SweepTable> mixed = {slices[0], foreign};
    const std::vector<std::string> names = {"a.csv", "b.json"};
    EXPECT_FALSE(MergeTables(mixed, names, &error).has_value());
    EXPECT_NE(error.find("\"b.json\" holds rows of another sweep"), std::string::npos) << error;

    SweepTable changed = slices[0];
    // Cell 20 is base_income_variance, a computed figure and a real; std::get would throw on a
    // cell of another kind. The first row of slice 3 is row 2, hence the row in the message. Two
    // tables with one id but different figures cannot both be right, so the merge refuses instead
    // of choosing.
    std::get<double>(changed.rows[0].values[20]) += 1;
    const std::vector<SweepTable> conflicting = {slices[0], changed};
    EXPECT_FALSE(MergeTables(conflicting, {}, &error).has_value());
    EXPECT_NE(error.find("table 2: row 2 differs"), std::string::npos) << error;

    SweepDesign wider = design;
    // An axis with a single value leaves the number of rows at 8, but it moves lambda forward in
    // the columns. That alone is enough for a refusal.
    wider.axes.push_back(Axis("lambda", "0.09"));
    EXPECT_FALSE(MissingRows(wider, {1, 1}, slices[0], &error).has_value());
    EXPECT_EQ(error, "its columns are not this sweep's");

    // A table of this sweep from before the columns settings and null_pbo: refused by name.
    SweepTable older = slices[0];
    std::vector<std::size_t> dropped;
    // Going from the back keeps the indices still to be visited valid after an erase. The
    // positions in dropped are therefore in descending order, and the cells of each row can be
    // erased in the same order without shifting the ones still to go.
    for (std::size_t c = older.columns.size(); c-- > 0;) {
        if (older.columns[c].name == "settings" || older.columns[c].name == "null_pbo") {
            dropped.push_back(c);
            older.columns.erase(older.columns.begin() + static_cast<std::ptrdiff_t>(c));
        }
    }
    ASSERT_EQ(dropped.size(), 2u);
    for (SweepRow& row : older.rows) {
        for (const std::size_t c : dropped) {
            row.values.erase(row.values.begin() + static_cast<std::ptrdiff_t>(c));
        }
    }
    EXPECT_FALSE(MissingRows(design, {1, 1}, older, &error).has_value());
    EXPECT_EQ(error, "it was written by an earlier zorvane-cli, without the columns settings and "
                     "null_pbo (its rows stay as they are)");
}

// Rows with the design's leading cells and zeros for the figures: what a table of the design
// looks like to the checks that read parameters, seeds and ids.
SweepTable HeadTable(const SweepDesign& design) {
    SweepTable table{SweepColumns(design), {}};
    for (std::int64_t row = 0; row < RowCount(design); ++row) {
        SweepRow values{DesignValues(design, row)};
        while (values.values.size() < table.columns.size()) {
            values.values.emplace_back(0.0);
        }
        table.rows.push_back(std::move(values));
    }
    return table;
}

TEST(SweepTables, DesignValuesAreTheHeadOfEveryComputedRow) {
    SweepDesign design = SmallSweep();
    // The generator axis makes the seed cell depend on the point as well as on the replicate, so
    // the leading cells are checked in the case where they vary the most. It doubles the sweep to
    // 16 rows.
    design.axes.push_back(Axis("generator", "classic,counter"));
    for (std::int64_t row = 0; row < RowCount(design); ++row) {
        const SweepRow computed = RunSweepRow(design, row);
        const std::vector<SweepValue> head = DesignValues(design, row);
        ASSERT_LT(head.size(), computed.values.size());
        for (std::size_t c = 0; c < head.size(); ++c) {
            EXPECT_TRUE(SameBits(head[c], computed.values[c])) << "row " << row << " cell " << c;
        }
    }
}

TEST(SweepTables, TextThatIsNoSweepTableAndHandEditsAreRefusedNamingTheLine) {
    const SweepDesign design = SmallSweep();
    const SweepTable table = HeadTable(design);
    const std::string csv = FormatTable(table, SweepFormat::Csv);
    const std::string json = FormatTable(table, SweepFormat::Json);
    auto lineOf = [](const std::string& text, int line) {
        std::size_t at = 0;
        for (int l = 1; l < line; ++l) {
            at = text.find('\n', at) + 1;
        }
        return std::pair(at, text.find('\n', at) - at);
    };
    // The text with line `line` (from 1) replaced.
    auto edit = [&](const std::string& text, int line, const std::string& from,
                    const std::string& to) {
        std::string edited = text;
        const auto [at, size] = lineOf(text, line);
        std::string changed = text.substr(at, size);
        const std::size_t place = changed.find(from);
        // Only the first match in the line is replaced, so the text searched for has to be
        // specific enough, which is why the cases include the commas around a cell. A text that is
        // not found is reported here, before the replace below would throw.
        EXPECT_NE(place, std::string::npos) << from << " in " << changed;
        changed.replace(place, from.size(), to);
        return edited.replace(at, size, changed);
    };
    // Puts a copy of one line behind another, so the copy stands on line after + 1. A JSON row may
    // or may not end in a comma; it is taken off and then added again so that the list stays well
    // formed. For that the line named by after must itself end in a comma, so it cannot be the
    // last row.
    auto copyLine = [&](const std::string& text, int line, int after) {
        const auto [at, size] = lineOf(text, line);
        std::string row = text.substr(at, size);
        if (row.ends_with(",")) {
            row.pop_back();
        }
        std::string edited = text;
        const auto [afterAt, afterSize] = lineOf(text, after);
        const bool json = text.starts_with("[");
        return edited.insert(afterAt + afterSize, "\n" + row + (json ? "," : ""));
    };
    struct Case {
        SweepFormat format;
        std::string text;
        std::string message; // from ParseTable, or from MissingRows when ParseTable takes it
    };
    const Case cases[] = {
        {SweepFormat::Csv, "hello", "line 1: not a sweep table"},
        {SweepFormat::Csv, "sweep_id,row", "line 1: the header line has no line end"},
        {SweepFormat::Csv, "\n", "line 1: not a sweep table"},
        {SweepFormat::Csv, "sweep_id,row,noise\n", "its columns are not this sweep's"},
        {SweepFormat::Json, "[\n{\"name\":\"x\",\"va", "line 2: not a sweep table"},
        {SweepFormat::Json, "[{\"a\":1}]", "line 1: not a sweep table"},
        {SweepFormat::Csv, edit(csv, 3, ",0.1,", ",nan,"),
         "line 3: noise must be a number, not 'nan'"},
        {SweepFormat::Json, edit(json, 3, "\"noise\":0.1", "\"noise\":null"),
         "line 3: noise must be a number, not null"},
        {SweepFormat::Csv, edit(csv, 3, ",0.1,", ",0.3,"),
         "line 3: noise is 0.3, but row 1 of this sweep has 0.1"},
        {SweepFormat::Json,
         edit(json, 8, "\"optimization\":\"ratio\"", "\"optimization\":\"profit\""),
         "line 8: optimization is profit, but row 6 of this sweep has ratio"},
        {SweepFormat::Csv, edit(csv, 2, ",1,0,", ",7,0,"),
         "line 2: seed is 7, but row 0 of this sweep has 1"},
        {SweepFormat::Csv, edit(csv, 2, ",40,", ",41,"),
         "line 2: length is 41, but row 0 of this sweep has 40"},
        {SweepFormat::Csv, edit(copyLine(csv, 3, 5), 6, ",0,0,", ",0,1,"),
         "line 6: row 1 differs from row 1 on line 3"},
        {SweepFormat::Json, edit(copyLine(json, 3, 5), 6, "\"pbo\":0", "\"pbo\":1"),
         "line 6: row 1 differs from row 1 on line 3"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<ParsedTable> parsed = ParseTable(c.text, c.format, &error);
        if (parsed) {
            // The lines are passed along because MissingRows sees only the table; with them it can
            // name the place in the file as ParseTable does.
            EXPECT_FALSE(
                MissingRows(design, {1, 1}, parsed->table, &error, parsed->lines).has_value())
                << c.text;
        }
        // rfind with position 0 succeeds only if the message stands at the very start, which is
        // stricter than the searches in the other tests. The user must see the line number first.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << "\nsaid: " << error;
    }

    // A row given twice with the same values is kept once, and the rows keep their lines.
    for (const std::string& text : {copyLine(csv, 3, 5), copyLine(json, 3, 5)}) {
        std::string error;
        const std::optional<ParsedTable> parsed =
            ParseTable(text, text.starts_with("[") ? SweepFormat::Json : SweepFormat::Csv, &error);
        ASSERT_TRUE(parsed.has_value()) << error;
        EXPECT_EQ(parsed->table.rows.size(), table.rows.size());
        EXPECT_EQ(parsed->lines, (std::vector<std::size_t>{2, 3, 4, 5, 7, 8, 9, 10}));
        EXPECT_TRUE(MissingRows(design, {1, 1}, parsed->table, &error, parsed->lines).has_value())
            << error;
    }
    // What a kill leaves before the first row is resumed: the header alone, or the list's start.
    for (const auto& [format, text] : {std::pair(SweepFormat::Csv, CsvHeader(table.columns)),
                                       std::pair(SweepFormat::Json, std::string("[\n]\n")),
                                       std::pair(SweepFormat::Json, std::string("[\n{\"sweep_i")),
                                       std::pair(SweepFormat::Json, std::string("[\n{\n"))}) {
        std::string error;
        // A beginning counts as a cut table only while it fits one: {"sweep_i can still become the
        // first key, whereas the case above that starts with the key name is refused. This keeps a
        // resume from overwriting a file that was something else.
        const std::optional<ParsedTable> parsed = ParseTable(text, format, &error);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << error;
        EXPECT_TRUE(MissingRows(design, {1, 1}, parsed->table, &error).has_value()) << error;
    }
}

TEST(SweepTables, TheDesignOfWholeTablesIsFoundFromTheirRows) {
    auto design = [](std::vector<SweepAxis> axes, int replicates, auto change) {
        SweepDesign d = SmallSweep();
        d.axes = std::move(axes);
        d.replicates = replicates;
        // The change runs last, so it acts on a design whose axes and replicates are already set.
        change(d);
        return d;
    };
    const auto same = [](SweepDesign&) {};
    // The designs are chosen for what is hard to read off the rows: no axis at all, an axis that
    // leaves the columns in their usual order, one with a single value, values in descending or
    // unsorted order, a negative seed, a seed beyond 32 bits, and a level_list set in the base.
    const SweepDesign designs[] = {
        SmallSweep(),
        design({}, 1, same),
        design({}, 3, [](SweepDesign& d) { d.base.seed = -12; }),
        design({Axis("length", "40,50")}, 1, same), // the columns' order is the unvaried one
        design({Axis("length", "60")}, 2, same),
        design({Axis("windows", "3:5,2:9"), Axis("levels", "4,8")}, 1, same),
        design(
            {Axis("lambda", "0.3,0.1")}, 2,
            [](SweepDesign& d) { SetStudyParameter(d.base, "level_list", "0.2,0.01", nullptr); }),
        design({Axis("cscv_blocks", "4,8")}, 1, [](SweepDesign& d) { d.base.cscvBlocks = 16; }),
        design({}, 1, [](SweepDesign& d) { d.base.cscvBlocks = 6; }),
        design({Axis("generator", "counter,classic"), Axis("show", "test,base")}, 2,
               [](SweepDesign& d) { d.base.seed = 77; }),
        design({}, 2,
               [](SweepDesign& d) {
                   d.base.generator = GeneratorKind::Counter;
                   d.base.seed = 12345678901;
               }),
    };
    for (const SweepDesign& d : designs) {
        // A design that CheckSweep refuses could have no table, so each one is checked before it
        // is used.
        ASSERT_EQ(CheckSweep(d), "");
        SweepTable table = HeadTable(d);
        std::reverse(table.rows.begin(), table.rows.end()); // any order of rows
        const std::optional<SweepDesign> found = DesignOfRows(table);
        ASSERT_TRUE(found.has_value()) << SweepId(d);
        // The designs are compared by their ids and not field by field. The base value of a varied
        // parameter appears in no row, so it cannot be recovered, and the id leaves it out too.
        EXPECT_EQ(SweepId(*found), SweepId(d));
        EXPECT_EQ(RowCount(*found), RowCount(d));
        std::string error;
        EXPECT_TRUE(MissingRows(*found, {1, 1}, table, &error)
                        .value_or(std::vector<std::int64_t>{-1})
                        .empty())
            << error;
    }
    // A row missing inside the grid leaves the design to be found, and MissingRows names it; a
    // value of an axis or a replicate missing altogether hides it.
    SweepTable table = HeadTable(SmallSweep());
    // Row 5 is noise 0.3 with profit, replicate 1. Each of those values still occurs in another
    // row, so the axes and the replicates can be read in full.
    table.rows.erase(table.rows.begin() + 5);
    const std::optional<SweepDesign> found = DesignOfRows(table);
    ASSERT_TRUE(found.has_value());
    std::string error;
    EXPECT_EQ(MissingRows(*found, {1, 1}, table, &error), (std::vector<std::int64_t>{5}));
    SweepTable lastPoint = HeadTable(SmallSweep());
    // Rows 4 and 5 still show noise 0.3, and rows 2 and 3 still show ratio, so a whole point may
    // be missing as long as its values appear elsewhere.
    lastPoint.rows.resize(6); // rows 6 and 7: the point noise 0.3, ratio
    EXPECT_TRUE(DesignOfRows(lastPoint).has_value());
    SweepTable lastValue = HeadTable(SmallSweep());
    // The rows left all have noise 0.1, while their sweep id is still that of the full sweep.
    // Nothing in the table tells of 0.3, so no design read from it can match the id.
    lastValue.rows.resize(4); // noise 0.3 missing
    EXPECT_FALSE(DesignOfRows(lastValue).has_value());
    SweepTable lastReplicate = HeadTable(SmallSweep());
    // With 2 replicates the odd rows are replicate 1. Once they are gone, the table looks like a
    // sweep with one replicate, whose id would be another.
    std::erase_if(lastReplicate.rows, [](const SweepRow& row) { return RowIndexOf(row) % 2 == 1; });
    EXPECT_FALSE(DesignOfRows(lastReplicate).has_value());
    EXPECT_FALSE(DesignOfRows(SweepTable{}).has_value());
}

} // namespace
} // namespace zorvane
