// The batch tool's option parsing on any argument vector, run in-process: status 0 or 2, never a
// crash; a refusal prints exactly one line on standard error and nothing on standard output; with
// --json the output is one JSON object.
//
// The input is the arguments separated by NUL bytes. The harness keeps the tool from writing or
// reading files (arguments naming output files, --prices, a sweep's --out, --plot and --merge
// are dropped) and from running large samples (an accepted sample volume, length, thread count,
// CSCV block count or replicate count above a small cap is replaced by the cap, and an accepted
// --vary keeps at most two values, capped alike), so that every input runs in milliseconds; the
// parsing of those values is covered all the same, since the cap replaces only values the tool's
// own validation has accepted. A sweep's JSON is a list of objects.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "cli/pictures.h"
#include "cli/run.h"
#include "core/params.h"
#include "fuzz/fuzz_support.h"
#include "research/sweep.h"

namespace {

constexpr std::size_t kMaxArguments = 32;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Arguments that would make the tool write, probe or read a file.
bool WritesFile(const std::string& argument) {
    if (StartsWith(argument, "--csv") || StartsWith(argument, "--heatmap") ||
        StartsWith(argument, "--scores") || StartsWith(argument, "--estimators-plot") ||
        StartsWith(argument, "--prices") || StartsWith(argument, "--out") ||
        StartsWith(argument, "--plot") || StartsWith(argument, "--merge")) {
        return true;
    }
    return zorvane::cli::PicturesAvailable() &&
           (StartsWith(argument, "--png") || StartsWith(argument, "--svg") ||
            StartsWith(argument, "--pdf"));
}

// The value of an option, when the tool accepts it and it lies above `cap`, becomes `cap`.
struct Cap {
    const char* option;
    const zorvane::FieldEntry* field; // the field that validates the value; nullptr for --threads
    long long cap;
};

bool AcceptedAbove(const Cap& cap, const std::string& value) {
    if (std::string(cap.option) == "--cscv-blocks") {
        long long blocks = 0;
        return zorvane::cli::ParseWhole(value, 2, 20, &blocks) && blocks % 2 == 0 &&
               blocks > cap.cap;
    }
    if (cap.field == nullptr) {
        long long threads = 0;
        return zorvane::cli::ParseWhole(value, 1, 1LL << 40, &threads) && threads > cap.cap;
    }
    const std::optional<double> parsed =
        zorvane::ParseField(*cap.field, value, nullptr, zorvane::Front::BatchTool);
    return parsed && *parsed > static_cast<double>(cap.cap);
}

void ApplyCaps(std::vector<std::string>& args) {
    const zorvane::FieldEntry& length = zorvane::FieldOf(&zorvane::SimParams::m_nLength);
    const zorvane::FieldEntry& volume = zorvane::FieldOf(&zorvane::HistParams::m_nSampleVolume);
    const Cap kCaps[] = {{length.option, &length, 120},
                         {volume.option, &volume, 4},
                         {"--threads", nullptr, 1},
                         {"--cscv-blocks", nullptr, 16},
                         {"--replicates", nullptr, 2}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        for (const Cap& cap : kCaps) {
            const std::string option = cap.option;
            if (args[i] == option && i + 1 < args.size() && AcceptedAbove(cap, args[i + 1])) {
                args[i + 1] = std::to_string(cap.cap);
            } else if (StartsWith(args[i], (option + "=").c_str()) &&
                       AcceptedAbove(cap, args[i].substr(option.size() + 1))) {
                args[i] = option + "=" + std::to_string(cap.cap);
            }
        }
    }
}

// An accepted --vary value keeps its first two values, the length and the sample volume capped
// as above; one that the tool refuses stays as it is.
std::string CapVary(const std::string& value) {
    std::string error;
    const std::optional<zorvane::SweepAxis> axis = zorvane::ParseSweepVary(value, &error);
    if (!axis) {
        return value;
    }
    std::string capped = axis->name + "=";
    for (std::size_t v = 0; v < axis->values.size() && v < 2; ++v) {
        std::string text = axis->values[v];
        if ((axis->name == "length" && std::stoll(text) > 120) ||
            (axis->name == "sample_volume" && std::stoll(text) > 4)) {
            text = axis->name == "length" ? "120" : "4";
        }
        capped += (v > 0 ? "," : "") + text;
    }
    // Two values that the caps made equal are one.
    return zorvane::ParseSweepVary(capped, &error) ? capped : capped.substr(0, capped.rfind(','));
}

void CapVaries(std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--vary" && i + 1 < args.size()) {
            args[i + 1] = CapVary(args[i + 1]);
        } else if (StartsWith(args[i], "--vary=")) {
            args[i] = "--vary=" + CapVary(args[i].substr(7));
        }
    }
}

