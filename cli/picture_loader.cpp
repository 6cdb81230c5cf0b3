// Pictures through the picture module, opened the first time a picture is asked for. Qt's
// libraries are the module's dependencies, so they load with it and never in a run without
// pictures.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "cli/picture_module.h"
#include "cli/pictures.h"
#include "cli/report.h"
#include "cli/sweep_plot.h"
#include "io/write_file.h"

namespace zorvane::cli {
namespace {

constexpr const char* kNoPictures = "this build of zorvane-cli draws no pictures";

struct ModuleState {
    std::mutex mutex;
    std::vector<std::string> extraFolders;
    bool tried = false;
    const PictureModule* module = nullptr;
    std::string reason; // why there is no module
};

ModuleState& State() {
    static ModuleState state;
    return state;
}

// The executable's folder, from the kernel's link to it (argv[0] may be a bare name).
std::string ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

std::vector<std::string> Folders(const ModuleState& state) {
    std::vector<std::string> folders = state.extraFolders;
    if (const std::string exe = ExecutableFolder(); !exe.empty()) {
        folders.push_back(exe);
        folders.push_back(
            (std::filesystem::path(exe) / ZORVANE_CLI_MODULE_FROM_BIN).lexically_normal().string());
    }
    return folders;
}

// Opens the first module found; a module that is there but cannot be used is reported, not
// skipped for one further down the list.
void Load(ModuleState& state) {
    state.tried = true;
    std::string looked;
    for (const std::string& folder : Folders(state)) {
        const std::string path = (std::filesystem::path(folder) / kPictureModuleName).string();
        looked += (looked.empty() ? "" : ", ") + folder;
        if (::access(path.c_str(), F_OK) != 0) {
            continue;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            state.reason = "cannot load " + path + ": " + (error ? error : "unknown error");
            return;
        }
        // The module stays loaded to the end of the process: Qt does not support unloading.
        const auto entry =
            reinterpret_cast<PictureModuleEntry>(::dlsym(handle, kPictureModuleEntry));
        if (entry == nullptr) {
            state.reason = path + " is not a picture module of zorvane-cli";
            return;
        }
        state.module = entry(kPictureModuleVersion);
        if (state.module == nullptr) {
            state.reason = path + " belongs to another version of zorvane-cli";
        }
        return;
    }
    state.reason = std::string("its picture module ") + kPictureModuleName + " is in none of " +
                   (looked.empty() ? std::string("its folders") : looked);
}

const PictureModule* Module(std::string* reason) {
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.tried) {
        Load(state);
    }
    if (state.module == nullptr && reason != nullptr) {
        *reason = std::string(kNoPictures) + " (" + state.reason + ")";
    }
    return state.module;
}

} // namespace

void AddPictureModuleFolder(const std::string& folder) {
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    state.extraFolders.push_back(folder);
}

bool PicturesAvailable() {
    return Module(nullptr) != nullptr;
}

std::string PicturesUnavailable() {
    std::string reason;
    Module(&reason);
    return reason;
}

std::vector<std::string> WritePictures(const PictureOptions& options,
                                       const std::function<void(Surface&)>& draw,
                                       std::ostream& out) {
    std::vector<std::string> failures;
    const std::vector<Output> files = options.Files();
    if (files.empty()) {
        return failures;
    }
    std::string reason;
    const PictureModule* module = Module(&reason);
    if (module == nullptr) {
        return {reason};
    }
    std::vector<PictureFormat> formats;
    for (const Output& file : files) {
        // The option names the format: --png writes a PNG whatever the file is called.
        formats.push_back(file.option == "--png"   ? PictureFormat::Png
                          : file.option == "--svg" ? PictureFormat::Svg
                                                   : PictureFormat::Pdf);
    }
    const std::vector<Result<std::string>> pictures = module->encodePictures(formats, draw);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Result<std::string>& bytes = pictures[i];
        if (!bytes) {
            failures.push_back(CannotWrite(files[i].option, files[i].path, bytes.error()));
        } else if (Result<> written = WriteOutput(files[i], *bytes, out); !written) {
            failures.push_back(written.error());
        }
    }
    return failures;
}

Result<> WriteDrawingFile(const std::string& path, PictureFormat format,
                          const std::function<void(Surface&)>& draw) {
    std::string reason;
    const PictureModule* module = Module(&reason);
    if (module == nullptr) {
        return Failed{reason};
    }
    std::vector<Result<std::string>> pictures = module->encodePictures({format}, draw);
    if (!pictures.front()) {
        return Failed{pictures.front().error()};
    }
    return WriteFile(path, *pictures.front());
}

Result<> WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                          const std::string& path) {
    const auto format = PictureFormatOf(path);
    if (!format) {
        return Failed{"the file name must end in .png, .svg or .pdf"};
    }
    std::string reason;
    const PictureModule* module = Module(&reason);
    if (module == nullptr) {
        return Failed{reason};
    }
    Result<std::string> bytes = module->encodeHeatmap(MakeHeatmapData(carryOver, details), *format);
    if (!bytes) {
        return Failed{bytes.error()};
    }
    return WriteFile(path, *bytes);
}

Result<> WriteSweepPlot(const SweepPlotData& data, const std::string& path) {
    const auto format = PictureFormatOf(path);
    if (!format) {
        return Failed{"the file name must end in .png, .svg or .pdf"};
    }
    std::string reason;
    const PictureModule* module = Module(&reason);
    if (module == nullptr) {
        return Failed{reason};
    }
    Result<std::string> bytes = module->encodePanelGrid(SweepPanelGrid(data), *format);
    if (!bytes) {
        return Failed{bytes.error()};
    }
    return WriteFile(path, *bytes);
}

} // namespace zorvane::cli
