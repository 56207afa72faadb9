// The .cur reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/win32/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::platform::CursorImage image;
    // A refused file is fine, but one that reads must give exactly 32 x 32 = 1024 pixels.
    if (vantor::platform::ReadCursorFile(vantor::platform::ByteReader(data, size), 32, image) &&
        image.pixels.size() != 32u * 32u)
        __builtin_trap();
    return 0;
}
