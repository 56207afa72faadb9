// D3DX picture files and texture helpers on the device's lockable surfaces: every path
// decodes to ARGB words, resamples with the asked filter and colour key, and converts into
// the destination's own format through the device's row converters.
#include "platform/d3dx/d3dx_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3d9/dxt.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3dx/pictures/dds_format.h"
#include "platform/d3dx/pictures/picture.h"
#include "platform/win32/com.h"
#include "platform/win32/paths.h"

using vantor::d3dx::Picture;

namespace {

// D3DXSaveSurfaceToFileA takes no quality argument, so each JPEG it writes uses this value.
constexpr int kJpegQuality = 90;

// Counts halvings of the longer side down to 1, plus the first level: 256 x 64 gives 9, 5 x 3
// gives 3 (5, 2, 1), and 0 or 1 gives 1.
UINT FullChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

// Doubles p until it reaches n, so 300 becomes 512, 256 stays 256, and 0 and 1 both give 1. The
// bound at 0x80000000 matters: one more shift would turn p into 0 and the loop would never end for
// a larger n.
UINT RoundUpPow2(UINT n) {
    UINT p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// Decides whether D3DXSaveSurfaceToFileA asks the BMP and PNG writers to keep alpha. The palette
// formats and DXT1 count as having it; the X formats fall to the default, because their top bits
// carry no meaning.
bool HasAlpha(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A8P8:
        case D3DFMT_P8:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return true;
        default: return false;
    }
}

// The format a device keeps in place of one it cannot.
D3DFORMAT NearestFormat(D3DFORMAT format) {
    // Listed formats, which have no alpha, become X8R8G8B8. The rest, compressed ones included,
    // become A8R8G8B8, so alpha is not lost in the exchange.
    switch (format) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_L8:
        case D3DFMT_R3G3B2: return D3DFMT_X8R8G8B8;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_R5G6B5:
        case D3DFMT_X4R4G4B4: return D3DFMT_X8R8G8B8;
        default: return D3DFMT_A8R8G8B8;
    }
}

// Asks the device's own IDirect3D9 whether the format works as a texture on adapter 0. Only the
// render target bit of usage goes into the question; other usage bits do not influence the answer.
bool FormatSupported(IDirect3DDevice9* device, DWORD usage, D3DFORMAT format) {
    ComRef<IDirect3D9> d3d;
    if (FAILED(device->GetDirect3D(d3d.Put())) || !d3d) return false;
    return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage & D3DUSAGE_RENDERTARGET,
                                            D3DRTYPE_TEXTURE, format));
}

// Right and bottom are exclusive, as in every RECT here, so width and height are the plain
// differences.
RECT WholeRect(UINT width, UINT height) { return RECT{0, 0, LONG(width), LONG(height)}; }

