// String commands: conversions between numbers and text, slicing, case, searching and
// tokens. Returned strings come from the CoreRecord string service.
#include "runtime/text/string_commands.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/text/text_errors.h"
#include "runtime/text/text_state.h"

namespace vantor::text {
namespace {

// Lets the commands treat a null text as empty, so the strlen and copying that follow need no null
// test of their own.
const char* OrEmpty(const char* text) { return text ? text : ""; }

// The pointer arrives by value, so whatever the service writes back through it stays here, and the
// caller's own variable keeps its old address.
void FreePrevious(char* previous) {
    TextState& s = State();
    if (previous && s.stringService) s.stringService(&previous, 0);
}

// Every new string comes from here, so a missing service or a refused block is reported
// instead of written through. The block holds length bytes and a closing 0.
char* NewBlock(size_t length) {
    TextState& s = State();
    char* block = nullptr;
    // The service takes an int size, so the limit keeps length + 1 from overflowing it. The
    // largest length let through is 0x7FFFFFFE, which asks for 0x7FFFFFFF bytes.
    if (s.stringService && length < 0x7FFFFFFF) s.stringService(&block, static_cast<int>(length + 1));
    if (!block) {
        ReportRuntimeError(vantor::text::kErrorNoStringMemory);
        return nullptr;
    }
    block[length] = 0;
    return block;
}

// Copies exactly length bytes and relies on NewBlock for the closing 0, so text need not be
// terminated. CharString passes a single char this way, and NextToken a slice from the middle of
// its text.
char* NewString(const char* text, size_t length) {
    char* block = NewBlock(length);
    if (block && length) std::memcpy(block, text, length);
    return block;
}

// The length comes from the first 0 in the buffer, which is how LeftString and MidChar shorten a
// text: they write a 0 and then call this. Call it only after LoadWorkBuffer has returned true.
char* NewStringFromWorkBuffer() {
    const char* text = State().workBuffer.data();
    return NewString(text, std::strlen(text));
}

// Copies the source into the work buffer, with room for it first; false (error 101 reported)
// when that room cannot be had.
bool LoadWorkBuffer(const char* text, size_t length) {
    if (!EnsureWorkBuffer(length + 2)) {
        ReportRuntimeError(vantor::text::kErrorNoStringMemory);
        return false;
    }
    std::vector<char>& buffer = State().workBuffer;
    std::memmove(buffer.data(), text, length);
    buffer[length] = 0;
    return true;
}

char* Formatted(char* previous, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* Formatted(char* previous, const char* format, ...) {
    FreePrevious(previous);
    char buffer[64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // A failed format gives the empty string. vsnprintf returns the length it wanted rather than
    // what it wrote, so a result of 64 or more is cut to the 63 characters that are really in the
    // buffer.
    va_end(args);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
    return NewString(buffer, static_cast<size_t>(n));
}

}  // namespace

bool EnsureWorkBuffer(size_t size) {
    std::vector<char>& buffer = State().workBuffer;
    if (buffer.size() >= size) return true;
    try {
        // Growing refills the whole buffer with zeros, so earlier contents are lost and pointers
        // into it become invalid. The buffer never shrinks here: a text of 10 characters asks for
        // 12 bytes and leaves 13, which later shorter texts reuse.
        buffer.assign(size + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int WorkBufferSize() { return static_cast<int>(State().workBuffer.size()); }

char* CopyToNewString(const char* text) {
    text = OrEmpty(text);
    return NewString(text, std::strlen(text));
}

char* CharString(char* previous, int code) {
    FreePrevious(previous);
    char c = static_cast<char>(code);
    // Only the low byte of the code counts: 321 gives "A", as 321 - 256 = 65. A code whose low
    // byte is 0 gives the empty string.
    return NewString(&c, c ? 1 : 0);
}

char* BinaryString(char* previous, int value) {
    FreePrevious(previous);
    char bits[34];
    bits[0] = '%';
    const uint32_t v = static_cast<uint32_t>(value);
    // Writes the highest bit first and keeps leading zeros, so the result is always 33 characters:
    // 5 becomes % followed by 29 zeros and 101. The unsigned copy makes negative values come out
    // as their two's complement bits, -1 as 32 ones.
    for (int i = 0; i < 32; ++i) bits[1 + i] = (v >> (31 - i)) & 1 ? '1' : '0';
    bits[33] = 0;
    return NewString(bits, 33);
}

// Has no leading zeros or prefix: 255 gives FF, and -1 gives FFFFFFFF through the unsigned cast.
char* HexString(char* previous, int value) { return Formatted(previous, "%X", static_cast<unsigned>(value)); }
char* IntegerString(char* previous, int value) { return Formatted(previous, "%d", value); }
// Twelve digits show more than a float holds, so 0.1f prints as 0.10000000149, while DoubleString
// prints 0.1 as 0.1.
char* FloatString(char* previous, float value) { return Formatted(previous, "%.12g", static_cast<double>(value)); }
char* DoubleString(char* previous, double value) { return Formatted(previous, "%.16g", value); }

// Each command builds its result before freeing the previous one: the source may be the
// previous result itself (a$ = left$(a$, 3)).
char* LeftString(char* previous, const char* text, int count) {
    text = OrEmpty(text);
    const size_t length = std::strlen(text);
    char* result = nullptr;
    if (LoadWorkBuffer(text, length)) {
        // The sign is tested before the cast, since a negative count turned into size_t would be
        // huge and keep the whole text. With "hello" and 3, keep is 3 and the 0 written at index 3
        // leaves "hel".
        size_t keep = count <= 0 ? 0 : std::min(length, static_cast<size_t>(count));
        State().workBuffer[keep] = 0;
        result = NewStringFromWorkBuffer();
    }
    FreePrevious(previous);
    return result;
}

char* RightString(char* previous, const char* text, int count) {
    text = OrEmpty(text);
    const size_t length = std::strlen(text);
    size_t keep = count <= 0 ? 0 : std::min(length, static_cast<size_t>(count));
    // Only the tail is loaded: "hello" with 2 starts at index 3 and gives "lo". A count beyond the
    // length keeps the whole text.
    char* result = LoadWorkBuffer(text + (length - keep), keep) ? NewStringFromWorkBuffer() : nullptr;
    FreePrevious(previous);
    return result;
}

char* MidChar(char* previous, const char* text, unsigned int position) {
    text = OrEmpty(text);
    const size_t length = std::strlen(text);
    char* result = nullptr;
    if (LoadWorkBuffer(text, length)) {
        std::vector<char>& buffer = State().workBuffer;
        // Position is unsigned, so a negative argument arrives as a very large number and ends
        // here too, giving the empty string.
        if (position == 0 || position > length) {
            buffer[0] = 0;
        } else {
            buffer[0] = text[position - 1];
            buffer[1] = 0;
        }
        result = NewStringFromWorkBuffer();
    }
    FreePrevious(previous);
    return result;
}

// Only ASCII letters change case, whatever the locale.
static char* ShiftCase(char* previous, const char* text, char from, char to) {
    text = OrEmpty(text);
    const size_t length = std::strlen(text);
    char* result = nullptr;
    if (LoadWorkBuffer(text, length)) {
        for (size_t i = 0; i < length; ++i) {
            char& c = State().workBuffer[i];
            // The range from + 25 covers one alphabet, and other bytes pass unchanged. For upper
            // case, 'c' is 99 - 97 + 65 = 67, which is 'C'.
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        }
        result = NewStringFromWorkBuffer();
    }
    FreePrevious(previous);
    return result;
}

char* UpperString(char* previous, const char* text) { return ShiftCase(previous, text, 'a', 'A'); }

char* LowerString(char* previous, const char* text) { return ShiftCase(previous, text, 'A', 'a'); }

char* SpaceString(char* previous, int count) {
    FreePrevious(previous);
    const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    char* block = NewBlock(n);
    // Fills just the n bytes before the closing 0 that NewBlock has already set. A negative count
    // gives the empty string.
    if (block) std::memset(block, ' ', n);
    return block;
}

char* AppendString(char* previous, const char* destination, const char* source) {
    destination = OrEmpty(destination);
    source = OrEmpty(source);
    const size_t first = std::strlen(destination);
    const size_t second = std::strlen(source);
    // Joins straight into the new block without the work buffer. Either input may be the previous
    // result, so that is freed only after both copies.
    char* block = NewBlock(first + second);
    if (block) {
        std::memcpy(block, destination, first);
        std::memcpy(block + first, source, second);
    }
    FreePrevious(previous);
    return block;
}

char* FirstToken(char* previous, const char* text, const char* delimiters) {
    TextState& s = State();
    text = OrEmpty(text);
    const size_t length = std::strlen(text);
    try {
        // The copy includes the closing 0, so tokenText is not empty even for an empty text, and
        // NextToken can take size - 1 as its end. It must be made before NextToken frees previous,
        // which may be the text itself.
        s.tokenText.assign(text, text + length + 1);
    } catch (const std::bad_alloc&) {
        // No room for the copy: the text being split stays as it was.
        FreePrevious(previous);
        ReportRuntimeError(vantor::text::kErrorNoStringMemory);
        return nullptr;
    }
    s.tokenPosition = 0;
    s.tokenActive = true;
    // NextToken frees previous, so it must not be freed on this path beforehand.
    return NextToken(previous, delimiters);
}

char* NextToken(char* previous, const char* delimiters) {
    FreePrevious(previous);
    TextState& s = State();
    delimiters = OrEmpty(delimiters);
    // Without an earlier FirstToken the answer is a new empty string, not null.
    if (!s.tokenActive || s.tokenText.empty()) return NewString("", 0);
    char* text = s.tokenText.data();
    const size_t end = s.tokenText.size() - 1;
    // Leading delimiters are skipped, so runs of them yield no empty tokens. strchr also matches
    // the closing 0 of the delimiter list, hence the separate test for a 0 byte in the loops.
    size_t start = s.tokenPosition;
    while (start < end && std::strchr(delimiters, text[start]) && text[start]) ++start;
    // With "a,,b" and "," the first call returns "a" and sets the position to 2. The next skips
    // index 2, returns "b" and stores the end, 4. Empty delimiters make the whole rest one token.
    size_t stop = start;
    while (stop < end && text[stop] && !std::strchr(delimiters, text[stop])) ++stop;
    char* token = NewString(text + start, stop - start);
    // The token's end becomes a 0 byte; the next search starts after it.
    if (stop < end) {
        text[stop] = 0;
        s.tokenPosition = stop + 1;
    } else {
        // Staying at the end makes later calls return the empty string, which is how a caller sees
        // that no tokens remain. The delimiters may differ from call to call.
        s.tokenPosition = end;
    }
    return token;
}

char* GetTextFont(char* previous) {
    FreePrevious(previous);
    return CopyToNewString(State().fontName);
}

}  // namespace vantor::text

namespace text = vantor::text;

// The unsigned cast keeps codes in 0 to 255 where char is signed. An empty text gives 0, the same
// as null.
int CharCode(const char* text) { return text ? static_cast<unsigned char>(text[0]) : 0; }
int StringLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
char* CharString(int code) { return text::CharString(nullptr, code); }
char* BinaryString(int value) { return text::BinaryString(nullptr, value); }
char* HexString(int value) { return text::HexString(nullptr, value); }
char* IntegerString(int value) { return text::IntegerString(nullptr, value); }
char* FloatString(float value) { return text::FloatString(nullptr, value); }
char* DoubleString(double value) { return text::DoubleString(nullptr, value); }

float StringToFloat(const char* text) {
    if (!text) return 0.0f;
    // Only the plain decimal form is read: blanks, sign, digits, point, exponent.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    // The number is copied from here, so the sign stays with it but the blanks do not.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
    }
    // At least one digit is needed before or after the point, so "-", "." and "inf" all give 0.
    if (!digits) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        // The exponent is taken only when a digit follows it: "2e" reads as 2, while "1.5e3x"
        // reads as 1500.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e))) ++e;
            p = e;
        }
    }
    // Handing strtod only the scanned part keeps it from reading forms it would otherwise accept,
    // such as hexadecimal: "0x10" gives 0.
    std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

int64_t StringToInteger64(const char* text) {
    if (!text) return 0;
    // Reading stops at the first character that does not fit, so "12abc" gives 12 and a text
    // without digits gives 0. Values out of range are clamped to the 64-bit limits. Base 10 is
    // fixed, so "010" is 10.
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

// The parameter text hides the namespace alias as a variable, but a name before :: is not looked
// up among variables, so text:: still reaches the namespace.
char* LeftString(const char* text, int count) { return text::LeftString(nullptr, text, count); }
char* RightString(const char* text, int count) { return text::RightString(nullptr, text, count); }
char* MidChar(const char* text, unsigned int position) { return text::MidChar(nullptr, text, position); }
char* UpperString(const char* text) { return text::UpperString(nullptr, text); }
char* LowerString(const char* text) { return text::LowerString(nullptr, text); }
char* SpaceString(int count) { return text::SpaceString(nullptr, count); }
char* AppendString(const char* destination, const char* source) {
    return text::AppendString(nullptr, destination, source);
}

char* ReverseString(char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    // Swaps the ends inwards and stops at half the length, so the middle character of an odd
    // length stays put. The text must be writable.
    for (size_t i = 0; i < length / 2; ++i) std::swap(text[i], text[length - 1 - i]);
    return text;
}

int FindFirstChar(const char* text, const char* characters) {
    // Only the first of the characters is searched for. An empty list is turned away because
    // strchr would find the closing 0 and report a position past the text.
    if (!text || !characters || !*characters) return 0;
    const char* found = std::strchr(text, characters[0]);
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int FindLastChar(const char* text, const char* characters) {
    if (!text || !characters || !*characters) return 0;
    const char* found = std::strrchr(text, characters[0]);
    // Adding 1 makes the position 1-based and leaves 0 to mean not found: the last "a" in "banana"
    // is at 6.
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int FindString(const char* text, const char* part) {
    text = text ? text : "";
    // An empty or null part matches at the start, so the result is 1 even for an empty text,
    // unlike the 0 of the two character searches.
    const char* found = std::strstr(text, part ? part : "");
    return found ? static_cast<int>(found - text) + 1 : 0;
}

int StringsEqual(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0 ? 1 : 0; }

char* FirstToken(const char* text, const char* delimiters) { return text::FirstToken(nullptr, text, delimiters); }
char* NextToken(const char* delimiters) { return text::NextToken(nullptr, delimiters); }
char* GetTextFont() { return text::GetTextFont(nullptr); }
