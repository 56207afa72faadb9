// DDS files (bit-mask formats, DXT1 to DXT5, mip chains, cube maps and volumes), as the picture
// loader reads them: the header alone, then the whole picture; then as a volume texture, whose
// slices must all be there.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPictureReader(vantor::d3dx::DdsReader(), data, size);
    vantor::d3dx::Picture volume;
    if (vantor::d3dx::ReadDdsVolume(data, size, volume)) {
        const size_t slice = size_t(volume.width) * volume.height;
        if (volume.depth == 0 || volume.slices.size() + 1 != volume.depth || volume.pixels.size() != slice)
            __builtin_trap();
        for (const auto& s : volume.slices)
            if (s.size() != slice) __builtin_trap();
    }
    return 0;
}
