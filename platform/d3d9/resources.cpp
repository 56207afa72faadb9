// Surfaces, textures and vertex/index buffers. Each keeps a CPU copy in its own format; a
// lock hands out that copy and an unlock uploads what changed, converted for GL.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/device_internal.h"
#include "platform/d3d9/dxt.h"
#include "platform/win32/gdi.h"

namespace vantor::d3d9 {

// ---------------------------------------------------------------------------------------
// Formats

int FormatBytesPerPixel(D3DFORMAT format) {
    // Block-compressed and unlisted formats give 0, since neither has a whole number of bytes for
    // a single pixel here. Block formats are sized through the dxt helpers instead, and
    // Surface::LockRect takes a zero pitch to mean that the format cannot be locked.
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_G16R16:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D32:
        case D3DFMT_D24X4S4:
        case D3DFMT_INDEX32: return 4;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8:
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
        case D3DFMT_INDEX16: return 2;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_R3G3B2:
        case D3DFMT_A4L4:
        case D3DFMT_P8: return 1;
        default: return 0;
    }
}

// The list is wider than the sizes above: D32F_LOCKABLE and D24FS8 are depth formats here, yet
// FormatBytesPerPixel answers 0 for them. A true result therefore doesn't promise a usable pixel
// size.
bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D16:
        case D3DFMT_D32F_LOCKABLE:
        case D3DFMT_D24FS8: return true;
        default: return false;
    }
}

// Each uncompressed format accepted here has its own decoding in ConvertRowToBgra. Add a format to
// both places together, or its texels reach GL as opaque black.
bool IsTextureFormatSupported(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return true;
        default: return false;
    }
}

// Rows are packed with no padding: five R5G6B5 pixels take 10 bytes, not 12. For block formats a
// "row" is one row of 4 x 4 blocks, so code that steps by this pitch must divide y by 4.
size_t FormatRowPitch(D3DFORMAT format, UINT width) {
    if (dxt::IsBlockFormat(format)) return dxt::RowPitch(format, width);
    return size_t(FormatBytesPerPixel(format)) * width;
}

// Block formats can't use pitch times height, because their pitch covers four pixel rows at once.
size_t FormatImageBytes(D3DFORMAT format, UINT width, UINT height) {
    if (dxt::IsBlockFormat(format)) return dxt::ImageBytes(format, width, height);
    return FormatRowPitch(format, width) * height;
}

