// The one key table, shared by the window system, the keyboard device and the input script:
// SDL scancodes to virtual-key codes and to the keyboard's set-1 scan codes (bit 8 marks the
// extended keys in messages; the keyboard device marks them with 0x80 in its byte).
#pragma once

#include "platform/win32/types.h"

namespace vantor::platform {

struct KeyCodes {
    int virtualKey;  // 0 when the key has none
    int scanCode;    // set-1 code, 0x100 added for extended keys; 0 when unknown
};

// sdlScancode is an SDL_Scancode, sdlKeycode the SDL_Keycode of the same key (letters and
// digits take their virtual key from it, so the layout is respected).
KeyCodes KeyCodesFromSdl(int sdlScancode, int sdlKeycode);
// The set-1 scan code (0x100 added when extended) of a virtual key; 0 when unknown.
int ScanCodeFromVirtualKey(int virtualKey);
// The character WM_CHAR carries for a key with the given modifier state; 0 for none.
int CharacterFromVirtualKey(int virtualKey, bool shift, bool capsLock, bool control);
// The keyboard device's scan code of an SDL scancode (0 for keys the keyboard state has no
// place for).
BYTE ScanCodeFromSdl(int sdlScancode);
// The SDL scancode of a keyboard device scan code (0 when none).
int SdlScancodeFromScanCode(BYTE scanCode);

}  // namespace vantor::platform
