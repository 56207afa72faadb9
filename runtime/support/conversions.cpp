/*
 * Arithmetic, comparisons and conversions for the run-time's integer and floating types, with
 * defined results where plain C++ would overflow or trap. Integer powers and most
 * floating-to-integer conversions go through TruncateToInt64, which clamps to the 64-bit range,
 * and narrower targets then keep the low bits. Division by zero gives 0, and comparisons give 1 or
 * 0.
 */
#include "runtime/support/conversions.h"

#include <cmath>
#include <limits>

namespace vantor::support {

// Drops the fraction toward zero, so -2.9 gives -2. NaN becomes 0 and infinities take the nearest
// limit; the checks must come first because casting an out-of-range double is undefined.
int64_t TruncateToInt64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact as a double; anything at or above it, or below -2^63, is out of range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // The test is strict because -2^63 itself fits in int64_t.
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t TruncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    // Values between -2147483649 and -2147483648 still truncate to the minimum, so only
    // -2147483649 and below need clamping.
    if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace vantor::support

namespace {

using vantor::support::TruncateToInt64;

// Going through unsigned bits lets callers narrow by keeping the low bits. A clamped maximum
// therefore narrows to all ones and a clamped minimum to 0.
uint64_t TruncatedBits(double v) { return static_cast<uint64_t>(TruncateToInt64(v)); }

}  // namespace

// A negative exponent usually truncates to 0, as 2 to the -1 is 0.5. 2 to the 31 wraps to
// -2147483648, and 2 to the 32 gives 0.
int IntegerPower(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(TruncatedBits(std::pow(double(a), double(b)))));
}
// Keeps the result modulo 256: 3 to the 6 is 729, which gives 217.
uint8_t BytePower(uint8_t a, uint8_t b) { return static_cast<uint8_t>(TruncatedBits(std::pow(double(a), double(b)))); }
uint16_t WordPower(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(TruncatedBits(std::pow(double(a), double(b))));
}
// Wraps modulo 2^32 only while the power is below 2^63: 2 to the 32 gives 0, but 2 to the 64 is
// clamped first and gives 0xFFFFFFFF.
uint32_t DwordPower(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>(TruncatedBits(std::pow(double(a), double(b))));
}
float FloatPower(float a, float b) { return static_cast<float>(std::pow(double(a), double(b))); }
double DoublePower(double a, double b) { return static_cast<float>(std::pow(a, b)); }
// The power is computed as a double, so results above 2^53 may lose their low digits, and those
// from 2^63 up become the int64_t maximum.
int64_t DoubleIntegerPower(int64_t a, int64_t b) {
    return TruncateToInt64(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

// The operands are unsigned, so 0xFFFFFFFF is greater than 1 here, not less as -1 would be.
int DwordEqual(uint32_t a, uint32_t b) { return a == b; }
int DwordGreater(uint32_t a, uint32_t b) { return a > b; }
int DwordLess(uint32_t a, uint32_t b) { return a < b; }
int DwordNotEqual(uint32_t a, uint32_t b) { return a != b; }
int DwordGreaterOrEqual(uint32_t a, uint32_t b) { return a >= b; }
int DwordLessOrEqual(uint32_t a, uint32_t b) { return a <= b; }

// With a NaN operand FloatNotEqual gives 1 and the other five comparisons give 0.
int FloatEqual(float a, float b) { return a == b; }
int FloatGreater(float a, float b) { return a > b; }
int FloatLess(float a, float b) { return a < b; }
int FloatNotEqual(float a, float b) { return a != b; }
int FloatGreaterOrEqual(float a, float b) { return a >= b; }
int FloatLessOrEqual(float a, float b) { return a <= b; }
float FloatAdd(float a, float b) { return a + b; }
float FloatSubtract(float a, float b) { return a - b; }
float FloatMultiply(float a, float b) { return a * b; }
// The zero test also matches -0.0. A NaN divisor passes it and yields NaN.
float FloatDivide(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
float FloatRemainder(float a, float b) {
    if (b == 0.0f) return 0.0f;
    // The remainder takes the sign of the dividend: -7.5 by 2 gives -1.5.
    return static_cast<float>(std::fmod(double(a), double(b)));
}

int DoubleEqual(double a, double b) { return a == b; }
int DoubleGreater(double a, double b) { return a > b; }
int DoubleLess(double a, double b) { return a < b; }
int DoubleNotEqual(double a, double b) { return a != b; }
int DoubleGreaterOrEqual(double a, double b) { return a >= b; }
int DoubleLessOrEqual(double a, double b) { return a <= b; }
double DoubleAdd(double a, double b) { return a + b; }
double DoubleSubtract(double a, double b) { return a - b; }
double DoubleMultiply(double a, double b) { return a * b; }
double DoubleDivide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

int DoubleIntegerEqual(int64_t a, int64_t b) { return a == b; }
int DoubleIntegerGreater(int64_t a, int64_t b) { return a > b; }
int DoubleIntegerLess(int64_t a, int64_t b) { return a < b; }
int DoubleIntegerNotEqual(int64_t a, int64_t b) { return a != b; }
int DoubleIntegerGreaterOrEqual(int64_t a, int64_t b) { return a >= b; }
int DoubleIntegerLessOrEqual(int64_t a, int64_t b) { return a <= b; }
// Adding as unsigned makes overflow wrap, where signed overflow would be undefined: the maximum
// plus 1 gives the minimum. Subtraction and multiplication use the same method.
int64_t DoubleIntegerAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t DoubleIntegerSubtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t DoubleIntegerMultiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t DoubleIntegerDivide(int64_t a, int64_t b) {
    // Negating through the wrapping subtraction returns the int64_t minimum unchanged when it is
    // divided by -1. Other quotients round toward zero, so -7 / 2 is -3.
    if (b == 0) return 0;
    // The one quotient that does not fit: the hardware traps on it.
    if (b == -1) return DoubleIntegerSubtract(0, a);
    return a / b;
}

// A float holds 24 significant bits, so larger integers may be rounded: 16777217 becomes 16777216.
float IntegerToFloat(int v) { return static_cast<float>(v); }
// Keeps the low 8 bits: 300 gives 44 and -1 gives 255.
uint8_t IntegerToByte(int v) { return static_cast<uint8_t>(v); }
uint16_t IntegerToWord(int v) { return static_cast<uint16_t>(v); }
uint32_t IntegerToDword(int v) { return static_cast<uint32_t>(v); }
double IntegerToDouble(int v) { return v; }
int64_t IntegerToDoubleInteger(int v) { return v; }

// Values beyond 32 bits wrap instead of clamping: 4294967296.0 gives 0. From 2^63 up the 64-bit
// clamp leaves all ones, so the result is -1.
int FloatToInteger(float v) { return static_cast<int>(static_cast<uint32_t>(TruncatedBits(v))); }
uint8_t FloatToByte(float v) { return static_cast<uint8_t>(TruncatedBits(v)); }
uint16_t FloatToWord(float v) { return static_cast<uint16_t>(TruncatedBits(v)); }
uint32_t FloatToDword(float v) {
    // Large values are clamped here instead of wrapping. Negative ones still wrap, so -1.0 also
    // gives 0xFFFFFFFF.
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(TruncatedBits(v));
}
double FloatToDouble(float v) { return v; }
int64_t FloatToDoubleInteger(float v) { return TruncateToInt64(v); }

int ByteToInteger(uint8_t v) { return v; }
float ByteToFloat(uint8_t v) { return v; }
uint16_t ByteToWord(uint8_t v) { return v; }
uint32_t ByteToDword(uint8_t v) { return v; }
double ByteToDouble(uint8_t v) { return v; }
int64_t ByteToDoubleInteger(uint8_t v) { return v; }

int WordToInteger(uint16_t v) { return v; }
float WordToFloat(uint16_t v) { return v; }
uint8_t WordToByte(uint16_t v) { return static_cast<uint8_t>(v); }
uint32_t WordToDword(uint16_t v) { return v; }
double WordToDouble(uint16_t v) { return v; }
int64_t WordToDoubleInteger(uint16_t v) { return v; }

// Reinterprets the same 32 bits, so 0xFFFFFFFF becomes -1; DwordToDoubleInteger keeps it as
// 4294967295.
int DwordToInteger(uint32_t v) { return static_cast<int>(v); }
float DwordToFloat(uint32_t v) { return static_cast<float>(v); }
uint8_t DwordToByte(uint32_t v) { return static_cast<uint8_t>(v); }
uint16_t DwordToWord(uint32_t v) { return static_cast<uint16_t>(v); }
double DwordToDouble(uint32_t v) { return v; }
int64_t DwordToDoubleInteger(uint32_t v) { return v; }

int DoubleToInteger(double v) { return static_cast<int>(static_cast<uint32_t>(TruncatedBits(v))); }
float DoubleToFloat(double v) { return static_cast<float>(v); }
uint8_t DoubleToByte(double v) { return static_cast<uint8_t>(TruncatedBits(v)); }
uint16_t DoubleToWord(double v) { return static_cast<uint16_t>(TruncatedBits(v)); }
// Has no upper clamp at 2^32, unlike FloatToDword: 4294967297.0 gives 1.
uint32_t DoubleToDword(double v) { return static_cast<uint32_t>(TruncatedBits(v)); }
int64_t DoubleToDoubleInteger(double v) { return TruncateToInt64(v); }

// Drops the upper 32 bits, so the sign can change: 2147483648 becomes -2147483648.
int DoubleIntegerToInteger(int64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }
float DoubleIntegerToFloat(int64_t v) { return static_cast<float>(v); }
uint8_t DoubleIntegerToByte(int64_t v) { return static_cast<uint8_t>(v); }
uint16_t DoubleIntegerToWord(int64_t v) { return static_cast<uint16_t>(v); }
uint32_t DoubleIntegerToDword(int64_t v) { return static_cast<uint32_t>(v); }
// Exact up to 2^53 in magnitude; beyond that it may round, as 9007199254740993 becomes
// 9007199254740992.
double DoubleIntegerToDouble(int64_t v) { return static_cast<double>(v); }
