// The study's one table of options: the records' fields by their core/params rows, then the
// study's own options.
#include "study/study_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/grid.h"
#include "study/price_model.h"
#include "study/rule.h"
#include "study/trading.h"

namespace zorvane {

// The windows and levels rows below write 2, 1000 and 64 out in their help texts while their
// ranges use the constants. Changing a constant stops the build here until the texts are changed
// with it.
static_assert(kLowestWindow == 2 && kHighestWindow == 1000 && kMaxLevelCount == 64,
              "the grid rows' help texts give these limits");

namespace {

// For rows that state no limits of their own; a row with limits sets the first member to true and
// gives the two bounds.
constexpr FieldRange kUnbounded{};

// `last` stands before the final word only: with " or ", three words read "a, b or c" and two read
// "a or b".
std::string Join(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == words.size() ? last : ", ");
        text += words[i];
    }
    return text;
}

// Returns false so that a setter can report and fail in one statement. A caller that does not want
// the message may pass null.
bool Refuse(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// --- the records' fields ----------------------------------------------------------------------

bool SetRecordField(const StudyField& row, StudySetup& setup, std::string_view text,
                    std::string* error) {
    // The value is parsed in full before the setup is touched, so a refused text leaves the record
    // as it was.
    const std::optional<double> value = ParseField(*row.entry, text, error, Front::BatchTool);
    if (!value) {
        return false;
    }
    SetField(setup.sim, setup.hist, *row.entry, *value);
    return true;
}

double RecordNumber(const StudyField& row, const StudySetup& setup) {
    return GetField(setup.sim, setup.hist, *row.entry);
}

// A word, a whole number or the shortest decimal.
std::string RecordText(const StudyField& row, const StudySetup& setup) {
    // Every record field travels as a double, whatever its kind, and the kind decides how it is
    // written.
    const double value = RecordNumber(row, setup);
    switch (row.entry->kind) {
    case FieldKind::Radio:
        // Any value other than 0 selects the second word.
        return ChoiceOf(*row.entry, Front::BatchTool, value != 0 ? 1 : 0);
    case FieldKind::Long:
    case FieldKind::Int:
        // Going through an integer keeps to_string from adding the decimals it writes for a
        // double.
        return std::to_string(static_cast<long long>(value));
    case FieldKind::Double:
        break;
    }
    return FormatShortest(value);
}

// The unit of each record field, by its JSON key.
const char* RecordUnit(std::string_view name) {
    // A field that is not listed has no unit and gets an empty text, so a new record field with a
    // unit needs a line here.
    static constexpr struct {
        const char* name;
        const char* unit;
    } kUnits[] = {
        {"length", "steps"},
        {"noise", "price units"},
        {"seed_price", "currency units"},
        {"lambda", "breaks per step"},
        {"angle_average", "price units per step"},
        {"angle_variation", "price units per step"},
        {"sample_volume", "pairs"},
        {"hist_size", "bins"},
    };
    for (const auto& entry : kUnits) {
        if (name == entry.name) {
            return entry.unit;
        }
    }
    return "";
}

// --- the seed ---------------------------------------------------------------------------------

std::string SeedText(const StudyField&, const StudySetup& setup) {
    return std::to_string(setup.seed);
}
double SeedNumber(const StudyField&, const StudySetup& setup) {
    // A double holds whole numbers exactly only up to 2^53, so a larger counter seed is rounded
    // here. SeedText gives its exact digits.
    return static_cast<double>(setup.seed);
}
bool SetSeedRow(const StudyField&, StudySetup& setup, std::string_view text, std::string* error) {
    // The accepted range depends on the generator the setup holds at this moment, so the generator
    // has to be set before the seed.
    return SetStudySeed(setup, text, error);
}

// --- the grid of settings ---------------------------------------------------------------------

bool SetWindows(const StudyField&, StudySetup& setup, std::string_view text, std::string* error) {
    return ParseWindowRange(text, &setup.grid.minWindow, &setup.grid.maxWindow, error);
}
std::string WindowsText(const StudyField&, const StudySetup& setup) {
    return std::to_string(setup.grid.minWindow) + ":" + std::to_string(setup.grid.maxWindow);
}

bool SetLevels(const StudyField&, StudySetup& setup, std::string_view text, std::string* error) {
    // Parsed into a local so that a refused text leaves the present levels in place.
    int count = 0;
    if (!ParseLevelCount(text, &count, error)) {
        return false;
    }
    // Replaces the whole list. This row and level_list write the same vector, so whichever is set
    // later decides the levels.
    setup.grid.levels = EvenLevels(count);
    return true;
}
std::string LevelsText(const StudyField&, const StudySetup& setup) {
    // Gives the count alone: a list of three uneven levels reads "3" here, and setting "3" again
    // would put evenly spaced levels in its place. LevelListText gives the levels themselves.
    return std::to_string(setup.grid.LevelCount());
}
double LevelsNumber(const StudyField&, const StudySetup& setup) {
    return setup.grid.LevelCount();
}

bool SetLevelList(const StudyField&, StudySetup& setup, std::string_view text, std::string* error) {
    return ParseLevelList(text, &setup.grid.levels, error);
}
std::string LevelListText(const StudyField&, const StudySetup& setup) {
    std::string text;
    // Commas without spaces, in the order held, as in "0.01,0.05".
    for (std::size_t j = 0; j < setup.grid.levels.size(); ++j) {
        text += j > 0 ? "," : "";
        text += FormatShortest(setup.grid.levels[j]);
    }
    return text;
}

// --- the estimators ---------------------------------------------------------------------------

bool SetCscvBlocks(const StudyField&, StudySetup& setup, std::string_view text,
                   std::string* error) {
    // The tests run in this order because the value may be read only once it is known to exist.
    // Evenness is tested with fmod since the number arrives as a double: 7 leaves 1 and is
    // refused, 8 leaves 0.
    const std::optional<double> blocks = ParseStudyNumber(text, true);
    if (!blocks || *blocks < kStudyMinCscvBlocks || *blocks > kStudyMaxCscvBlocks ||
        std::fmod(*blocks, 2.0) != 0) {
        return Refuse(error, "enter an even whole number from " +
                                 std::to_string(kStudyMinCscvBlocks) + " to " +
                                 std::to_string(kStudyMaxCscvBlocks));
    }
    setup.cscvBlocks = static_cast<int>(*blocks);
    return true;
}
std::string CscvBlocksText(const StudyField&, const StudySetup& setup) {
    return std::to_string(setup.cscvBlocks);
}
double CscvBlocksNumber(const StudyField&, const StudySetup& setup) {
    return setup.cscvBlocks;
}

// --- choices: the generator, the rule, the price model ----------------------------------------

bool SetChoice(const StudyField& row, std::string_view text, std::string* error) {
    // Only checks the word, which must match a choice exactly, case included; storing it is left
    // to the calling setter.
    if (std::find(row.choices.begin(), row.choices.end(), text) != row.choices.end()) {
        return true;
    }
    return Refuse(error, "choose " + Join(row.choices, " or "));
}

bool SetGenerator(const StudyField& row, StudySetup& setup, std::string_view text,
                  std::string* error) {
    if (!SetChoice(row, text, error)) {
        return false;
    }
    // SetChoice has let through just the row's two words, so whatever is not "counter" is
    // "classic".
    setup.generator = text == "counter" ? GeneratorKind::Counter : GeneratorKind::Classic;
    return true;
}
std::string GeneratorText(const StudyField&, const StudySetup& setup) {
    return setup.generator == GeneratorKind::Counter ? "counter" : "classic";
}

bool SetRuleRow(const StudyField& row, StudySetup& setup, std::string_view text,
                std::string* error) {
    if (!SetChoice(row, text, error)) {
        return false;
    }
    // Extra fields held for a former rule stay in the setup. StudyProblem later refuses any that
    // the new rule, the model and the trading fields do not declare.
    setup.rule = std::string(text);
    return true;
}
std::string RuleText(const StudyField&, const StudySetup& setup) {
    return setup.rule;
}

bool SetModelRow(const StudyField& row, StudySetup& setup, std::string_view text,
                 std::string* error) {
    if (!SetChoice(row, text, error)) {
        return false;
    }
    setup.model = std::string(text);
    return true;
}
std::string ModelText(const StudyField&, const StudySetup& setup) {
    return setup.model;
}

// --- the fields rules and models add ----------------------------------------------------------

bool SetExtra(const StudyField& row, StudySetup& setup, std::string_view text, std::string* error) {
    // The canonical text is held rather than the text as typed, so two spellings that the field
    // reduces to the same text make equal setups.
    std::string canonical;
    if (std::string problem = row.extra->parse(text, &canonical); !problem.empty()) {
        return Refuse(error, problem);
    }
    // The default is held as no entry, so that a study naming it equals one that does not.
    if (canonical == row.extra->defaultText) {
        setup.extras.erase(row.name);
    } else {
        setup.extras[row.name] = std::move(canonical);
    }
    return true;
}
std::string ExtraText(const StudyField& row, const StudySetup& setup) {
    // A field held at its default has no entry, so the fallback is what makes it readable again.
    return setup.Extra(row.name, row.extra->defaultText);
}

// Python's own words, which a keyword must not be.
bool PythonWord(std::string_view name) {
    // The list matters to the record fields too: the one named "lambda" gets the keyword
    // "lambda_", while its name and option stay unchanged.
    static constexpr const char* kWords[] = {
        "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
        "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
        "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
        "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
    return std::find(std::begin(kWords), std::end(kWords), name) != std::end(kWords);
}

// Turns declared fields into rows. The list is taken by value because each field is moved into its
// row in the end.
void AddExtras(std::vector<StudyField>& rows, std::vector<ExtraField> fields) {
    for (ExtraField& field : fields) {
        // A field whose name or option is already in the table is skipped, so the first
        // declaration supplies the help, the default and the parser. Rules or models that share a
        // field should therefore declare it alike, since SetExtra parses with the first one's
        // parser and StudyProblem with that of the setup's own rule or model.
        const bool known = std::any_of(rows.begin(), rows.end(), [&](const StudyField& row) {
            return row.name == field.name || row.option == field.option;
        });
        if (known) {
            continue;
        }
        StudyField row;
        row.name = field.name;
        row.option = field.option;
        row.keyword = PythonWord(field.name) ? field.name + "_" : field.name;
        row.value = field.typeName;
        row.help = field.help;
        row.kind = StudyFieldKind::Text;
        row.sweepParameter = true;
        row.variable = true;
        row.shownAwayFromDefault = true;
        row.set = SetExtra;
        row.text = ExtraText;
        // Moved last, because the lines above still read the name, option, type and help from it.
        row.extra = std::move(field);
        rows.push_back(std::move(row));
    }
}

std::string ChoiceHelp(const char* what, const std::vector<std::string>& names,
                       std::string_view (*help)(std::string_view name)) {
    // Gives "what: a (help of a); b (help of b)". The help is looked up by name through a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    std::string text = what;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? ": " : "; ";
        text += names[i] + " (" + std::string(help(names[i])) + ")";
    }
    return text;
}

// Builds the rows in the order in which they are listed: the record fields, the study's own
// options, then the extra fields. The extras must come last, as AddExtras compares them with the
// rows already present and so cannot add a second row for a name or option in use.
std::vector<StudyField> BuildTable() {
    std::vector<StudyField> rows;
    for (const FieldEntry& entry : Fields()) {
        StudyField row{};
        row.name = entry.jsonKey;
        row.option = entry.option;
        row.documentKey = entry.key;
        // A keyword of the language takes a trailing underscore, as Python's style has it.
        row.keyword = PythonWord(row.name) ? row.name + "_" : row.name;
        row.unit = RecordUnit(row.name);
        // The placeholder for the value: both words joined by a bar for a choice, X for a decimal
        // number and N for a whole one.
        row.value = entry.kind == FieldKind::Radio
                        ? std::string(entry.words[0]) + "|" + entry.words[1]
                        : (entry.kind == FieldKind::Double ? "X" : "N");
        // A std::string must not be built from a null pointer, so a missing meaning becomes an
        // empty text.
        row.help = entry.meaning != nullptr ? entry.meaning : "";
        switch (entry.kind) {
        case FieldKind::Long:
        case FieldKind::Int:
            row.kind = StudyFieldKind::Whole;
            break;
        case FieldKind::Double:
            row.kind = StudyFieldKind::Number;
            break;
        case FieldKind::Radio:
            row.kind = StudyFieldKind::Choice;
            row.choices = {entry.words[0], entry.words[1]};
            break;
        }
        // Keeps the address of the table's own entry, which RecordText and the other record
        // functions read later and StudyFieldOf compares. The loop therefore has to run by
        // reference; a copy would leave a dangling pointer.
        row.entry = &entry;
        row.dialogRange = entry.dialogRange;
        row.batchRange = entry.batchRange;
        row.sweepParameter = true;
        row.variable = true;
        row.numeric = true;
        row.set = SetRecordField;
        row.text = RecordText;
        row.number = RecordNumber;
        rows.push_back(std::move(row));
    }
    // The classic generator's limits. The counter generator takes larger seeds, and SetStudySeed,
    // not this range, decides what is accepted.
    const FieldRange seedRange{true, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                               static_cast<double>(std::numeric_limits<std::int32_t>::max())};
    // Designated initialisers must follow the order in which StudyField declares its members, and
    // a member left out takes its default. Keep that order when adding one to any of the rows
    // below.
    rows.push_back({.name = "seed",
                    .option = "--seed",
                    .documentKey = nullptr,
                    .keyword = "seed",
                    .value = "S",
                    .help = "Seed of the random stream: a whole number from -2147483648 to "
                            "2147483647, with the counter generator from 0 to "
                            "9223372036854775807. The classic generator makes an even seed odd, "
                            "so seeds 2k and 2k + 1 give the same study",
                    .kind = StudyFieldKind::Whole,
                    .entry = nullptr,
                    .dialogRange = seedRange,
                    .batchRange = seedRange,
                    .sweepParameter = false,
                    .variable = false,
                    .numeric = false,
                    .set = SetSeedRow,
                    .text = SeedText,
                    .number = SeedNumber});
    // The range bounds A and B singly and cannot express that A must not exceed B. The row has no
    // number function, since its value is a pair.
    rows.push_back({.name = "windows",
                    .option = "--windows",
                    .documentKey = nullptr,
                    .keyword = "windows",
                    .value = "A:B",
                    .unit = "steps",
                    .help = "Window lengths A to B of the settings searched: two whole numbers A:B "
                            "with 2 <= A <= B <= 1000, B below --length",
                    .kind = StudyFieldKind::Text,
                    .entry = nullptr,
                    .dialogRange = kUnbounded,
                    .batchRange = {true, kLowestWindow, kHighestWindow},
                    .sweepParameter = true,
                    .variable = true,
                    .numeric = false,
                    .set = SetWindows,
                    .text = WindowsText});
    // Numeric through its count, unlike level_list below, which edits the same levels as text.
    rows.push_back({.name = "levels",
                    .option = "--levels",
                    .documentKey = nullptr,
                    .keyword = "levels",
                    .value = "K",
                    .help = "Number K of significance levels searched, level k = 0.005 + k x "
                            "0.0121875: a whole number from 1 to 64",
                    .kind = StudyFieldKind::Whole,
                    .entry = nullptr,
                    .dialogRange = kUnbounded,
                    .batchRange = {true, 1, kMaxLevelCount},
                    .sweepParameter = true,
                    .variable = true,
                    .numeric = true,
                    .set = SetLevels,
                    .text = LevelsText,
                    .number = LevelsNumber});
    // No range is given, because one pair of bounds could not describe both the length of the list
    // and the values in it.
    rows.push_back({.name = "level_list",
                    .option = "--level-list",
                    .documentKey = nullptr,
                    .keyword = "level_list",
                    .value = "P,...",
                    .help = "The significance levels searched, in this order: 1 to 64 numbers "
                            "above 0 and at most 1, separated by commas",
                    .kind = StudyFieldKind::Text,
                    .entry = nullptr,
                    .dialogRange = kUnbounded,
                    .batchRange = kUnbounded,
                    .sweepParameter = true,
                    .variable = false,
                    .numeric = false,
                    .set = SetLevelList,
                    .text = LevelListText});
    // The range does not show that the number must be even; SetCscvBlocks enforces that.
    rows.push_back({.name = "cscv_blocks",
                    .option = "--cscv-blocks",
                    .documentKey = nullptr,
                    .keyword = "cscv_blocks",
                    .value = "S",
                    .unit = "blocks",
                    .help = "Blocks S of the CSCV estimate of over-fitting, an even whole number "
                            "from 2 to 20 (0: no estimators)",
                    .kind = StudyFieldKind::Whole,
                    .entry = nullptr,
                    .dialogRange = kUnbounded,
                    .batchRange = {true, kStudyMinCscvBlocks, kStudyMaxCscvBlocks},
                    .sweepParameter = true,
                    .variable = true,
                    .numeric = true,
                    .set = SetCscvBlocks,
                    .text = CscvBlocksText,
                    .number = CscvBlocksNumber});
    // The two words also stand in SetGenerator and GeneratorText, so a change to either has to be
    // made in all three places.
    rows.push_back({.name = "generator",
                    .option = "--generator",
                    .documentKey = nullptr,
                    .keyword = "generator",
                    .value = "classic|counter",
                    .help = "The random generator: classic (the window's stream, the default) or "
                            "counter (Philox4x32-10 keyed by the 64-bit seed, each pair's series a "
                            "function of the seed and the pair alone, any thread count or slice of "
                            "the pairs giving the same pairs)",
                    .kind = StudyFieldKind::Choice,
                    .entry = nullptr,
                    .dialogRange = kUnbounded,
                    .batchRange = kUnbounded,
                    .sweepParameter = true,
                    .variable = true,
                    .numeric = false,
                    .set = SetGenerator,
                    .text = GeneratorText,
                    .choices = {"classic", "counter"}});
    // Read once, so that the help and the choices list the same names in the same order. Because
    // the names come from the registered rules, the lambda can use what FindRule returns without a
    // null test.
    const std::vector<std::string> rules = RuleNames();
    rows.push_back(
        {.name = "rule",
         .option = "--rule",
         .documentKey = nullptr,
         .keyword = "rule",
         .value = "NAME",
         .help = ChoiceHelp("The strategy rule whose settings the search chooses among", rules,
                            [](std::string_view name) { return FindRule(name)->Help(); }),
         .kind = StudyFieldKind::Choice,
         .entry = nullptr,
         .dialogRange = kUnbounded,
         .batchRange = kUnbounded,
         .sweepParameter = true,
         .variable = true,
         .shownAwayFromDefault = true,
         .numeric = false,
         .set = SetRuleRow,
         .text = RuleText,
         .choices = rules});
    // Built as for the rules, with the names and the help taken from the registered price models.
    const std::vector<std::string> models = PriceModelNames();
    rows.push_back(
        {.name = "model",
         .option = "--model",
         .documentKey = nullptr,
         .keyword = "model",
         .value = "NAME",
         .help = ChoiceHelp("The price model the series are drawn from", models,
                            [](std::string_view name) { return FindPriceModel(name)->Help(); }),
         .kind = StudyFieldKind::Choice,
         .entry = nullptr,
         .dialogRange = kUnbounded,
         .batchRange = kUnbounded,
         .sweepParameter = true,
         .variable = true,
         .shownAwayFromDefault = true,
         .numeric = false,
         .set = SetModelRow,
         .text = ModelText,
         .choices = models});
    // The fields of every registered rule and model get a row, not just those of a chosen one.
    // Whether a field suits a particular setup is decided later, by GivenFieldsProblem and
    // StudyProblem.
    AddExtras(rows, TradingFields());
    for (const Rule* rule : Rules()) {
        AddExtras(rows, rule->ExtraFields());
    }
    for (const PriceModel* model : PriceModels()) {
        AddExtras(rows, model->ExtraFields());
    }
    return rows;
}

} // namespace

