/*
 * Reads constants item by item through one shared cursor, and builds, copies and compares strings
 * whose memory comes from the core's string service. SetDataBlock sets the bounds and the cursor;
 * the read functions then go through TakeItem, which checks position and kind, and they fall back
 * to zero or a new empty string when it gives none. String results are built through NewBlock,
 * which reports an error and gives null on failure.
 */
#include "runtime/support/data_statements.h"

#include <climits>
#include <cstring>

#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/support/conversions.h"

namespace {

using vantor::support::kDataItemSize;

const uint8_t* blockStart = nullptr;
const uint8_t* cursor = nullptr;
const uint8_t* blockEnd = nullptr;

// The item under the cursor when it is whole and of the wanted kind; the cursor moves on
// either way.
const uint8_t* TakeItem(uint8_t kind) {
    const uint8_t* item = cursor;
    // Fewer than ten bytes left means no item, so a read past the last item gives the fallback
    // value.
    bool whole = item && blockEnd && item >= blockStart && item < blockEnd && blockEnd - item >= kDataItemSize;
    if (cursor) cursor += kDataItemSize;
    if (!whole || item[0] != kind) return nullptr;
    return item;
}

double ItemNumber(const uint8_t* item) {
    // The value sits at offset 2, which is unaligned for a double, so it is copied out rather than
    // read through a cast pointer.
    double value;
    std::memcpy(&value, item + 2, sizeof value);
    return value;
}

const char* ItemText(const uint8_t* item) {
    const char* text;
    std::memcpy(&text, item + 2, sizeof text);
    return text;
}

// A new string of length bytes and the closing 0; null (101 reported) when the service gives
// none or the string would be longer than its int size can say.
char* NewBlock(size_t length) {
    char* block = nullptr;
    // One byte more for the closing 0 must still fit an int, so INT_MAX - 1 is the longest length
    // accepted.
    if (length < size_t(INT_MAX)) AllocOrFreeString(&block, static_cast<int>(length + 1));
    if (!block) ReportRuntimeError(vantor::core::kErrorNoStringMemory);
    return block;
}

char* NewCopy(const char* text, size_t length) {
    char* copy = NewBlock(length);
    if (copy) {
        if (length) std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

void FreeText(char* text) {
    if (text) AllocOrFreeString(&text, 0);
}

int Compare(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned bytes
}

}  // namespace

void SetDataBlock(const void* start, const void* end) {
    blockStart = cursor = static_cast<const uint8_t*>(start);
    blockEnd = static_cast<const uint8_t*>(end);
}

void RestoreData() { cursor = blockStart; }

void RestoreDataAt(const void* position) { cursor = position ? static_cast<const uint8_t*>(position) : blockStart; }

int64_t ReadDataInteger() {
    const uint8_t* item = TakeItem(vantor::support::kDataNumber);
    // 3.9 gives 3 and -3.9 gives -3.
    return item ? vantor::support::TruncateToInt64(ItemNumber(item)) : 0;
}

float ReadDataFloat() {
    const uint8_t* item = TakeItem(vantor::support::kDataNumber);
    return item ? static_cast<float>(ItemNumber(item)) : 0.0f;
}

double ReadDataDouble() {
    const uint8_t* item = TakeItem(vantor::support::kDataNumber);
    return item ? ItemNumber(item) : 0.0;
}

// The text belongs to the data block, so the caller gets a copy it can free; a number item gives a
// new empty string.
char* ReadDataString(char* previous) {
    FreeText(previous);
    const uint8_t* item = TakeItem(vantor::support::kDataString);
    const char* text = item ? ItemText(item) : nullptr;
    return NewCopy(text, text ? std::strlen(text) : 0);
}

char* StringConcat(char* previous, const char* a, const char* b) {
    size_t lengthA = a ? std::strlen(a) : 0;
    size_t lengthB = b ? std::strlen(b) : 0;
    char* result = NewBlock(lengthA + lengthB);
    if (result) {
        if (lengthA) std::memcpy(result, a, lengthA);
        if (lengthB) std::memcpy(result + lengthA, b, lengthB);
        result[lengthA + lengthB] = 0;
    }
    // Freed last: an operand may be the previous string itself.
    FreeText(previous);
    return result;
}

char* StringAssign(char* previous, const char* source) {
    // Copied before the old string is freed, so assigning a string to itself works; a null source
    // gives null without an allocation.
    char* result = source ? NewCopy(source, std::strlen(source)) : nullptr;
    FreeText(previous);
    return result;
}

int StringFree(char* text) {
    FreeText(text);
    return 0;
}

int StringEqual(const char* a, const char* b) { return Compare(a, b) == 0; }
int StringGreater(const char* a, const char* b) { return Compare(a, b) > 0; }
int StringLess(const char* a, const char* b) { return Compare(a, b) < 0; }
int StringNotEqual(const char* a, const char* b) { return Compare(a, b) != 0; }
int StringGreaterOrEqual(const char* a, const char* b) { return Compare(a, b) >= 0; }
int StringLessOrEqual(const char* a, const char* b) { return Compare(a, b) <= 0; }
