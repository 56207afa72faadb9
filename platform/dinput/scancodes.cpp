#include <array>

#include "platform/dinput/scan_code_table.h"

namespace vantor::platform {
namespace {

struct Tables {
    std::array<BYTE, SDL_NUM_SCANCODES> toScanCode{};
    std::array<int, 256> toSdl{};
    Tables() {
        for (const ScanCodeKey& k : kScanCodeKeys) {
            toScanCode[k.sdl] = k.scanCode;
            // The first SDL key listed for a scan code is the one that makes it.
            if (toSdl[k.scanCode] == 0) toSdl[k.scanCode] = k.sdl;
        }
    }
};

const Tables& KeyTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

BYTE ScanCodeFromSdl(int sdlScancode) {
    if (sdlScancode <= 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return KeyTables().toScanCode[sdlScancode];
}

int SdlScancodeFromScanCode(BYTE scanCode) { return KeyTables().toSdl[scanCode]; }

}  // namespace vantor::platform