// The sign and order tests come first, so the casts to UINT below see only positive values. Empty
// and inverted rectangles fail, and a right edge equal to the width passes because it is
// exclusive.
bool RectInside(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

// ARGB words of a rectangle of a surface.
HRESULT ReadSurface(IDirect3DSurface9* surface, const RECT& rect, Picture& out) {
    // The rectangle must already lie inside the surface and be non-empty: nothing here checks it,
    // and the callers either test it with RectInside or pass WholeRect.
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    const bool blocks = vantor::d3dx::dds::IsBlockFormat(desc.Format);
    // Formats with no known pixel size are refused before any lock is taken, so this return has
    // nothing to unlock.
    if (!blocks && vantor::d3d9::FormatBytesPerPixel(desc.Format) == 0) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (blocks) {
        // Whole blocks are decoded and the rectangle is cut from them.
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
        // Needs room for the whole surface, not just the rectangle, since the decoder is given the
        // full width and height.
        std::vector<uint32_t> all(size_t(desc.Width) * desc.Height);
        const bool ok = vantor::d3dx::dds::DecodeBlocks(desc.Format, static_cast<const uint8_t*>(locked.pBits),
                                                        desc.Width, desc.Height, all.data());
        // Unlocks before looking at the result, so a failed decode does not leave the surface
        // locked.
        surface->UnlockRect();
        if (!ok) return D3DERR_INVALIDCALL;
        // The pixels are ARGB words from here on; format only records what the surface held.
        out.width = w, out.height = h, out.format = desc.Format;
        out.pixels.resize(size_t(w) * h);
        // Each row is found by its index in the full image: in a surface 256 wide, a rectangle at
        // left 4, top 8 starts at word 8 * 256 + 4 = 2052.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&out.pixels[size_t(y) * w], &all[size_t(rect.top + y) * desc.Width + rect.left], w * 4);
        return D3D_OK;
    }
    // Locking with the rectangle makes pBits point at its top left texel, so the row loop adds no
    // offset for left or top.
    if (FAILED(surface->LockRect(&locked, &rect, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
    out.width = w, out.height = h, out.format = desc.Format;
    out.pixels.resize(size_t(w) * h);
    // Surface rows are Pitch bytes apart, which may be more than the texels need, while rows in
    // out are packed w words apart.
    for (UINT y = 0; y < h; ++y) {
        // Only A8R8G8B8 is copied raw. X8R8G8B8 has the same layout but an undefined top byte,
        // which would pass for alpha, so it goes through the converter.
        if (desc.Format == D3DFMT_A8R8G8B8) {
            std::memcpy(&out.pixels[size_t(y) * w],
                        static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, w * 4);
            continue;
        }
        // B, G, R, A bytes in memory read as one ARGB word on a little-endian machine, which is
        // why the word buffer can be handed over as bytes.
        vantor::d3d9::ConvertRowToBgra(desc.Format,
                                       static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                                       reinterpret_cast<uint8_t*>(&out.pixels[size_t(y) * w]), int(w));
    }
    surface->UnlockRect();
    return D3D_OK;
}

// Writes w x h ARGB words (rows `stride` words apart) into a rectangle of a surface.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT& rect, const uint32_t* pixels, size_t stride) {
    // As with ReadSurface, the rectangle must have been checked by the caller. A stride larger
    // than its width lets a caller write part of a wider image without cutting it out first.
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    D3DLOCKED_RECT locked{};
    if (vantor::d3dx::dds::IsBlockFormat(desc.Format)) {
        // Blocks are re-encoded whole: the rest of the surface is read back first.
        Picture all;
        // Must come before the lock below, because ReadSurface locks the same surface itself.
        if (FAILED(ReadSurface(surface, WholeRect(desc.Width, desc.Height), all))) return D3DERR_INVALIDCALL;
        // Lays the new rows over the decoded image, so texels outside the rectangle go back into
        // the encoder with the values they had.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&all.pixels[size_t(rect.top + y) * desc.Width + rect.left], pixels + size_t(y) * stride, w * 4);
        if (FAILED(surface->LockRect(&locked, nullptr, 0))) return D3DERR_INVALIDCALL;
        const bool ok = vantor::d3dx::dds::EncodeBlocks(desc.Format, all.pixels.data(), desc.Width, desc.Height,
                                                        static_cast<uint8_t*>(locked.pBits));
        // Unlocked whatever the encoder returned, so the failure path leaves no lock behind.
        surface->UnlockRect();
        return ok ? D3D_OK : D3DERR_INVALIDCALL;
    }
    if (vantor::d3d9::FormatBytesPerPixel(desc.Format) == 0) return D3DERR_INVALIDCALL;
    if (FAILED(surface->LockRect(&locked, &rect, 0))) return D3DERR_INVALIDCALL;
    // X8R8G8B8 can be copied raw in this direction, unlike in ReadSurface, because whatever lands
    // in its top byte is ignored.
    const bool same = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
    for (UINT y = 0; y < h; ++y) {
        // ARGB words are A8R8G8B8 already: rows are copied as they stand.
        if (same) {
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, pixels + size_t(y) * stride,
                        w * 4);
            continue;
        }
        vantor::d3d9::ConvertRowFromBgra(desc.Format, reinterpret_cast<const uint8_t*>(pixels + size_t(y) * stride),
                                         static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, int(w));
    }
    surface->UnlockRect();
    return D3D_OK;
}

// For pixels packed to exactly the rectangle's width, as Resample returns them.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT& rect, const std::vector<uint32_t>& pixels) {
    return WriteSurface(surface, rect, pixels.data(), size_t(rect.right - rect.left));
}

// Mean of each 8-bit channel over the box x0..x1, y0..y1, with the ends exclusive. The box must
// hold at least one texel or the division is by zero. Alpha is averaged like the colours and does
// not weight them.
uint32_t Average(const uint32_t* base, size_t stride, UINT x0, UINT x1, UINT y0, UINT y1) {
    uint64_t sum[4] = {0, 0, 0, 0};
    for (UINT y = y0; y < y1; ++y) {
        const uint32_t* row = base + size_t(y) * stride;
        for (UINT x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c) sum[c] += (row[x] >> (8 * c)) & 255;
    }
    const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
    uint32_t v = 0;
    // Adding n / 2 rounds to nearest: over four texels a sum of 2 gives (2 + 2) / 4 = 1, while a
    // sum of 1 gives 3 / 4 = 0.
    for (int c = 0; c < 4; ++c) v |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
    return v;
}

// The source (w x h) resampled to dw x dh with a filter, after the colour key.
std::vector<uint32_t> Resample(const uint32_t* source, UINT w, UINT h, UINT dw, UINT dh, DWORD filter,
                               D3DCOLOR colorKey) {
    std::vector<uint32_t> keyed;
    // A key of 0 means no key. The compare takes in all 32 bits, so 0xFFFF00FF hits opaque magenta
    // only. Keying happens before filtering, on a copy because the source is const; after
    // filtering, blended edge texels would no longer equal the key.
    if (colorKey) {
        keyed.assign(source, source + size_t(w) * h);
        for (uint32_t& p : keyed)
            if (p == colorKey) p = 0;
        source = keyed.data();
    }
    // Starts as transparent black, which is what remains wherever the unscaled copy below does not
    // reach.
    std::vector<uint32_t> out(size_t(dw) * dh, 0);
    // The low byte names the filter kind and the flag bits above it are dropped. D3DX_DEFAULT has
    // all bits set, so it is tested before masking.
    const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter & 0xFF);
    // With no filter nothing is scaled: the common top left part is copied, so a 4 x 4 source
    // fills one corner of an 8 x 8 result. Equal sizes take the same copy under any filter, since
    // there is nothing to resample.
    if (kind == D3DX_FILTER_NONE || (w == dw && h == dh)) {
        const UINT cw = std::min(w, dw), ch = std::min(h, dh);
        for (UINT y = 0; y < ch; ++y) std::memcpy(&out[size_t(y) * dw], source + size_t(y) * w, cw * 4);
        return out;
    }
    // A box halving (each mip level from the one above): two by two texels, as Average sums them.
    if (kind != D3DX_FILTER_POINT && dw * 2 == w && dh * 2 == h) {
        // Only an exact halving of both sides gets here. Going from 8 x 1 to 4 x 1 does not, as 1
        // * 2 is not 1, and is left to the general loop, so row b exists for every y.
        for (UINT y = 0; y < dh; ++y) {
            const uint32_t* a = source + size_t(2 * y) * w;
            const uint32_t* b = a + w;
            uint32_t* d = &out[size_t(y) * dw];
            for (UINT x = 0; x < dw; ++x) {
                // The four texels of one 2 x 2 box: p and q from the upper row, r and t from the
                // lower.
                const uint32_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], t = b[2 * x + 1];
                // Red and blue, then alpha and green, two channels at once in 10-bit lanes.
                const uint64_t rb = (uint64_t(p & 0x00FF00FF) + (q & 0x00FF00FF) + (r & 0x00FF00FF) + (t & 0x00FF00FF) +
                                     0x00020002) >>
                                    2;
                // A lane holds at most 4 * 255 + 2 = 1022, which fits in 10 bits, so it cannot
                // carry into the next lane 16 bits up. The constant adds 2 to each lane, the same
                // rounding as n / 2 in Average: 10, 20, 30 and 41 give 103 >> 2 = 25.
                const uint64_t ag = (uint64_t((p >> 8) & 0x00FF00FF) + ((q >> 8) & 0x00FF00FF) +
                                     ((r >> 8) & 0x00FF00FF) + ((t >> 8) & 0x00FF00FF) + 0x00020002) >>
                                    2;
                // The shift pushes the upper lane's two remainder bits down to bits 14 and 15; the
                // masks remove them before the two halves are joined.
                d[x] = uint32_t(rb & 0x00FF00FF) | uint32_t((ag & 0x00FF00FF) << 8);
            }
        }
        return out;
    }
    for (UINT y = 0; y < dh; ++y) {
        uint32_t* d = &out[size_t(y) * dw];
        if (kind == D3DX_FILTER_POINT) {
            // Takes the source row under the centre of the target row: shrinking 4 rows to 2 picks
            // rows 1 and 3, and enlarging 2 to 4 picks 0, 0, 1, 1. As 2y + 1 is less than 2dh, the
            // result stays below h. The 64-bit products keep large sizes from overflowing.
            const UINT sy = UINT((uint64_t(y) * 2 + 1) * h / (uint64_t(dh) * 2));
            for (UINT x = 0; x < dw; ++x)
                d[x] = source[size_t(sy) * w + UINT((uint64_t(x) * 2 + 1) * w / (uint64_t(dw) * 2))];
            continue;
        }
        // Every filter other than none and point ends up here as a box average, linear and
        // triangle included.
        const UINT y0 = UINT(uint64_t(y) * h / dh);
        // The start is rounded down and the end up, so a row that straddles two boxes counts fully
        // in both: from 5 rows to 2, the boxes are rows 0 to 2 and 2 to 4. The end is always past
        // the start, which Average relies on, and never past h.
        const UINT y1 = std::max<UINT>(y0 + 1, UINT((uint64_t(y + 1) * h + dh - 1) / dh));
        for (UINT x = 0; x < dw; ++x) {
            // Same rule across: enlarging 2 columns to 4 gives boxes of one column each, 0, 0, 1,
            // 1, so whole-number enlargements repeat texels without blending them.
            const UINT x0 = UINT(uint64_t(x) * w / dw);
            const UINT x1 = std::max<UINT>(x0 + 1, UINT((uint64_t(x + 1) * w + dw - 1) / dw));
            d[x] = Average(source, w, x0, x1, y0, y1);
        }
    }
    return out;
}

