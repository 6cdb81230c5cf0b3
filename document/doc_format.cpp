/*
 * Turns the simulation and histogram parameters, with two optional seeds, into a line-based text
 * document and back. Writing puts out a header with the version, then one "key = value" line per
 * entry of the field table, then the seed lines. Reading walks the text once, filling local copies
 * and noting the line each key was seen on, then checks that nothing is missing or invalid before
 * it hands the copies over. A failed read therefore leaves the caller's parameters and seeds as
 * they were, and reports a line number and message through Fail.
 */
#include "document/doc_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace zorvane {

namespace {

/// A short, printable quotation of what the file holds, for messages.
std::string Quote(std::string_view text) {
    constexpr std::size_t kLongest = 40;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // Control bytes and DEL become '?', so a message stays on one line; bytes from 0x80 up
        // pass through, which keeps UTF-8 text readable.
        quoted += (ch >= 0x20 && ch < 0x7F) || ch >= 0x80 ? static_cast<char>(ch) : '?';
    }
    if (text.size() > kLongest) {
        quoted += "...";
    }
    return quoted + "\"";
}

// Shared by the writer and the error messages, so the header a message asks for is the one that
// gets written.
std::string Header() {
    return std::string(kDocumentMagic) + " " + std::to_string(kDocumentVersion);
}

/// What a field's line must hold, as a message fragment: "length = a whole number from 10 to
/// 1050", "show = 0 (base) or 1 (test)".
std::string Expected(const FieldEntry& field) {
    const std::string text = std::string(field.key) + " = ";
    if (field.kind == FieldKind::Radio) {
        return text + "0 (" + ChoiceOf(field, Front::Dialog, 0) + ") or 1 (" +
               ChoiceOf(field, Front::Dialog, 1) + ")";
    }
    return text + AcceptedValues(field, Front::Dialog);
}

// Returns false in every case, so a caller can report and leave in one statement. A null error
// drops the details but still fails the read.
bool Fail(DocumentError* error, int line, std::string message) {
    if (error != nullptr) {
        error->line = line;
        error->message = std::move(message);
    }
    return false;
}

} // namespace

// Lines come out in field-table order, though the reader accepts them in any order after the
// header.
std::string WriteDocumentText(const SimParams& sim, const HistParams& hist,
                              const DocumentSeeds& seeds) {
    std::string text = Header() + "\n";
    for (const FieldEntry& field : Fields()) {
        text += field.key;
        text += " = ";
        text += FormatPlain(GetField(sim, hist, field));
        text += "\n";
    }
    // An unset seed is written as the key and a bare "=". The line must still be there, because
    // the reader demands both seed keys from version 2 on.
    const auto seedLine = [&text](std::string_view key, const std::optional<std::int32_t>& seed) {
        text += key;
        text += seed ? " = " + FormatSeed(seed) : std::string(" =");
        text += "\n";
    };
    seedLine(kRowSeedKey, seeds.row);
    seedLine(kSampleSeedKey, seeds.sample);
    return text;
}

// For callers that don't need the seeds: seed lines are still parsed and checked, but their values
// are dropped.
bool ReadDocumentText(std::string_view text, SimParams& sim, HistParams& hist,
                      DocumentError* error) {
    return ReadDocumentText(text, sim, hist, nullptr, error);
}

