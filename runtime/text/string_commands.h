// String commands of the text library. Commands that return a string allocate it through
// the CoreRecord string service; the caller owns it and frees it with the service (size 0).
// Positions are 1-based; a null text counts as the empty string.
#pragma once

#include <cstdint>

int CharCode(const char* text);
int StringLength(const char* text);
char* CharString(int code);
char* BinaryString(int value);
char* HexString(int value);
char* IntegerString(int value);
char* FloatString(float value);
char* DoubleString(double value);
float StringToFloat(const char* text);
int64_t StringToInteger64(const char* text);
char* LeftString(const char* text, int count);
char* RightString(const char* text, int count);
char* MidChar(const char* text, unsigned int position);
char* UpperString(const char* text);
char* LowerString(const char* text);
char* SpaceString(int count);
// A new string holding destination followed by source (the destination is left alone).
char* AppendString(const char* destination, const char* source);
// Reverses the text in place and returns it.
char* ReverseString(char* text);
int FindFirstChar(const char* text, const char* characters);
int FindLastChar(const char* text, const char* characters);
int FindString(const char* text, const char* part);
int StringsEqual(const char* a, const char* b);
// Splits a copy of text the library keeps; NextToken continues the latest FirstToken.
char* FirstToken(const char* text, const char* delimiters);
char* NextToken(const char* delimiters);

namespace vantor::text {

// The engine's string protocol: the caller's previous result comes first and is freed with
// the string service when it is not null. The public commands above pass none.
char* CharString(char* previous, int code);
char* BinaryString(char* previous, int value);
char* HexString(char* previous, int value);
char* IntegerString(char* previous, int value);
char* FloatString(char* previous, float value);
char* DoubleString(char* previous, double value);
char* LeftString(char* previous, const char* text, int count);
char* RightString(char* previous, const char* text, int count);
char* MidChar(char* previous, const char* text, unsigned int position);
char* UpperString(char* previous, const char* text);
char* LowerString(char* previous, const char* text);
char* SpaceString(char* previous, int count);
char* AppendString(char* previous, const char* destination, const char* source);
char* FirstToken(char* previous, const char* text, const char* delimiters);
char* NextToken(char* previous, const char* delimiters);
char* GetTextFont(char* previous);

// A new string holding text (string service); error 101 and null when no memory comes.
char* CopyToNewString(const char* text);
// Size of the work buffer (for tests).
int WorkBufferSize();

}  // namespace vantor::text