// Common last step of the surface, texture and cube face loads. A null rectangle stands for the
// whole surface or the whole picture, and the filter and key apply only on the way through
// Resample.
HRESULT LoadSurfaceFromPicture(IDirect3DSurface9* dest, const RECT* destRect, const Picture& picture,
                               const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    D3DSURFACE_DESC desc{};
    if (!dest || FAILED(dest->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const RECT d = destRect ? *destRect : WholeRect(desc.Width, desc.Height);
    const RECT s = srcRect ? *srcRect : WholeRect(picture.width, picture.height);
    // Both rectangles are checked here because the copies below and WriteSurface index with them
    // unchecked. An empty picture fails too, since its whole rectangle is empty.
    if (!RectInside(d, desc.Width, desc.Height) || !RectInside(s, picture.width, picture.height))
        return D3DERR_INVALIDCALL;
    const UINT sw = UINT(s.right - s.left), sh = UINT(s.bottom - s.top);
    const UINT dw = UINT(d.right - d.left), dh = UINT(d.bottom - d.top);
    // Same size and no key: the picture's rows go straight into the surface.
    if (sw == dw && sh == dh && colorKey == 0)
        return WriteSurface(dest, d, picture.pixels.data() + size_t(s.top) * picture.width + s.left, picture.width);
    // Resample expects rows packed to the source width, so a smaller source rectangle is first
    // copied out of the picture. A rectangle as large as the picture must start at 0, 0 once
    // RectInside has passed, and is used in place.
    std::vector<uint32_t> cut;
    const uint32_t* source = picture.pixels.data();
    if (sw != picture.width || sh != picture.height) {
        cut.resize(size_t(sw) * sh);
        for (UINT y = 0; y < sh; ++y)
            std::memcpy(&cut[size_t(y) * sw], &picture.pixels[size_t(s.top + y) * picture.width + s.left], sw * 4);
        source = cut.data();
    }
    return WriteSurface(dest, d, Resample(source, sw, sh, dw, dh, filter, colorKey));
}

// A null info is allowed, as the loaders treat it as optional. Depth and resource type are set for
// flat and cube pictures; the volume loader overwrites both afterwards.
void FillInfo(const Picture& picture, D3DXIMAGE_INFO* info) {
    if (!info) return;
    info->Width = picture.width;
    info->Height = picture.height;
    info->Depth = 1;
    info->MipLevels = picture.mipLevels;
    info->Format = picture.format;
    info->ResourceType = picture.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = picture.fileFormat;
}

// The whole picture file, through the platform's one whole-file reader.
HRESULT ReadFile(const char* file, std::vector<uint8_t>& bytes) {
    // Any failure of the reader comes back as the one code D3DERR_NOTFOUND.
    return vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(file), vantor::d3dx::kMaxPictureFileBytes,
                                           bytes)
               ? D3D_OK
               : D3DERR_NOTFOUND;
}

// Whether a picture file may be loaded into width x height with that many levels (0 for the
// whole chain), from its header alone: a file that does not read is invalid, one whose load
// would pass the load's budget is refused before anything is decoded.
HRESULT CheckLoad(const void* data, size_t size, UINT width, UINT height, UINT levels) {
    // The last argument of true makes ReadPicture stop at the header, so the size is known without
    // decoding pixels.
    Picture info;
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(data), size, info, true)) return D3DXERR_INVALIDDATA;
    // Zero stands for the picture's own size, so callers must not pass a zero that means an empty
    // target.
    if (width == 0) width = info.width;
    if (height == 0) height = info.height;
    return vantor::d3dx::LoadSizeAllowed(info.width, info.height, width, height, levels) ? D3D_OK : E_OUTOFMEMORY;
}

