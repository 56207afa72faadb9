/*
 * Pins the numeric conversion and operator functions to exact results, mostly at the edges where
 * plain C++ would be undefined or would give an infinity. The float and double tables run an input
 * through five integer conversions and compare them with the expected columns of its row. Later
 * tests cover conversions among integer types, division, wrapping arithmetic, powers and
 * comparisons. Two ideas link the cases: fractions are cut toward zero, and narrow results are
 * usually the low bits of a 64-bit value. The tests share the constants below and no mutable
 * state.
 */
#include "runtime/support/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

TEST(ValueConversions, FloatToIntegerTypes) {
    // The wide column is the truncated value, and the narrower columns mostly follow from it. For
    // -2.7f it is -2, whose low 32, 16 and 8 bits read as 0xFFFFFFFE, 65534 and 254.
    struct Case {
        float in;
        int integer;
        uint8_t byte;
        uint16_t word;
        // 4294967040 is the largest float below 2^32, so its row and the 4294967296 row sit on
        // either side of the point where this column starts to clamp. Negative inputs still wrap:
        // -1.0f gives 0xFFFFFFFF.
        uint32_t dword;
        int64_t wide;
    } cases[] = {
        {3.9f, 3, 3, 3, 3u, 3},
        {-2.7f, -2, 254, 65534, 0xFFFFFFFEu, -2},
        {-1.0f, -1, 255, 65535, 0xFFFFFFFFu, -1},
        {300.7f, 300, 44, 300, 300u, 300},
        {70000.0f, 70000, 112, 4464, 70000u, 70000},
        {3e9f, -1294967296, 0, 24064, 3000000000u, 3000000000},
        {4294967040.0f, -256, 0, 65280, 4294967040u, 4294967040},
        // Saturation upward is the dword conversion's own; the others take low bits.
        {4294967296.0f, 0, 0, 0, 0xFFFFFFFFu, 4294967296},
        {5e9f, 705032704, 0, 61952, 0xFFFFFFFFu, 5000000000},
        // Beyond the 64-bit range: the nearest 64-bit limit, then its low bits.
        {1e30f, -1, 255, 65535, 0xFFFFFFFFu, kMax64},
        {-1e30f, 0, 0, 0, 0u, kMin64},
        {kNaNf, 0, 0, 0, 0u, 0},
    };
    for (const Case& c : cases) {
        // The trace adds the input to a failure message, since the expectations in the loop are
        // the same for all rows.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FloatToInteger(c.in), c.integer);
        EXPECT_EQ(FloatToByte(c.in), c.byte);
        EXPECT_EQ(FloatToWord(c.in), c.word);
        EXPECT_EQ(FloatToDword(c.in), c.dword);
        EXPECT_EQ(FloatToDoubleInteger(c.in), c.wide);
    }
}

TEST(ValueConversions, DoubleToIntegerTypes) {
    struct Case {
        double in;
        int integer;
        uint8_t byte;
        uint16_t word;
        uint32_t dword;
        // The limit is that of a signed 64-bit value: 1e19 would fit in 64 unsigned bits, yet it
        // lies above 2^63 - 1 (about 9.22e18) and gives kMax64. The low bits of kMax64 are all
        // ones, hence -1, 255 and 65535 in the narrower columns; those of kMin64 are all zero.
        int64_t wide;
    } cases[] = {
        {-2.7, -2, 254, 65534, 0xFFFFFFFEu, -2},
        // No saturation: the low 32 bits of five billion.
        {5e9, 705032704, 0, 61952, 705032704u, 5000000000},
        {1e19, -1, 255, 65535, 0xFFFFFFFFu, kMax64},
        {-1e19, 0, 0, 0, 0u, kMin64},
        {kNaN, 0, 0, 0, 0u, 0},
        {std::numeric_limits<double>::infinity(), -1, 255, 65535, 0xFFFFFFFFu, kMax64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DoubleToInteger(c.in), c.integer);
        EXPECT_EQ(DoubleToByte(c.in), c.byte);
        EXPECT_EQ(DoubleToWord(c.in), c.word);
        EXPECT_EQ(DoubleToDword(c.in), c.dword);
        EXPECT_EQ(DoubleToDoubleInteger(c.in), c.wide);
    }
    EXPECT_EQ(DoubleToFloat(0.1), 0.1f);
}

