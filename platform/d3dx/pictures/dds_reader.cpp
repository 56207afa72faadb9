// DDS files: the header, uncompressed pixel formats given by bit masks (colour, luminance,
// alpha), DXT1 to DXT5 blocks, mip chains and cube maps (level 0 of each face is decoded).
#include "platform/d3dx/pictures/dds_format.h"
#include "platform/d3dx/pictures/picture.h"

namespace vantor::d3dx {
namespace {

using platform::ByteReader;

// Decodes DDS data into ARGB words, for flat and cube textures through Read and for volumes
// through ReadDdsVolume. Both parse the header in file order and call ReadLayout in the middle of
// it to settle the pixel format, then call DecodeLevel once per face or slice. The reader is
// passed by reference to these helpers, so its position carries the progress through the file and
// each call must consume exactly its own part.
bool Matches(const uint8_t* data, size_t size) {
    return size >= 4 && data[0] == 'D' && data[1] == 'D' && data[2] == 'S' && data[3] == ' ';
}

struct Layout {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t bits = 0;  // per pixel, uncompressed
    uint32_t masks[4] = {0, 0, 0, 0};
    bool luminance = false;
};

// Consumes the 32-byte pixel format block, leaving the reader at the caps words. A true result
// means that format is set and, for uncompressed formats, that bits and masks are filled in too.
bool ReadLayout(ByteReader& in, Layout& layout) {
    const uint32_t size = in.U32(), flags = in.U32(), fourCC = in.U32(), bits = in.U32();
    for (uint32_t& m : layout.masks) m = in.U32();
    if (!in.Ok() || size != 32) return false;
    if (flags & dds::kFourCC) {
        switch (fourCC) {
            case D3DFMT_DXT1:
            case D3DFMT_DXT2:
            case D3DFMT_DXT3:
            case D3DFMT_DXT4:
            case D3DFMT_DXT5: layout.format = static_cast<D3DFORMAT>(fourCC); return true;
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8:
            case D3DFMT_R5G6B5:
            case D3DFMT_A1R5G5B5:
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A4R4G4B4:
            case D3DFMT_L8:
            case D3DFMT_A8:
            case D3DFMT_A8L8:
                // A D3DFORMAT number in place of a four-character code.
                layout.format = static_cast<D3DFORMAT>(fourCC);
                layout.luminance = layout.format == D3DFMT_L8 || layout.format == D3DFMT_A8L8;
                // Replaces the masks read from the file with the ones known for this format.
                return dds::MasksOf(layout.format, layout.bits, layout.masks);
            default: return false;
        }
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    layout.bits = bits;
    // An alpha mask counts only when a flag announces it. A 32-bit file with mask 0xFF000000 but
    // neither flag is thus taken as X8R8G8B8, not A8R8G8B8.
    if (!(flags & dds::kAlphaPixels) && !(flags & dds::kAlphaOnly)) layout.masks[3] = 0;
    layout.luminance = flags & dds::kLuminance;
    if (flags & dds::kAlphaOnly) layout.masks[0] = layout.masks[1] = layout.masks[2] = 0;
    layout.format = dds::FormatOf(bits, layout.masks, layout.luminance, flags & dds::kAlphaOnly);
    return layout.format != D3DFMT_UNKNOWN;
}

// Decodes one w x h image at the reader's position and moves past it. Uncompressed rows are taken
// as tightly packed, with no padding between them.
bool DecodeLevel(ByteReader& in, const Layout& layout, uint32_t w, uint32_t h, std::vector<uint32_t>& out) {
    // The level's bytes are checked before its pixels are made.
    if (dds::IsBlockFormat(layout.format)) {
        const uint64_t bytes = dds::LevelBytes(layout.format, layout.bits, w, h);
        if (!in.Need(bytes)) return false;
        out.assign(size_t(w) * h, 0);
        const bool ok = dds::DecodeBlocks(layout.format, in.Here(), w, h, out.data());
        in.Skip(bytes);
        return ok;
    }
    const uint32_t step = layout.bits / 8;
    if (!in.CheckCount(uint64_t(w) * h, kMaxPicturePixels, step)) return false;
    out.assign(size_t(w) * h, 0);
    ChannelMask r(layout.masks[0]), g(layout.masks[1]), b(layout.masks[2]), a(layout.masks[3]);
    const uint8_t* s = in.Here();
    for (size_t i = 0; i < out.size(); ++i, s += step) {
        uint32_t v = 0;
        // Builds the pixel low byte first: bytes 0x34, 0x12 give 0x1234, which is the form the
        // masks apply to.
        for (uint32_t k = 0; k < step; ++k) v |= uint32_t(s[k]) << (8 * k);
        uint32_t red = r.Channel(v, 0);
        // Luminance formats have just the first mask, so its value is repeated in green and blue
        // to give grey.
        uint32_t green = layout.luminance ? red : g.Channel(v, 0);
        uint32_t blue = layout.luminance ? red : b.Channel(v, 0);
        out[i] = (a.Channel(v, 255) << 24) | (red << 16) | (green << 8) | blue;
    }
    in.Skip(out.size() * step);
    return true;
}

bool Read(ByteReader in, Picture& picture, bool infoOnly) {
    if (!in.Tag("DDS ")) return false;
    const uint32_t size = in.U32();
    in.U32();  // flags
    const uint32_t h = in.U32(), w = in.U32();
    in.U32();  // pitch or linear size: recomputed from the format
    const uint32_t depth = in.U32();
    uint32_t mipCount = in.U32();
    // Eleven reserved words, after which the pixel format block starts.
    in.Skip(44);
    Layout layout;
    if (!in.Ok() || size != 124 || !ReadLayout(in, layout)) return false;
    const uint32_t caps = in.U32(), caps2 = in.U32();
    in.Skip(12);
    if (!in.Ok() || !PictureSizeAllowed(w, h)) return false;
    if ((caps2 & dds::kVolume) && depth > 1) return false;  // volume textures are not read here
    const bool cube = caps2 & dds::kCubeMap;
    // A cube map must hold all six faces, since the loop below reads six in a row.
    if (cube && (caps2 & dds::kAllFaces) != dds::kAllFaces) return false;
    // Counts the levels down to 1 x 1 from the longer side: 256 x 64 is halved 8 times, so a full
    // chain has 9.
    uint32_t fullChain = 1;
    for (uint32_t s = w > h ? w : h; s > 1; s >>= 1) ++fullChain;
    // The file's count is used only if the caps announce mipmaps; otherwise there is one level.
    if (!(caps & dds::kMipMapCaps) || mipCount == 0) mipCount = 1;
    if (mipCount > fullChain) return false;

    Picture result;
    result.width = w;
    result.height = h;
    result.mipLevels = mipCount;
    result.format = layout.format;
    result.fileFormat = D3DXIFF_DDS;
    result.cube = cube;
    if (!infoOnly) {
        const int faces = cube ? 6 : 1;
        for (int face = 0; face < faces; ++face) {
            std::vector<uint32_t> pixels;
            if (!DecodeLevel(in, layout, w, h, pixels)) return false;
            // Skip the rest of this face's chain.
            uint64_t rest = 0;
            // Adds up the smaller levels, no side going below 1. For a 4 x 4 DXT1 face with 3
            // levels, 2 x 2 and 1 x 1 take one 8-byte block each, so rest is 16.
            for (uint32_t level = 1, lw = w, lh = h; level < mipCount; ++level) {
                lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1;
                rest += dds::LevelBytes(layout.format, layout.bits, lw, lh);
            }
            // The next face starts after this chain. Nothing is read after the last face, so its
            // smaller levels are not required to be present.
            if (face + 1 < faces && !in.Skip(rest)) return false;
            if (face == 0) result.pixels = std::move(pixels);
            else result.faces.push_back(std::move(pixels));
        }
    }
    picture = std::move(result);
    return true;
}

}  // namespace

// Reads level 0 of a volume texture; smaller levels are left unread. Returns false, with picture
// untouched, when the volume flag is missing or the depth is 0.
bool ReadDdsVolume(const uint8_t* data, size_t size, Picture& picture) {
    if (!data || size > kMaxPictureFileBytes) return false;
    ByteReader in(data, size);
    if (!in.Tag("DDS ")) return false;
    const uint32_t headerSize = in.U32();
    in.U32();  // flags
    const uint32_t h = in.U32(), w = in.U32();
    in.U32();
    const uint32_t depth = in.U32();
    uint32_t mipCount = in.U32();
    in.Skip(44);
    Layout layout;
    if (!in.Ok() || headerSize != 124 || !ReadLayout(in, layout)) return false;
    in.U32();  // caps
    const uint32_t caps2 = in.U32();
    in.Skip(12);
    // The limit covers all slices together, because DecodeLevel checks just one slice at a time.
    // The product is made in 64 bits.
    if (!in.Ok() || !(caps2 & dds::kVolume) || depth == 0 || depth > kMaxPictureDepth || !PictureSizeAllowed(w, h) ||
        uint64_t(w) * h * depth > kMaxPicturePixels)
        return false;
    Picture result;
    result.width = w;
    result.height = h;
    result.depth = depth;
    result.mipLevels = mipCount ? mipCount : 1;
    result.format = layout.format;
    result.fileFormat = D3DXIFF_DDS;
    // Level 0 holds the slices one after another.
    for (uint32_t slice = 0; slice < depth; ++slice) {
        std::vector<uint32_t> pixels;
        if (!DecodeLevel(in, layout, w, h, pixels)) return false;
        // Slice 0 goes into pixels and the others into slices, so slices ends with depth - 1
        // entries and slice n is at index n - 1.
        if (slice == 0) result.pixels = std::move(pixels);
        else result.slices.push_back(std::move(pixels));
    }
    picture = std::move(result);
    return true;
}

const PictureReader& DdsReader() {
    static const PictureReader reader{"DDS", D3DXIFF_DDS, Matches, Read};
    return reader;
}

}  // namespace vantor::d3dx
