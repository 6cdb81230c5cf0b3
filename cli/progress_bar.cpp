/*
 * Two progress displays that redraw one terminal line by returning to its start with '\r'.
 * TerminalProgress draws a bar when the whole percentage changes, and only while shown;
 * SweepProgress counts rows and estimates the time left, at most once per interval. Each remembers
 * whether it has drawn, so that it erases only its own output.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zorvane::cli {
namespace {
constexpr int kBarWidth = 40;
}

TerminalProgress::TerminalProgress(std::ostream& terminal, std::chrono::milliseconds delay)
    : terminal_(terminal), delay_(delay) {}

void TerminalProgress::BeginProgress(int from, int to) {
    // Widened before subtracting so that the difference cannot overflow int. A reversed range
    // becomes 0, which StepProgress returns on before dividing.
    total_ = std::max(0LL, static_cast<long long>(to) - from);
    done_ = 0;
    // Matches no real percentage, so the first step counts as a change.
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
    // The delay holds back only the first drawing. percent_ is not yet updated here, so a later
    // step at the same percentage can still draw.
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < delay_) {
        return;
    }
    percent_ = percent;
    Draw();
}

void TerminalProgress::Draw() {
    // For 3 of 8, percent_ is 37 and 15 of the 40 cells are filled; one space pads the number to
    // three places.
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

namespace zorvane::cli {

SweepProgress::SweepProgress(std::ostream& terminal, long long total, long long alreadyDone,
                             std::chrono::milliseconds interval)
    : terminal_(terminal), total_(total), done_(alreadyDone), interval_(interval),
      start_(std::chrono::steady_clock::now()) {
    // One interval in the past, so the first finished row is drawn at once.
    drawnAt_ = start_ - interval_;
}

std::string SweepProgress::Line(long long done, long long total, long long ran,
                                std::chrono::duration<double> elapsed) {
    std::string line = "rows " + std::to_string(done) + "/" + std::to_string(total);
    if (ran > 0 && done < total) {
        // The pace counts only rows run now, not those already done. With 10 rows run in 30 s and
        // 40 of 100 done, 60 rows at 3 s give ", 3:00 left".
        const double left =
            elapsed.count() / static_cast<double>(ran) * static_cast<double>(total - done);
        // Capped first, since converting a double too large for long long is undefined.
        const long long seconds = left < 1e9 ? static_cast<long long>(left + 0.5) : 999999999;
        char text[64];
        if (seconds >= 3600) {
            std::snprintf(text, sizeof text, ", %lld:%02lld:%02lld left", seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
        } else {
            std::snprintf(text, sizeof text, ", %lld:%02lld left", seconds / 60, seconds % 60);
        }
        line += text;
    }
    return line;
}

void SweepProgress::RowDone() {
    done_ = std::min(done_ + 1, total_);
    ++ran_;
    const auto now = std::chrono::steady_clock::now();
    // The last row is drawn whatever the interval.
    if (now - drawnAt_ < interval_ && done_ < total_) {
        return;
    }
    drawnAt_ = now;
    const std::string line = Line(done_, total_, ran_, now - start_);
    terminal_ << '\r' << line;
    // Spaces cover what a longer earlier line left behind.
    if (line.size() < width_) {
        terminal_ << std::string(width_ - line.size(), ' ');
    }
    terminal_ << std::flush;
    width_ = std::max(width_, line.size());
}

void SweepProgress::Done() {
    // Nothing to erase if no line was drawn, or on a second call.
    if (width_ > 0) {
        terminal_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }
}

} // namespace zorvane::cli