TEST(ValueConversions, BetweenIntegerTypesAndToFloats) {
    // 16777217 is 2^24 + 1, one more than a float's 24-bit significand can hold, and the tie
    // rounds to the even neighbour 16777216.
    EXPECT_EQ(IntegerToFloat(16777217), 16777216.0f);
    EXPECT_EQ(IntegerToByte(-1), 255);
    EXPECT_EQ(IntegerToWord(65537), 1);
    EXPECT_EQ(IntegerToDword(-1), 0xFFFFFFFFu);
    EXPECT_EQ(IntegerToDouble(-7), -7.0);
    EXPECT_EQ(IntegerToDoubleInteger(-1), -1);

    // Byte and word values widen without a sign, so 255 stays 255 and does not become -1.
    EXPECT_EQ(ByteToInteger(255), 255);
    EXPECT_EQ(ByteToFloat(200), 200.0f);
    EXPECT_EQ(ByteToWord(255), 255);
    EXPECT_EQ(ByteToDword(255), 255u);
    EXPECT_EQ(ByteToDouble(1), 1.0);
    EXPECT_EQ(ByteToDoubleInteger(255), 255);

    EXPECT_EQ(WordToInteger(65535), 65535);
    EXPECT_EQ(WordToFloat(65535), 65535.0f);
    EXPECT_EQ(WordToByte(0x1234), 0x34);
    EXPECT_EQ(WordToDword(65535), 65535u);
    EXPECT_EQ(WordToDouble(3), 3.0);
    EXPECT_EQ(WordToDoubleInteger(65535), 65535);

    // The bit pattern is kept, so a dword with just the top bit set reads as the smallest int.
    EXPECT_EQ(DwordToInteger(0x80000000u), std::numeric_limits<int>::min());
    // The nearest float to 2^32 - 1 is 2^32 itself, while the double below holds the value
    // exactly.
    EXPECT_EQ(DwordToFloat(0xFFFFFFFFu), 4294967296.0f);
    EXPECT_EQ(DwordToByte(0x12345678u), 0x78);
    EXPECT_EQ(DwordToWord(0x12345678u), 0x5678);
    EXPECT_EQ(DwordToDouble(0xFFFFFFFFu), 4294967295.0);
    EXPECT_EQ(DwordToDoubleInteger(0xFFFFFFFFu), 4294967295);

    EXPECT_EQ(DoubleIntegerToInteger(0x100000005ll), 5);
    EXPECT_EQ(DoubleIntegerToFloat(16777217), 16777216.0f);
    EXPECT_EQ(DoubleIntegerToByte(-1), 255);
    EXPECT_EQ(DoubleIntegerToWord(0x10001), 1);
    EXPECT_EQ(DoubleIntegerToDword(-1), 0xFFFFFFFFu);
    // 2^53 + 1 is the first positive integer a double cannot hold; the tie rounds to the even
    // 2^53.
    EXPECT_EQ(DoubleIntegerToDouble((1ll << 53) + 1), 9007199254740992.0);
    // Widening keeps the rounding error of the float, so the expected value is double(0.1f) and
    // not 0.1.
    EXPECT_EQ(FloatToDouble(0.1f), double(0.1f));
}

