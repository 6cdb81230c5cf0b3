// The JSON helpers the outputs share. Only the files that build JSON include the library's full
// header; this one names its type and nothing more.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/params.h"

namespace zorvane::cli {

using Json = nlohmann::ordered_json;

/// A double for JSON: not a number -> null, infinities -> "inf" and "-inf".
Json JsonNumber(double value);
/// The simulation record by member name without prefix; with `hist`, the sample record too.
Json ParametersJson(const SimParams& sim, const HistParams* hist);
/// The text of one JSON object and a line end; bytes of strings that are not UTF-8 become U+FFFD.
std::string DumpJson(const Json& json);

} // namespace zorvane::cli
