// A progress bar on a terminal, for the sample study.
#pragma once

#include <chrono>
#include <ostream>

#include "study/progress.h"

namespace zorvane::cli {

/// Draws "[#####.....]  50%  40/80" on one line of `terminal`, once the task has run for
/// longer than `delay`, redrawn when the whole percentage grows, erased when hidden.
class TerminalProgress : public ProgressSink {
public:
    explicit TerminalProgress(std::ostream& terminal,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(400));

    void BeginProgress(int from, int to) override;
    void ShowProgress(int bShow) override;
    void StepProgress() override;

private:
    void Draw();

    std::ostream& terminal_;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point start_{};
    long long total_ = 0;
    long long done_ = 0;
    int percent_ = -1;
    bool shown_ = false;
    bool drawn_ = false;
};

} // namespace zorvane::cli
