#include "cli/pictures.h"

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/run.h"

namespace zorvane::cli {

void PictureOptions::Add(CLI::App& app, const std::string& what) {
    handles_[0] = app.add_option("--png", png, "Write " + what + " as a PNG image to FILE")
                      ->type_name("FILE");
    handles_[1] = app.add_option("--svg", svg, "Write " + what + " as an SVG drawing to FILE")
                      ->type_name("FILE");
    handles_[2] =
        app.add_option("--pdf", pdf, "Write " + what + " as a PDF page to FILE")->type_name("FILE");
}

std::vector<Output> PictureOptions::Files() const {
    std::vector<Output> files;
    const std::string* paths[3] = {&png, &svg, &pdf};
    const char* options[3] = {"--png", "--svg", "--pdf"};
    for (int i = 0; i < 3; ++i) {
        if (handles_[i] && handles_[i]->count() > 0) {
            files.push_back({options[i], *paths[i], false});
        }
    }
    return files;
}

void PictureOptions::Check() const {
    for (const Output& file : Files()) {
        if (std::string missing = PicturesUnavailable(); !missing.empty()) {
            throw Failure(kExitUsage, file.option + ": " + missing);
        }
    }
}

} // namespace zorvane::cli
