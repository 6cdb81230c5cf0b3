// A progress bar on a terminal, for the sample study.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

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

namespace zorvane::cli {

/// The progress of a sweep on one line of `terminal`: "rows 120/440, 0:32 left", redrawn at
/// most every `interval` as rows finish, erased by Done(). Rows found already written count as
/// done but not in the time estimate.
class SweepProgress {
public:
    SweepProgress(std::ostream& terminal, long long total, long long alreadyDone,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(250));

    void RowDone();
    void Done();

    /// "rows 120/440, 0:32 left" for `done` of `total` rows, `ran` of them in `elapsed`.
    static std::string Line(long long done, long long total, long long ran,
                            std::chrono::duration<double> elapsed);

private:
    std::ostream& terminal_;
    long long total_;
    long long done_;
    long long ran_ = 0;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawnAt_{};
    std::size_t width_ = 0; // characters of the last line drawn
};

} // namespace zorvane::cli