namespace {

// Scales a field of the given width to 0..255, rounding to nearest; half of max is added before
// the division. A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132, while 0 stays 0 and 31 becomes 255,
// so both ends of the range are exact.
inline uint8_t Expand(uint32_t value, int bits) {
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// The reverse of Expand, also rounded to nearest: 132 at 5 bits gives (132 * 31 + 127) / 255 = 16.
// For the field widths used here a value that went through Expand comes back unchanged, so reading
// pixels and storing them again doesn't drift.
inline uint32_t Shrink(uint8_t value, int bits) {
    uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

// Built from single bytes, low byte first, so the pointer needs no 2-byte alignment and the result
// doesn't depend on the host's byte order.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Decodes one row to B,G,R,A bytes, the layout that the GL uploads and the GDI bitmap use. The
// source pointer moves by the format's pixel size in each case, the target by 4. The two rows must
// not overlap, because the fast path uses memcpy.
void ConvertRowToBgra(D3DFORMAT format, const uint8_t* s, uint8_t* d, int width) {
    // The common 32-bit layouts are already the target's byte order: copied whole.
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // The guard matters because width is signed: a negative value cast to size_t would turn
        // into an enormous length.
        if (width > 0) std::memcpy(d, s, size_t(width) * 4);
        // The fourth byte of an X8 pixel holds whatever the application left there. It is forced
        // to 255 so that the texel is opaque when sampled as RGBA.
        if (format == D3DFMT_X8R8G8B8)
            for (int x = 0; x < width; ++x) d[4 * x + 3] = 255;
        return;
    }
    for (int x = 0; x < width; ++x, d += 4) {
        // Black and opaque are the starting values, so a case sets just the channels its format
        // has. Formats without alpha end up at 255 without further work.
        uint8_t b = 0, g = 0, r = 0, a = 255;
        switch (format) {
            case D3DFMT_A8R8G8B8:
                b = s[0], g = s[1], r = s[2], a = s[3];
                s += 4;
                break;
            case D3DFMT_X8R8G8B8:
                b = s[0], g = s[1], r = s[2];
                s += 4;
                break;
            case D3DFMT_A8B8G8R8:
                r = s[0], g = s[1], b = s[2], a = s[3];
                s += 4;
                break;
            case D3DFMT_X8B8G8R8:
                r = s[0], g = s[1], b = s[2];
                s += 4;
                break;
            case D3DFMT_R8G8B8:
                b = s[0], g = s[1], r = s[2];
                s += 3;
                break;
            case D3DFMT_R5G6B5: {
                uint16_t v = Load16(s);
                // The green field has six bits, the others five. For 0x8410 the fields are 16, 32
                // and 16, which expand to r 132, g 130 and b 132.
                r = Expand(v >> 11, 5), g = Expand((v >> 5) & 63, 6), b = Expand(v & 31, 5);
                s += 2;
                break;
            }
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5: {
                uint16_t v = Load16(s);
                r = Expand((v >> 10) & 31, 5), g = Expand((v >> 5) & 31, 5), b = Expand(v & 31, 5);
                // The single alpha bit becomes fully opaque or fully transparent. For X1R5G5B5 the
                // top bit is ignored and alpha stays 255.
                if (format == D3DFMT_A1R5G5B5) a = (v & 0x8000) ? 255 : 0;
                s += 2;
                break;
            }
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4: {
                uint16_t v = Load16(s);
                // Each nibble expands by a factor of 17, so 8 becomes 136 and 15 becomes 255.
                r = Expand((v >> 8) & 15, 4), g = Expand((v >> 4) & 15, 4), b = Expand(v & 15, 4);
                if (format == D3DFMT_A4R4G4B4) a = Expand(v >> 12, 4);
                s += 2;
                break;
            }
            case D3DFMT_A8R3G3B2: {
                uint16_t v = Load16(s);
                r = Expand((v >> 5) & 7, 3), g = Expand((v >> 2) & 7, 3), b = Expand(v & 3, 2);
                // The high byte is a full 8-bit alpha and needs no scaling; the colour sits in the
                // low byte as 3, 3 and 2 bits.
                a = static_cast<uint8_t>(v >> 8);
                s += 2;
                break;
            }
            case D3DFMT_R3G3B2:
                r = Expand((s[0] >> 5) & 7, 3), g = Expand((s[0] >> 2) & 7, 3), b = Expand(s[0] & 3, 2);
                s += 1;
                break;
            case D3DFMT_A8:
                // Colour stays at zero, which matches how Direct3D samples an alpha-only texture.
                a = s[0];
                s += 1;
                break;
            case D3DFMT_L8:
                r = g = b = s[0];
                s += 1;
                break;
            case D3DFMT_A4L4:
                // Luminance is the low nibble and alpha the high one: 0xF8 gives grey 136 with
                // alpha 255.
                r = g = b = Expand(s[0] & 15, 4);
                a = Expand(s[0] >> 4, 4);
                s += 1;
                break;
            case D3DFMT_A8L8:
                r = g = b = s[0];
                a = s[1];
                s += 2;
                break;
            // An unlisted format leaves the source pointer where it is and writes opaque black, so
            // nothing is read from a row whose pixel size isn't known.
            default: break;
        }
        d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
}

// Encodes B,G,R,A bytes into a format's own layout; used for pixels read back from GL, pixels
// drawn through GDI and mip levels built on the CPU. A format with no case of its own is filled
// with zero bytes of its pixel size, and one of unknown size gets nothing written.
void ConvertRowFromBgra(D3DFORMAT format, const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 4) {
        uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
        switch (format) {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8:
                // The unused byte is stored as 255 and not as the source alpha, so an X8 row has
                // the same bytes whatever alpha was drawn.
                d[0] = b, d[1] = g, d[2] = r, d[3] = (format == D3DFMT_X8R8G8B8) ? 255 : a;
                d += 4;
                break;
            case D3DFMT_A8B8G8R8:
            case D3DFMT_X8B8G8R8:
                d[0] = r, d[1] = g, d[2] = b, d[3] = (format == D3DFMT_X8B8G8R8) ? 255 : a;
                d += 4;
                break;
            case D3DFMT_R8G8B8:
                d[0] = b, d[1] = g, d[2] = r;
                d += 3;
                break;
            case D3DFMT_R5G6B5:
                // Shrink never returns more than its field can hold, so the shifted parts cannot
                // run into each other and need no masking.
                Store16(d, (Shrink(r, 5) << 11) | (Shrink(g, 6) << 5) | Shrink(b, 5));
                d += 2;
                break;
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5:
                // Alpha is cut at the middle: 128 and above sets the bit, 127 and below clears it.
                // X1R5G5B5 sets the bit in all pixels.
                Store16(d, ((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000u : 0u) | (Shrink(r, 5) << 10) |
                               (Shrink(g, 5) << 5) | Shrink(b, 5));
                d += 2;
                break;
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4:
                Store16(d, ((format == D3DFMT_X4R4G4B4 ? 15u : Shrink(a, 4)) << 12) | (Shrink(r, 4) << 8) |
                               (Shrink(g, 4) << 4) | Shrink(b, 4));
                d += 2;
                break;
            default: {
                int bytes = FormatBytesPerPixel(format);
                std::memset(d, 0, static_cast<size_t>(bytes));
                d += bytes;
                break;
            }
        }
    }
}

namespace {

// Despite the name nothing is trimmed: a rectangle that is empty, inverted or reaches outside the
// surface is refused, and out is then left as it was. A null rectangle stands for the whole
// surface. After a true result, offsets computed from out stay inside the image.
bool ClipRect(const RECT* rect, UINT width, UINT height, RECT& out) {
    if (!rect) {
        out = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        return true;
    }
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(width) ||
        rect->bottom > static_cast<LONG>(height) || rect->left >= rect->right || rect->top >= rect->bottom)
        return false;
    out = *rect;
    return true;
}

// GL's form of a DXT format's blocks; DXT2 and DXT4 hold premultiplied texels in the blocks
// of DXT3 and DXT5 and sample as stored.
GLenum GlBlockFormat(D3DFORMAT format) {
    // DXT1 takes GL's RGBA variant, because a DXT1 block can mark texels as transparent. The
    // default is for uncompressed formats; callers ask about block formats only.
    switch (format) {
        case D3DFMT_DXT1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        default: return GL_RGBA8;
    }
}

// Storage for every level of a 2D, cube or 3D texture: RGBA8, or a DXT texture's own blocks.
GLuint CreateColorTexture(UINT width, UINT height, int levels, GLenum target = GL_TEXTURE_2D, UINT depth = 1,
                          GLenum internalFormat = GL_RGBA8) {
    // Reserves storage for the levels without filling them, so their contents are undefined until
    // something is uploaded or drawn. The GL context must be current. The function leaves the
    // target unbound, which is why its callers invalidate the device's record of texture bindings
    // afterwards.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    for (int level = 0; level < levels; ++level) {
        // Sides halve level by level and stop at 1: an 8 x 2 texture has 2 x 1 texels at level 2,
        // where 2 >> 2 alone would give 0.
        GLsizei w = std::max<GLsizei>(1, static_cast<GLsizei>(width >> level));
        GLsizei h = std::max<GLsizei>(1, static_cast<GLsizei>(height >> level));
        GLsizei d = std::max<GLsizei>(1, static_cast<GLsizei>(depth >> level));
        if (target == GL_TEXTURE_3D) {
            glTexImage3D(target, level, GLint(internalFormat), w, h, d, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        } else if (target == GL_TEXTURE_CUBE_MAP) {
            // GL numbers the six face targets consecutively, so adding the face index selects one.
            // A cube map is complete only when all its faces have storage.
            for (int face = 0; face < 6; ++face)
                glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, GLint(internalFormat), w, h, 0,
                             GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        } else {
            glTexImage2D(target, level, GLint(internalFormat), w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL otherwise expects a chain down to 1 x 1, and a texture with fewer levels would be
    // incomplete and sample as black under a mipmapping filter.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // GL's initial minifying filter uses mipmaps; plain nearest filtering lets the texture be
    // sampled even before a sampler state has been applied to it.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(target, 0);
    return texture;
}

// Counts the halvings of the largest side down to 1. 256 x 64 gives 9 levels, and a size that
// isn't a power of two rounds down on the way: 5, 2, 1 makes 3.
UINT FullChain(UINT width, UINT height, UINT depth = 1) {
    UINT full = 1;
    for (UINT size = std::max({width, height, depth}); size > 1; size >>= 1) ++full;
    return full;
}

// Rows of any CPU format as 32-bit B,G,R,A texels, and back.
std::vector<uint8_t> ToBgra(D3DFORMAT format, const uint8_t* bits, size_t pitch, UINT width, UINT height) {
    // The result is packed at width * 4 bytes a row. The pitch applies to uncompressed formats
    // only: the block decoder isn't given it, so bits must then point to the start of a whole,
    // tightly packed image.
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    if (dxt::IsBlockFormat(format)) {
        // A8R8G8B8 texels are B, G, R, A bytes in memory.
        dxt::DecodeImage(format, bits, width, height, bgra.data(), size_t(width) * 4);
    } else {
        for (UINT y = 0; y < height; ++y)
            ConvertRowToBgra(format, bits + y * pitch, &bgra[size_t(y) * width * 4], int(width));
    }
    return bgra;
}

// The reverse of ToBgra. Block formats are compressed anew from the texels, and as in ToBgra the
// pitch isn't used for them.
void FromBgra(D3DFORMAT format, const uint8_t* bgra, UINT width, UINT height, uint8_t* bits, size_t pitch) {
    if (dxt::IsBlockFormat(format)) {
        dxt::EncodeImage(format, bgra, size_t(width) * 4, width, height, bits);
        return;
    }
    for (UINT y = 0; y < height; ++y)
        ConvertRowFromBgra(format, &bgra[size_t(y) * width * 4], bits + y * pitch, int(width));
}

// A 2 x 2 box filter of B,G,R,A texels (an odd last row or column is repeated).
std::vector<uint8_t> HalveBgra(const std::vector<uint8_t>& source, UINT width, UINT height) {
    // The result has the size of the next mip level. Width 5 gives 2 columns, averaged from source
    // columns 0 and 1, then 2 and 3.
    UINT w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // The clamps take effect when a side is 1: both samples then fall on the same
                // texel, so a 4 x 1 level is averaged along its width alone.
                UINT x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
                UINT y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
                int sum = source[(size_t(y0) * width + x0) * 4 + c] + source[(size_t(y0) * width + x1) * 4 + c] +
                          source[(size_t(y1) * width + x0) * 4 + c] + source[(size_t(y1) * width + x1) * 4 + c];
                // Adding 2 rounds to nearest: texels of 0, 0, 255 and 255 sum to 510 and give 128.
                // Plain truncation would darken the image a little at each level.
                out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Surface

Surface::Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                 bool lockable, BaseTexture* parent)
    : device_(device),
      kind_(kind),
      width_(width),
      height_(height),
      format_(format),
      pool_(pool),
      usage_(usage),
      lockable_(lockable),
      parent_(parent) {
    // Kept at 1 or more even for a format without a known size, so the pitch is never zero.
    // LockRect therefore asks FormatRowPitch again, and not pitch_, to recognise such formats.
    pitch_ = static_cast<int>(std::max<size_t>(1, FormatRowPitch(format, width)));
    // Only memory surfaces start with a CPU copy. A colour target gets one at its first ReadBack,
    // and until then an empty cpu_ is how CopyFrom and Upload tell that the pixels live in GL
    // alone.
    if (kind == Kind::Memory) cpu_.assign(FormatImageBytes(format, width, height), 0);
    // A texture level lives on its texture's GL object and goes with the texture.
    if (parent_) SetContainer(parent_->Unknown());
    // Surfaces that stand alone own their GL object and are tracked by the device themselves. A
    // plain memory surface creates no GL object but is tracked too, so that DetachFromDevice can
    // clear its device pointer.
    if (device_ && !parent_) {
        device_->MakeCurrentForChange();
        if (kind == Kind::ColorTarget) {
            glTexture_ = CreateColorTexture(width, height, 1);
            ownsTexture_ = true;
            device_->InvalidateTextureBindings();
        } else if (kind == Kind::DepthStencil) {
            // The same 24-bit depth and 8-bit stencil storage serves whichever depth format was
            // asked for; format_ still reports the requested one. A renderbuffer is enough, since
            // depth surfaces can't be locked.
            glGenRenderbuffers(1, &glRenderbuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, glRenderbuffer_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                                  static_cast<GLsizei>(height));
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        device_->Track(this);
    }
}

Surface::~Surface() {
    // Must come first: releasing the DC writes the GDI pixels back and may upload them, which
    // needs the GL texture that is deleted below.
    if (dc_) ReleaseDC(dc_);
    // Without a device the GL context has already gone and its objects with it. With a parent, the
    // texture owns the GL object and does the untracking.
    if (device_ && !parent_) {
        device_->MakeCurrentForChange();
        if (ownsTexture_ && glTexture_) glDeleteTextures(1, &glTexture_);
        if (glRenderbuffer_) glDeleteRenderbuffers(1, &glRenderbuffer_);
        device_->Untrack(this);
    }
}

// Turns the surface into a plain CPU object. A memory surface can still be locked, because its
// pixels are in cpu_, and the unlock then skips the upload; a colour target refuses further locks.
void Surface::DetachFromDevice() {
    // The context is about to go: its objects go with it.
    glTexture_ = 0;
    glRenderbuffer_ = 0;
    ownsTexture_ = false;
    device_ = nullptr;
}

// Called by the owning texture right after it creates a level, and again with 0 when the device
// goes away. The zero case also drops the device pointer, so an application that still holds the
// level can't reach a dead device through it. The surface never deletes a name given this way.
void Surface::BindToTexture(GLuint glTexture, UINT level, GLenum imageTarget) {
    glTexture_ = glTexture;
    glLevel_ = static_cast<GLint>(level);
    glImageTarget_ = imageTarget;
    ownsTexture_ = false;
    if (!glTexture) device_ = nullptr;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(device_, device); }

HRESULT Surface::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    // A level answers with its texture's interfaces, a surface of its own with the device's. An id
    // that matches neither gives E_NOINTERFACE, with the output already set to null.
    void* found = nullptr;
    if (parent_) {
        found = parent_->ContainerInterface(riid);
    } else if (device_ && IsEqualGUID(riid, IID_IDirect3DDevice9)) {
        found = static_cast<IDirect3DDevice9*>(device_);  // a surface of its own belongs to the device
    }
    if (!found) return E_NOINTERFACE;
    // The void pointer already points to a COM interface, whose first base is IUnknown, so the
    // cast needs no adjustment. The caller owns the added reference.
    static_cast<IUnknown*>(found)->AddRef();
    *container = found;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    // Targets are always created with single-sample storage, so the description says so.
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

// Copies pixels from the GL texture into the CPU copy, in the surface's own format. A null area
// means the whole surface. Anything but a colour target with a live texture is left alone.
void Surface::ReadBack(const RECT* area) {
    if (!device_ || kind_ != Kind::ColorTarget || !glTexture_) return;
    device_->MakeCurrent();
    // The copy is sized for the whole surface even if just a part is read. Bytes outside the area
    // are zero or left from an earlier read, so they aren't a record of what the target holds.
    if (cpu_.empty()) cpu_.assign(static_cast<size_t>(pitch_) * height_, 0);
    const RECT all{0, 0, LONG(width_), LONG(height_)};
    const RECT& r = area ? *area : all;
    vantor::testing::FramePixels pixels = device_->ReadSurfacePixels(this, &r);
    // A failed read leaves the previous CPU bytes in place.
    if (pixels.pixels.empty()) return;
    const size_t left = static_cast<size_t>(r.left) * FormatBytesPerPixel(format_);
    // The pixels arrive as a packed image of the area alone, so the source index starts at 0 while
    // the target is moved by r.top rows and left bytes.
    for (int y = 0; y < pixels.height; ++y)
        ConvertRowFromBgra(format_, reinterpret_cast<const uint8_t*>(&pixels.pixels[size_t(y) * pixels.width]),
                           &cpu_[size_t(r.top + y) * pitch_ + left], pixels.width);
    hooks::CountLockTransfer(static_cast<long long>(pixels.pixels.size()), 0);
}

// Gathers the bytes under lockRect_ without the gaps between rows. LockRect keeps one such copy
// and UnlockRect compares a second with it, so lockRect_ must be set before the first call and
// stay put until the last.
std::vector<uint8_t> Surface::LockedBytes() const {
    const size_t left = static_cast<size_t>(lockRect_.left) * FormatBytesPerPixel(format_);
    const size_t row = static_cast<size_t>(lockRect_.right - lockRect_.left) * FormatBytesPerPixel(format_);
    std::vector<uint8_t> bytes;
    bytes.reserve(row * size_t(lockRect_.bottom - lockRect_.top));
    for (LONG y = lockRect_.top; y < lockRect_.bottom; ++y) {
        const uint8_t* start = &cpu_[size_t(y) * pitch_ + left];
        bytes.insert(bytes.end(), start, start + row);
    }
    return bytes;
}

// Sends a rectangle of the CPU copy to GL by one of three routes: DXT blocks as they are, DXT
// blocks decoded to texels, or uncompressed pixels converted to B,G,R,A. Without a device, texture
// or CPU copy it does nothing, so callers may use it for surfaces that live only in memory.
void Surface::Upload(const RECT& requested) {
    if (!device_ || !glTexture_ || cpu_.empty()) return;
    device_->MakeCurrentForChange();
    device_->TakeFromWindow(this);
    RECT rect = requested;
    bool blocks = dxt::IsBlockFormat(format_);
    if (blocks) {
        // Whole blocks: the rows and columns of blocks the rectangle touches.
        rect.left &= ~3L, rect.top &= ~3L;
        // Right and bottom round up to a block edge but stop at the surface's own edge, where GL
        // accepts a partial block. In a surface 10 wide, columns 5 to 9 become 4 to 10: the end
        // rounds to 12 and is cut back to 10.
        rect.right = std::min<LONG>(LONG(width_), (rect.right + 3) & ~3L);
        rect.bottom = std::min<LONG>(LONG(height_), (rect.bottom + 3) & ~3L);
    }
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Binding and uploading use different targets for a cube: the cube map is bound, but the
    // pixels go to a single face, named by glImageTarget_.
    GLenum bindTarget = parent_ ? parent_->glTarget() : GL_TEXTURE_2D;
    glBindTexture(bindTarget, glTexture_);
    // Rows of 4-byte texels are always a multiple of four long, so this alignment means that GL
    // expects no padding. It is set here because other code may have changed it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (blocks && parent_ && parent_->keepsBlocks()) {
        // The blocks go up as they are, gathered into rows of just the touched blocks.
        size_t blockBytes = size_t(dxt::BlockBytes(format_)), rowBytes = size_t((w + 3) / 4) * blockBytes;
        // Partial blocks at the edge count as whole ones: w = 6 gives two blocks, h = 2 one row of
        // blocks.
        size_t blockRows = size_t((h + 3) / 4);
        // Pixel positions become block positions. With 16-byte blocks, left 8 and top 4 start one
        // pitch plus 32 bytes into the copy.
        const uint8_t* first = &cpu_[size_t(rect.top / 4) * pitch_ + size_t(rect.left / 4) * blockBytes];
        std::vector<uint8_t> gathered;
        // When the rectangle spans the whole width its block rows already lie back to back, and
        // the CPU copy can be handed to GL directly. Otherwise the rows are copied together, since
        // the call takes one continuous run of blocks.
        if (rowBytes != size_t(pitch_)) {
            gathered.resize(rowBytes * blockRows);
            for (size_t row = 0; row < blockRows; ++row)
                std::memcpy(&gathered[row * rowBytes], first + row * size_t(pitch_), rowBytes);
            first = gathered.data();
        }
        glCompressedTexSubImage2D(glImageTarget_, glLevel_, rect.left, rect.top, w, h, GlBlockFormat(format_),
                                  GLsizei(rowBytes * blockRows), first);
        hooks::CountDxtUpload(true);
    } else {
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        if (blocks) {
            // The decoder works on whole images, so the entire level is decoded and the rectangle
            // cut out of it. The cost follows the size of the level, not that of the rectangle.
            std::vector<uint8_t> all = ToBgra(format_, cpu_.data(), size_t(pitch_), width_, height_);
            for (int y = 0; y < h; ++y)
                std::memcpy(&bgra[size_t(y) * w * 4], &all[(size_t(rect.top + y) * width_ + size_t(rect.left)) * 4],
                            size_t(w) * 4);
            hooks::CountDxtUpload(false);
        } else {
            int bytes = FormatBytesPerPixel(format_);
            for (int y = 0; y < h; ++y)
                ConvertRowToBgra(format_, &cpu_[static_cast<size_t>(rect.top + y) * pitch_ + rect.left * bytes],
                                 &bgra[static_cast<size_t>(y) * w * 4], w);
        }
        glTexSubImage2D(glImageTarget_, glLevel_, rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    }
    glBindTexture(bindTarget, 0);
    // The texture unit now has nothing bound behind the device's back, so its cached bindings have
    // to be dropped before the next draw.
    device_->InvalidateTextureBindings();
    if (parent_) parent_->LevelChanged(UINT(glLevel_));
}

// Copies raw bytes from another surface and sends them to GL. Nothing is converted or checked
// here: both surfaces must have the same format, the source must hold a CPU copy, and both
// rectangles must lie inside their surfaces. For block formats the corners must also be multiples
// of four.
void Surface::CopyFrom(Surface& source, const RECT& sourceRect, POINT destPoint) {
    if (!device_) return;
    int w = sourceRect.right - sourceRect.left, h = sourceRect.bottom - sourceRect.top;
    RECT dest = {destPoint.x, destPoint.y, destPoint.x + w, destPoint.y + h};
    if (dxt::IsBlockFormat(format_)) {
        // Rows of whole blocks.
        size_t blockBytes = size_t(dxt::BlockBytes(format_));
        // A width that ends inside a block still takes the whole block, as at the right edge of a
        // small level: 6 pixels copy two blocks.
        size_t bytes = size_t((w + 3) / 4) * blockBytes;
        for (int by = 0; by < (h + 3) / 4; ++by)
            std::memcpy(
                &cpu_[size_t(dest.top / 4 + by) * pitch_ + size_t(dest.left / 4) * blockBytes],
                &source
                     .cpu_[size_t(sourceRect.top / 4 + by) * source.pitch_ + size_t(sourceRect.left / 4) * blockBytes],
                bytes);
        Upload(dest);
        return;
    }
    size_t pixel = size_t(FormatBytesPerPixel(format_));
    // This is the state of a colour target that has never been read back. Once ReadBack has filled
    // cpu_, the target takes the path below instead, which changes the CPU copy and uploads from
    // there.
    if (cpu_.empty()) {
        // A GL-only target: its pixels go straight up.
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            ConvertRowToBgra(format_,
                             &source.cpu_[size_t(sourceRect.top + y) * source.pitch_ + sourceRect.left * pixel],
                             &bgra[size_t(y) * w * 4], w);
        device_->MakeCurrentForChange();
        device_->TakeFromWindow(this);
        GLenum bindTarget = parent_ ? parent_->glTarget() : GL_TEXTURE_2D;
        glBindTexture(bindTarget, glTexture_);
        glTexSubImage2D(glImageTarget_, glLevel_, dest.left, dest.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
        glBindTexture(bindTarget, 0);
        device_->InvalidateTextureBindings();
        if (parent_) parent_->LevelChanged(UINT(glLevel_));
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(&cpu_[size_t(dest.top + y) * pitch_ + dest.left * pixel],
                    &source.cpu_[size_t(sourceRect.top + y) * source.pitch_ + sourceRect.left * pixel],
                    size_t(w) * pixel);
    // A surface without a texture, such as one in system memory, is finished after the CPU copy.
    if (glTexture_) Upload(dest);
}

// Hands out a pointer into the CPU copy. The output is cleared before the checks, so a refused
// lock leaves the caller a null pointer and a zero pitch.
HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (!lockedRect) return D3DERR_INVALIDCALL;
    lockedRect->pBits = nullptr;
    lockedRect->Pitch = 0;
    // One lock at a time: UnlockRect relies on a single stored rectangle and set of flags.
    if (locked_ || FormatRowPitch(format_, 1) == 0) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    // Draws still waiting in the batch may use or change these pixels, so they go out before the
    // caller sees them.
    if (device_) device_->FlushBatch();
    RECT area;
    if (!ClipRect(rect, width_, height_, area)) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::ColorTarget) {
        if (!lockable_ || !device_) return D3DERR_INVALIDCALL;
        // Only the locked rectangle comes back from GL (and goes up again at the unlock).
        ReadBack(&area);
        // Set ahead of the common assignment below because LockedBytes reads it. The snapshot lets
        // UnlockRect find out whether the caller really wrote anything.
        lockRect_ = area;
        readSnapshot_ = LockedBytes();
    }
    size_t offset;
    if (dxt::IsBlockFormat(format_)) {
        // Block surfaces lock whole blocks: rows of blocks, Pitch bytes apart.
        if ((area.left | area.top) & 3) return D3DERR_INVALIDCALL;
        // left and top are multiples of four by now, so the divisions are exact. Left 8 and top 4
        // address the third block of the second block row.
        offset = size_t(area.top / 4) * pitch_ + size_t(area.left / 4) * dxt::BlockBytes(format_);
    } else {
        offset = static_cast<size_t>(area.top) * pitch_ + static_cast<size_t>(area.left) * FormatBytesPerPixel(format_);
    }
    // Set only after the last check, so a refused lock doesn't leave the surface marked as locked.
    locked_ = true;
    lockRect_ = area;
    lockFlags_ = flags;
    lockedRect->Pitch = pitch_;
    // The caller steps through rows with the full surface pitch, even when a small rectangle was
    // locked.
    lockedRect->pBits = &cpu_[offset];
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // A target that was locked without D3DLOCK_READONLY but not written to is recognised by
    // comparing bytes. Uploading it would put old pixels over anything drawn between the lock and
    // the unlock.
    bool unchanged = kind_ == Kind::ColorTarget && readSnapshot_ == LockedBytes();
    readSnapshot_.clear();
    // Pixels only read leave the target alone, whatever was drawn into it meanwhile.
    if (!(lockFlags_ & D3DLOCK_READONLY) && !unchanged && glTexture_) {
        Upload(lockRect_);
        if (kind_ == Kind::ColorTarget)
            hooks::CountLockTransfer(
                0, static_cast<long long>(lockRect_.right - lockRect_.left) * (lockRect_.bottom - lockRect_.top));
    }
    return D3D_OK;
}

// Gives GDI a 32-bit bitmap holding a converted copy of the surface. What GDI draws reaches the
// surface only in ReleaseDC, so the two calls belong together.
HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return D3DERR_INVALIDCALL;
    *dc = nullptr;
    // The formats GDI can draw on; alpha formats would lose their alpha to it.
    if (format_ != D3DFMT_X8R8G8B8 && format_ != D3DFMT_R5G6B5 && format_ != D3DFMT_X1R5G5B5 &&
        format_ != D3DFMT_R8G8B8)
        return D3DERR_INVALIDCALL;
    // A lock and a DC would both write to the same CPU copy, so neither a locked surface nor one
    // with a DC already out is accepted.
    if (locked_ || dc_ || kind_ == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    if (device_) device_->FlushBatch();
    if (kind_ == Kind::ColorTarget) {
        if (!device_) return D3DERR_INVALIDCALL;
        // The whole target is read back, since GDI may draw anywhere and ReleaseDC later stores
        // and uploads the full image.
        ReadBack();
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width_);
    // A negative height makes the bitmap top-down, so its first row is the surface's top row. A
    // positive one would turn the image upside down.
    info.bmiHeader.biHeight = -static_cast<LONG>(height_);
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel, GDI's rows are exactly width * 4 bytes and match the converters'
    // output without padding.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC context = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = context ? CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // Either step may fail on its own, so whichever object was made is freed before the call is
    // refused. No member has been set yet.
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        if (context) DeleteDC(context);
        return D3DERR_INVALIDCALL;
    }
    dibBits_ = static_cast<uint8_t*>(bits);
    for (UINT y = 0; y < height_; ++y)
        ConvertRowToBgra(format_, &cpu_[static_cast<size_t>(y) * pitch_],
                         dibBits_ + static_cast<size_t>(y) * width_ * 4, static_cast<int>(width_));
    // The bitmap that came with the DC is kept because it must be selected again before ours can
    // be deleted.
    previousBitmap_ = SelectObject(context, dib);
    dc_ = context;
    dib_ = dib;
    *dc = context;
    return D3D_OK;
}

// Accepts only the DC that GetDC handed out. The full image is converted back to the surface's
// format, whether or not GDI drew on it.
HRESULT Surface::ReleaseDC(HDC dc) {
    if (!dc_ || dc != dc_) return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < height_; ++y)
        ConvertRowFromBgra(format_, dibBits_ + static_cast<size_t>(y) * width_ * 4,
                           &cpu_[static_cast<size_t>(y) * pitch_], static_cast<int>(width_));
    // The order matters: GDI doesn't delete a bitmap that is still selected into a DC. The pixels
    // were copied out above, because dibBits_ dies with the bitmap.
    SelectObject(dc_, previousBitmap_);
    DeleteObject(dib_);
    DeleteDC(dc_);
    dc_ = nullptr;
    dib_ = nullptr;
    previousBitmap_ = nullptr;
    dibBits_ = nullptr;
    if (glTexture_) Upload({0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)});
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Textures

void BaseTexture::PrepareForSampling() {
    // Regenerates mip levels only when a change has marked them stale, so a run of uploads before
    // a draw costs one generation.
    if (!mipsStale_ || !device_) return;
    mipsStale_ = false;
    GenerateGlMips();
}

// GL rebuilds the levels below the base level from it and overwrites what they held. device_ is
// used without a check, so callers must have made sure that it isn't null.
void BaseTexture::GenerateGlMips() {
    device_->MakeCurrentForChange();
    glBindTexture(glTarget_, glTexture_);
    glGenerateMipmap(glTarget_);
    glBindTexture(glTarget_, 0);
    device_->InvalidateTextureBindings();
}

BaseTexture* AsBaseTexture(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    // The interface is unrelated to BaseTexture in the type system, so the concrete class has to
    // be found first. Casting through the exact interface lets the compiler adjust the pointer,
    // which a cast by way of void* would not do.
    switch (texture->GetType()) {
        case D3DRTYPE_TEXTURE: return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
        case D3DRTYPE_CUBETEXTURE: return static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture));
        case D3DRTYPE_VOLUMETEXTURE: return static_cast<VolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(texture));
        default: return nullptr;
    }
}

// Creates the GL texture with its levels, then one Surface for each level the caller may see. The
// surfaces share the texture's GL name and don't own it.
Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureObject(device, TextureKind::Flat, GL_TEXTURE_2D, format, usage, pool) {
    UINT full = FullChain(width, height);
    // 0 asks for the full chain, and a count beyond it is cut down: a 256 x 256 texture has at
    // most 9 levels.
    if (levels == 0 || levels > full) levels = full;
    // AUTOGENMIPMAP: one level to the caller, the rest generated in GL when sampled.
    bool autogen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // An autogen texture of 256 x 256 thus has 9 levels in GL but one surface.
    UINT visible = autogen ? 1 : levels;
    // GL makes no mip levels of blocks: a DXT texture with hidden levels keeps texels.
    keepsBlocks_ = dxt::IsBlockFormat(format) && !autogen && device_->KeepsDxtBlocks();
    device_->MakeCurrentForChange();
    glTexture_ = CreateColorTexture(width, height, static_cast<int>(autogen ? full : levels), GL_TEXTURE_2D, 1,
                                    keepsBlocks_ ? GlBlockFormat(format) : GL_RGBA8);
    device_->InvalidateTextureBindings();
    bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
    for (UINT level = 0; level < visible; ++level) {
        UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        // Levels of a render target are created without a CPU copy and as not lockable, so their
        // pixels are in GL alone.
        auto* surface = new Surface(device_, target ? Surface::Kind::ColorTarget : Surface::Kind::Memory, w, h, format,
                                    pool, usage, false, this);
        surface->BindToTexture(glTexture_, level);
        levels_.push_back(ComRef<Surface>::Adopt(surface));
        // The storage starts undefined, so the zeroed CPU copy is uploaded to make GL and CPU
        // agree from the start. It has to follow BindToTexture, because Upload needs the GL name
        // and level.
        if (!target) surface->Upload({0, 0, static_cast<LONG>(w), static_cast<LONG>(h)});
    }
    levelCount_ = visible;
    device_->Track(this);
}

void BaseTexture::ReleaseGlTexture() {
    // After DetachFromDevice there is neither a context to delete in nor a device to leave.
    if (!device_) return;
    device_->MakeCurrentForChange();
    glDeleteTextures(1, &glTexture_);
    // GL unbinds a deleted texture and may hand its name out again.
    device_->InvalidateTextureBindings();
    device_->Untrack(this);
}

Texture::~Texture() { TearDown(levels_); }

void Texture::DetachFromDevice() {
    device_ = nullptr;
    glTexture_ = 0;
    // Each level forgets the GL name and its device as well, since an application may hold a level
    // longer than the device exists. The CPU copies stay.
    for (const ComRef<Surface>& level : levels_) level->BindToTexture(0, static_cast<UINT>(level->glLevel()));
}

// Returns the pointer without adding a reference; GetContainer does that. One cast serves both ids
// because IDirect3DTexture9 derives from IDirect3DBaseTexture9.
void* Texture::ContainerInterface(REFIID riid) {
    if (IsEqualGUID(riid, IID_IDirect3DTexture9) || IsEqualGUID(riid, IID_IDirect3DBaseTexture9))
        return static_cast<IDirect3DTexture9*>(this);
    return nullptr;
}

// Formats with an unused X field are false because their alpha is always converted to 255. DXT1 is
// false too, whatever its blocks hold.
bool Texture::hasAlpha() const {
    switch (format_) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return true;
        default: return false;
    }
}

void Texture::GenerateMipSubLevels() {
    if (!device_) return;
    device_->FlushBatch();
    // The lower levels of these textures have no CPU copy to build from: autogen levels have no
    // surfaces at all, and target levels are drawn in GL. GL therefore does the work.
    if ((usage_ & D3DUSAGE_AUTOGENMIPMAP) || (usage_ & D3DUSAGE_RENDERTARGET)) {
        mipsStale_ = false;
        GenerateGlMips();
        return;
    }
    // Each level from the one above, in the CPU copies too, so that a later lock of a lower
    // level sees (and an unlock uploads) what is drawn.
    for (size_t level = 1; level < levels_.size(); ++level) {
        // Each step reads the level written in the step before, so the order must run from large
        // to small.
        Surface* above = levels_[level - 1].Get();
        Surface* below = levels_[level].Get();
        std::vector<uint8_t> source = ToBgra(format_, above->bits(), size_t(above->pitch()), above->width(),
                                             above->height());
        // Halving gives exactly the size of the level below, because both round down and stop at
        // 1: 5 x 1 becomes 2 x 1.
        std::vector<uint8_t> halved = HalveBgra(source, above->width(), above->height());
        FromBgra(format_, halved.data(), below->width(), below->height(), below->bits(), size_t(below->pitch()));
        below->Upload({0, 0, LONG(below->width()), LONG(below->height())});
    }
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) {
    if (!surfaceLevel) return D3DERR_INVALIDCALL;
    *surfaceLevel = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    *surfaceLevel = levels_[level].CopyOut();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    // The contents of a render-target texture are in GL alone, so its levels have no bytes to hand
    // out.
    if (usage_ & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
}

// ---------------------------------------------------------------------------------------
// Cube textures: six faces of square levels, each face level a surface (a render target
// for render-target cubes).

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureObject(device, TextureKind::Cube, GL_TEXTURE_CUBE_MAP, format, usage, pool) {
    UINT full = FullChain(edge, edge);
    if (levels == 0 || levels > full) levels = full;
    bool autogen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // The loop below and the layout of faces_ depend on this count, so it is set before any face
    // is added.
    levelCount_ = autogen ? 1 : levels;
    keepsBlocks_ = dxt::IsBlockFormat(format) && !autogen && device_->KeepsDxtBlocks();
    device_->MakeCurrentForChange();
    glTexture_ = CreateColorTexture(edge, edge, int(autogen ? full : levels), GL_TEXTURE_CUBE_MAP, 1,
                                    keepsBlocks_ ? GlBlockFormat(format) : GL_RGBA8);
    // Seamless filtering across faces, as Direct3D samples cubes.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    device_->InvalidateTextureBindings();
    bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // The surfaces are stored face by face: level l of face f stands at f * levelCount_ + l. With
    // 3 levels, level 1 of face 2 is at index 7.
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < levelCount_; ++level) {
            UINT size = std::max(1u, edge >> level);
            auto* surface = new Surface(device_, target ? Surface::Kind::ColorTarget : Surface::Kind::Memory, size,
                                        size, format, pool, usage, false, this);
            // The third argument makes later uploads go to this face, while the cube map as a
            // whole is what gets bound.
            surface->BindToTexture(glTexture_, level, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
            faces_.push_back(ComRef<Surface>::Adopt(surface));
            if (!target) surface->Upload({0, 0, LONG(size), LONG(size)});
        }
    device_->Track(this);
}

CubeTexture::~CubeTexture() { TearDown(faces_); }

void CubeTexture::DetachFromDevice() {
    device_ = nullptr;
    glTexture_ = 0;
    // The level and face are passed again because BindToTexture overwrites both; only the GL name
    // and the device are meant to go.
    for (const ComRef<Surface>& face : faces_) face->BindToTexture(0, UINT(face->glLevel()), face->glImageTarget());
}

void* CubeTexture::ContainerInterface(REFIID riid) {
    if (IsEqualGUID(riid, IID_IDirect3DCubeTexture9) || IsEqualGUID(riid, IID_IDirect3DBaseTexture9))
        return static_cast<IDirect3DCubeTexture9*>(this);
    return nullptr;
}

// GL builds the levels of all six faces in one call, with no pass over the CPU copies such as the
// flat texture makes.
void CubeTexture::GenerateMipSubLevels() {
    if (!device_) return;
    device_->FlushBatch();
    mipsStale_ = false;
    GenerateGlMips();
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // All faces have the same sizes and format, so face 0 answers for the others.
    Surface* surface = face(0, level);
    return surface ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Surface* surface = face(UINT(faceType), level);
    if (!surface) return D3DERR_INVALIDCALL;
    // The reference belongs to the caller, who must release it.
    surface->AddRef();
    *out = surface;
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
    Surface* surface = face(UINT(faceType), level);
    // Render-target cubes keep their pixels in GL, so a lock is refused before it reaches the
    // surface.
    if (!surface || (usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    return surface->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) {
    Surface* surface = face(UINT(faceType), level);
    return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------
// Volume textures

Volume::Volume(VolumeTexture* parent, UINT level, UINT width, UINT height, UINT depth)
    : parent_(parent), level_(level), width_(width), height_(height), depth_(depth) {
    // Slices lie back to back in one block of memory. A 4 x 4 x 2 level of 4-byte pixels has a row
    // pitch of 16, a slice pitch of 64 and 128 bytes in all.
    rowPitch_ = FormatRowPitch(parent->format(), width);
    slicePitch_ = FormatImageBytes(parent->format(), width, height);
    cpu_.assign(slicePitch_ * depth, 0);
    SetContainer(parent);
}

HRESULT Volume::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(parent_->device(), device); }

HRESULT Volume::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    void* found = parent_->ContainerInterface(riid);
    if (!found) return E_NOINTERFACE;
    static_cast<IUnknown*>(found)->AddRef();
    *container = found;
    return D3D_OK;
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {parent_->format(), D3DRTYPE_VOLUME, parent_->usage(), parent_->pool(), width_, height_, depth_};
    return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    *locked = {0, 0, nullptr};
    // Block-compressed volumes can't be locked: the offset below counts single pixels, and those
    // formats have no size for one.
    if (locked_ || dxt::IsBlockFormat(parent_->format())) return D3DERR_INVALIDCALL;
    // D3DBOX lists Left, Top, Right, Bottom and then Front, Back, which is why the two depth
    // values come last.
    D3DBOX whole = {0, 0, width_, height_, 0, depth_};
    const D3DBOX& b = box ? *box : whole;
    // The fields are unsigned, so checking the far sides and the order of each pair is enough to
    // keep the box inside the level. Empty boxes are refused, not treated as the whole.
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > width_ || b.Bottom > height_ ||
        b.Back > depth_)
        return D3DERR_INVALIDCALL;
    if (Device* device = parent_->device()) device->FlushBatch();
    locked_ = true;
    lockFlags_ = flags;
    locked->RowPitch = INT(rowPitch_);
    locked->SlicePitch = INT(slicePitch_);
    // In a 4 x 4 x 2 level of 4-byte pixels, Front 1, Top 2 and Left 1 give 64 + 32 + 4 = byte
    // 100.
    locked->pBits = &cpu_[b.Front * slicePitch_ + b.Top * rowPitch_ +
                          size_t(b.Left) * size_t(FormatBytesPerPixel(parent_->format()))];
    return D3D_OK;
}

HRESULT Volume::UnlockBox() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // The box isn't remembered, so an unlock after writing sends the whole level, however small
    // the locked part was.
    if (!(lockFlags_ & D3DLOCK_READONLY)) Upload();
    return D3D_OK;
}

void Volume::Upload() {
    Device* device = parent_->device();
    if (!device || !parent_->glTexture()) return;
    device->MakeCurrent();
    std::vector<uint8_t> bgra;
    bgra.reserve(size_t(width_) * height_ * depth_ * 4);
    for (UINT z = 0; z < depth_; ++z) {
        // The converter handles flat images, so the level is decoded slice by slice. Appending the
        // slices in order of z gives the layout that glTexSubImage3D reads.
        std::vector<uint8_t> slice = ToBgra(parent_->format(), &cpu_[z * slicePitch_], rowPitch_, width_, height_);
        bgra.insert(bgra.end(), slice.begin(), slice.end());
    }
    glBindTexture(GL_TEXTURE_3D, parent_->glTexture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage3D(GL_TEXTURE_3D, GLint(level_), 0, 0, 0, GLsizei(width_), GLsizei(height_), GLsizei(depth_), GL_BGRA,
                    GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    device->InvalidateTextureBindings();
    parent_->LevelChanged(level_);
}

VolumeTexture::VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : TextureObject(device, TextureKind::Volume, GL_TEXTURE_3D, format, usage, pool) {
    // Depth counts towards the chain: 4 x 4 x 16 has 5 levels, and the flat sides stay at 1 once
    // they reach it.
    UINT full = FullChain(width, height, depth);
    if (levels == 0 || levels > full) levels = full;
    levelCount_ = levels;
    device_->MakeCurrentForChange();
    // Volumes always use RGBA8 storage, the helper's default, so a block format is decoded before
    // it goes up.
    glTexture_ = CreateColorTexture(width, height, int(levels), GL_TEXTURE_3D, depth);
    device_->InvalidateTextureBindings();
    for (UINT level = 0; level < levels; ++level) {
        auto* volume = new Volume(this, level, std::max(1u, width >> level), std::max(1u, height >> level),
                                  std::max(1u, depth >> level));
        levels_.push_back(ComRef<Volume>::Adopt(volume));
        // Fills the undefined GL storage with the zeroed CPU copy, as for the other textures.
        volume->Upload();
    }
    device_->Track(this);
}

VolumeTexture::~VolumeTexture() { TearDown(levels_); }

// The volumes need no visit of their own: they hold no GL name or device and ask this texture each
// time.
void VolumeTexture::DetachFromDevice() {
    device_ = nullptr;
    glTexture_ = 0;
}

void* VolumeTexture::ContainerInterface(REFIID riid) {
    if (IsEqualGUID(riid, IID_IDirect3DVolumeTexture9) || IsEqualGUID(riid, IID_IDirect3DBaseTexture9))
        return static_cast<IDirect3DVolumeTexture9*>(this);
    return nullptr;
}

void VolumeTexture::GenerateMipSubLevels() {
    if (!device_) return;
    device_->FlushBatch();
    mipsStale_ = false;
    GenerateGlMips();
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    // The parameter hides the method of the same name, hence this->.
    Volume* volume = this->level(level);
    return volume ? volume->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Volume* volume = this->level(level);
    if (!volume) return D3DERR_INVALIDCALL;
    volume->AddRef();
    *out = volume;
    return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    Volume* volume = this->level(level);
    return volume ? volume->LockBox(locked, box, flags) : D3DERR_INVALIDCALL;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
    Volume* volume = this->level(level);
    return volume ? volume->UnlockBox() : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------
// Vertex declarations

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : device_(device), elements_(std::move(elements)), layout_(LayoutFromDeclaration(elements_)) {}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(device_, device); }

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) {
    if (!numElements) return D3DERR_INVALIDCALL;
    // Meant for two calls: a null array asks for the count alone, then the caller passes an array
    // with room for that many elements. The array's size isn't checked here.
    if (elements) std::copy(elements_.begin(), elements_.end(), elements);
    *numElements = UINT(elements_.size());
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Buffers

// Shared stores: first-fit placement, with freed neighbours merged.
namespace {

// Takes the first free range that can hold size bytes at the wanted alignment. The list holds
// pairs of offset and length in order of offset. From {10, 100}, a request for 20 bytes aligned to
// 16 is placed at 16 and leaves {10, 6} and {36, 74}.
bool TakeArenaRange(std::vector<std::pair<uint32_t, uint32_t>>& free, uint32_t size, uint32_t alignment,
                    uint32_t& offset) {
    for (std::size_t i = 0; i < free.size(); ++i) {
        const uint32_t start = free[i].first, end = free[i].first + free[i].second;
        // Division, not masking, because an alignment may be a vertex size that isn't a power of
        // two: start 16 with alignment 12 gives 24.
        const uint32_t aligned = (start + alignment - 1) / alignment * alignment;
        // The first test catches a 32-bit wrap in the rounding. The second must come before the
        // third, whose unsigned subtraction would wrap if aligned lay past the end.
        if (aligned < start || aligned > end || end - aligned < size) continue;
        offset = aligned;
        // What is left before and after the range stays free.
        free.erase(free.begin() + std::ptrdiff_t(i));
        // The tail goes in first and the head then at the same index, which pushes the tail back.
        // The list stays in order of offset, as Free's merging needs.
        if (aligned + size < end) free.insert(free.begin() + std::ptrdiff_t(i), {aligned + size, end - aligned - size});
        if (start < aligned) free.insert(free.begin() + std::ptrdiff_t(i), {start, aligned - start});
        return true;
    }
    return false;
}

}  // namespace

// Finds room for a buffer in one of the shared GL buffers and copies its bytes there. False means
// that the caller has to create a GL buffer of its own, as it must for empty or very large ones.
bool BufferArena::Place(uint32_t size, uint32_t alignment, const void* bytes, Range& out) {
    if (size == 0 || size > kArenaLargestBuffer) return false;
    if (alignment == 0) alignment = 4;
    uint32_t offset = 0;
    int store = -1;
    for (std::size_t s = 0; s < stores_.size() && store < 0; ++s)
        if (TakeArenaRange(stores_[s].free, size, alignment, offset)) store = int(s);
    if (store < 0) {
        Store fresh;
        glGenBuffers(1, &fresh.buffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, fresh.buffer);
        glBufferData(GL_COPY_WRITE_BUFFER, kArenaStoreBytes, nullptr, GL_STATIC_DRAW);
        fresh.free.push_back({0, kArenaStoreBytes});
        stores_.push_back(std::move(fresh));
        store = int(stores_.size() - 1);
        // A new store is free from offset 0, which suits any alignment, so this fails only when
        // size is larger than a whole store.
        if (!TakeArenaRange(stores_.back().free, size, alignment, offset)) return false;
    }
    out = {stores_[std::size_t(store)].buffer, offset, size, store};
    glBindBuffer(GL_COPY_WRITE_BUFFER, out.buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), bytes);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return true;
}

// Returns a range to its store and clears it, so freeing the same Range twice does nothing the
// second time.
void BufferArena::Free(Range& range) {
    if (!range.buffer || range.store < 0 || std::size_t(range.store) >= stores_.size()) {
        range = {};
        return;
    }
    auto& free = stores_[std::size_t(range.store)].free;
    std::size_t i = 0;
    while (i < free.size() && free[i].first < range.offset) ++i;
    // Inserted by offset, so possible neighbours are directly beside it. With {0, 16} and {48, 16}
    // free, returning {16, 32} first grows to {16, 48} and then joins the previous one to make {0,
    // 64}.
    free.insert(free.begin() + std::ptrdiff_t(i), {range.offset, range.size});
    // Merge with the next, then with the previous.
    if (i + 1 < free.size() && free[i].first + free[i].second == free[i + 1].first) {
        // The next range is merged first because erasing it leaves index i valid for the check
        // against the previous one.
        free[i].second += free[i + 1].second;
        free.erase(free.begin() + std::ptrdiff_t(i + 1));
    }
    if (i > 0 && free[i - 1].first + free[i - 1].second == free[i].first) {
        free[i - 1].second += free[i].second;
        free.erase(free.begin() + std::ptrdiff_t(i));
    }
    range = {};
}

// Ranges still held by buffers name deleted GL buffers after this. While stores_ is empty, Free
// simply clears such a range.
void BufferArena::ReleaseGl() {
    for (Store& s : stores_) glDeleteBuffers(1, &s.buffer);
    stores_.clear();
}

Buffer::Buffer(UINT size, DWORD usage, D3DPOOL pool) : cpu_(size, 0), usage_(usage), pool_(pool) {}

HRESULT Buffer::LockBytes(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked_) return D3DERR_INVALIDCALL;
    // Zero for both values means the whole buffer. Zero size at another offset means the rest from
    // there, which is filled in after the check below.
    if (size == 0 && offset == 0) size = static_cast<UINT>(cpu_.size());
    // Written as a subtraction because offset + size could wrap around in 32 bits and pass.
    if (offset > cpu_.size() || size > cpu_.size() - offset) return D3DERR_INVALIDCALL;
    // With 100 bytes and offset 40 this locks 60.
    if (size == 0) size = static_cast<UINT>(cpu_.size()) - offset;
    locked_ = true;
    discard_ = (flags & D3DLOCK_DISCARD) != 0;
    lockOffset_ = offset;
    // A read-only lock is recorded with size 0, by which UnlockBytes and IndexBuffer::Unlock know
    // that there is nothing to upload or scan.
    lockSize_ = (flags & D3DLOCK_READONLY) ? 0 : size;
    *data = cpu_.data() + offset;
    return D3D_OK;
}

HRESULT Buffer::UnlockBytes(Device* device) {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // Without a device the bytes simply remain in the CPU copy.
    if (!device || lockSize_ == 0 || cpu_.empty()) return D3D_OK;
    // Waiting draws read the bytes as they were.
    device->MakeCurrentForChange();
    if (range_.buffer) {
        // A shared store cannot be orphaned: the written bytes go where they are.
        glBindBuffer(GL_COPY_WRITE_BUFFER, range_.buffer);
        // The lock offset counts from the start of this buffer, so the range's place in the store
        // is added for GL but not for the CPU copy.
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(range_.offset + lockOffset_), lockSize_,
                        cpu_.data() + lockOffset_);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return D3D_OK;
    }
    // The first written unlock of a static buffer tries the shared store, and Place uploads all of
    // its bytes. Dynamic buffers stay out because they rely on replacing their whole store on
    // discard, which would destroy the other buffers in a shared one.
    if (!glBuffer_ && arena_ && !(usage_ & D3DUSAGE_DYNAMIC) &&
        arena_->Place(static_cast<uint32_t>(cpu_.size()), alignment_, cpu_.data(), range_))
        return D3D_OK;
    if (!glBuffer_) {
        // GL holds nothing yet, so the full CPU copy goes up, not just the locked part.
        glGenBuffers(1, &glBuffer_);
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(cpu_.size()), cpu_.data(),
                     (usage_ & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    } else if (discard_) {
        // A fresh store, so that a draw still reading the old contents is not waited for.
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        // Passing null with the full size makes GL detach the old storage, which lives on until
        // the draws that read it are done.
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(cpu_.size()), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, cpu_.data() + lockOffset_);
        // The rest of a discarded buffer keeps what the CPU copy holds.
        if (lockOffset_ > 0) glBufferSubData(GL_COPY_WRITE_BUFFER, 0, lockOffset_, cpu_.data());
        UINT end = lockOffset_ + lockSize_;
        if (end < cpu_.size())
            glBufferSubData(GL_COPY_WRITE_BUFFER, end, static_cast<GLsizeiptr>(cpu_.size() - end), cpu_.data() + end);
    } else {
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        // Without a discard, only the written bytes are replaced and the rest of the GL buffer is
        // kept.
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, cpu_.data() + lockOffset_);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return D3D_OK;
}

