// What a long computation reports while it runs. Calls always come from the calling thread.
#pragma once

namespace zorvane {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    /// A task of (to - from) steps begins at position 0.
    virtual void BeginProgress(int from, int to) = 0;
    /// Nonzero shows the indicator (with the wait cursor), zero hides it.
    virtual void ShowProgress(int bShow) = 0;
    /// One step of the task is done.
    virtual void StepProgress() = 0;
};

} // namespace zorvane
