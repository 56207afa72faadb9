// Operators on the language's value types that compiled code does not do inline, and the
// conversions between the seven numeric types. None reports an error: division by zero
// gives 0, and every float-to-integer conversion is defined for NaN (0) and for values
// beyond the 64-bit range (the nearest 64-bit limit) before its low bits are taken.
#pragma once

#include <cstdint>

// Power operators.
int IntegerPower(int a, int b);
uint8_t BytePower(uint8_t a, uint8_t b);
uint16_t WordPower(uint16_t a, uint16_t b);
uint32_t DwordPower(uint32_t a, uint32_t b);
float FloatPower(float a, float b);
double DoublePower(double a, double b);
int64_t DoubleIntegerPower(int64_t a, int64_t b);

// Dword comparisons (unsigned); each gives 0 or 1.
int DwordEqual(uint32_t a, uint32_t b);
int DwordGreater(uint32_t a, uint32_t b);
int DwordLess(uint32_t a, uint32_t b);
int DwordNotEqual(uint32_t a, uint32_t b);
int DwordGreaterOrEqual(uint32_t a, uint32_t b);
int DwordLessOrEqual(uint32_t a, uint32_t b);

// Float operators: with a NaN operand every comparison is 0 except not-equal.
int FloatEqual(float a, float b);
int FloatGreater(float a, float b);
int FloatLess(float a, float b);
int FloatNotEqual(float a, float b);
int FloatGreaterOrEqual(float a, float b);
int FloatLessOrEqual(float a, float b);
float FloatAdd(float a, float b);
float FloatSubtract(float a, float b);
float FloatMultiply(float a, float b);
float FloatDivide(float a, float b);
// a - b * trunc(a / b), exact, with the sign of a.
float FloatRemainder(float a, float b);

// Double float operators.
int DoubleEqual(double a, double b);
int DoubleGreater(double a, double b);
int DoubleLess(double a, double b);
int DoubleNotEqual(double a, double b);
int DoubleGreaterOrEqual(double a, double b);
int DoubleLessOrEqual(double a, double b);
double DoubleAdd(double a, double b);
double DoubleSubtract(double a, double b);
double DoubleMultiply(double a, double b);
double DoubleDivide(double a, double b);

// Double integer operators: results wrap to 64 bits.
int DoubleIntegerEqual(int64_t a, int64_t b);
int DoubleIntegerGreater(int64_t a, int64_t b);
int DoubleIntegerLess(int64_t a, int64_t b);
int DoubleIntegerNotEqual(int64_t a, int64_t b);
int DoubleIntegerGreaterOrEqual(int64_t a, int64_t b);
int DoubleIntegerLessOrEqual(int64_t a, int64_t b);
int64_t DoubleIntegerAdd(int64_t a, int64_t b);
int64_t DoubleIntegerSubtract(int64_t a, int64_t b);
int64_t DoubleIntegerMultiply(int64_t a, int64_t b);
// Truncating; divisor 0 gives 0, and the most negative value over -1 gives itself.
int64_t DoubleIntegerDivide(int64_t a, int64_t b);

// Conversions, one per pair of types.
float IntegerToFloat(int v);
uint8_t IntegerToByte(int v);
uint16_t IntegerToWord(int v);
uint32_t IntegerToDword(int v);
double IntegerToDouble(int v);
int64_t IntegerToDoubleInteger(int v);

int FloatToInteger(float v);
uint8_t FloatToByte(float v);
uint16_t FloatToWord(float v);
// Saturates upward: 2^32 and above give 0xFFFFFFFF.
uint32_t FloatToDword(float v);
double FloatToDouble(float v);
int64_t FloatToDoubleInteger(float v);

int ByteToInteger(uint8_t v);
float ByteToFloat(uint8_t v);
uint16_t ByteToWord(uint8_t v);
uint32_t ByteToDword(uint8_t v);
double ByteToDouble(uint8_t v);
int64_t ByteToDoubleInteger(uint8_t v);

int WordToInteger(uint16_t v);
float WordToFloat(uint16_t v);
uint8_t WordToByte(uint16_t v);
uint32_t WordToDword(uint16_t v);
double WordToDouble(uint16_t v);
int64_t WordToDoubleInteger(uint16_t v);

int DwordToInteger(uint32_t v);
float DwordToFloat(uint32_t v);
uint8_t DwordToByte(uint32_t v);
uint16_t DwordToWord(uint32_t v);
double DwordToDouble(uint32_t v);
int64_t DwordToDoubleInteger(uint32_t v);

int DoubleToInteger(double v);
float DoubleToFloat(double v);
uint8_t DoubleToByte(double v);
uint16_t DoubleToWord(double v);
uint32_t DoubleToDword(double v);
int64_t DoubleToDoubleInteger(double v);

int DoubleIntegerToInteger(int64_t v);
float DoubleIntegerToFloat(int64_t v);
uint8_t DoubleIntegerToByte(int64_t v);
uint16_t DoubleIntegerToWord(int64_t v);
uint32_t DoubleIntegerToDword(int64_t v);
double DoubleIntegerToDouble(int64_t v);

namespace vantor::support {

// Toward zero; NaN gives 0 and values beyond the range give the nearest limit.
int64_t TruncateToInt64(double v);
int32_t TruncateToInt32(double v);

}  // namespace vantor::support
