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

std::vector<std::pair<std::string, std::string>> PictureOptions::Files() const {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string* paths[3] = {&png, &svg, &pdf};
    const char* options[3] = {"--png", "--svg", "--pdf"};
    for (int i = 0; i < 3; ++i) {
        if (handles_[i] && handles_[i]->count() > 0) {
            files.emplace_back(options[i], *paths[i]);
        }
    }
    return files;
}

void PictureOptions::Check() const {
    for (const auto& [option, path] : Files()) {
        if (!PicturesAvailable()) {
            throw Failure(kExitUsage, option + ": this build of zorvane-cli draws no pictures");
        }
        if (std::string reason = ProbeWritable(path); !reason.empty()) {
            throw Failure(kExitFileError, FileMessage(option, path, reason));
        }
    }
}

} // namespace zorvane::cli
