/*
 * Declares the picture options of a command, lists those given as outputs, and refuses them before
 * any work where pictures cannot be drawn.
 */
#include "cli/pictures.h"

#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/run.h"

namespace zorvane::cli {

void PictureOptions::Add(CommandDeclaration& command, const std::string& what) {
    const std::string dash = " (- for standard output)";
    command.Option("--png", "FILE", "Write " + what + " as a PNG image to FILE" + dash, png);
    command.Option("--svg", "FILE", "Write " + what + " as an SVG drawing to FILE" + dash, svg);
    command.Option("--pdf", "FILE", "Write " + what + " as a PDF page to FILE" + dash, pdf);
}

std::vector<Output> PictureOptions::Files() const {
    std::vector<Output> files;
    // This order, not that of the command line, is the order of the outputs, and so decides which
    // option Check names first.
    const std::pair<const char*, const OptionValue*> options[] = {
        {"--png", &png}, {"--svg", &svg}, {"--pdf", &pdf}};
    for (const auto& [option, value] : options) {
        if (value->given) {
            files.push_back({option, value->text, true});
        }
    }
    return files;
}

void PictureOptions::Check() const {
    // Without a picture option the body never runs, so PicturesUnavailable is not even asked.
    for (const Output& file : Files()) {
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, file.option + ": " + missing);
        }
    }
}

} // namespace zorvane::cli
