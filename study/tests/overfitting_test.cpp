/*
 * Checks the rank statistics of a chosen setting against values worked out by hand or counted one
 * by one. RankChosen turns a list of scores and a chosen index into a rank, a relative rank and a
 * logit, and SummarizeRanks folds several of these into shares, quartiles and a histogram.
 * AtOrBelowMiddle and NullPbo answer from counts alone and must agree with the sign of that logit.
 * A logit of exactly zero, the middle rank, counts as at or below the middle.
 */
#include "study/overfitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorvane {
namespace {

TEST(ChosenRankTest, AverageRanksAndLogits) {
    struct Case {
        const char* name;
        std::vector<double> scores;
        int chosen;
        double rank;
        bool tied;
    };
    // Tied scores share the average of their places: in {1, 2, 4, 4} the two 4s hold places 3 and
    // 4, so the rank is 3.5.
    const Case cases[] = {
        {"best of four", {1, 2, 3, 4}, 3, 4, false},
        {"worst of four", {1, 2, 3, 4}, 0, 1, false},
        {"two tied at the top", {1, 2, 4, 4}, 2, 3.5, true},
        {"all tied", {5, 5, 5}, 1, 2, true},
        {"tie in the middle", {0, 7, 7, 7, 9}, 3, 3, true},
        {"negative scores", {-100000, -3, -2.5}, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChosenRank r = RankChosen(c.scores, c.chosen);
        // Dividing by K + 1 keeps the share strictly between 0 and 1, so the logit stays finite:
        // the best of four gives 4 / 5 and ln 4.
        const double w = c.rank / static_cast<double>(c.scores.size() + 1);
        EXPECT_EQ(r.rank, c.rank);
        EXPECT_EQ(r.relative, w);
        EXPECT_EQ(r.logit, std::log(w / (1 - w)));
        EXPECT_EQ(r.tied, c.tied);
    }
}

// The exact count test agrees with the logit for every split of K scores around a chosen one.
TEST(ChosenRankTest, MiddleTestMatchesTheLogit) {
    for (int settings : {2, 3, 16, 80, 81}) {
        for (int below = 0; below < settings; ++below) {
            // equal counts the chosen setting itself, so it starts at 1. The rank is below +
            // (equal + 1) / 2, which is at or below the middle when 2 * below + equal <= settings:
            // 1 below and 1 equal of 3 is rank 2 of 4, just on it.
            for (int equal = 1; below + equal <= settings; ++equal) {
                std::vector<double> scores(static_cast<std::size_t>(settings), 2.0);
                for (int k = 0; k < below; ++k) {
                    scores[static_cast<std::size_t>(k)] = 0.0;
                }
                for (int k = below; k < below + equal; ++k) {
                    scores[static_cast<std::size_t>(k)] = 1.0;
                }
                const ChosenRank r = RankChosen(scores, below);
                ASSERT_EQ(AtOrBelowMiddle(below, equal, settings), r.logit <= 0)
                    << settings << " " << below << " " << equal;
            }
        }
    }
}

// The random-choice pbo is the share of the K settings whose rank counts, each chosen once,
// when no two scores tie.
TEST(ChosenRankTest, NullPboIsTheShareOfSettingsThatCount) {
    for (int settings = 1; settings <= 200; ++settings) {
        std::vector<double> scores(static_cast<std::size_t>(settings));
        for (int k = 0; k < settings; ++k) {
            scores[static_cast<std::size_t>(k)] = 0.25 * k - 3;
        }
        int counted = 0;
        for (int k = 0; k < settings; ++k) {
            counted += RankChosen(scores, k).logit <= 0 ? 1 : 0;
        }
        ASSERT_EQ(NullPbo(settings), static_cast<double>(counted) / settings) << settings;
    }
    // Of 5 settings the ranks 1, 2 and 3 count, as 3 / 6 is the middle itself. A lone setting has
    // rank 1 of 2 and counts too.
    EXPECT_EQ(NullPbo(5), 0.6);
    EXPECT_EQ(NullPbo(1), 1.0);
    EXPECT_EQ(NullPbo(80), 0.5);
    EXPECT_TRUE(std::isnan(NullPbo(0)));
}

TEST(MeasuredOverfittingTest, ShareTiesQuartilesAndHistogram) {
    const int K = 80;
    // Logits of ranks 1, 40.5 (a tie), 41 and 80 of 80.
    std::vector<double> scores(K);
    for (int k = 0; k < K; ++k) {
        scores[static_cast<std::size_t>(k)] = k;
    }
    std::vector<double> tiedScores = scores;
    tiedScores[40] = 39; // settings 39 and 40 tie: rank 40.5
    const std::vector<ChosenRank> ranks = {RankChosen(scores, 0), RankChosen(tiedScores, 39),
                                           RankChosen(scores, 40), RankChosen(scores, 79)};
    const MeasuredOverfitting m = SummarizeRanks(ranks, K);
    EXPECT_EQ(m.pairs, 4);
    EXPECT_EQ(m.pbo, 0.5); // rank 1 and the tie at the middle
    EXPECT_EQ(m.tied, 0.25);
    const double l41 = std::log((41.0 / 81) / (40.0 / 81));
    // The sorted logits are -ln 80, 0, L(41) and ln 80, and quantile q lies at position 3q between
    // them: 0.75, 1.5 and 2.25.
    EXPECT_NEAR(m.q50, 0.5 * l41, 1e-12); // between L = 0 and L(41)
    EXPECT_NEAR(m.q25, 0.25 * std::log(1.0 / 80), 1e-12);
    EXPECT_NEAR(m.q75, 0.75 * l41 + 0.25 * std::log(80.0), 1e-12);

    // |L| <= ln 80 = 4.38: 18 bins of 0.5 from -4.5.
    EXPECT_EQ(m.histogram.low, -4.5);
    EXPECT_EQ(m.histogram.width, 0.5);
    std::vector<int> expected(18, 0);
    expected[0] = 1;  // ln(1/80) = -4.38
    expected[9] = 2;  // 0 and 0.0247 share [0, 0.5)
    expected[17] = 1; // ln 80
    EXPECT_EQ(m.histogram.counts, expected);
}

TEST(MeasuredOverfittingTest, NoPairs) {
    const MeasuredOverfitting m = SummarizeRanks({}, 80);
    EXPECT_EQ(m.pairs, 0);
    for (double v : {m.pbo, m.tied, m.q25, m.q50, m.q75}) {
        EXPECT_TRUE(std::isnan(v));
    }
    // The bins follow from the number of settings, not from the data, so they exist even without a
    // pair.
    EXPECT_EQ(m.histogram.counts.size(), 18u);
}

} // namespace
} // namespace zorvane
