/*
 * Builds JSON from parameter records by walking the shared field table, with each value read as a
 * double and its field's kind deciding the JSON type, and turns finished JSON into one line of
 * output.
 */
#include "cli/json.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace zorvane::cli {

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
    // GetField takes both records; default values fill in for an absent one and do not reach the
    // output, since the loop skips Hist fields then.
    const HistParams histValues = hist ? *hist : HistParams{};
    for (const FieldEntry& field : Fields()) {
        if (field.record == Record::Hist && !hist) {
            continue;
        }
        const double value = GetField(sim, histValues, field);
        const char* key = field.jsonKey;
        switch (field.kind) {
        case FieldKind::Radio:
            // Any nonzero radio value selects choice 1.
            json[key] = ChoiceOf(field, Front::BatchTool, value != 0 ? 1 : 0);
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
    // Text from files and arguments may hold bytes that are not UTF-8: each becomes U+FFFD, so
    // that the output stays valid JSON.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace zorvane::cli
