// Uniform random numbers and the standard normal distribution.
//
// The generator is a 32-bit multiplicative congruential generator, state <- 663608941 * state
// (mod 2^32), read as state * 2.32830643654e-10. It is a small value type in the shape of a
// standard engine so that a copy can start anywhere in the stream (advance). There is no
// process-wide stream: whatever draws takes its Generator as an argument (each document of the
// window owns one), so that computations on different threads never share a state.
#pragma once

#include <cstdint>

namespace zorvane {

class Generator {
public:
    static constexpr std::uint32_t kMultiplier = 663608941u;
    static constexpr double kScale = 2.32830643654e-10;

    constexpr Generator() = default;
    constexpr explicit Generator(std::uint32_t state) : state_(state) {}

    /// An even seed is made odd by adding 1; an odd one is the state itself.
    void seed(std::int32_t seed);
    /// Advances the state and returns it scaled into (0, 1).
    double operator()() {
        state_ *= kMultiplier;
        return static_cast<double>(state_) * kScale;
    }
    /// Jumps over `steps` draws in O(log steps), as if operator() had been called that often.
    void advance(std::uint64_t steps);

    constexpr std::uint32_t state() const { return state_; }
    constexpr void set_state(std::uint32_t state) { state_ = state; }

    friend constexpr bool operator==(const Generator&, const Generator&) = default;

private:
    std::uint32_t state_ = 0;
};

/// 1 when |a - b| < 1e-15, else 0 (also when either is not a number).
int IsEqual(double a, double b);
/// Mode 1: reads *x, writes the upper-tail probability to *p. Mode 2: reads *p, writes the
/// upper-tail quantile to *x. Any other mode leaves both untouched.
void NormalProb(int mode, double* x, double* p);
/// The distribution function, 1 - Q(x); passes a NaN through.
double NormalCdf(double x);
/// The inverse distribution function, from mode 2 with p = 1 - u.
double NormalInv(double u);

} // namespace zorvane
