// The print system's back ends: text drawn through the display and text libraries when the
// display is constructed, otherwise a GDI console bitmap that the window shows.
#pragma once

#include "platform/win32/types.h"

// The print primitive and the record's print service; null text prints nothing.
void PrintString(char* text, BYTE newLine);
void SelectPrintBackEnd(int windowType);
void ShutdownPrintBackEnd();
void SetPrintFont();
void ClearPrintArea();
void EraseSpan(int fromX, int toX);
void ScrollPrintArea(int dy);
SIZE MeasureText(char* text);
void SaveSystemColours();
void RestoreSystemColours();

namespace vantor::core {

// The GDI console's memory context; null when the console does not exist.
HDC PrintConsoleContext();

}  // namespace vantor::core
