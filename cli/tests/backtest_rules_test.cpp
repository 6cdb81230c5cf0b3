// `zorvane-cli backtest --rule NAME` driven in-process through run(), for every built-in rule,
// long only and long-short, with and without a cost: the setting found, its trade, the
// estimators and the --returns-out matrix against the study layer's search and a literal,
// step-by-step trade of the rule's own positions; and the refusals of the rules' options.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "cli/tests/cli_test_support.h"
#include "core/scoring.h"
#include "research/cscv.h"
#include "research/estimators.h"
#include "study/rule.h"
#include "study/study.h"
#include "study/study_fields.h"

namespace zorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

using test::ReadFile;
using test::Result;
using test::TempDir;
using test::Tool;

constexpr int kLength = 240;

// A wandering series with slow swings, so that every rule trades long and short on it: 241
// prices from a fixed generator, written to round-trip.
std::vector<double> FixturePrices() {
    std::vector<double> prices;
    std::uint64_t state = 12345;
    double price = 30.0;
    for (int t = 0; t <= kLength; ++t) {
        prices.push_back(price);
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
        price += 0.25 * std::sin(t / 14.0) + 0.6 * u;
    }
    return prices;
}

std::string PriceText(const std::vector<double>& prices) {
    std::string text;
    char line[40];
    for (const double p : prices) {
        std::snprintf(line, sizeof line, "%.17g\n", p);
        text += line;
    }
    return text;
}

// A position walked step by step by the definition of trading (docs/model.md): the holding of
// the position held earns (or, short, pays) each price change; a change of position trades at
// the new price, closing the old holding and opening 100 / P units, and costs `cost` per unit
// traded, taken from the income, the equity and that step's income.
struct LiteralTrade {
    double income = 0.0;
    std::vector<double> equity; // N + 1
    std::vector<double> steps;  // N: the income of steps 1 .. N
    int entries = 0;            // positions opened, a reversal's too
    int drawdownStart = 0, drawdownEnd = 0;
    double drawdown = 0.0;
};

LiteralTrade TradeLiterally(const std::vector<double>& p, const std::vector<int>& positions, int m,
                            double cost) {
    const int N = static_cast<int>(p.size()) - 1;
    LiteralTrade trade;
    trade.equity.assign(p.size(), 0.0);
    trade.steps.assign(static_cast<std::size_t>(N), 0.0);
    int held = 0;
    double units = 0.0;
    for (int k = m + 1; k <= N; ++k) {
        const auto K = static_cast<std::size_t>(k);
        double step = 0.0;
        if (held != 0) {
            const double change = units * (p[K] - p[K - 1]);
            step = held > 0 ? change : -change;
            trade.equity[K] = step + trade.equity[K - 1];
        } else {
            trade.equity[K] = trade.equity[K - 1];
        }
        const int target = positions[static_cast<std::size_t>(k - m - 1)];
        if (target != held) {
            const double P = p[K];
            double traded = held != 0 ? units : 0.0;
            if (held > 0) {
                trade.income = trade.income + units * P;
            } else if (held < 0) {
                trade.income = trade.income - units * P;
            }
            if (target > 0) {
                trade.income = trade.income - 100.0;
            } else if (target < 0) {
                trade.income = trade.income + 100.0;
            }
            held = target;
            if (target != 0) {
                units = P == 0.0 ? 0.0 : 100.0 / P;
                traded = traded + units;
                ++trade.entries;
            }
            if (cost != 0.0) {
                trade.income = trade.income - cost * traded;
                trade.equity[K] = trade.equity[K] - cost * traded;
                step = step - cost * traded;
            }
        }
        trade.steps[K - 1] = step;
    }
    FindDrawdown(trade.equity.data(), N, &trade.drawdownStart, &trade.drawdownEnd);
    trade.drawdown = trade.equity[static_cast<std::size_t>(trade.drawdownStart)] -
                     trade.equity[static_cast<std::size_t>(trade.drawdownEnd)];
    return trade;
}

// A setting's value on an axis as the JSON writes it.
Json AxisJson(const RuleAxis& axis, int v) {
    const double number = axis.numbers.at(static_cast<std::size_t>(v));
    return axis.whole ? Json(static_cast<std::int64_t>(number)) : Json(number);
}

