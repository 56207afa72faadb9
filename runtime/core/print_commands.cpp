/*
 * Prints numbers and strings at the print cursor, and reads a typed line while echoing it there.
 * Numbers are formatted into a local buffer and then go through PrintString like other text, which
 * moves the cursor in the CoreRecord. ReadInputLine does the reading for all input: it takes
 * characters from the record's typed buffer, redraws the line on each pass and hands back a string
 * from the string service. InputLine leaves that string to its caller, while the numeric readers
 * parse and free it.
 */
#include "runtime/core/print_commands.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/saturating.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/print_system.h"
#include "runtime/core/window.h"

namespace {

constexpr int kFirstLineBuffer = 32;
int lineBufferSize = kFirstLineBuffer;
int blink = 0;

// The block comes from the record's string service, or AllocOrFreeString when none is set.
// FreeString chooses the same way, so the two must stay alike. Null when the service gives no
// block.
char* NewString(const std::string& text) {
    CoreRecord* record = GetCoreRecord();
    StringService service = record->stringService ? record->stringService : AllocOrFreeString;
    char* block = nullptr;
    service(&block, static_cast<int>(text.size() + 1));
    if (!block) return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

void FreeString(char* text) {
    CoreRecord* record = GetCoreRecord();
    StringService service = record->stringService ? record->stringService : AllocOrFreeString;
    if (text) service(&text, 0);
}

// Leading blanks, then what the conversion reads.
const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// One typed character into the line; true when it ends the line (Return or Escape).
bool TakeTypedCharacter(char c, std::string& line) {
    if (c == 13 || c == 27) {
        blink = 0;
        return true;
    }
    const int length = static_cast<int>(line.size());
    // This only counts what a line buffer would need; the std::string does the storing. With 29
    // characters held, 29 + 4 exceeds 32 and the next key makes it 64. One doubling is enough,
    // since a call adds at most one character.
    if (length >= 4 && length + 4 > lineBufferSize) lineBufferSize *= 2;
    if (c == 8) {
        if (!line.empty()) line.pop_back();
    } else {
        line.push_back(c);
    }
    return false;
}

}  // namespace

namespace vantor::core {
int InputLineBufferSize() { return lineBufferSize; }
}  // namespace vantor::core

void ClearPrintScreen() {
    ClearPrintArea();
    CoreRecord* record = GetCoreRecord();
    record->printCursorX = 0;
    record->printCursorY = 0;
}

void SetPrintCursor(int x, int y) {
    CoreRecord* record = GetCoreRecord();
    record->printCursorX = x;
    record->printCursorY = y;
}

void PrintInteger64(int64_t value, BYTE newLine) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    PrintString(buffer, newLine);
}

void PrintFloat(double value, BYTE newLine) {
    char buffer[256];
    // Narrowed to float first, then shown with six significant digits: 1234567 prints as
    // 1.23457e+06, and 1e-50 prints as 0.
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(static_cast<float>(value)));
    PrintString(buffer, newLine);
}

void PrintInteger(int64_t value) { PrintInteger64(value, 1); }
void PrintIntegerNoLine(int64_t value) { PrintInteger64(value, 0); }
void PrintNumber(double value) { PrintFloat(value, 1); }
void PrintNumberNoLine(double value) { PrintFloat(value, 0); }
void PrintText(char* text) { PrintString(text, 1); }
void PrintTextNoLine(char* text) { PrintString(text, 0); }
void PrintNewLine() { PrintString(const_cast<char*>(""), 1); }

void ReadInputLine(char** out) {
    CoreRecord* record = GetCoreRecord();
    // Keys typed before the call are dropped, so reading can start at position 0.
    ClearTypedCharacters();
    const int startX = record->printCursorX;
    const int startY = record->printCursorY;
    int drawnEnd = startX;
    std::string line;
    lineBufferSize = kFirstLineBuffer;
    size_t readPosition = 0;
    bool done = false;
    for (;;) {
        const char* typed = record->typedCharacters;
        const size_t typedLength = typed ? std::strlen(typed) : 0;
        if (readPosition < typedLength) {
            done = TakeTypedCharacter(typed[readPosition++], line);
        } else if (readPosition > typedLength) {
            // The typed buffer was emptied meanwhile.
            --readPosition;
            // Each pass steps back one place and drops one character until the position meets the
            // buffer's length: from 3 with an empty buffer, that takes three passes.
            if (!line.empty()) line.pop_back();
        }
        std::string shown = line;
        if (blink == 1) shown += '_';
        record->printCursorX = startX;
        record->printCursorY = startY;
        PrintString(shown.data(), 0);
        // A shorter line or a vanished '_' ends left of the previous drawing, so the leftover span
        // is wiped. This relies on PrintString leaving printCursorY alone when it adds no new
        // line.
        if (record->printCursorX < drawnEnd) EraseSpan(record->printCursorX, drawnEnd);
        drawnEnd = record->printCursorX;
        blink = 1 - blink;
        if (vantor::core::Frame().displayConstructed) DrawFrame();
        const int quit = ServiceMessages();
        // Tested after drawing: the ending key set blink to 0, so the last picture of the line has
        // no '_'.
        if (done) break;
        if (quit == 1) {
            // A quit ends the line with everything typed before it.
            const char* rest = record->typedCharacters;
            const size_t restLength = rest ? std::strlen(rest) : 0;
            while (readPosition < restLength && !TakeTypedCharacter(rest[readPosition++], line)) {
            }
            break;
        }
    }
    record->printCursorX = 0;
    record->printCursorY = vantor::platform::SaturatingAdd(record->printCursorY,
                                                           MeasureText(const_cast<char*>(" ")).cy);
    if (out) *out = NewString(line);
}

char* InputLine() {
    char* line = nullptr;
    ReadInputLine(&line);
    return line;
}

int64_t InputInteger64() {
    char* line = nullptr;
    ReadInputLine(&line);
    if (!line) return 0;
    // Reading stops at the first character that is not a digit, so 12abc gives 12. A line with no
    // leading number gives 0, and a value out of range gives the nearest limit.
    int64_t value = static_cast<int64_t>(std::strtoll(SkipBlanks(line), nullptr, 10));
    FreeString(line);
    return value;
}

double InputDouble() {
    char* line = nullptr;
    ReadInputLine(&line);
    if (!line) return 0.0;
    const char* p = SkipBlanks(line);
    // Plain decimal numbers only: no hexadecimal, infinities or NaNs.
    double value = 0.0;
    if (*p && std::strchr("+-.0123456789", *p)) {
        std::string number;
        const char* q = p;
        if (*q == '+' || *q == '-') number += *q++;
        while ((*q >= '0' && *q <= '9') || *q == '.') number += *q++;
        // An exponent is taken only when a digit follows it, with or without a sign: 2e3 gives
        // 2000, while 2e+ gives 2.
        if ((*q == 'e' || *q == 'E') &&
            ((q[1] >= '0' && q[1] <= '9') || ((q[1] == '+' || q[1] == '-') && q[2] >= '0' && q[2] <= '9'))) {
            number += *q++;
            if (*q == '+' || *q == '-') number += *q++;
            while (*q >= '0' && *q <= '9') number += *q++;
        }
        value = std::strtod(number.c_str(), nullptr);
    }
    FreeString(line);
    return value;
}
