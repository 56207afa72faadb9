// Icon (.ico) and cursor (.cur) files, one reader: the directory, the entry chosen and its
// bitmap, loaded as a 32 x 32 cursor, a 48 x 48 icon and an icon at its own size.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/win32/cursor_file.h"
#include "platform/win32/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = vantor::fuzz::InputFile("input.cur", data, size);
    if (HCURSOR cursor = LoadCursorFromFileA(path.c_str())) {
        vantor::platform::CursorInfo info{};
        if (!vantor::platform::GetCursorInfoOf(cursor, &info)) std::abort();
        if (info.width != 32 || info.height != 32 || info.hotspotX < 0 || info.hotspotX >= 32 || info.hotspotY < 0 ||
            info.hotspotY >= 32)
            std::abort();
        DestroyCursor(cursor);
    }
    for (int side : {48, 0}) {
        HICON icon = static_cast<HICON>(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE));
        if (!icon) continue;
        vantor::platform::IconPixels pixels{};
        if (!vantor::platform::GetIconPixels(icon, &pixels)) std::abort();
        const int limit = vantor::platform::kMaxCursorSide;
        if (side ? (pixels.width != side || pixels.height != side)
                 : (pixels.width < 1 || pixels.width > limit || pixels.height < 1 || pixels.height > limit))
            std::abort();
        // Every pixel is read, so a short buffer shows in the sanitizers.
        uint32_t all = 0;
        for (size_t i = 0; i < size_t(pixels.width) * pixels.height; ++i) all |= pixels.argb[i];
        if (!DestroyIcon(icon) || DestroyIcon(icon)) std::abort();
        (void)all;
    }
    return 0;
}