// A setting's --returns-out label, built by hand: each axis's symbol and value, joined by "_".
std::string Label(const RuleSettings& settings, int k) {
    std::string label;
    for (std::size_t a = 0; a < settings.axes.size(); ++a) {
        const RuleAxis& axis = settings.axes[a];
        const int v = settings.ValueIndex(k, static_cast<int>(a));
        label += (a == 0 ? "" : "_") + axis.Symbol();
        const double number = axis.numbers.at(static_cast<std::size_t>(v));
        if (axis.whole) {
            label += std::to_string(static_cast<std::int64_t>(number));
        } else {
            label += RoundTrip(number);
        }
    }
    return label;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) {
        cells.push_back(cell);
    }
    return cells;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct TradingCase {
    const char* positions; // nullptr: not given
    const char* cost;      // nullptr: not given
    const char* criterion;
};

// Every built-in rule, long only and long-short, with a cost and without: backtest's setting,
// trade, estimators and per-step incomes are the study layer's for the same series, and its
// --returns-out matrix gives `estimate` backtest's own PBO and data-snooping tests.
TEST(BacktestRules, EveryRuleFindsTheStudysSettingAndTradesItLiterally) {
    TempDir dir;
    const std::vector<double> prices = FixturePrices();
    const std::string path = dir / "prices.txt";
    std::ofstream(path, std::ios::binary) << PriceText(prices);
    const TradingCase tradings[] = {
        {nullptr, nullptr, "profit"},
        {"long-short", "0.02", "ratio"},
        {"long-short", nullptr, "profit"},
        {"long", "0.05", "ratio"},
    };
    const std::vector<std::string> testOptions = {"--tests", "rc,spa,stepm", "--bootstrap", "120"};
    for (const Rule* rule : Rules()) {
        for (const TradingCase& c : tradings) {
            const std::string name(rule->Name());
            SCOPED_TRACE(name + " " + (c.positions ? c.positions : "-") + " " +
                         (c.cost ? c.cost : "-") + " " + c.criterion);
            std::vector<std::string> options = {"--optimization", c.criterion};
            StudySetup setup;
            setup.sim.m_nOptimType = OptimTypeOf(
                std::string(c.criterion) == "ratio" ? Criterion::Ratio : Criterion::Income);
            const bool named = name != kDefaultRuleName || c.positions || c.cost;
            if (name != kDefaultRuleName) {
                options.insert(options.end(), {"--rule", name});
                setup.rule = name;
            }
            if (c.positions) {
                options.insert(options.end(), {"--positions", c.positions});
                ASSERT_TRUE(FindStudyField("positions")->Set(setup, c.positions));
            }
            if (c.cost) {
                options.insert(options.end(), {"--cost", c.cost});
                ASSERT_TRUE(FindStudyField("cost")->Set(setup, c.cost));
            }
            const std::string returns = dir / "returns.csv";
            const Result run =
                Tool(With({"backtest", "--prices", path, "--json", "--returns-out", returns},
                          With(options, testOptions)));
            ASSERT_EQ(run.status, 0) << run.err;
            const Json json = Json::parse(run.out);

            // The study layer's search of the same series.
            setup.sim.m_nLength = kLength;
            const SeriesSearch search = SearchSeries(setup, prices);
            ASSERT_GE(search.chosen, 0);
            const RuleSettings settings = rule->Settings(setup);
            Json expected = Json::object();
            for (std::size_t a = 0; a < settings.axes.size(); ++a) {
                expected[settings.axes[a].name] = AxisJson(
                    settings.axes[a], settings.ValueIndex(search.chosen, static_cast<int>(a)));
            }
            if (named) {
                EXPECT_EQ(json["rule"], name);
                EXPECT_EQ(json["positions"], c.positions ? c.positions : "long");
                EXPECT_EQ(json["setting"], expected);
                EXPECT_EQ(json["grid"].size(), settings.axes.size());
            } else {
                EXPECT_FALSE(json.contains("rule"));
                EXPECT_FALSE(json.contains("setting"));
            }
            if (name == kDefaultRuleName) {
                // The t-test rule keeps its own keys, long-short and at a cost too.
                EXPECT_EQ(json["window"], expected["window"]);
                EXPECT_EQ(json["level"], expected["level"]);
            } else {
                EXPECT_FALSE(json.contains("window"));
            }

            // The setting found, traded by hand from the rule's literal positions.
            const double cost = c.cost ? std::strtod(c.cost, nullptr) : 0.0;
            std::vector<int> positions(prices.size(), 0);
            const int m =
                rule->Positions(setup, search.chosen, prices.data(), kLength, positions.data());
            const LiteralTrade trade = TradeLiterally(prices, positions, m, cost);
            EXPECT_EQ(json["income"].get<double>(), trade.income);
            EXPECT_EQ(search.scores.income[static_cast<std::size_t>(search.chosen)], trade.income);
            EXPECT_EQ(json["drawdown"].get<double>(), trade.drawdown);
            EXPECT_EQ(json["drawdown_start"], trade.drawdownStart);
            EXPECT_EQ(json["drawdown_end"], trade.drawdownEnd);
            EXPECT_EQ(json["entries"], trade.entries);
            EXPECT_GT(trade.entries, 0) << "a fixture on which the setting found trades";

            // The estimators of the study layer for the same series and choice.
            research::SnoopingOptions tests;
            tests.rc = tests.spa = tests.stepm = true;
            tests.replicates = 120;
            tests.seed = 1;
            const research::CscvPlan plan;
            const research::PairEstimate estimate = research::EstimatePair(
                plan, prices.data(), kLength, CriterionOf(setup.sim.m_nOptimType), search.chosen,
                setup, &tests);
            const Json& cscv = json["estimators"]["cscv"];
            EXPECT_EQ(cscv["pbo"].get<double>(), estimate.cscv.estimate);
            EXPECT_EQ(cscv["chosen_ways"], estimate.cscv.chosen);
            EXPECT_EQ(json["estimators"]["dsr"]["dsr"].get<double>(), estimate.dsr.dsr);
            EXPECT_EQ(json["tests"]["rc"]["p"].get<double>(), estimate.tests.rcP);

            // --returns-out: a column a setting, labelled by the rule's axes, holding the
            // literal per-step incomes of every setting.
            std::istringstream csv(ReadFile(returns));
            std::string line;
            ASSERT_TRUE(std::getline(csv, line));
            const std::vector<std::string> header = Cells(line);
            ASSERT_EQ(static_cast<int>(header.size()), settings.Size());
            std::vector<std::vector<double>> literal;
            for (int k = 0; k < settings.Size(); ++k) {
                EXPECT_EQ(header[static_cast<std::size_t>(k)], Label(settings, k));
                std::vector<int> slots(prices.size(), 0);
                const int mk = rule->Positions(setup, k, prices.data(), kLength, slots.data());
                literal.push_back(TradeLiterally(prices, slots, mk, cost).steps);
            }
            for (int t = 0; t < kLength; ++t) {
                ASSERT_TRUE(std::getline(csv, line)) << "step " << t;
                const std::vector<std::string> cells = Cells(line);
                ASSERT_EQ(cells.size(), header.size());
                for (std::size_t k = 0; k < cells.size(); ++k) {
                    ASSERT_EQ(std::strtod(cells[k].c_str(), nullptr),
                              literal[k][static_cast<std::size_t>(t)])
                        << "setting " << header[k] << ", step " << t + 1;
                }
            }
            EXPECT_FALSE(std::getline(csv, line));

            // estimate on that matrix: under the income criterion backtest's own PBO (under
            // the ratio one the matrix's quotients are of its own units, and near ties may
            // fall the other way), and the same tests, StepM's settings named by their labels.
            const bool income = std::string(c.criterion) == "profit";
            const Result e = Tool(With(
                {"estimate", "--returns", returns, "--metric", income ? "sum" : "ratio", "--json"},
                testOptions));
            ASSERT_EQ(e.status, 0) << e.err;
            const Json ej = Json::parse(e.out);
            if (income) {
                EXPECT_EQ(ej["pbo"], cscv["pbo"]);
                EXPECT_EQ(ej["ways_with_choice"], cscv["chosen_ways"]);
            }
            EXPECT_EQ(ej["tests"]["rc"], json["tests"]["rc"]);
            EXPECT_EQ(ej["tests"]["spa"], json["tests"]["spa"]);
            Json labels = Json::array();
            for (const Json& s : json["tests"]["stepm"]["rejected"]) {
                for (int k = 0; k < settings.Size(); ++k) {
                    Json value = Json::object();
                    for (std::size_t a = 0; a < settings.axes.size(); ++a) {
                        value[settings.axes[a].name] =
                            AxisJson(settings.axes[a], settings.ValueIndex(k, static_cast<int>(a)));
                    }
                    if (value == s) {
                        labels.push_back(Label(settings, k));
                    }
                }
            }
            EXPECT_EQ(ej["tests"]["stepm"]["rejected"], labels);
            EXPECT_EQ(labels.size(), json["tests"]["stepm"]["rejected"].size());

            // The text names the setting by the rule's axes and, away from the defaults, the
            // rule and its trading.
            const Result text = Tool(With({"backtest", "--prices", path}, options));
            ASSERT_EQ(text.status, 0) << text.err;
            std::string found = "\nsetting found: ";
            for (std::size_t a = 0; a < settings.axes.size(); ++a) {
                const RuleAxis& axis = settings.axes[a];
                const double number = axis.numbers.at(static_cast<std::size_t>(
                    settings.ValueIndex(search.chosen, static_cast<int>(a))));
                char value[64];
                std::snprintf(value, sizeof value, axis.whole ? "%.0f" : "%.7g", number);
                found += (a == 0 ? "" : ", ") + axis.name + " " + value;
            }
            EXPECT_NE(text.out.find(found + "\n"), std::string::npos) << text.out;
            std::string axes;
            for (const RuleAxis& axis : settings.axes) {
                axes += (axes.empty() ? "" : " x ") + axis.name;
            }
            const std::string ruleLine = "\nrule " + name + ", " + std::to_string(settings.Size()) +
                                         " settings (" + axes + "), positions " +
                                         (c.positions ? c.positions : "long") + ", cost " +
                                         (c.cost ? c.cost : "0") + "\n";
            EXPECT_EQ(text.out.find(ruleLine) != std::string::npos, named) << text.out;
        }
    }
}