// Level i from level i - 1, for every level below the first, on the surfaces surfaceAt gives.
template <typename SurfaceAt>
HRESULT FillLevels(UINT levels, SurfaceAt surfaceAt, std::vector<uint32_t> above, UINT aboveWidth, UINT aboveHeight,
                   DWORD filter) {
    // Level 0 must already be written, with its texels passed in as above. Each result then
    // becomes the source of the next level. It is kept as ARGB words and not read back from the
    // surface, so loss from converting to a narrow format does not build up down the chain.
    for (UINT level = 1; level < levels; ++level) {
        const ComRef<IDirect3DSurface9> surface = surfaceAt(level);
        if (!surface) return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc{};
        if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
        // No filter would copy the top left corner of the level above instead of shrinking it, so
        // it is replaced by the box. The key is 0 because keying belongs to the load of level 0.
        std::vector<uint32_t> pixels = Resample(
            above.data(), aboveWidth, aboveHeight, desc.Width, desc.Height,
            filter == D3DX_DEFAULT || (filter & 0xFF) == D3DX_FILTER_NONE ? D3DX_FILTER_BOX : filter, 0);
        const HRESULT hr = WriteSurface(surface.Get(), WholeRect(desc.Width, desc.Height), pixels);
        if (FAILED(hr)) return hr;
        // The pixels and their size must change together, or the next Resample would step through
        // the rows with the wrong width.
        above = std::move(pixels);
        aboveWidth = desc.Width, aboveHeight = desc.Height;
    }
    return D3D_OK;
}

// Takes the levels from a flat texture; LoadCubeFace gives FillLevels the same kind of lambda for
// one cube face.
HRESULT FillMipChain(IDirect3DTexture9* texture, std::vector<uint32_t> above, UINT aboveWidth, UINT aboveHeight,
                     DWORD filter) {
    auto surfaceAt = [texture](UINT level) {
        ComRef<IDirect3DSurface9> surface;
        // An empty reference is how a failed lookup is reported; FillLevels turns it into
        // D3DERR_INVALIDCALL.
        if (FAILED(texture->GetSurfaceLevel(level, surface.Put()))) surface.Reset();
        return surface;
    };
    return FillLevels(texture->GetLevelCount(), surfaceAt, std::move(above), aboveWidth, aboveHeight, filter);
}

// One face of a cube picture: the first face is the picture's own pixels.
HRESULT LoadCubeFace(IDirect3DCubeTexture9* cube, int face, const Picture& picture, DWORD filter, DWORD mipFilter,
                     D3DCOLOR colorKey) {
    // The face is wrapped as a flat picture of its own so that LoadSurfaceFromPicture can treat it
    // like any other.
    Picture one;
    one.width = picture.width, one.height = picture.height, one.format = picture.format;
    // Faces 1 to 5 are faces[0] to faces[4]. The index is not checked here: the cube loader
    // refuses a picture without exactly five extra faces before calling.
    one.pixels = face == 0 ? picture.pixels : picture.faces[size_t(face - 1)];
    auto surfaceAt = [cube, face](UINT level) {
        ComRef<IDirect3DSurface9> surface;
        if (FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.Put()))) surface.Reset();
        return surface;
    };
    const ComRef<IDirect3DSurface9> top = surfaceAt(0);
    if (!top) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    HRESULT hr = top->GetDesc(&desc);
    if (SUCCEEDED(hr)) hr = LoadSurfaceFromPicture(top.Get(), nullptr, one, nullptr, filter, colorKey);
    // The lower levels start from what level 0 now holds, already scaled to the cube's size and
    // keyed. With a single level the read is skipped.
    Picture level0;
    if (SUCCEEDED(hr) && cube->GetLevelCount() > 1)
        hr = ReadSurface(top.Get(), WholeRect(desc.Width, desc.Height), level0);
    if (FAILED(hr) || cube->GetLevelCount() < 2) return hr;
    return FillLevels(cube->GetLevelCount(), surfaceAt, std::move(level0.pixels), desc.Width, desc.Height, mipFilter);
}