// The option is given, as "--name VALUE" or "--name=VALUE" (not a longer name it begins).
bool Given(const std::vector<std::string>& args, const std::string& option) {
    return std::any_of(args.begin(), args.end(), [&option](const std::string& argument) {
        return argument == option || StartsWith(argument, (option + "=").c_str());
    });
}

// The same input runs the same way every time: a row, a sample or a sweep without a seed gets
// --seed=1 instead of the clock's, and a sample or a sweep without a thread count runs on one
// thread (on more, the coverage would depend on how the threads happened to run). Both go right
// after the command, so that they come before any "--".
void Settle(std::vector<std::string>& args) {
    if (args.empty()) {
        return;
    }
    const std::string& command = args.front();
    std::vector<std::string> added;
    if ((command == "row" || command == "sample" || command == "sweep") && !Given(args, "--seed")) {
        added.emplace_back("--seed=1");
    }
    if ((command == "sample" || command == "sweep") && !Given(args, "--threads")) {
        added.emplace_back("--threads=1");
    }
    args.insert(args.begin() + 1, added.begin(), added.end());
}

bool AsksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& argument) {
        return StartsWith(argument, "-h") || StartsWith(argument, "--help");
    });
}

// --json given once, as a bare flag (CLI11 also takes --json=false).
bool AsksForJson(const std::vector<std::string>& args) {
    const auto given = std::count_if(args.begin(), args.end(), [](const std::string& argument) {
        return StartsWith(argument, "--json");
    });
    return given == 1 && std::find(args.begin(), args.end(), "--json") != args.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (args.size() < kMaxArguments && size > 0) {
        args.push_back(current);
    }
    args.erase(std::remove_if(args.begin(), args.end(), WritesFile), args.end());
    ApplyCaps(args);
    CapVaries(args);
    Settle(args);

    std::ostringstream out, err;
    const int status = zorvane::cli::run(args, out, err);
    const std::string output = out.str();
    const std::string message = err.str();
    ZORVANE_FUZZ_CHECK(status == zorvane::cli::kExitOk || status == zorvane::cli::kExitUsage);
    if (status == zorvane::cli::kExitUsage) {
        ZORVANE_FUZZ_CHECK(output.empty());
        ZORVANE_FUZZ_CHECK(message.size() > 1);
        ZORVANE_FUZZ_CHECK(message.back() == '\n');
        ZORVANE_FUZZ_CHECK(std::count(message.begin(), message.end(), '\n') == 1);
        return 0;
    }
    ZORVANE_FUZZ_CHECK(!output.empty());
    ZORVANE_FUZZ_CHECK(message.empty());
    if (AsksForJson(args) && !AsksForHelp(args)) {
        const nlohmann::json json = nlohmann::json::parse(output, nullptr, false);
        ZORVANE_FUZZ_CHECK(!json.is_discarded());
        if (json.is_array()) {
            // A sweep's rows, one object a line between the brackets.
            for (const nlohmann::json& row : json) {
                ZORVANE_FUZZ_CHECK(row.is_object());
            }
            ZORVANE_FUZZ_CHECK(std::count(output.begin(), output.end(), '\n') ==
                               static_cast<std::ptrdiff_t>(json.size()) + 2);
        } else {
            ZORVANE_FUZZ_CHECK(std::count(output.begin(), output.end(), '\n') == 1);
            ZORVANE_FUZZ_CHECK(json.is_object());
        }
    }
    return 0;
}
