/*
 * Translates between SDL's key numbers, the virtual keys and scan codes of window messages, and
 * the bytes of a keyboard device, all from one constant table. The message side scans the table
 * row by row at each call, while the device side reads two arrays filled from it on the first call
 * and constant afterwards. Row order therefore matters: a lookup that could match several rows
 * settles on the first. Characters are worked out apart from the table, by fixed rules on the
 * virtual key and the modifier states the caller passes in.
 */
#include "platform/win32/keys.h"

#include <SDL.h>

#include "platform/win32/window.h"

namespace vantor::platform {
namespace {

// One row a key: its SDL scancode, virtual key (0: none) and set-1 scan code. Where a
// scan code has several SDL keys, the first listed is the one that makes it; where a
// virtual key has several, the first listed gives its scan code.
struct KeyRow {
    // Unique across the table, so each SDL key ends up with a single device code however the rows
    // are ordered.
    SDL_Scancode sdl;
    // Zero keeps the row out of both message lookups; the device arrays still take it in.
    int virtualKey;
    // The low seven bits hold the code itself; the two flags below are or'ed in above them, at
    // bits 8 and 9.
    int scanCode;
};

// Tells apart keys that share a low code: Enter is 0x1C on the main block and 0x11C on the keypad.
// The bit survives the 0x1FF mask of the message lookups.
constexpr int kExtended = 0x100;
// Pause: no extended bit in key messages, but the keyboard device reports it extended.
constexpr int kDeviceExtended = 0x200;

// clang-format off
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
    {SDL_SCANCODE_1, '1', 0x02}, {SDL_SCANCODE_2, '2', 0x03}, {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05}, {SDL_SCANCODE_5, '5', 0x06}, {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08}, {SDL_SCANCODE_8, '8', 0x09}, {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E}, {SDL_SCANCODE_TAB, VK_TAB, 0x0F},
    {SDL_SCANCODE_Q, 'Q', 0x10}, {SDL_SCANCODE_W, 'W', 0x11}, {SDL_SCANCODE_E, 'E', 0x12},
    {SDL_SCANCODE_R, 'R', 0x13}, {SDL_SCANCODE_T, 'T', 0x14}, {SDL_SCANCODE_Y, 'Y', 0x15},
    {SDL_SCANCODE_U, 'U', 0x16}, {SDL_SCANCODE_I, 'I', 0x17}, {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D},
    {SDL_SCANCODE_A, 'A', 0x1E}, {SDL_SCANCODE_S, 'S', 0x1F}, {SDL_SCANCODE_D, 'D', 0x20},
    {SDL_SCANCODE_F, 'F', 0x21}, {SDL_SCANCODE_G, 'G', 0x22}, {SDL_SCANCODE_H, 'H', 0x23},
    {SDL_SCANCODE_J, 'J', 0x24}, {SDL_SCANCODE_K, 'K', 0x25}, {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B},
    {SDL_SCANCODE_Z, 'Z', 0x2C}, {SDL_SCANCODE_X, 'X', 0x2D}, {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_V, 'V', 0x2F}, {SDL_SCANCODE_B, 'B', 0x30}, {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_M, 'M', 0x32},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, VK_MENU, 0x38},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A},
    {SDL_SCANCODE_F1, VK_F1, 0x3B}, {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D}, {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F}, {SDL_SCANCODE_F6, VK_F1 + 5, 0x40},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41}, {SDL_SCANCODE_F8, VK_F1 + 7, 0x42},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43}, {SDL_SCANCODE_F10, VK_F1 + 9, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47}, {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B}, {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F}, {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57}, {SDL_SCANCODE_F12, VK_F1 + 11, 0x58},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, kExtended | 0x1C},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, kExtended | 0x1D},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, kExtended | 0x35},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, kExtended | 0x37},
    {SDL_SCANCODE_RALT, VK_MENU, kExtended | 0x38},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45 | kDeviceExtended},
    {SDL_SCANCODE_HOME, VK_HOME, kExtended | 0x47}, {SDL_SCANCODE_UP, VK_UP, kExtended | 0x48},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, kExtended | 0x49},
    {SDL_SCANCODE_LEFT, VK_LEFT, kExtended | 0x4B},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, kExtended | 0x4D},
    {SDL_SCANCODE_END, VK_END, kExtended | 0x4F}, {SDL_SCANCODE_DOWN, VK_DOWN, kExtended | 0x50},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, kExtended | 0x51},
    {SDL_SCANCODE_INSERT, VK_INSERT, kExtended | 0x52},
    {SDL_SCANCODE_DELETE, VK_DELETE, kExtended | 0x53},
    {SDL_SCANCODE_LGUI, VK_LWIN, kExtended | 0x5B}, {SDL_SCANCODE_RGUI, VK_RWIN, kExtended | 0x5C},
    {SDL_SCANCODE_APPLICATION, VK_APPS, kExtended | 0x5D},
    // Keys only the keyboard device reports: no virtual key, so no key messages.
    {SDL_SCANCODE_NONUSHASH, 0, 0x2B},
    {SDL_SCANCODE_NONUSBACKSLASH, 0, 0x56},
    {SDL_SCANCODE_F13, 0, 0x64}, {SDL_SCANCODE_F14, 0, 0x65}, {SDL_SCANCODE_F15, 0, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0, kExtended | 0x0D},
    {SDL_SCANCODE_AUDIOPREV, 0, kExtended | 0x10}, {SDL_SCANCODE_STOP, 0, kExtended | 0x15},
    {SDL_SCANCODE_AUDIONEXT, 0, kExtended | 0x19}, {SDL_SCANCODE_MUTE, 0, kExtended | 0x20},
    {SDL_SCANCODE_AUDIOMUTE, 0, kExtended | 0x20}, {SDL_SCANCODE_CALCULATOR, 0, kExtended | 0x21},
    {SDL_SCANCODE_AUDIOPLAY, 0, kExtended | 0x22}, {SDL_SCANCODE_AUDIOSTOP, 0, kExtended | 0x24},
    {SDL_SCANCODE_VOLUMEDOWN, 0, kExtended | 0x2E}, {SDL_SCANCODE_VOLUMEUP, 0, kExtended | 0x30},
    {SDL_SCANCODE_AC_HOME, 0, kExtended | 0x32}, {SDL_SCANCODE_KP_COMMA, 0, kExtended | 0x33},
    {SDL_SCANCODE_SYSREQ, 0, kExtended | 0x37}, {SDL_SCANCODE_MENU, 0, kExtended | 0x5D},
    {SDL_SCANCODE_POWER, 0, kExtended | 0x5E}, {SDL_SCANCODE_SLEEP, 0, kExtended | 0x5F},
    {SDL_SCANCODE_AC_SEARCH, 0, kExtended | 0x65}, {SDL_SCANCODE_AC_BOOKMARKS, 0, kExtended | 0x66},
    {SDL_SCANCODE_AC_REFRESH, 0, kExtended | 0x67}, {SDL_SCANCODE_AC_STOP, 0, kExtended | 0x68},
    {SDL_SCANCODE_AC_FORWARD, 0, kExtended | 0x69}, {SDL_SCANCODE_AC_BACK, 0, kExtended | 0x6A},
    {SDL_SCANCODE_COMPUTER, 0, kExtended | 0x6B}, {SDL_SCANCODE_MAIL, 0, kExtended | 0x6C},
    {SDL_SCANCODE_MEDIASELECT, 0, kExtended | 0x6D},
};
// clang-format on