// A DDS file of the blocks covering a rectangle that starts on a block corner.
bool SaveBlocks(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const RECT& rect, std::vector<uint8_t>& out) {
    // Left and top must be multiples of 4, which the caller has tested. Right and bottom need not
    // be: a height of 6 gives (6 + 3) / 4 = 2 rows of blocks, the last one only partly covered.
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    const size_t rowBytes = vantor::d3d9::dxt::RowPitch(desc.Format, w);
    const UINT rows = (h + 3) / 4;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    std::vector<uint8_t> blocks(rowBytes * rows);
    // Bytes before the first wanted block in a row: a left edge of 8 skips two blocks.
    const size_t skip = size_t(rect.left / 4) * vantor::d3d9::dxt::BlockBytes(desc.Format);
    // One pass copies a row of blocks, which is four rows of texels. That is why top is divided by
    // 4 and Pitch is the distance between block rows.
    for (UINT row = 0; row < rows; ++row)
        std::memcpy(&blocks[row * rowBytes],
                    static_cast<const uint8_t*>(locked.pBits) + size_t(rect.top / 4 + row) * locked.Pitch + skip,
                    rowBytes);
    surface->UnlockRect();
    return vantor::d3dx::WriteDdsBlocks(w, h, desc.Format, blocks.data(), out);
}

}  // namespace

// Reads the header only, so asking for a picture's size and format does not cost a decode. Unlike
// in the loaders, a null srcInfo is an error, as there would be nothing to return.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* srcData, UINT srcDataSize, D3DXIMAGE_INFO* srcInfo) {
    Picture picture;
    if (!srcData || !srcInfo) return D3DERR_INVALIDCALL;
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, true))
        return D3DXERR_INVALIDDATA;
    FillInfo(picture, srcInfo);
    return D3D_OK;
}

// Reads the whole file and then goes through the in-memory version, so both report the same
// values.
HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo) {
    std::vector<uint8_t> bytes;
    if (!srcFile || !srcInfo) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), srcInfo);
}

// Adjusts the caller's values in place to what the device can create. Each pointer may be null, in
// which case that value is neither read nor returned, though a missing size still gets a working
// value for the other steps.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* numMipLevels,
                                     DWORD usage, D3DFORMAT* format, D3DPOOL) {
    if (!device) return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
    UINT w = width ? *width : 0, h = height ? *height : 0;
    // A side left open follows the other one, and 256 is used when both are open. The two default
    // markers are the largest UINT values, so the less-than test keeps either from being taken as
    // a real height.
    if (w == 0 || w == D3DX_DEFAULT || w == D3DX_DEFAULT_NONPOW2) w = (h && h < D3DX_DEFAULT_NONPOW2) ? h : 256;
    if (h == 0 || h == D3DX_DEFAULT || h == D3DX_DEFAULT_NONPOW2) h = w;
    // The order matters: powers of two, then square, then the device's limits, so the limits have
    // the last word. On a device needing both, 300 x 200 becomes 512 x 256 and then 512 x 512.
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) w = RoundUpPow2(w), h = RoundUpPow2(h);
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
    if (caps.MaxTextureWidth) w = std::min<UINT>(w, caps.MaxTextureWidth);
    if (caps.MaxTextureHeight) h = std::min<UINT>(h, caps.MaxTextureHeight);
    if (width) *width = w;
    if (height) *height = h;
    if (numMipLevels) {
        // Counted from the adjusted size, so a request for more levels than the final texture can
        // have is cut to its full chain.
        const UINT full = FullChain(w, h);
        UINT levels = *numMipLevels;
        if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
        if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) levels = 1;
        *numMipLevels = levels;
    }
    if (format) {
        // An open format becomes A8R8G8B8 here; loaders that want the file's own format must put
        // it in before calling.
        if (*format == D3DFMT_UNKNOWN || *format == D3DFORMAT(D3DX_FROM_FILE)) *format = D3DFMT_A8R8G8B8;
        if (!FormatSupported(device, usage, *format)) {
            // Tries the nearest format first and falls back to A8R8G8B8 as the last resort.
            D3DFORMAT nearest = NearestFormat(*format);
            if (!FormatSupported(device, usage, nearest)) nearest = D3DFMT_A8R8G8B8;
            *format = nearest;
        }
    }
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    // The out pointer is cleared before anything else can fail, so a caller that ignores the
    // result finds null and not an old pointer.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device) return D3DERR_INVALIDCALL;
    // Works on this function's own copies of the arguments, so the texture may differ in size,
    // levels and format from the request without the caller being told.
    HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr)) return hr;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY*, IDirect3DTexture9** texture) {
    // Runs in a fixed order: header, size budget, full decode, texture creation, level 0, then the
    // mip levels. The palette argument is unnamed and ignored.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !srcData) return D3DERR_INVALIDCALL;
    Picture picture;
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, true))
        return D3DXERR_INVALIDDATA;
    // Open sizes are replaced by the file's before D3DXCreateTexture sees them; otherwise the
    // requirements check would choose 256.
    if (width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE)
        width = picture.width;
    if (height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE)
        height = picture.height;
    if (mipLevels == D3DX_FROM_FILE) mipLevels = picture.mipLevels;
    // The load's budget from the header, before anything is decoded.
    if (!vantor::d3dx::LoadSizeAllowed(picture.width, picture.height, width, height,
                                       mipLevels == D3DX_DEFAULT ? 0 : mipLevels))
        return E_OUTOFMEMORY;
    // The second read, now with pixels, happens only after the budget check has passed.
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, false))
        return D3DXERR_INVALIDDATA;
    if (format == D3DFMT_UNKNOWN || format == D3DFORMAT(D3DX_FROM_FILE)) format = picture.format;
    // Holds the texture until every level is filled. An early return releases it and leaves the
    // caller's pointer null, so no half-filled texture gets out.
    ComRef<IDirect3DTexture9> made;
    HRESULT hr = D3DXCreateTexture(device, width, height, mipLevels, usage, format, pool, made.Put());
    if (FAILED(hr)) return hr;
    ComRef<IDirect3DSurface9> top;
    hr = made->GetSurfaceLevel(0, top.Put());
    if (SUCCEEDED(hr)) hr = LoadSurfaceFromPicture(top.Get(), nullptr, picture, nullptr, filter, colorKey);
    // Level 0 is read back because the device may have changed its size: a picture 300 wide can
    // sit in a texture 512 wide, and the chain must start from the 512.
    if (SUCCEEDED(hr) && made->GetLevelCount() > 1) {
        D3DSURFACE_DESC desc{};
        made->GetLevelDesc(0, &desc);
        Picture level0;
        hr = ReadSurface(top.Get(), WholeRect(desc.Width, desc.Height), level0);
        if (SUCCEEDED(hr)) hr = FillMipChain(made.Get(), std::move(level0.pixels), desc.Width, desc.Height, mipFilter);
    }
    if (FAILED(hr)) return hr;
    FillInfo(picture, srcInfo);
    *texture = made.Detach();
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture) {
    // Cleared ahead of the argument and file checks, so those failures also leave the caller with
    // null.
    if (texture) *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (!srcFile || !texture) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, srcInfo, palette,
                                               texture);
}

