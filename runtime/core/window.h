// The engine's main window: opening it with the display and every library, its window
// procedure, the message pump, the quit test of the game's loop and the pointer shapes.
#pragma once

#include "platform/win32/types.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/core_record.h"

int OpenMainWindow(int type, int width, int height, int depth, HINSTANCE module, const char* title);
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int PumpMessages();

namespace vantor::core {

constexpr int kPointerShapes = 32;  // 0 arrow, 1 busy, 2..31 numbered

struct WindowState {
    int quit = 0;
    BYTE quitMessageSeen = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    HICON icon = nullptr;
    HCURSOR shapes[kPointerShapes] = {};
    HCURSOR currentShape = nullptr;
    HCURSOR cursorBeforeWindow = nullptr;
    int typedCapacity = 32;
    int typedLength = 0;
    BYTE appendingCharacter = 0;
    BYTE lastCharacter = 0;
    WORD lastKey = 0;
    int* exitRequest = nullptr;
    int* breakRequest = nullptr;
};

WindowState& Window();

// For the timer and wait commands.
WORD LastKey();
BYTE LastTypedCharacter();
// The screen size read when the window opened.
int ScreenWidth();
int ScreenHeight();

}  // namespace vantor::core