std::string StudyField::DefaultText() const {
    // Read from a default setup, so a changed default in StudySetup shows up here without a second
    // edit.
    return Text(StudySetup{});
}

// Gets the wording by provoking a refusal on a scratch setup, so it cannot drift from what the
// setter says. If the setter accepts the text, the result is empty. The scratch setup has the
// classic generator, so the seed row is described with that generator's limits.
std::string StudyField::Accepts() const {
    std::string error;
    StudySetup scratch;
    Set(scratch, "", &error);
    return error;
}

// The table is built once, even if several threads ask at the same time, and is not changed
// afterwards, so pointers and spans into it stay valid. A rule or model registered after the first
// call would get no row.
std::span<const StudyField> StudyFields() {
    // Built on first use, when every rule and price model of the program has registered.
    static const std::vector<StudyField> rows = BuildTable();
    return rows;
}

const StudyField* FindStudyField(std::string_view name) {
    for (const StudyField& row : StudyFields()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Takes the names given as well as the setup, because SetExtra holds no entry for a default: the
// setup alone cannot tell a field given at its default from one not given. Returns the first
// problem, or an empty text.
std::string GivenFieldsProblem(const StudySetup& setup, const std::vector<std::string>& given) {
    const std::vector<ExtraField> declared = DeclaredFields(setup);
    // Compared by address, so an unknown rule, for which FindRule returns null, does not count as
    // the trend rule.
    const bool trend = FindRule(setup.rule) == &TrendRule();
    for (const std::string& name : given) {
        const StudyField* row = FindStudyField(name);
        if (row == nullptr) {
            // A name without a row is passed over, not reported.
            continue;
        }
        if (row->extra) {
            // The table has the extra fields of all rules and models, while `declared` has those
            // of this setup. A field of some other rule is thus found as a row and refused here.
            const bool known =
                std::any_of(declared.begin(), declared.end(),
                            [&](const ExtraField& field) { return field.name == name; });
            if (!known) {
                return row->option + ": not a field of rule " + setup.rule + " or model " +
                       setup.model;
            }
        } else if (!trend && (name == "windows" || name == "levels" || name == "level_list")) {
            return row->option + ": not a field of rule " + setup.rule;
        }
    }
    return {};
}

const StudyField* FindStudyOption(std::string_view option) {
    for (const StudyField& row : StudyFields()) {
        // The whole option is compared, dashes included, as in "--seed".
        if (row.option == option) {
            return &row;
        }
    }
    return nullptr;
}

const StudyField& StudyFieldOf(const FieldEntry& entry) {
    for (const StudyField& row : StudyFields()) {
        // Compares addresses, not contents, so the entry must be an element of the table that
        // Fields() returns; a copy of one ends in the exception below.
        if (row.entry == &entry) {
            return row;
        }
    }
    throw std::logic_error("every record field has a row of the study's table");
}

std::optional<double> ParseStudyNumber(std::string_view text, bool whole) {
    if (whole) {
        const std::optional<std::int64_t> value = number_text::ParseInteger(text);
        // The conversion to double is exact up to 2^53. SetStudySeed parses its integer directly
        // and so keeps all 64 bits.
        return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
    }
    return number_text::ParseDouble(text);
}

bool SetStudySeed(StudySetup& setup, std::string_view text, std::string* error) {
    const std::optional<std::int64_t> seed = number_text::ParseInteger(text);
    // The counter generator takes the seed as an unsigned 64-bit number, so only negative values
    // need refusing; the parsed type itself sets the upper limit.
    if (setup.generator == GeneratorKind::Counter) {
        if (!seed || *seed < 0) {
            return Refuse(error, "with the counter generator enter a whole number from 0 to " +
                                     std::to_string(std::numeric_limits<std::int64_t>::max()));
        }
    } else if (!seed || *seed < std::numeric_limits<std::int32_t>::min() ||
               *seed > std::numeric_limits<std::int32_t>::max()) {
        // The classic stream is seeded with a 32-bit integer, so 2147483648, one above the limit,
        // is refused here and not cut down later.
        return Refuse(error, "enter a whole number from -2147483648 to 2147483647");
    }
    // Reached only with a seed in range, so a refusal leaves the former seed in place.
    setup.seed = *seed;
    return true;
}

// Keeps the order of Rules(), which becomes the order of the rule row's choices and of its help
// text. The names are copied into strings of their own.
std::vector<std::string> RuleNames() {
    std::vector<std::string> names;
    for (const Rule* rule : Rules()) {
        names.emplace_back(rule->Name());
    }
    return names;
}

std::vector<std::string> PriceModelNames() {
    std::vector<std::string> names;
    for (const PriceModel* model : PriceModels()) {
        names.emplace_back(model->Name());
    }
    return names;
}

} // namespace zorvane
