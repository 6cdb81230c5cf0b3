// The document file: both parameter records as versioned text. Results are never stored; they
// are computed again from the parameters.
//
//   Zorvane document 2
//   length = 100
//   noise = 0.1
//   ...
//   row_seed =
//   sample_seed = 1
//
// The first line names the format and its version. Then every field of the two records, one per
// line, as "key = value" with the field table's keys, each exactly once, in any order; version 2
// adds the seeds of the two dialogs, each exactly once, empty for the clock. Version 1 files
// (without seeds) are still read, with both seeds empty. Blank lines and lines starting with "#"
// are ignored; lines may end in CR LF. Doubles are written as the shortest text that reads back
// to the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/params.h"

namespace zorvane {

inline constexpr std::string_view kDocumentMagic = "Zorvane document";
inline constexpr int kDocumentVersion = 2;
inline constexpr std::string_view kRowSeedKey = "row_seed";
inline constexpr std::string_view kSampleSeedKey = "sample_seed";

/// The seeds of the simulation and the sample dialog; none: from the clock.
struct DocumentSeeds {
    std::optional<std::int32_t> row, sample;
    friend bool operator==(const DocumentSeeds&, const DocumentSeeds&) = default;
};
/// Files larger than this are not documents of ours.
inline constexpr std::size_t kMaxDocumentBytes = 64 * 1024;

/// Why a file could not be read: the line (1-based; 0 for the file as a whole) and what was
/// expected there.
struct DocumentError {
    int line = 0;
    std::string message;
};

/// The file text of both records and the seeds, in the current version.
std::string WriteDocumentText(const SimParams& sim, const HistParams& hist,
                              const DocumentSeeds& seeds = {});

/// Reads a file text. An empty text (zero bytes) gives the default records. On success writes
/// both records and returns true; on failure leaves them untouched, fills *error and returns
/// false.
bool ReadDocumentText(std::string_view text, SimParams& sim, HistParams& hist,
                      DocumentError* error);
/// The same, also reading the seeds (both empty from a version 1 file or an empty text).
bool ReadDocumentText(std::string_view text, SimParams& sim, HistParams& hist, DocumentSeeds* seeds,
                      DocumentError* error);

} // namespace zorvane
