// --png, --svg and --pdf: the picture of a command on the 800 by 800 drawing area.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_file.h"
#include "render/picture_format.h"
#include "render/surface.h"

namespace zorvane::cli {

struct PictureOptions {
    OptionValue png, svg, pdf;

    /// Declares the three options; `what` tells in the help what is drawn.
    void Add(CommandDeclaration& command, const std::string& what);
    /// The files asked for; an empty path counts as asked for.
    std::vector<Output> Files() const;
    bool Any() const { return !Files().empty(); }
    /// Before any work: throws Failure (status 2) when this build cannot draw.
    void Check() const;
};

/// Draws one picture of the 800 by 800 area into a file of the format, whole or not at all; on
/// failure the reason.
Result<> WriteDrawingFile(const std::string& path, PictureFormat format,
                          const std::function<void(Surface&)>& draw);

/// Whether this build can draw pictures (its picture module can be loaded).
bool PicturesAvailable();
/// Empty when pictures can be drawn, else why not ("this build of zorvane-cli draws no
/// pictures", with the reason the picture module could not be loaded when there is one).
std::string PicturesUnavailable();

/// Draws `draw` into every file named, each written whole or not at all, the one on standard
/// output (-) to `out`. Returns one message per file that could not be written (option, path
/// and reason).
std::vector<std::string> WritePictures(const PictureOptions& options,
                                       const std::function<void(Surface&)>& draw,
                                       std::ostream& out);

} // namespace zorvane::cli