TEST(ValueOperators, DivisionByZeroAndTheOneOverflowingQuotient) {
    EXPECT_EQ(FloatDivide(1, 0), 0.0f);
    // Negative zero counts as a zero divisor too; plain IEEE division would give minus infinity
    // here.
    EXPECT_EQ(FloatDivide(1, -0.0f), 0.0f);
    EXPECT_EQ(FloatDivide(7, 2), 3.5f);
    EXPECT_EQ(DoubleDivide(1, 0), 0.0);
    EXPECT_EQ(DoubleDivide(1, 4), 0.25);
    EXPECT_EQ(DoubleIntegerDivide(7, 0), 0);
    // The quotient is cut toward zero: -3.5 becomes -3, not -4.
    EXPECT_EQ(DoubleIntegerDivide(-7, 2), -3);
    // The true quotient 2^63 is one above kMax64, so it wraps back to kMin64. The next two lines
    // change one operand at a time and get ordinary quotients.
    EXPECT_EQ(DoubleIntegerDivide(kMin64, -1), kMin64);
    EXPECT_EQ(DoubleIntegerDivide(kMax64, -1), -kMax64);
    EXPECT_EQ(DoubleIntegerDivide(kMin64, 1), kMin64);
    EXPECT_EQ(FloatRemainder(7.5f, 2), 1.5f);
    // The remainder takes the sign of the dividend and ignores that of the divisor: -7.5 is -3 * 2
    // - 1.5.
    EXPECT_EQ(FloatRemainder(-7.5f, 2), -1.5f);
    EXPECT_EQ(FloatRemainder(7.5f, -2), 1.5f);
    // A zero divisor gives 0, where std::fmod would return NaN.
    EXPECT_EQ(FloatRemainder(5, 0), 0.0f);
    EXPECT_EQ(FloatRemainder(0.3f, 0.1f), float(std::fmod(double(0.3f), double(0.1f))));
}

TEST(ValueOperators, WrappingArithmetic) {
    EXPECT_EQ(DoubleIntegerAdd(kMax64, 1), kMin64);
    EXPECT_EQ(DoubleIntegerSubtract(kMin64, 1), kMax64);
    // Results are taken modulo 2^64: 2 * (2^63 - 1) is 2^64 - 2, which reads as -2 when signed.
    // The next product is exactly 2^64 and leaves 0.
    EXPECT_EQ(DoubleIntegerMultiply(kMax64, 2), -2);
    EXPECT_EQ(DoubleIntegerMultiply(1ll << 32, 1ll << 32), 0);
    EXPECT_EQ(DoubleIntegerMultiply(-3, 4), -12);
    EXPECT_EQ(FloatAdd(1, 2), 3.0f);
    EXPECT_EQ(FloatSubtract(1, 2), -1.0f);
    EXPECT_EQ(FloatMultiply(3, 2), 6.0f);
    EXPECT_EQ(DoubleAdd(1, 2), 3.0);
    EXPECT_EQ(DoubleSubtract(1, 2), -1.0);
    EXPECT_EQ(DoubleMultiply(3, 2), 6.0);
}

TEST(ValueOperators, Powers) {
    EXPECT_EQ(IntegerPower(2, 10), 1024);
    // The true power is 0.5, and the fraction is dropped.
    EXPECT_EQ(IntegerPower(2, -1), 0);
    EXPECT_EQ(IntegerPower(-2, 3), -8);
    EXPECT_EQ(IntegerPower(2, 31), std::numeric_limits<int>::min());  // low 32 bits
    EXPECT_EQ(BytePower(3, 3), 27);
    EXPECT_EQ(BytePower(2, 9), 0);
    EXPECT_EQ(BytePower(3, 5), 243);
    // 729 is 2 * 256 + 217, so the byte result is 217.
    EXPECT_EQ(BytePower(3, 6), uint8_t(729));
    EXPECT_EQ(WordPower(2, 17), 0);
    EXPECT_EQ(WordPower(10, 4), 10000);
    EXPECT_EQ(DwordPower(2, 31), 0x80000000u);
    // 2^32 leaves 32 zero bits. The power does not clamp to 0xFFFFFFFF as FloatToDword does for
    // the same value.
    EXPECT_EQ(DwordPower(2, 32), 0u);
    EXPECT_EQ(DwordPower(0xFFFFFFFFu, 3), 0xFFFFFFFFu);  // beyond 64 bits: saturated, low bits
    EXPECT_EQ(DoubleIntegerPower(2, 62), 1ll << 62);
    // 2^64 does not fit and gives the upper limit, unlike DoubleIntegerMultiply, which wraps 2^32
    // * 2^32 to 0.
    EXPECT_EQ(DoubleIntegerPower(2, 64), kMax64);
    EXPECT_EQ(FloatPower(2, 0.5f), float(std::sqrt(2.0)));
    // The result has float precision although the type is double, so it differs from the double
    // square root, as the next line checks.
    EXPECT_EQ(DoublePower(2.0, 0.5), double(float(std::sqrt(2.0))));
    EXPECT_NE(DoublePower(2.0, 0.5), std::sqrt(2.0));
}