// Size and format come from the file, the mip chain is full, both filters are the default box and
// there is no colour key.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture) {
    return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Same course as the flat texture loader, with one size for both sides and six faces to fill. The
// texture reaches the caller only when all six have loaded.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize,
                                                UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** cubeTexture) {
    if (!cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    if (!device || !srcData) return D3DERR_INVALIDCALL;
    Picture picture;
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, false))
        return D3DXERR_INVALIDDATA;
    // Flat pictures are refused, as are non-square ones. The count of five is what lets
    // LoadCubeFace index faces without a check.
    if (!picture.cube || picture.width != picture.height || picture.faces.size() != 5) return D3DXERR_INVALIDDATA;
    if (size == 0 || size == D3DX_DEFAULT || size == D3DX_DEFAULT_NONPOW2 || size == D3DX_FROM_FILE)
        size = picture.width;
    if (mipLevels == D3DX_FROM_FILE) mipLevels = picture.mipLevels;
    if (format == D3DFMT_UNKNOWN || format == D3DFORMAT(D3DX_FROM_FILE)) format = picture.format;
    // The requirements check wants two sides, so the one size is passed as both and joined again
    // afterwards.
    UINT height = size;
    HRESULT hr = D3DXCheckTextureRequirements(device, &size, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr)) return hr;
    size = std::max(size, height);  // faces are square
    ComRef<IDirect3DCubeTexture9> made;
    hr = device->CreateCubeTexture(size, mipLevels, usage, format, pool, made.Put(), nullptr);
    if (FAILED(hr)) return hr;
    // Stops at the first face that fails and keeps its error for the return below.
    for (int face = 0; face < 6 && SUCCEEDED(hr); ++face)
        hr = LoadCubeFace(made.Get(), face, picture, filter, mipFilter, colorKey);
    if (FAILED(hr)) return hr;
    FillInfo(picture, srcInfo);
    *cubeTexture = made.Detach();
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT size, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                         IDirect3DCubeTexture9** cubeTexture) {
    if (cubeTexture) *cubeTexture = nullptr;
    std::vector<uint8_t> bytes;
    if (!srcFile || !cubeTexture) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return D3DXCreateCubeTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), size, mipLevels, usage,
                                                   format, pool, filter, mipFilter, colorKey, srcInfo, palette,
                                                   cubeTexture);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                        const void* srcData, UINT srcDataSize, const RECT* srcRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    if (!destSurface || !srcData) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(destSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const RECT d = destRect ? *destRect : WholeRect(desc.Width, desc.Height);
    // The rectangle has not been checked yet; LoadSurfaceFromPicture does that later. Holding each
    // side to at least 1 keeps an inverted one, such as 10 - 20, from becoming a huge UINT, and an
    // empty one from becoming 0, which CheckLoad takes as the picture's own size.
    HRESULT hr = CheckLoad(srcData, srcDataSize, UINT(std::max<LONG>(1, d.right - d.left)),
                           UINT(std::max<LONG>(1, d.bottom - d.top)), 1);
    if (FAILED(hr)) return hr;
    Picture picture;
    if (!vantor::d3dx::ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, false))
        return D3DXERR_INVALIDDATA;
    hr = LoadSurfaceFromPicture(destSurface, destRect, picture, srcRect, filter, colorKey);
    // srcInfo is written only on success, so after a failure it still holds what the caller had in
    // it.
    if (SUCCEEDED(hr)) FillInfo(picture, srcInfo);
    return hr;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize,
                                                  UINT width, UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                                  D3DFORMAT, D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey,
                                                  D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                                  IDirect3DVolumeTexture9** volumeTexture) {
    // The format and both filters are unnamed and ignored: the texture is always A8R8G8B8 and
    // texels are picked by nearest position. Only the colour key changes their values.
    if (!volumeTexture) return D3DERR_INVALIDCALL;
    *volumeTexture = nullptr;
    if (!device || !srcData) return D3DERR_INVALIDCALL;
    const auto* bytes = static_cast<const uint8_t*>(srcData);
    Picture picture;
    // A volume DDS is tried first, then any ordinary picture. Cubes are refused, because their
    // extra images are faces and not slices.
    if (!vantor::d3dx::ReadDdsVolume(bytes, srcDataSize, picture) &&
        (!vantor::d3dx::ReadPicture(bytes, srcDataSize, picture, false) || picture.cube))
        return D3DXERR_INVALIDDATA;
    auto fromFile = [](UINT v, UINT file) {
        return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE ? file : v;
    };
    width = fromFile(width, picture.width);
    height = fromFile(height, picture.height);
    depth = fromFile(depth, picture.depth);
    // Sizes asked for are held to what the file's pixels may be, so no request can ask more.
    if (!vantor::d3dx::PictureSizeAllowed(width, height) || depth > vantor::d3dx::kMaxPictureDepth ||
        uint64_t(width) * height * depth > vantor::d3dx::kMaxPicturePixels)
        return D3DERR_INVALIDCALL;
    // Like FullChain, but depth counts too: 4 x 4 x 16 has 5 levels.
    UINT full = 1;
    for (UINT s = std::max({width, height, depth}); s > 1; s >>= 1) ++full;
    // The file's level count is capped to the full chain of the requested size, which may be
    // smaller than the file's.
    if (mipLevels == D3DX_FROM_FILE) mipLevels = std::min<UINT>(picture.mipLevels, full);
    if (mipLevels == 0 || mipLevels == D3DX_DEFAULT || mipLevels > full) mipLevels = full;
    ComRef<IDirect3DVolumeTexture9> made;
    HRESULT hr = device->CreateVolumeTexture(width, height, depth, mipLevels, usage, D3DFMT_A8R8G8B8, pool, made.Put(),
                                             nullptr);
    if (FAILED(hr)) return hr;
    // Slice 0 is the picture's own pixels and slice z is slices[z - 1], the same split as with
    // cube faces. A texel equal to the key becomes transparent black.
    auto texel = [&](uint32_t x, uint32_t y, uint32_t z) {
        const std::vector<uint32_t>& slice = z == 0 ? picture.pixels : picture.slices[z - 1];
        const uint32_t c = slice[size_t(y) * picture.width + x];
        return colorKey && c == colorKey ? 0u : c;
    };
    // Every level is sampled straight from the file's picture, not from the level above, so no
    // level depends on another.
    for (UINT level = 0; level < mipLevels; ++level) {
        // Each side stops at 1 while the others go on shrinking: 8 x 4 x 2 goes to 4 x 2 x 1, 2 x
        // 1 x 1 and 1 x 1 x 1.
        const UINT lw = std::max(1u, width >> level), lh = std::max(1u, height >> level),
                   ld = std::max(1u, depth >> level);
        D3DLOCKED_BOX box{};
        if (FAILED(hr = made->LockBox(level, &box, nullptr, 0))) return hr;
        for (UINT z = 0; z < ld; ++z)
            for (UINT y = 0; y < lh; ++y) {
                // Rows and slices are found through the box's pitches, which may include padding.
                // Texels can be stored as plain words because the texture is A8R8G8B8.
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.pBits) + size_t(z) * box.SlicePitch +
                                                        size_t(y) * box.RowPitch);
                // Scales each coordinate by file size over level size, rounded down: a level 2
                // wide over a file 4 wide takes columns 0 and 2. As x is below lw, the result
                // stays inside the file.
                for (UINT x = 0; x < lw; ++x)
                    row[x] = texel(uint32_t(uint64_t(x) * picture.width / lw),
                                   uint32_t(uint64_t(y) * picture.height / lh),
                                   uint32_t(uint64_t(z) * picture.depth / ld));
            }
        made->UnlockBox(level);
    }
    if (srcInfo) {
        // FillInfo writes a depth of 1 and a flat or cube type, so the two volume values must be
        // set after it.
        FillInfo(picture, srcInfo);
        srcInfo->Depth = picture.depth;
        srcInfo->ResourceType = D3DRTYPE_VOLUMETEXTURE;
    }
    *volumeTexture = made.Detach();
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                           UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                           PALETTEENTRY* palette, IDirect3DVolumeTexture9** volumeTexture) {
    // Cleared first, so that a missing file also leaves the caller with null.
    if (volumeTexture) *volumeTexture = nullptr;
    std::vector<uint8_t> bytes;
    if (!srcFile || !volumeTexture) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return D3DXCreateVolumeTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, depth,
                                                     mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                                                     srcInfo, palette, volumeTexture);
}

