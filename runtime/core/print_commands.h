// Print commands and the input line: numbers and strings printed at the print cursor, and a
// typed line read with echo. They print through PrintString, whichever back end is in use.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

void ClearPrintScreen();
void SetPrintCursor(int x, int y);
void PrintInteger(int64_t value);
void PrintIntegerNoLine(int64_t value);
void PrintNumber(double value);
void PrintNumberNoLine(double value);
void PrintText(char* text);
void PrintTextNoLine(char* text);
void PrintNewLine();
// A new string (string service) with the typed line; the caller owns it.
char* InputLine();

// Core entries.
void PrintInteger64(int64_t value, BYTE newLine);
void PrintFloat(double value, BYTE newLine);
void ReadInputLine(char** out);
int64_t InputInteger64();
double InputDouble();

namespace vantor::core {

// Bytes of the line buffer the last input line grew to (32 at first).
int InputLineBufferSize();

}  // namespace vantor::core
