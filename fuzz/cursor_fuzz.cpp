// Cursor (.cur) files: the directory, the entry chosen and its bitmap, scaled to 32 x 32.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/win32/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = vantor::fuzz::InputFile("input.cur", data, size);
    HCURSOR cursor = LoadCursorFromFileA(path.c_str());
    if (!cursor) return 0;
    vantor::platform::CursorInfo info{};
    if (!vantor::platform::GetCursorInfoOf(cursor, &info)) std::abort();
    if (info.width != 32 || info.height != 32 || info.hotspotX < 0 || info.hotspotX >= 32 || info.hotspotY < 0 ||
        info.hotspotY >= 32)
        std::abort();
    DestroyCursor(cursor);
    return 0;
}