bool ReadDocumentText(std::string_view text, SimParams& sim, HistParams& hist, DocumentSeeds* seeds,
                      DocumentError* error) {
    // Only a text of zero bytes takes this path and succeeds without a header; a file holding just
    // a newline goes on and fails as blank.
    if (text.empty()) {
        // What a document saved without parameters holds: the initial state.
        sim = SimParams{};
        hist = HistParams{};
        if (seeds != nullptr) {
            *seeds = {};
        }
        return true;
    }
    if (text.size() > kMaxDocumentBytes) {
        return Fail(error, 0,
                    "the file is " + std::to_string(text.size()) +
                        " bytes long; a Zorvane document is a short text file");
    }

    const std::span<const FieldEntry> fields = Fields();
    // Parallel to fields, by index. Line numbers start at 1, so 0 can stand for "not seen yet".
    std::vector<int> seenOnLine(fields.size(), 0);
    SimParams newSim;
    HistParams newHist;
    DocumentSeeds newSeeds;
    // Version 2's seed lines: the key, where it was seen, and where its value goes.
    struct SeedLine {
        std::string_view key;
        int seenOnLine = 0;
        std::optional<std::int32_t>* value;
    };
    // The entries point into newSeeds, so a parsed seed lands there directly and reaches the
    // caller only if the whole read succeeds.
    std::array<SeedLine, 2> seedLines{
        {{kRowSeedKey, 0, &newSeeds.row}, {kSampleSeedKey, 0, &newSeeds.sample}}};
    int version = 0;

    int lineNumber = 0;
    bool sawHeader = false;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = text.find('\n', position);
        std::string_view line = text.substr(
            position, end == std::string_view::npos ? text.size() - position : end - position);
        // A last line without a newline is still read, and a final newline adds no extra line:
        // "a\nb\n" and "a\nb" both count two lines.
        position = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (line.find('\0') != std::string_view::npos) {
            return Fail(error, lineNumber,
                        "expected text, found binary data: this is not a Zorvane document");
        }
        line = TrimBlanks(line);

        if (!sawHeader) {
            if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
                line = TrimBlanks(line.substr(3)); // a byte-order mark that an editor may add
            }
            if (line.empty()) {
                continue; // blank lines before the header, as an editor may leave them
            }
            const std::string_view magic = kDocumentMagic;
            const std::string_view versionText =
                line.size() > magic.size() + 1 ? line.substr(magic.size() + 1) : "";
            // The version as written: digits only, no leading zero ("Zorvane document 2").
            const bool digits =
                !versionText.empty() && versionText.front() != '0' &&
                versionText.find_first_not_of("0123456789") == std::string_view::npos;
            // The size test must come first: it guarantees that line[magic.size()] exists. The
            // blank is tested separately because versionText was cut one character past the magic,
            // whatever that character was.
            if (line.size() <= magic.size() || line.substr(0, magic.size()) != magic ||
                line[magic.size()] != ' ' || !digits) {
                return Fail(error, lineNumber,
                            "expected \"" + Header() + "\", found " + Quote(line) +
                                ": this is not a Zorvane document");
            }
            const auto [ptr, ec] = std::from_chars(
                versionText.data(), versionText.data() + versionText.size(), version);
            // Since versionText is all digits, the only possible conversion error is a number too
            // large for int, which is rightly reported as a newer version too.
            if (ec != std::errc() || version > kDocumentVersion) {
                return Fail(error, lineNumber,
                            "the document's version " + std::string(versionText) +
                                " is newer than this program reads (up to version " +
                                std::to_string(kDocumentVersion) +
                                "): it was written by a later Zorvane");
            }
            sawHeader = true;
            continue;
        }

        // Comment lines are accepted only from here on; a '#' line above the header is taken for a
        // wrong header.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first '=' splits the line, so any further one becomes part of the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return Fail(error, lineNumber, "expected \"name = value\", found " + Quote(line));
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        // In a version 1 document the seed keys get no special treatment and fall through to the
        // field lookup below.
        if (version >= 2) {
            auto seedLine = std::find_if(seedLines.begin(), seedLines.end(),
                                         [key](const SeedLine& s) { return s.key == key; });
            if (seedLine != seedLines.end()) {
                if (seedLine->seenOnLine != 0) {
                    return Fail(error, lineNumber,
                                std::string(key) + " appears a second time (first on line " +
                                    std::to_string(seedLine->seenOnLine) + ")");
                }
                seedLine->seenOnLine = lineNumber;
                const SeedEntry entry = ParseSeed(value);
                if (!entry.valid) {
                    return Fail(error, lineNumber,
                                "expected " + std::string(key) +
                                    " = a whole number from -2147483648 to 2147483647, or "
                                    "nothing for the clock, found " +
                                    Quote(value));
                }
                *seedLine->value = entry.seed;
                continue;
            }
        }
        // Keys must match exactly, including case. If none does, index ends at fields.size(), and
        // the message lists the names this document's version accepts.
        std::size_t index = 0;
        while (index < fields.size() && key != fields[index].key) {
            ++index;
        }
        if (index == fields.size()) {
            std::string names;
            for (const FieldEntry& field : fields) {
                names += names.empty() ? "" : ", ";
                names += field.key;
            }
            if (version >= 2) {
                for (const SeedLine& seedLine : seedLines) {
                    names += ", ";
                    names += seedLine.key;
                }
            }
            return Fail(error, lineNumber, "expected one of " + names + ", found " + Quote(key));
        }
        const FieldEntry& field = fields[index];
        if (seenOnLine[index] != 0) {
            return Fail(error, lineNumber,
                        std::string(field.key) + " appears a second time (first on line " +
                            std::to_string(seenOnLine[index]) + ")");
        }
        // Recorded before the value is parsed; the number serves the duplicate check, the
        // missing-field check and the final validity message.
        seenOnLine[index] = lineNumber;
        const std::optional<double> parsed = ParseField(field, value);
        if (!parsed) {
            return Fail(error, lineNumber,
                        "expected " + Expected(field) + ", found " + Quote(value));
        }
        SetField(newSim, newHist, field, *parsed);
    }

    if (!sawHeader) {
        return Fail(error, lineNumber,
                    "expected \"" + Header() +
                        "\", found only blank lines: this is not a "
                        "Zorvane document");
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (seenOnLine[index] == 0) {
            return Fail(error, lineNumber + 1,
                        "expected " + Expected(fields[index]) + ", found the end of the file");
        }
    }
    for (const SeedLine& seedLine : seedLines) {
        if (version >= 2 && seedLine.seenOnLine == 0) {
            return Fail(error, lineNumber + 1,
                        "expected " + std::string(seedLine.key) +
                            " = a whole number, or nothing for the clock, found the end of the "
                            "file");
        }
    }
    // Each value has already passed ParseField; this tests the finished set together. The returned
    // pointer must point into the same table as fields, as its offset finds the line that set the
    // field.
    if (const FieldEntry* invalid = FirstInvalid(newSim, newHist)) {
        return Fail(error, seenOnLine[static_cast<std::size_t>(invalid - fields.data())],
                    "expected " + Expected(*invalid));
    }
    // Nothing can fail from here on, so the caller's objects change together or not at all.
    sim = newSim;
    hist = newHist;
    if (seeds != nullptr) {
        *seeds = newSeeds;
    }
    return true;
}

} // namespace zorvane
