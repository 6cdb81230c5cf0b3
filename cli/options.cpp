#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <CLI/CLI.hpp>

#include "cli/run.h"

namespace zorvane::cli {
namespace {

// The option of each record member, and the two words a radio option takes (index 0 and 1).
struct OptionName {
    const char* member;
    const char* option;
    const char* jsonKey;
    const char* words[2];
};

constexpr OptionName kOptionNames[] = {
    {"m_nLength", "--length", "length", {nullptr, nullptr}},
    {"m_dNoise", "--noise", "noise", {nullptr, nullptr}},
    {"m_dSeedPrice", "--seed-price", "seed_price", {nullptr, nullptr}},
    {"m_dLambda", "--lambda", "lambda", {nullptr, nullptr}},
    {"m_dAngleAverage", "--angle-average", "angle_average", {nullptr, nullptr}},
    {"m_dAngleVariation", "--angle-variation", "angle_variation", {nullptr, nullptr}},
    {"m_nOptimType", "--optimization", "optimization", {"profit", "ratio"}},
    {"m_nShow", "--show", "show", {"base", "test"}},
    {"m_nSampleVolume", "--sample-volume", "sample_volume", {nullptr, nullptr}},
    {"m_nHistSize", "--hist-size", "hist_size", {nullptr, nullptr}},
};

const OptionName& NameOf(const FieldSpec& field) {
    for (const OptionName& name : kOptionNames) {
        if (std::string_view(name.member) == field.member) {
            return name;
        }
    }
    throw std::logic_error(std::string("no option for ") + field.member);
}

std::string ChoiceText(const OptionName& name) {
    return std::string(name.words[0]) + " or " + name.words[1];
}

std::string RadioMessage(const FieldSpec& field, const OptionName& name) {
    std::string label = field.label ? field.label : "";
    return (label.empty() ? std::string() : label + ": ") + "choose " + ChoiceText(name);
}

std::int32_t ClockSeed() {
    // The current time in whole seconds, as a 32-bit value (wraps modulo 2^32).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

} // namespace

bool ParseWhole(const std::string& text, long long min, long long max, long long* value) {
    long long parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, parsed);
    if (text.empty() || error != std::errc() || end != last || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

void ParameterOptions::Add(CLI::App& app, bool withSample) {
    const SimParams simDefaults;
    const HistParams histDefaults;
    seedHandle_ = app.add_option("--seed", seedText_,
                                 "Seed of the random stream: a whole number from -2147483648 to "
                                 "2147483647 (default: the current time in seconds)")
                      ->type_name("S");
    entries_.clear();
    entries_.reserve(std::size(kOptionNames));
    for (const FieldSpec& field : Fields()) {
        if (field.record == Record::Hist && !withSample) {
            continue;
        }
        const OptionName& name = NameOf(field);
        Entry& entry = entries_.emplace_back();
        entry.field = &field;
        entry.option = name.option;
        const double defaultValue = GetField(simDefaults, histDefaults, field);
        std::string description;
        std::string typeName;
        if (field.kind == FieldKind::Radio) {
            const int index = static_cast<int>(defaultValue);
            description = RadioMessage(field, name) + " (default " + name.words[index] + ")";
            typeName = std::string(name.words[0]) + "|" + name.words[1];
        } else {
            description = AcceptsMessage(field) + " (default " + FormatPlain(defaultValue) + ")";
            typeName = field.kind == FieldKind::Double ? "X" : "N";
        }
        entry.handle = app.add_option(entry.option, entry.text, description)->type_name(typeName);
    }
}

void ParameterOptions::Resolve() {
    sim = SimParams{};
    hist = HistParams{};
    for (const Entry& entry : entries_) {
        if (entry.handle->count() == 0) {
            continue;
        }
        const FieldSpec& field = *entry.field;
        if (field.kind == FieldKind::Radio) {
            const OptionName& name = NameOf(field);
            if (entry.text == name.words[0] || entry.text == name.words[1]) {
                SetField(sim, hist, field, entry.text == name.words[0] ? 0 : 1);
                continue;
            }
            throw Failure(kExitUsage, entry.option + ": " + RadioMessage(field, name));
        }
        std::string error;
        const std::optional<double> value = ParseField(field, entry.text, &error);
        if (!value) {
            throw Failure(kExitUsage, entry.option + ": " + error);
        }
        SetField(sim, hist, field, *value);
    }
    if (seedHandle_->count() == 0) {
        seed = ClockSeed();
        return;
    }
    long long value = 0;
    if (!ParseWhole(seedText_, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), &value)) {
        throw Failure(kExitUsage, "--seed: enter a whole number from -2147483648 to 2147483647");
    }
    seed = static_cast<std::int32_t>(value);
}

const char* JsonKey(const FieldSpec& field) {
    return NameOf(field).jsonKey;
}

Json JsonNumber(double value) {
    if (std::isnan(value)) {
        return nullptr;
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return value;
}

Json ParametersJson(const SimParams& sim, const HistParams* hist) {
    Json json = Json::object();
    const HistParams histValues = hist ? *hist : HistParams{};
    for (const FieldSpec& field : Fields()) {
        if (field.record == Record::Hist && !hist) {
            continue;
        }
        const double value = GetField(sim, histValues, field);
        const char* key = JsonKey(field);
        switch (field.kind) {
        case FieldKind::Radio:
            json[key] = NameOf(field).words[value != 0 ? 1 : 0];
            break;
        case FieldKind::Long:
        case FieldKind::Int:
            json[key] = static_cast<std::int32_t>(value);
            break;
        case FieldKind::Double:
            json[key] = JsonNumber(value);
            break;
        }
    }
    return json;
}

std::string DumpJson(const Json& json) {
    return json.dump() + "\n";
}

const char* CriterionName(int optimType) {
    return optimType == 1 ? "ratio" : "profit";
}
const char* SideName(int show) {
    return show == 0 ? "base" : "test";
}

std::string Fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string RoundTrip(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("n/a");
}

} // namespace zorvane::cli
