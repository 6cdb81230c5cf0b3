// Philox4x32-10 in lanes. Every lane holds one 32-bit word of one block in a 64-bit slot, so the
// 32 x 32 -> 64 bit products of a round are one unsigned even-lane multiply (SSE2 pmuludq, or
// its AVX2 form) per vector; the high halves are a shift. The low halves are left with the high
// half above them: the multiply reads only the low 32 bits of a slot, and the uniforms take only
// the low words' low 32 bits, so the extra bits never reach a result.
//
// The uniform is made as CounterUniform makes it: k, the top 52 bits, is exact as a double
// (2^52 + k has k in its significand, and taking 2^52 off is exact), then k + 1/2 and the scale
// by 2^-52, both exact.
#include "core/detail/counter_lanes.h"

#include <array>
#include <cstring>

#include "core/counter.h"

#ifdef ZORVANE_X86_LANES
#include <immintrin.h>
#endif

namespace zorvane::detail {
namespace {

struct Counter {
    std::uint32_t pair, side, component;
};

#ifdef ZORVANE_X86_LANES

// The blocks of the narrow pass of the lane code, which serves a stream's single draws and the
// ends of long runs; long runs take wider passes, whose independent vectors keep the multiplier
// busy while each round waits for the last.
constexpr int kNarrow = 8;
constexpr int kWideSse2 = 16;
constexpr int kWideAvx2 = 32;

constexpr int kRounds = 10;
// Random123's multipliers and Weyl increments for Philox4x32.
constexpr std::uint32_t kMultiplier0 = 0xD2511F53;
constexpr std::uint32_t kMultiplier1 = 0xCD9E8D57;
constexpr std::uint32_t kWeyl0 = 0x9E3779B9;
constexpr std::uint32_t kWeyl1 = 0xBB67AE85;

// The key of every round: the seed's low and high word, each raised by its increment per round.
struct RoundKeys {
    std::uint32_t low[kRounds];
    std::uint32_t high[kRounds];
};

RoundKeys Schedule(std::uint64_t seed) {
    RoundKeys keys{};
    auto low = static_cast<std::uint32_t>(seed);
    auto high = static_cast<std::uint32_t>(seed >> 32);
    for (int r = 0; r < kRounds; ++r) {
        keys.low[r] = low;
        keys.high[r] = high;
        low += kWeyl0;
        high += kWeyl1;
    }
    return keys;
}

constexpr long long kLow32 = 0xffffffffLL;
constexpr long long kExponent52 = 0x4330000000000000LL; // the bits of 2^52

// Blocks first .. first + 2 kVectors - 1 into out[0 .. 4 kVectors - 1], two blocks to a vector.
template <int kVectors>
void GroupSse2(const RoundKeys& keys, Counter c, std::uint32_t first, double* out) {
    const __m128i m0 = _mm_set1_epi64x(kMultiplier0);
    const __m128i m1 = _mm_set1_epi64x(kMultiplier1);
    __m128i x0[kVectors], x1[kVectors], x2[kVectors], x3[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        x0[v] = _mm_set1_epi64x(c.pair);
        x1[v] = _mm_set1_epi64x(c.side);
        x2[v] = _mm_set1_epi64x(c.component);
        const std::uint32_t b = first + static_cast<std::uint32_t>(2 * v);
        x3[v] = _mm_set_epi64x(static_cast<std::uint32_t>(b + 1), b);
    }
    for (int r = 0; r < kRounds; ++r) {
        const __m128i k0 = _mm_set1_epi64x(keys.low[r]);
        const __m128i k1 = _mm_set1_epi64x(keys.high[r]);
        for (int v = 0; v < kVectors; ++v) {
            const __m128i p0 = _mm_mul_epu32(x0[v], m0);
            const __m128i p1 = _mm_mul_epu32(x2[v], m1);
            x0[v] = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(p1, 32), x1[v]), k0);
            x2[v] = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(p0, 32), x3[v]), k1);
            x1[v] = p1;
            x3[v] = p0;
        }
    }
    const __m128i low32 = _mm_set1_epi64x(kLow32);
    const __m128i exponent = _mm_set1_epi64x(kExponent52);
    const __m128d two52 = _mm_set1_pd(0x1p52);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d scale = _mm_set1_pd(0x1p-52);
    const auto uniform = [&](__m128i high, __m128i low) {
        const __m128i bits = _mm_or_si128(_mm_slli_epi64(high, 32), _mm_and_si128(low, low32));
        const __m128i top = _mm_or_si128(_mm_srli_epi64(bits, 12), exponent);
        const __m128d k = _mm_sub_pd(_mm_castsi128_pd(top), two52);
        return _mm_mul_pd(_mm_add_pd(k, half), scale);
    };
    for (int v = 0; v < kVectors; ++v) {
        const __m128d first01 = uniform(x0[v], x1[v]); // words 0 and 1 of both blocks
        const __m128d second23 = uniform(x2[v], x3[v]);
        _mm_storeu_pd(out + 4 * v, _mm_unpacklo_pd(first01, second23));
        _mm_storeu_pd(out + 4 * v + 2, _mm_unpackhi_pd(first01, second23));
    }
}