TEST(ValueOperators, ComparisonsWithNaN) {
    using Compare = int (*)(float, float);
    // The order of both function arrays must match the columns of expected, because one index op
    // selects from all three.
    Compare floats[] = {FloatEqual, FloatGreater, FloatLess, FloatNotEqual, FloatGreaterOrEqual, FloatLessOrEqual};
    using CompareDouble = int (*)(double, double);
    CompareDouble doubles[] = {DoubleEqual,    DoubleGreater,        DoubleLess,
                               DoubleNotEqual, DoubleGreaterOrEqual, DoubleLessOrEqual};
    // Rows: (1,2), (2,1), (2,2), (NaN,1), (1,NaN), (NaN,NaN); columns =, >, <, <>, >=, <=.
    struct Row {
        // The operands are floats for both sets of functions; small integers and NaN widen to
        // double without changing any comparison.
        float a, b;
        int expected[6];
    } rows[] = {
        {1, 2, {0, 0, 1, 1, 0, 1}},     {2, 1, {0, 1, 0, 1, 1, 0}},     {2, 2, {1, 0, 0, 0, 1, 1}},
        {kNaNf, 1, {0, 0, 0, 1, 0, 0}}, {1, kNaNf, {0, 0, 0, 1, 0, 0}}, {kNaNf, kNaNf, {0, 0, 0, 1, 0, 0}},
    };
    for (const Row& row : rows) {
        for (int op = 0; op < 6; ++op) {
            EXPECT_EQ(floats[op](row.a, row.b), row.expected[op]) << row.a << " op " << op << " " << row.b;
            EXPECT_EQ(doubles[op](row.a, row.b), row.expected[op]) << row.a << " op " << op << " " << row.b;
        }
    }
}

TEST(ValueOperators, UnsignedAndWideComparisons) {
    // Read as signed, 0xFFFFFFFF would be -1 and less than 1, so this fails if the comparison
    // loses its unsignedness.
    EXPECT_EQ(DwordGreater(0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(DwordLess(0xFFFFFFFFu, 1), 0);
    EXPECT_EQ(DwordEqual(5, 5), 1);
    EXPECT_EQ(DwordNotEqual(5, 5), 0);
    EXPECT_EQ(DwordGreaterOrEqual(0x80000000u, 0x7FFFFFFFu), 1);
    EXPECT_EQ(DwordLessOrEqual(0x80000000u, 0x7FFFFFFFu), 0);
    // The 64-bit type is signed: -1 is above kMin64, while an unsigned comparison of -1 and 0 on
    // the next line would give the opposite answer.
    EXPECT_EQ(DoubleIntegerGreater(-1, kMin64), 1);
    EXPECT_EQ(DoubleIntegerLess(-1, 0), 1);
    EXPECT_EQ(DoubleIntegerEqual(kMax64, kMax64), 1);
    EXPECT_EQ(DoubleIntegerNotEqual(1, 2), 1);
    EXPECT_EQ(DoubleIntegerGreaterOrEqual(2, 2), 1);
    EXPECT_EQ(DoubleIntegerLessOrEqual(3, 2), 0);
}

}  // namespace
