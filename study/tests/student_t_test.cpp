// The polar t draw's own logarithm and expm1: their accuracy against the C library's, and the
// lanes of every path against the scalar value to the bit.
#include "study/models/student_t.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zorvane::models {
namespace {

// How many doubles lie between a and b (both finite, of one sign).
std::uint64_t UlpDistance(double a, double b) {
    const auto ia = std::bit_cast<std::int64_t>(a);
    const auto ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? static_cast<std::uint64_t>(ia - ib) : static_cast<std::uint64_t>(ib - ia);
}

// Inputs of the logarithm: edges, then every binade's randoms and the neighbourhood of 1, where
// the polar W lies.
std::vector<double> LogInputs() {
    std::vector<double> w = {1.0,
                             0.5,
                             2.0,
                             std::nextafter(1.0, 0.0),
                             std::nextafter(1.0, 2.0),
                             std::sqrt(0.5),
                             std::nextafter(std::sqrt(0.5), 0.0),
                             std::sqrt(2.0),
                             std::nextafter(std::sqrt(2.0), 2.0),
                             0x1p-106, // about the least W the polar method meets
                             0x1p-1022,
                             std::nextafter(0x1p-1022, 0.0),
                             0x1p-1074,
                             std::numeric_limits<double>::max()};
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 400000; ++i) {
        w.push_back(std::ldexp(0.5 + unit(random), -static_cast<int>(random() % 1080)));
        w.push_back(1.0 - std::ldexp(unit(random), -static_cast<int>(random() % 60)));
        w.push_back(unit(random));
    }
    // The domain is above 0 (the smallest binades underflow to 0, the unit draw can be 0).
    std::erase(w, 0.0);
    return w;
}

std::vector<double> Expm1Inputs() {
    std::vector<double> x = {0.0,     0x1p-1074, -0x1p-1074,    1e-300,       -1e-300,
                             0x1p-30, -0x1p-30,  0.34657359,    0.34657360,   1.0,
                             -1.0,    72.1,      75.0,          700.0,        -700.0,
                             0.5,     -0.5,      std::log(2.0), std::log(4.0)};
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 400000; ++i) {
        // Magnitudes from 2^-60 to 2^9, and the polar method's range 0 .. 75 evenly.
        const double v = unit(random) * std::ldexp(1.0, static_cast<int>(random() % 70) - 60);
        x.push_back(std::fabs(v) > 700.0 ? std::fmod(v, 700.0) : v);
        x.push_back(37.5 * (unit(random) + 1.0));
    }
    return x;
}

TEST(PlainLog, IsWithinOneUlpOfTheLibrarysLogarithm) {
    std::uint64_t worst = 0;
    double where = 0.0;
    for (const double w : LogInputs()) {
        const std::uint64_t d = UlpDistance(PlainLog(w), std::log(w));
        if (d > worst) {
            worst = d;
            where = w;
        }
    }
    EXPECT_LE(worst, 1u) << "at " << where;
    EXPECT_EQ(PlainLog(1.0), 0.0);
    EXPECT_EQ(PlainLog(0.5), -std::log(2.0));
}

TEST(PlainExpm1, IsWithinTwoUlpOfTheLibrarysExpm1) {
    std::uint64_t worst = 0;
    double where = 0.0;
    for (const double x : Expm1Inputs()) {
        const std::uint64_t d = UlpDistance(PlainExpm1(x), std::expm1(x));
        if (d > worst) {
            worst = d;
            where = x;
        }
    }
    EXPECT_LE(worst, 2u) << "at " << where;
    // Tiny arguments are their own value, as expm1's are.
    for (const double x : {0.0, 0x1p-1074, -0x1p-1074, 1e-300, 0x1p-60}) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(PlainExpm1(x)), std::bit_cast<std::uint64_t>(x))
            << x;
    }
}

