// The Qt application the batch tool draws its pictures with (only in builds with the Qt export).
#pragma once

#include <memory>

#include "render/qt/export.h"

namespace zorvane::cli {

/// A GuiApplicationScope on the offscreen platform (whatever QT_QPA_PLATFORM says), during
/// which the offscreen platform's warning that it has no runtime
/// folder, which a batch tool does not need, is dropped; every other message goes on as before.
class QuietGuiScope {
public:
    QuietGuiScope();
    ~QuietGuiScope();
    QuietGuiScope(const QuietGuiScope&) = delete;
    QuietGuiScope& operator=(const QuietGuiScope&) = delete;

private:
    std::unique_ptr<GuiApplicationScope> application_;
};

} // namespace zorvane::cli
