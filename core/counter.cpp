#include "core/counter.h"

#include <cmath>
#include <limits>

#include "core/detail/counter_lanes.h"

#include <Random123/philox.h>
#include <boost/math/distributions/normal.hpp>

namespace zorvane {

namespace {

// Domain and overflow errors give values instead of exceptions, and doubles are not promoted
// to long double: the study draws millions of deviates.
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

} // namespace

std::array<std::uint32_t, 4> CounterBlock(std::uint64_t seed, std::uint32_t pair,
                                          std::uint32_t side, std::uint32_t component,
                                          std::uint32_t block) {
    using Philox = r123::Philox4x32_R<10>;
    const Philox::ctr_type counter = {{pair, side, component, block}};
    const Philox::key_type key = {
        {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}};
    const Philox::ctr_type out = Philox()(counter, key);
    return {out[0], out[1], out[2], out[3]};
}

double CounterUniform(std::uint32_t high, std::uint32_t low) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(high) << 32) | low;
    // k + 1/2 is exact in a double for k below 2^52, and so is the product.
    return (static_cast<double>(bits >> 12) + 0.5) * 0x1p-52;
}

void CounterStream::Refill() {
    detail::CounterUniformBlocks(seed_, pair_, side_, component_, block_, kAhead / 2, ahead_,
                                 lanes_);
    block_ += kAhead / 2;
    next_ = 0;
    end_ = kAhead;
}

double CounterStream::operator()() {
    if (next_ == end_) {
        Refill();
    }
    return ahead_[next_++];
}

void CounterStream::Fill(double* out, int count) {
    int done = 0;
    while (done < count && next_ < end_) {
        out[done++] = ahead_[next_++];
    }
    // Whole blocks straight into the output, the odd last draw through the draws made ahead.
    const int blocks = (count - done) / 2;
    if (blocks > 0) {
        detail::CounterUniformBlocks(seed_, pair_, side_, component_, block_, blocks, out + done,
                                     lanes_);
        block_ += static_cast<std::uint32_t>(blocks);
        done += 2 * blocks;
    }
    if (done < count) {
        out[done] = (*this)();
    }
}

double AccurateNormalInv(double u) {
    if (std::isnan(u)) {
        return u;
    }
    if (u <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    if (u >= 1.0) {
        return std::numeric_limits<double>::infinity();
    }
    const boost::math::normal_distribution<double, Policy> normal;
    return u <= 0.5 ? boost::math::quantile(normal, u) : -boost::math::quantile(normal, 1.0 - u);
}

} // namespace zorvane