// Known answers, the same in every build (with or without the vector paths, any optimisation,
// GCC or Clang): a fused multiply-add or another order of operations would change them.
TEST(PolarTValue, GivesTheKnownBits) {
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{0x1.3333333333333p-2, -0x1.34378fcbda721p+0},
                         Case{0x1.ff7ced916872bp-1, -0x1.064670d979b73p-10},
                         Case{0x1.12e0be826d695p-30, -0x1.4b927f32bffb8p+4},
                         Case{0x1p-106, -0x1.25e4f7b2737fap+6}}) {
        EXPECT_EQ(PlainLog(c.in), c.out) << c.in;
    }
    for (const Case c :
         {Case{0x1.3333333333333p-2, 0x1.6641632306a56p-2},
          Case{0x1.b333333333333p+0, 0x1.1e552770df8a6p+2}, Case{0x1.4p+5, 0x1.a220d397972ebp+57},
          Case{-0x1.8p+1, -0x1.e6824f33314f5p-1}}) {
        EXPECT_EQ(PlainExpm1(c.in), c.out) << c.in;
    }
    struct TCase {
        double U, W, dof, z;
    };
    for (const TCase c :
         {TCase{0.6, 0.45, 5.0, 0x1.e69226e99d0adp-1}, TCase{-0.2, 0.9, 3.0, -0x1.d1de358dd546dp-5},
          TCase{0.01, 0.0002, 30.0, 0x1.a2bb3669d9fcdp+1},
          TCase{-0.7, 0.5, 2.5, -0x1.348960de2b29p-1}}) {
        EXPECT_EQ(PolarTValue(c.U, c.W, -2.0 / c.dof, c.dof - 2.0), c.z) << c.U << " " << c.W;
    }
}

// The lanes against the scalar value, on every path, at every length up to a few lane widths
// (the tails) and over many pairs, for degrees of freedom near 2, usual and near normal.
TEST(PolarTValues, GiveTheScalarValuesToTheBitOnEveryPath) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> U, W;
    while (U.size() < 5000) {
        const double a = unit(random);
        const double b = unit(random);
        const double w = a * a + b * b;
        if (w > 0.0 && w < 1.0) {
            U.push_back(a);
            W.push_back(w);
        }
    }
    // Extreme W: tiny and next to 1.
    U.insert(U.begin(), {0x1p-53, -0x1p-52, 0.999999, -1e-8, 0.5});
    W.insert(W.begin(), {0x1p-106, 0x1p-104, std::nextafter(1.0, 0.0), 1e-16, 0.25});
    const int n = static_cast<int>(U.size());
    for (const double dof : {2.0001, 3.0, 5.0, 30.0, 1e6}) {
        const double exponent = -2.0 / dof;
        const double scale = dof - 2.0;
        std::vector<double> scalar(U.size());
        for (int i = 0; i < n; ++i) {
            scalar[i] = PolarTValue(U[i], W[i], exponent, scale);
            // The documented formula, with the library's functions, to a few ulp.
            const double plain =
                U[i] * std::sqrt(scale * std::expm1(exponent * std::log(W[i])) / W[i]);
            ASSERT_NEAR(scalar[i], plain, 1e-13 * std::fabs(plain)) << "dof " << dof << " at " << i;
        }
        for (const LanePath path : RunnableLanePaths()) {
            SCOPED_TRACE(std::string(LanePathName(path)) + " dof " + std::to_string(dof));
            for (int length = 0; length <= 13; ++length) {
                std::vector<double> z(static_cast<std::size_t>(length) + 1, -7.0);
                PolarTValues(U.data(), W.data(), z.data(), length, exponent, scale, path);
                for (int i = 0; i < length; ++i) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(z[i]),
                              std::bit_cast<std::uint64_t>(scalar[i]))
                        << "length " << length << " at " << i;
                }
                EXPECT_EQ(z[static_cast<std::size_t>(length)], -7.0) << "written past the end";
            }
            std::vector<double> z(U.size());
            PolarTValues(U.data(), W.data(), z.data(), n, exponent, scale, path);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(z[i]),
                          std::bit_cast<std::uint64_t>(scalar[i]))
                    << "at " << i;
            }
        }
    }
}

} // namespace
} // namespace zorvane::models