// The keyboard device's byte: the extended bit becomes 0x80.
BYTE DeviceScanCode(int scanCode) {
    // Either flag sets the top bit: keypad Enter, 0x11C, becomes 0x9C, and Pause, 0x245, becomes
    // 0xC5, which keeps it distinct from Num Lock at 0x45.
    return static_cast<BYTE>((scanCode & 0x7F) | ((scanCode & (kExtended | kDeviceExtended)) ? 0x80 : 0));
}

// Both directions of the device mapping, filled together from the key table. Zero means "no entry"
// in either array, which works because no row has code 0 and SDL's scancode 0 is its unknown key.
struct DeviceTables {
    BYTE toScanCode[SDL_NUM_SCANCODES] = {};
    // Covers the whole range of a byte, so a BYTE can index it without a bounds check.
    int toSdl[256] = {};
    DeviceTables() {
        for (const KeyRow& row : kKeys) {
            BYTE code = DeviceScanCode(row.scanCode);
            toScanCode[row.sdl] = code;
            // The first row listed for a byte keeps it. Backslash and the non-US hash key both
            // give 0x2B, but 0x2B leads back to backslash, so reordering such rows changes the
            // answer.
            if (toSdl[code] == 0) toSdl[code] = row.sdl;
        }
    }
};

// Built on the first call rather than at program start. The language guarantees that concurrent
// first calls wait for one construction, and the tables are const from then on.
const DeviceTables& Device() {
    static const DeviceTables tables;
    return tables;
}

}  // namespace