// The t-test rule named with its defaults is the default run, byte for byte; a field at its
// default is as good as none.
TEST(BacktestRules, TheDefaultsNamedChangeNothing) {
    TempDir dir;
    const std::string path = dir / "prices.txt";
    std::ofstream(path, std::ios::binary) << PriceText(FixturePrices());
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--json"}}) {
        const Result plain = Tool(With({"backtest", "--prices", path, "--tests", "all"}, format));
        ASSERT_EQ(plain.status, 0) << plain.err;
        const Result named = Tool(With({"backtest", "--prices", path, "--tests", "all", "--rule",
                                        "ttest", "--positions", "long", "--cost", "0"},
                                       format));
        ASSERT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.out, plain.out);
    }
}

// Every refusal names its option, the field refusals before the file is read.
TEST(BacktestRules, RefusalsNameTheOption) {
    TempDir dir;
    const std::string path = dir / "prices.txt";
    std::ofstream(path, std::ios::binary) << PriceText(FixturePrices());
    const std::string exitList = FindStudyField("exit")->Accepts();
    const struct {
        std::vector<std::string> args;
        std::string err; // the whole message, or with a trailing '*' its start
    } cases[] = {
        {{"--rule", "nothing"}, "--rule: choose ttest, ma-cross, momentum, breakout or bollinger"},
        {{"--rule", "momentum", "--fast", "3"},
         "--fast: not a field of rule momentum (its options: --lookback, --threshold)"},
        // At its default value too.
        {{"--rule", "momentum", "--fast", "2,3,4,5,6,8,10,12"},
         "--fast: not a field of rule momentum (its options: --lookback, --threshold)"},
        {{"--entry", "5"},
         "--entry: not a field of rule ttest (its options: --windows, --levels, --level-list)"},
        {{"--rule", "ma-cross", "--levels", "4"},
         "--levels: not a field of rule ma-cross (its options: --fast, --slow)"},
        {{"--rule", "breakout", "--exit", "3,,4"}, "--exit: " + exitList},
        {{"--rule", "ma-cross", "--fast", "20", "--slow", "15"},
         "--fast: every fast window must be shorter than every slow window*"},
        {{"--rule", "bollinger", "--window", "5,300"},
         "--window: the look-back 299 leaves no step to trade in series of length 240*"},
        {{"--rule", "momentum", "--lookback", "3,240"},
         "--lookback: the look-back 240 leaves no step to trade in series of length 240*"},
        {{"--positions", "long-short", "--windows", "3:240"}, "--windows: *"},
        {{"--positions", "both"}, "--positions: choose long or long-short"},
        {{"--rule", "breakout", "--cost", "-1"}, "--cost: enter a finite number of at least 0"},
        {{"--garch-a", "0.2"}, "--garch-a: not an option of backtest*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result result = Tool(With({"backtest", "--prices", path}, c.args));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        if (c.err.back() == '*') {
            EXPECT_EQ(result.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1))
                << result.err;
        } else {
            EXPECT_EQ(result.err, c.err + "\n");
        }
    }
    // The rule's fields are checked before the file is read.
    const Result early =
        Tool({"backtest", "--prices", dir / "none.txt", "--rule", "momentum", "--fast", "3"});
    EXPECT_EQ(early.err, "--fast: not a field of rule momentum (its options: --lookback, "
                         "--threshold)\n");
}

} // namespace
} // namespace zorvane::cli
