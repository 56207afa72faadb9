// Constant data read item by item by compiled code, and its string routines. A data block
// is a read-only run of 10-byte items: kind (1 number, 2 string), one unused byte, then
// eight bytes holding a double or the address of the text.
#pragma once

#include <cstdint>

namespace vantor::support {

inline constexpr int kDataItemSize = 10;
inline constexpr uint8_t kDataNumber = 1;
inline constexpr uint8_t kDataString = 2;

}  // namespace vantor::support

// Data statements.
void SetDataBlock(const void* start, const void* end);
void RestoreData();
void RestoreDataAt(const void* position);
// Each read advances the cursor by one item, whether or not the item was of the kind read.
int64_t ReadDataInteger();
float ReadDataFloat();
double ReadDataDouble();
char* ReadDataString(char* previous);

// Strings: results come from the string service and belong to the caller; a null string is
// the empty string wherever one is read.
char* StringConcat(char* previous, const char* a, const char* b);
char* StringAssign(char* previous, const char* source);
int StringFree(char* text);
int StringEqual(const char* a, const char* b);
int StringGreater(const char* a, const char* b);
int StringLess(const char* a, const char* b);
int StringNotEqual(const char* a, const char* b);
int StringGreaterOrEqual(const char* a, const char* b);
int StringLessOrEqual(const char* a, const char* b);