// Gives back the shared range or deletes the buffer's own GL name. The CPU copy stays, so the next
// written unlock starts again with a full upload.
void Buffer::ReleaseGl() {
    if (range_.buffer && arena_) arena_->Free(range_);
    range_ = {};
    if (glBuffer_) glDeleteBuffers(1, &glBuffer_);
    glBuffer_ = 0;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : BufferResource(device, length, usage, pool), fvf_(fvf) {
    // Ranges at whole vertices of the format, so that a draw reaches one by its base vertex.
    const UINT vertexSize = fvf ? LayoutFromFvf(fvf).fvfSize : 0;
    // With 24-byte vertices, a range at offset 120 begins at vertex 5 of the store. Buffers
    // without an FVF code have no known vertex size here and are aligned to 4.
    if (device) buffer_.UseArena(&device->vertexArena(), vertexSize ? vertexSize : 4);
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferResource(device, length, usage, pool), format_(format) {
    // Four bytes suit both index widths, so a range starts on a whole index either way.
    if (device) buffer_.UseArena(&device->indexArena(), 4);
}

HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = device;
    // After the device has gone, the caller gets a null pointer along with the error.
    if (!device) return D3DERR_INVALIDCALL;
    device->AddRef();
    return D3D_OK;
}

void TrackInDevice(Device* device, TrackedResource* resource) { device->Track(resource); }

void ReleaseFromDevice(Device* device, Buffer& buffer, TrackedResource* resource) {
    if (!device) return;
    // Waiting draws may read this buffer (released by the stream or index change they wait behind).
    device->MakeCurrentForChange();
    // A driver may give the name to the next buffer: no cache may take it for this one.
    if (!buffer.inSharedStore()) device->ForgetBuffer(buffer.glBuffer());
    // ReleaseGl zeroes the buffer's name, so the caches had to be told before it. A shared store's
    // name isn't forgotten, as the store remains in use by other buffers.
    buffer.ReleaseGl();
    device->Untrack(resource);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = buffer_.usage();
    desc->Pool = buffer_.pool();
    desc->Size = buffer_.size();
    desc->FVF = fvf_;
    return D3D_OK;
}

// Uploads the written bytes like any buffer, then keeps highest_ at or above each index the buffer
// holds.
HRESULT IndexBuffer::Unlock() {
    UINT offset = buffer_.lastLockOffset(), size = buffer_.lastLockSize();
    HRESULT result = buffer_.UnlockBytes(device_);
    // A size of 0 means that the lock was read-only or empty, so no index can have changed.
    if (FAILED(result) || size == 0) return result;
    // The highest index only grows here: an over-estimate just makes a draw check its range.
    size_t indexSize = format_ == D3DFMT_INDEX32 ? 4 : 2;
    const uint8_t* bytes = buffer_.bytes();
    // Starts at the first whole index inside the lock. With 16-bit indices, offset 3 and size 6,
    // first is 4 and end is 9, so the indices at bytes 4 and 6 are read and the cut ones at either
    // end are left to the check below.
    const size_t first = (offset + indexSize - 1) / indexSize * indexSize, end = size_t(offset) + size;
    // One loop a width, so each index is one load (a frame may send thousands).
    auto highestOf = [&](auto zero) {
        decltype(zero) most = 0;  // of the index's own width, so the loop needs no widening
        for (size_t at = first; at + sizeof zero <= end; at += sizeof zero) {
            decltype(zero) value;
            // Copying through memcpy reads the index without breaking aliasing rules; compilers
            // turn it into a plain load.
            std::memcpy(&value, bytes + at, sizeof value);
            most = std::max(most, value);
        }
        return uint32_t(most);
    };
    // The maximum is taken in 64 bits, where even the 32-bit index 0xFFFFFFFF is an ordinary
    // positive number.
    highest_ = std::max<int64_t>(highest_, indexSize == 4 ? highestOf(uint32_t(0)) : highestOf(uint16_t(0)));
    // A partly covered index at either end of the lock changed too.
    if (offset % indexSize || (offset + size) % indexSize)
        highest_ = int64_t(format_ == D3DFMT_INDEX32 ? 0xFFFFFFFFu : 0xFFFFu);
    return result;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = buffer_.usage();
    desc->Pool = buffer_.pool();
    desc->Size = buffer_.size();
    return D3D_OK;
}

}  // namespace vantor::d3d9
