// The trading rule: a t test on the mean of the last m price differences, then a long-only
// position pass.
#pragma once

namespace zorvane {

/// dst[k] = src[k + 1] - src[k] for k = 0 to n - 1.
void Diff(const double* src, double* dst, int n);

/// The position pass over raw signals[0 .. L - 2] (+1, -1, 0), long only, one position at a time:
/// keeps an entry only while flat and an exit only while long, then writes the close-out slot
/// signals[L - 1]. Requires L >= 1.
void PositionPass(int* signals, int L);

/// Writes signals[0 .. N - m - 1]: +1 entry, -1 exit, 0 nothing; the last slot closes out.
/// Requires N - m >= 1.
void CalcSignal(int* signals, const double* prices, int N, int m, double p);

/// The raw signals of CalcSignal before its position pass: raw[0 .. N - m - 2], +1 where the
/// window's mean is significantly positive, -1 where significantly negative, 0 otherwise.
void CalcRawSignal(int* raw, const double* prices, int N, int m, double p);

/// The positions (0 or 1) that the entries and exits signals[0 .. L - 1] leave held after each
/// slot, into positions[0 .. L - 1].
void SignalPositions(const int* signals, int L, int* positions);

/// The position after a slot, from the one held and the slot's four conditions: held long (or
/// short), the position stays while its entry condition holds, else its exit condition closes it
/// and, from flat, an entry opens one, long before short. With no short conditions this is the
/// long-only position pass.
inline int NextPosition(int held, bool enterLong, bool leaveLong, bool enterShort,
                        bool leaveShort) {
    if (held > 0 && (enterLong || !leaveLong)) {
        return 1;
    }
    if (held < 0 && (enterShort || !leaveShort)) {
        return -1;
    }
    return enterLong ? 1 : (enterShort ? -1 : 0);
}

} // namespace zorvane
