// DDS pixel formats; the DXT blocks go through the device's one DXT codec.
#include "platform/d3dx/pictures/dds_format.h"

#include "platform/d3d9/dxt.h"

namespace vantor::d3dx::dds {

// Ties D3DFORMAT values to the bit layouts of DDS pixels and sizes and converts the
// block-compressed ones. One table of colour masks serves both directions, MasksOf searching it by
// format and FormatOf by bits and masks, while luminance and alpha formats are handled apart in
// each. The block functions check the format here and then hand the work to the shared codec.
bool IsBlockFormat(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Sides round up to whole blocks: a 5 x 5 DXT1 level is 2 * 2 * 8 = 32 bytes. The products are
// made in 64 bits so that large sides do not wrap.
uint64_t LevelBytes(D3DFORMAT format, uint32_t bits, uint32_t width, uint32_t height) {
    if (IsBlockFormat(format)) return uint64_t((width + 3) / 4) * ((height + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    return uint64_t(width) * height * (bits / 8);
}

namespace {
struct Known {
    D3DFORMAT format;
    uint32_t bits;
    uint32_t masks[4];
};
// No two rows share both bits and masks, so the search in FormatOf has one answer whatever the
// order. Keep that true when adding a row.
constexpr Known kKnown[] = {
    {D3DFMT_A8R8G8B8, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {D3DFMT_X8R8G8B8, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
    {D3DFMT_A8B8G8R8, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {D3DFMT_X8B8G8R8, 32, {0xFF, 0xFF00, 0xFF0000, 0}},
    {D3DFMT_R8G8B8, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {D3DFMT_R5G6B5, 16, {0xF800, 0x7E0, 0x1F, 0}},
    {D3DFMT_A1R5G5B5, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}},
    {D3DFMT_X1R5G5B5, 16, {0x7C00, 0x3E0, 0x1F, 0}},
    {D3DFMT_A4R4G4B4, 16, {0xF00, 0xF0, 0xF, 0xF000}},
    {D3DFMT_X4R4G4B4, 16, {0xF00, 0xF0, 0xF, 0}},
    {D3DFMT_A8R3G3B2, 16, {0xE0, 0x1C, 0x3, 0xFF00}},
    {D3DFMT_R3G3B2, 8, {0xE0, 0x1C, 0x3, 0}},
};
}  // namespace

// On false the outputs are left untouched.
bool MasksOf(D3DFORMAT format, uint32_t& bits, uint32_t masks[4]) {
    for (const Known& k : kKnown) {
        if (k.format != format) continue;
        bits = k.bits;
        for (int i = 0; i < 4; ++i) masks[i] = k.masks[i];
        return true;
    }
    switch (format) {
        case D3DFMT_L8: bits = 8, masks[0] = 0xFF, masks[1] = masks[2] = masks[3] = 0; return true;
        case D3DFMT_A8L8: bits = 16, masks[0] = 0xFF, masks[1] = masks[2] = 0, masks[3] = 0xFF00; return true;
        case D3DFMT_A8: bits = 8, masks[0] = masks[1] = masks[2] = 0, masks[3] = 0xFF; return true;
        default: return false;
    }
}

// The masks must match exactly. alphaOnly is tested before luminance, so it wins when both are
// set.
D3DFORMAT FormatOf(uint32_t bits, const uint32_t masks[4], bool luminance, bool alphaOnly) {
    if (alphaOnly) return bits == 8 && masks[3] == 0xFF ? D3DFMT_A8 : D3DFMT_UNKNOWN;
    if (luminance) {
        if (bits == 8 && masks[0] == 0xFF) return D3DFMT_L8;
        if (bits == 16 && masks[0] == 0xFF && masks[3] == 0xFF00) return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    for (const Known& k : kKnown) {
        if (k.bits == bits && k.masks[0] == masks[0] && k.masks[1] == masks[1] && k.masks[2] == masks[2] &&
            k.masks[3] == masks[3])
            return k.format;
    }
    return D3DFMT_UNKNOWN;
}

// The row pitch is width * 4 bytes with no padding, so argb must have room for width * height
// words.
bool DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb) {
    if (!IsBlockFormat(format)) return false;
    d3d9::dxt::DecodeImage(format, blocks, width, height, reinterpret_cast<uint8_t*>(argb), size_t(width) * 4);
    return true;
}

bool EncodeBlocks(D3DFORMAT format, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks) {
    if (!IsBlockFormat(format)) return false;
    d3d9::dxt::EncodeImage(format, reinterpret_cast<const uint8_t*>(argb), size_t(width) * 4, width, height, blocks);
    return true;
}

}  // namespace vantor::d3dx::dds
