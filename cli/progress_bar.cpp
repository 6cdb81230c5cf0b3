#include "cli/progress_bar.h"

#include <algorithm>
#include <string>

namespace zorvane::cli {
namespace {
constexpr int kBarWidth = 40;
}

TerminalProgress::TerminalProgress(std::ostream& terminal, std::chrono::milliseconds delay)
    : terminal_(terminal), delay_(delay) {}

void TerminalProgress::BeginProgress(int from, int to) {
    total_ = std::max(0LL, static_cast<long long>(to) - from);
    done_ = 0;
    percent_ = -1;
    start_ = std::chrono::steady_clock::now();
}

void TerminalProgress::ShowProgress(int bShow) {
    if (bShow) {
        shown_ = true;
        start_ = std::chrono::steady_clock::now();
        return;
    }
    shown_ = false;
    if (drawn_) {
        // Erase the bar so that the results start on a clean line.
        terminal_ << '\r' << std::string(kBarWidth + 24, ' ') << '\r' << std::flush;
        drawn_ = false;
    }
}

void TerminalProgress::StepProgress() {
    done_ = std::min(done_ + 1, total_);
    if (!shown_ || total_ == 0) {
        return;
    }
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent == percent_) {
        return;
    }
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < delay_) {
        return;
    }
    percent_ = percent;
    Draw();
}

void TerminalProgress::Draw() {
    const int filled = static_cast<int>(done_ * kBarWidth / total_);
    terminal_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
              << std::string(percent_ < 10    ? 2
                             : percent_ < 100 ? 1
                                              : 0,
                             ' ')
              << percent_ << "%  " << done_ << "/" << total_ << std::flush;
    drawn_ = true;
}

} // namespace zorvane::cli