BYTE ScanCodeFromSdl(int sdlScancode) {
    // Guards the array index against negative and too large values; 0 is also the answer for SDL
    // keys that have no row.
    if (sdlScancode <= 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return Device().toScanCode[sdlScancode];
}

// A round trip can change the key where several share a byte: SDL_SCANCODE_AUDIOMUTE gives 0xA0,
// and 0xA0 gives SDL_SCANCODE_MUTE.
int SdlScancodeFromScanCode(BYTE scanCode) { return Device().toSdl[scanCode]; }

// The physical key settles the scan code, while the key's meaning in the current layout may
// replace the virtual key.
KeyCodes KeyCodesFromSdl(int sdlScancode, int sdlKeycode) {
    KeyCodes codes{0, 0};
    for (const KeyRow& row : kKeys) {
        // Device-only rows are passed over, so such a key reports scan code 0 here even though the
        // table holds one for it.
        if (row.virtualKey == 0) continue;
        if (row.sdl == sdlScancode) {
            // The mask drops the device-only flag but keeps the extended bit: Pause, 0x245, is
            // reported as 0x45.
            codes = {row.virtualKey, row.scanCode & 0x1FF};
            break;
        }
    }
    // SDL keycodes for letters are lower case, virtual keys upper case. On a French layout the key
    // at SDL_SCANCODE_Q has keycode 'a', so it yields virtual key 'A' with the scan code 0x10 of
    // its position.
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') codes.virtualKey = sdlKeycode - 'a' + 'A';
    return codes;
}

// Where left and right keys share a virtual key, the earlier row answers: VK_CONTROL gives 0x1D,
// the left key, not 0x11D.
int ScanCodeFromVirtualKey(int virtualKey) {
    // Without this check 0 would match the first device-only row and return that key's scan code.
    if (virtualKey == 0) return 0;
    for (const KeyRow& row : kKeys) {
        if (row.virtualKey == virtualKey) return row.scanCode & 0x1FF;
    }
    return 0;
}

// Tests run from the narrowest rule to the widest: letters first, as they alone combine with
// Control, then digits, the keypad and single keys.
int CharacterFromVirtualKey(int virtualKey, bool shift, bool capsLock, bool control) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // Control turns letters into codes 1 to 26, whatever Shift and Caps Lock say: 'C' gives 3.
        if (control) return virtualKey - 'A' + 1;
        // Shift and Caps Lock cancel each other, so a capital needs exactly one of them.
        return (shift != capsLock) ? virtualKey : virtualKey - 'A' + 'a';
    }
    // Must stay after the letters and before the rest: Control with a digit, Enter or punctuation
    // gives no character.
    if (control) return 0;
    if (virtualKey >= '0' && virtualKey <= '9') {
        // Indexed by the digit's value, hence the ')' of the 0 key in front; '2' with Shift gives
        // '@'.
        static const char kShifted[] = ")!@#$%^&*(";
        return shift ? kShifted[virtualKey - '0'] : virtualKey;
    }
    // Keypad digits ignore Shift, as do the keypad operators below.
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD0 + 9) return '0' + (virtualKey - VK_NUMPAD0);
    switch (virtualKey) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return 13;
        case VK_BACK: return 8;
        case VK_TAB: return 9;
        case VK_ESCAPE: return 27;
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        // Punctuation pairs follow the US layout. Caps Lock has no say here, since it affects
        // letters alone.
        case VK_OEM_1: return shift ? ':' : ';';
        case VK_OEM_PLUS: return shift ? '+' : '=';
        case VK_OEM_COMMA: return shift ? '<' : ',';
        case VK_OEM_MINUS: return shift ? '_' : '-';
        case VK_OEM_PERIOD: return shift ? '>' : '.';
        case VK_OEM_2: return shift ? '?' : '/';
        case VK_OEM_3: return shift ? '~' : '`';
        case VK_OEM_4: return shift ? '{' : '[';
        case VK_OEM_5: return shift ? '|' : '\\';
        case VK_OEM_6: return shift ? '}' : ']';
        case VK_OEM_7: return shift ? '"' : '\'';
        // Arrows, function keys and other keys without text end here.
        default: return 0;
    }
}

}  // namespace vantor::platform