// The same, four blocks to a vector.
template <int kVectors>
__attribute__((target("avx2"))) void GroupAvx2(const RoundKeys& keys, Counter c,
                                               std::uint32_t first, double* out) {
    const __m256i m0 = _mm256_set1_epi64x(kMultiplier0);
    const __m256i m1 = _mm256_set1_epi64x(kMultiplier1);
    __m256i x0[kVectors], x1[kVectors], x2[kVectors], x3[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        x0[v] = _mm256_set1_epi64x(c.pair);
        x1[v] = _mm256_set1_epi64x(c.side);
        x2[v] = _mm256_set1_epi64x(c.component);
        const std::uint32_t b = first + static_cast<std::uint32_t>(4 * v);
        x3[v] =
            _mm256_set_epi64x(static_cast<std::uint32_t>(b + 3), static_cast<std::uint32_t>(b + 2),
                              static_cast<std::uint32_t>(b + 1), b);
    }
    for (int r = 0; r < kRounds; ++r) {
        const __m256i k0 = _mm256_set1_epi64x(keys.low[r]);
        const __m256i k1 = _mm256_set1_epi64x(keys.high[r]);
        for (int v = 0; v < kVectors; ++v) {
            const __m256i p0 = _mm256_mul_epu32(x0[v], m0);
            const __m256i p1 = _mm256_mul_epu32(x2[v], m1);
            x0[v] = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(p1, 32), x1[v]), k0);
            x2[v] = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(p0, 32), x3[v]), k1);
            x1[v] = p1;
            x3[v] = p0;
        }
    }
    const __m256i low32 = _mm256_set1_epi64x(kLow32);
    const __m256i exponent = _mm256_set1_epi64x(kExponent52);
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d scale = _mm256_set1_pd(0x1p-52);
    for (int v = 0; v < kVectors; ++v) {
        __m256d u[2];
        const __m256i high[2] = {x0[v], x2[v]};
        const __m256i low[2] = {x1[v], x3[v]};
        for (int w = 0; w < 2; ++w) {
            const __m256i bits =
                _mm256_or_si256(_mm256_slli_epi64(high[w], 32), _mm256_and_si256(low[w], low32));
            const __m256i top = _mm256_or_si256(_mm256_srli_epi64(bits, 12), exponent);
            const __m256d k = _mm256_sub_pd(_mm256_castsi256_pd(top), two52);
            u[w] = _mm256_mul_pd(_mm256_add_pd(k, half), scale);
        }
        // Lanes (b, b + 2) and (b + 1, b + 3) after the unpacks; the permutes put them in order.
        const __m256d even = _mm256_unpacklo_pd(u[0], u[1]);
        const __m256d odd = _mm256_unpackhi_pd(u[0], u[1]);
        _mm256_storeu_pd(out + 8 * v, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(out + 8 * v + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
}

#endif

// The plain path: Random123's own Philox, one block at a time.
void GroupPlain(std::uint64_t seed, Counter c, std::uint32_t first, int blocks, double* out) {
    for (int j = 0; j < blocks; ++j) {
        const std::array<std::uint32_t, 4> words =
            CounterBlock(seed, c.pair, c.side, c.component, first + static_cast<std::uint32_t>(j));
        out[2 * j] = CounterUniform(words[0], words[1]);
        out[2 * j + 1] = CounterUniform(words[2], words[3]);
    }
}

} // namespace

void CounterUniformBlocks(std::uint64_t seed, std::uint32_t pair, std::uint32_t side,
                          std::uint32_t component, std::uint32_t firstBlock, int blocks,
                          double* out, LanePath path) {
    const Counter c{pair, side, component};
#ifdef ZORVANE_X86_LANES
    const RoundKeys keys = Schedule(seed);
    const bool avx2 = RunnableLanePath(path) != LanePath::kBaseline;
    const int wide = avx2 ? kWideAvx2 : kWideSse2;
    const auto wideGroup = [&](std::uint32_t first, double* to) {
        if (avx2) {
            GroupAvx2<kWideAvx2 / 4>(keys, c, first, to);
        } else {
            GroupSse2<kWideSse2 / 2>(keys, c, first, to);
        }
    };
    const auto narrowGroup = [&](std::uint32_t first, double* to) {
        if (avx2) {
            GroupAvx2<kNarrow / 4>(keys, c, first, to);
        } else {
            GroupSse2<kNarrow / 2>(keys, c, first, to);
        }
    };
    int j = 0;
    for (; j + wide <= blocks; j += wide) {
        wideGroup(firstBlock + static_cast<std::uint32_t>(j), out + 2 * j);
    }
    for (; j + kNarrow <= blocks; j += kNarrow) {
        narrowGroup(firstBlock + static_cast<std::uint32_t>(j), out + 2 * j);
    }
    const int rest = blocks - j;
    if (rest > 1) {
        // A whole group is cheaper than two or more blocks one at a time.
        double part[2 * kNarrow];
        narrowGroup(firstBlock + static_cast<std::uint32_t>(j), part);
        std::memcpy(out + 2 * j, part, sizeof(double) * 2 * static_cast<std::size_t>(rest));
    } else if (rest == 1) {
        GroupPlain(seed, c, firstBlock + static_cast<std::uint32_t>(j), 1, out + 2 * j);
    }
#else
    (void)path;
    GroupPlain(seed, c, firstBlock, blocks, out);
#endif
}

} // namespace zorvane::detail