// The palette is only handed on; the in-memory version does not use it.
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                 const char* srcFile, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                 D3DXIMAGE_INFO* srcInfo) {
    std::vector<uint8_t> bytes;
    if (!destSurface || !srcFile) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return D3DXLoadSurfaceFromFileInMemory(destSurface, destPalette, destRect, bytes.data(), UINT(bytes.size()),
                                           srcRect, filter, colorKey, srcInfo);
}

// Copies by way of an ARGB picture, so the two surfaces may differ in format and size. The source
// is unlocked before the destination is locked, so one surface can serve as both.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* srcSurface, const PALETTEENTRY*, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colorKey) {
    if (!destSurface || !srcSurface) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(srcSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const RECT s = srcRect ? *srcRect : WholeRect(desc.Width, desc.Height);
    if (!RectInside(s, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    Picture picture;
    HRESULT hr = ReadSurface(srcSurface, s, picture);
    if (FAILED(hr)) return hr;
    // The picture holds just the source rectangle, so its rectangle is null here; passing srcRect
    // again would apply the offset twice.
    return LoadSurfaceFromPicture(destSurface, destRect, picture, nullptr, filter, colorKey);
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* base, const PALETTEENTRY*, UINT srcLevel, DWORD filter) {
    // The type test is what makes the cast below valid: cube and volume textures are turned away.
    if (!base || base->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    // The default means level 0, the only source level accepted. The levels below it are all
    // rebuilt from its present contents.
    if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
    if (srcLevel != 0 || texture->GetLevelCount() < 1) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    ComRef<IDirect3DSurface9> surface;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || FAILED(texture->GetSurfaceLevel(0, surface.Put())))
        return D3DERR_INVALIDCALL;
    Picture level0;
    const HRESULT hr = ReadSurface(surface.Get(), WholeRect(desc.Width, desc.Height), level0);
    if (FAILED(hr)) return hr;
    return FillMipChain(texture, std::move(level0.pixels), desc.Width, desc.Height, filter);
}

// The output is built fully in memory before the file is written, so a surface that cannot be read
// or encoded does not touch the destination.
HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY*, const RECT* srcRect) {
    if (!destFile || !srcSurface) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(srcSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const RECT s = srcRect ? *srcRect : WholeRect(desc.Width, desc.Height);
    if (!RectInside(s, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    if (destFormat == D3DXIFF_DDS && vantor::d3dx::dds::IsBlockFormat(desc.Format) && s.left % 4 == 0 &&
        s.top % 4 == 0) {
        // Blocks are written as the surface keeps them: decoding and encoding again would add
        // the codec's error a second time.
        std::vector<uint8_t> bytes;
        if (!SaveBlocks(srcSurface, desc, s, bytes)) return D3DERR_INVALIDCALL;
        return vantor::d3dx::WriteWholeFile(destFile, bytes) ? D3D_OK : D3DXERR_CANNOTWRITEFILE;
    }
    Picture picture;
    HRESULT hr = ReadSurface(srcSurface, s, picture);
    if (FAILED(hr)) return hr;
    // Taken from the surface's format and not from the pixels, so the meaningless top byte of an X
    // format is not saved as transparency.
    const bool alpha = HasAlpha(desc.Format);
    std::vector<uint8_t> bytes;
    bool ok = false;
    switch (destFormat) {
        case D3DXIFF_BMP:
        case D3DXIFF_DIB: ok = vantor::d3dx::WriteBmp(picture, alpha, bytes); break;
        case D3DXIFF_JPG: ok = vantor::d3dx::WriteJpeg(picture, kJpegQuality, bytes); break;
        case D3DXIFF_PNG: ok = vantor::d3dx::WritePng(picture, alpha, bytes); break;
        case D3DXIFF_DDS: {
            D3DFORMAT format = desc.Format;
            // Block formats and X8R8G8B8 keep their format in the file; others are saved as
            // A8R8G8B8. A block surface gets here only if the rectangle starts off a block corner,
            // so its texels must be encoded afresh.
            if (!vantor::d3dx::dds::IsBlockFormat(format) && format != D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
            ok = vantor::d3dx::WriteDds(picture, format, bytes);
            break;
        }
        default: return D3DERR_INVALIDCALL;
    }
    if (!ok) return D3DERR_INVALIDCALL;
    return vantor::d3dx::WriteWholeFile(destFile, bytes) ? D3D_OK : D3DXERR_CANNOTWRITEFILE;
}

// Saves level 0 alone, whole; lower mip levels do not go into the file, not even a DDS.
HRESULT D3DXSaveTextureToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DBaseTexture9* srcTexture,
                               const PALETTEENTRY* srcPalette) {
    if (!destFile || !srcTexture || srcTexture->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
    ComRef<IDirect3DSurface9> level;
    if (FAILED(static_cast<IDirect3DTexture9*>(srcTexture)->GetSurfaceLevel(0, level.Put()))) return D3DERR_INVALIDCALL;
    return D3DXSaveSurfaceToFileA(destFile, destFormat, level.Get(), srcPalette, nullptr);
}

// Only reads the file; the checks on its contents and the filling of levels are in the in-memory
// version.
HRESULT vantor::d3dx::LoadTextureLevelsFromFile(IDirect3DTexture9* texture, const char* srcFile, DWORD firstFilter,
                                                DWORD otherFilter, D3DCOLOR colorKey) {
    std::vector<uint8_t> bytes;
    if (!texture || !srcFile) return D3DERR_INVALIDCALL;
    if (FAILED(ReadFile(srcFile, bytes))) return D3DERR_NOTFOUND;
    return LoadTextureLevelsFromFileInMemory(texture, bytes.data(), bytes.size(), firstFilter, otherFilter, colorKey);
}

HRESULT vantor::d3dx::LoadTextureLevelsFromFileInMemory(IDirect3DTexture9* texture, const void* srcData,
                                                        size_t srcDataSize, DWORD firstFilter, DWORD otherFilter,
                                                        D3DCOLOR colorKey) {
    // Fills a texture that already exists, so its size, format and level count stay as they are
    // and the picture is scaled to fit.
    if (!texture || !srcData) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
    // Checked against the texture's real size and level count, from the header, before the full
    // decode.
    const HRESULT fits = CheckLoad(srcData, srcDataSize, desc.Width, desc.Height, texture->GetLevelCount());
    if (FAILED(fits)) return fits;
    Picture picture;
    if (!ReadPicture(static_cast<const uint8_t*>(srcData), srcDataSize, picture, false)) return D3DXERR_INVALIDDATA;
    // Each level is resampled from the full picture, not from the level above as in FillLevels.
    // The colour key is therefore applied again each time, since the picture itself is never
    // changed.
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        ComRef<IDirect3DSurface9> surface;
        // Only level 0 is required. If a lower level fails, the loop ends with success, and that
        // level and those after it are not filled.
        if (FAILED(texture->GetSurfaceLevel(level, surface.Put()))) return level == 0 ? D3DERR_INVALIDCALL : D3D_OK;
        const HRESULT hr = LoadSurfaceFromPicture(surface.Get(), nullptr, picture, nullptr,
                                                  level == 0 ? firstFilter : otherFilter, colorKey);
        if (FAILED(hr)) return level == 0 ? hr : D3D_OK;
    }
    return D3D_OK;
}
