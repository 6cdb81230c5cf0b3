// The sweep's design: its points and rows, the replicates' seeds, its identity, and the shards.
#include "research/sweep.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "study/sample.h"

namespace zorvane {
namespace {

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

// --- grid -------------------------------------------------------------------------------------

bool RowHasField(const StudySetup& study, std::string_view name) {
    const std::vector<ExtraField> fields = DeclaredFields(study);
    return std::any_of(fields.begin(), fields.end(),
                       [&](const ExtraField& field) { return field.name == name; });
}

std::int64_t PointCount(const SweepDesign& design) {
    std::int64_t points = 1;
    for (const SweepAxis& axis : design.axes) {
        points *= static_cast<std::int64_t>(axis.values.size());
    }
    return points;
}

std::int64_t RowCount(const SweepDesign& design) {
    return PointCount(design) * design.replicates;
}

std::int64_t ReplicateSeed(std::int64_t baseSeed, int replicate, GeneratorKind generator) {
    if (replicate == 0) {
        return baseSeed;
    }
    switch (generator) {
    case GeneratorKind::Classic:
        break;
    case GeneratorKind::Counter: {
        // Any two keys give unrelated streams, but seeds counted up from the base would make the
        // replicates of seed s those of seed s + 1 shifted by one: mix the base and r instead
        // (SplitMix64's finaliser of base + r times the golden ratio), kept to 63 bits.
        std::uint64_t z = static_cast<std::uint64_t>(baseSeed) +
                          static_cast<std::uint64_t>(replicate) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<std::int64_t>(z >> 1);
    }
    }
    Generator stream;
    stream.seed(static_cast<std::int32_t>(baseSeed));
    stream.advance(static_cast<std::uint64_t>(replicate) * kReplicateSpacing);
    return static_cast<std::int32_t>(stream.state());
}

SweepPoint SweepPointAt(const SweepDesign& design, std::int64_t row) {
    if (row < 0 || row >= RowCount(design)) {
        throw std::out_of_range("sweep row " + std::to_string(row) + " of " +
                                std::to_string(RowCount(design)));
    }
    SweepPoint point;
    point.row = row;
    point.point = row / design.replicates;
    point.replicate = static_cast<int>(row % design.replicates);
    point.study = design.base;
    point.valueIndex.assign(design.axes.size(), 0);
    std::int64_t rest = point.point;
    for (std::size_t a = design.axes.size(); a-- > 0;) {
        const auto size = static_cast<std::int64_t>(design.axes[a].values.size());
        point.valueIndex[a] = static_cast<std::size_t>(rest % size);
        rest /= size;
    }
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
        std::string error;
        if (!SetStudyParameter(point.study, design.axes[a].name,
                               design.axes[a].values[point.valueIndex[a]], &error)) {
            throw std::invalid_argument(design.axes[a].name + ": " + error);
        }
    }
    // The fields of other rules and models than the row's own.
    std::erase_if(point.study.extras,
                  [&](const auto& held) { return !RowHasField(point.study, held.first); });
    point.study.seed = ReplicateSeed(design.base.seed, point.replicate, point.study.generator);
    return point;
}

std::vector<SweepPoint> ExpandSweep(const SweepDesign& design) {
    std::vector<SweepPoint> points;
    const std::int64_t rows = RowCount(design);
    points.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t row = 0; row < rows; ++row) {
        points.push_back(SweepPointAt(design, row));
    }
    return points;
}

std::string SweepId(const SweepDesign& design) {
    std::string text = "zorvane sweep 1\n";
    text += "seed=" + std::to_string(design.base.seed) + "\n";
    text += "replicates=" + std::to_string(design.replicates) + "\n";
    for (const StudyField* parameter : SweepParameters()) {
        const std::string& column = parameter->name;
        // The level list stands for the levels too: it is there whenever levels is not varied.
        // The rule and the model enter only away from their defaults, so that the ids of
        // sweeps that never name them are as they always were.
        if (column == "levels" || IsVaried(design, column) ||
            (column == "level_list" && IsVaried(design, "levels")) ||
            (parameter->shownAwayFromDefault && !HasParameterColumn(design, *parameter))) {
            continue;
        }
        text += column + "=" + parameter->Text(design.base) + "\n";
    }
    for (const SweepAxis& axis : design.axes) {
        text += "vary " + axis.name + "=";
        for (std::size_t i = 0; i < axis.values.size(); ++i) {
            text += i > 0 ? "," : "";
            text += axis.values[i];
        }
        text += "\n";
    }
    // The tests change the rows' columns and figures; without them the id is as it always was.
    if (design.tests.Any()) {
        const research::SnoopingOptions& t = design.tests;
        text += std::string("tests=") + (t.rc ? "rc," : "") + (t.spa ? "spa," : "") +
                (t.stepm ? "stepm," : "") + (t.haircut ? "haircut," : "") +
                " block_length=" + std::to_string(t.blockLength) +
                " bootstrap=" + std::to_string(t.replicates) + "\n";
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
    return hex;
}

// --- shards -----------------------------------------------------------------------------------

std::optional<SweepShard> ParseShard(std::string_view text, std::string* error) {
    auto whole = [](std::string_view part, int* value) {
        part = TrimBlanks(part);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *value);
        return !part.empty() && ec == std::errc() && end == part.data() + part.size();
    };
    const std::size_t slash = text.find('/');
    SweepShard shard;
    if (slash == std::string_view::npos || !whole(text.substr(0, slash), &shard.k) ||
        !whole(text.substr(slash + 1), &shard.n) || shard.n < 1 || shard.n > 1000000 ||
        shard.k < 1 || shard.k > shard.n) {
        if (error != nullptr) {
            *error = "give K/N, slice K of N, with whole numbers 1 <= K <= N <= 1000000";
        }
        return std::nullopt;
    }
    return shard;
}

bool InShard(std::int64_t row, const SweepShard& shard) {
    return row % shard.n == shard.k - 1;
}

std::vector<std::int64_t> ShardRows(const SweepDesign& design, const SweepShard& shard) {
    std::vector<std::int64_t> rows;
    for (std::int64_t row = shard.k - 1; row < RowCount(design); row += shard.n) {
        rows.push_back(row);
    }
    return rows;
}

} // namespace zorvane
