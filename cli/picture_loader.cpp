// Pictures through the picture module, opened the first time a picture is asked for. Qt's
// libraries are the module's dependencies, so they load with it and never in a run without
// pictures.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "cli/picture_module.h"
#include "cli/pictures.h"
#include "cli/report.h"
#include "cli/sweep_plot.h"
#include "io/descriptor.h"
#include "io/write_file.h"

namespace zorvane::cli {
namespace {

// Module appends the reason in parentheses.
constexpr const char* kNoPictures = "this build of zorvane-cli draws no pictures";

// Shared by the whole process and guarded by `mutex`. Once `tried` is set, either `module` points
// to the table or `reason` says why it does not.
struct ModuleState {
    std::mutex mutex;
    std::vector<std::string> extraFolders;
    bool tried = false;
    const PictureModule* module = nullptr;
    std::string reason; // why there is no module
};

// A function-local static is built on the first call, so it is ready even for a caller that runs
// during static initialization.
ModuleState& State() {
    static ModuleState state;
    return state;
}

// The executable's folder, from the kernel's link to it (argv[0] may be a bare name).
std::string ExecutableFolder() {
    // The error_code overload does not throw; a failure gives an empty folder, which Folders
    // leaves out.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

// Search order: the added folders in the order they were added, then the executable's own folder,
// then the build-configured path from it. lexically_normal tidies that path as text, without
// touching the disk.
std::vector<std::string> Folders(const ModuleState& state) {
    std::vector<std::string> folders = state.extraFolders;
    if (const std::string exe = ExecutableFolder(); !exe.empty()) {
        folders.push_back(exe);
        folders.push_back(
            (std::filesystem::path(exe) / ZORVANE_CLI_MODULE_FROM_BIN).lexically_normal().string());
    }
    return folders;
}

// A module is far smaller than this; a larger file is not one.
constexpr off_t kMaxModuleBytes = off_t{1} << 30;

bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Whether the file at `fd` (of `size` bytes) is a whole shared object of this machine's word
// size: the loader maps its segments, and touching a part that lies past the end of a file cut
// short ends the process with SIGBUS, so every table and segment must lie inside the file.
std::string CheckSharedObject(int fd, off_t size) {
    ElfW(Ehdr) header{};
    if (size < static_cast<off_t>(sizeof header) || !ReadAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "it is not a shared object";
    }
#if __SIZEOF_POINTER__ == 8
    constexpr unsigned char kClass = ELFCLASS64;
#else
    constexpr unsigned char kClass = ELFCLASS32;
#endif
    if (header.e_ident[EI_CLASS] != kClass || header.e_type != ET_DYN ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        return "it is not a shared object of this machine";
    }
    const auto inside = [size](unsigned long long offset, unsigned long long length) {
        return offset <= static_cast<unsigned long long>(size) &&
               length <= static_cast<unsigned long long>(size) - offset;
    };
    const unsigned long long tables = 1ULL * header.e_phnum * sizeof(ElfW(Phdr));
    const unsigned long long sections = 1ULL * header.e_shnum * header.e_shentsize;
    if (!inside(header.e_phoff, tables) ||
        (header.e_shoff != 0 && !inside(header.e_shoff, sections))) {
        return "it is cut short";
    }
    for (unsigned k = 0; k < header.e_phnum; ++k) {
        ElfW(Phdr) segment{};
        if (!ReadAt(fd, &segment, sizeof segment,
                    static_cast<off_t>(header.e_phoff + k * sizeof segment))) {
            return "it is cut short";
        }
        if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz)) {
            return "it is cut short";
        }
    }
    return {};
}

// Why the file at `path` cannot be the module (an empty text when it can be), or nothing at all
// when there is no such file. Opened without waiting, so that a FIFO there does not block.
std::optional<std::string> CheckModuleFile(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        return std::string(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::string(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::string("it is not a regular file");
    }
    if (status.st_size > kMaxModuleBytes) {
        return std::string("it is larger than any picture module");
    }
    return CheckSharedObject(file.get(), status.st_size);
}

// Opens the first module found; a module that is there but cannot be used is reported, not
// skipped for one further down the list.
void Load(ModuleState& state) {
    state.tried = true;
    std::string looked;
    for (const std::string& folder : Folders(state)) {
        const std::string path = (std::filesystem::path(folder) / kPictureModuleName).string();
        looked += (looked.empty() ? "" : ", ") + folder;
        const std::optional<std::string> problem = CheckModuleFile(path);
        if (!problem) {
            continue;
        }
        if (!problem->empty()) {
            state.reason = "cannot load " + path + ": " + *problem;
            return;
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

// Holds the lock through the load, so threads asking at the same time wait for one search. The
// pointer stays usable after the lock is released because the module is never unloaded. `reason`
// may be null, and it is left untouched when there is a module.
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

// Has an effect only before the first request for the module, since Load reads the folders once.
void AddPictureModuleFolder(const std::string& folder) {
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    state.extraFolders.push_back(folder);
}

bool PicturesAvailable() {
    return Module(nullptr) != nullptr;
}

// Module writes `reason` only on failure, so the text stays empty when pictures can be drawn.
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
    // One format asked for gives one result, so front() is there to read.
    std::vector<Result<std::string>> pictures = module->encodePictures({format}, draw);
    if (!pictures.front()) {
        return Failed{pictures.front().error()};
    }
    return WriteFile(path, *pictures.front());
}

Result<> WriteHeatmapFile(const CarryOver& carryOver, const std::string& details,
                          const std::string& path) {
    // The format comes from the file name and is settled first, so an unusable name is refused
    // without opening the module.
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
    // Same order as WriteHeatmapFile: name, module, encoding, and the file only once the bytes are
    // complete.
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
