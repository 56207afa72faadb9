// Surfaces, textures and vertex/index buffers. Each keeps a CPU copy in its own format; a
// lock hands out that copy and an unlock uploads what changed, converted for GL.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/device_internal.h"
#include "platform/win32/gdi.h"

namespace vantor::d3d9 {

// ---------------------------------------------------------------------------------------
// Formats

int FormatBytesPerPixel(D3DFORMAT format) {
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
        case D3DFMT_INDEX32:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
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
        case D3DFMT_INDEX16:
            return 2;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_R3G3B2:
        case D3DFMT_A4L4:
        case D3DFMT_P8:
            return 1;
        default:
            return 0;
    }
}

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
        case D3DFMT_D24FS8:
            return true;
        default:
            return false;
    }
}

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
            return true;
        default:
            return false;
    }
}

namespace {

inline uint8_t Expand(uint32_t value, int bits) {
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

inline uint32_t Shrink(uint8_t value, int bits) {
    uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void ConvertRowToBgra(D3DFORMAT format, const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, d += 4) {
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
                r = Expand(v >> 11, 5), g = Expand((v >> 5) & 63, 6), b = Expand(v & 31, 5);
                s += 2;
                break;
            }
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5: {
                uint16_t v = Load16(s);
                r = Expand((v >> 10) & 31, 5), g = Expand((v >> 5) & 31, 5), b = Expand(v & 31, 5);
                if (format == D3DFMT_A1R5G5B5) a = (v & 0x8000) ? 255 : 0;
                s += 2;
                break;
            }
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4: {
                uint16_t v = Load16(s);
                r = Expand((v >> 8) & 15, 4), g = Expand((v >> 4) & 15, 4), b = Expand(v & 15, 4);
                if (format == D3DFMT_A4R4G4B4) a = Expand(v >> 12, 4);
                s += 2;
                break;
            }
            case D3DFMT_A8R3G3B2: {
                uint16_t v = Load16(s);
                r = Expand((v >> 5) & 7, 3), g = Expand((v >> 2) & 7, 3), b = Expand(v & 3, 2);
                a = static_cast<uint8_t>(v >> 8);
                s += 2;
                break;
            }
            case D3DFMT_R3G3B2:
                r = Expand((s[0] >> 5) & 7, 3), g = Expand((s[0] >> 2) & 7, 3), b = Expand(s[0] & 3, 2);
                s += 1;
                break;
            case D3DFMT_A8:
                a = s[0];
                s += 1;
                break;
            case D3DFMT_L8:
                r = g = b = s[0];
                s += 1;
                break;
            case D3DFMT_A4L4:
                r = g = b = Expand(s[0] & 15, 4);
                a = Expand(s[0] >> 4, 4);
                s += 1;
                break;
            case D3DFMT_A8L8:
                r = g = b = s[0];
                a = s[1];
                s += 2;
                break;
            default:
                break;
        }
        d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
}

void ConvertRowFromBgra(D3DFORMAT format, const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 4) {
        uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
        switch (format) {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8:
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
                Store16(d, (Shrink(r, 5) << 11) | (Shrink(g, 6) << 5) | Shrink(b, 5));
                d += 2;
                break;
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5:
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

GLuint CreateColorTexture(UINT width, UINT height, int levels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 0; level < levels; ++level) {
        GLsizei w = std::max<GLsizei>(1, static_cast<GLsizei>(width >> level));
        GLsizei h = std::max<GLsizei>(1, static_cast<GLsizei>(height >> level));
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Surface

Surface::Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                 bool lockable, Texture* parent)
    : device_(device), kind_(kind), width_(width), height_(height), format_(format), pool_(pool), usage_(usage),
      lockable_(lockable), parent_(parent) {
    int bytes = std::max(1, FormatBytesPerPixel(format));
    pitch_ = static_cast<int>(width) * bytes;
    if (kind == Kind::Memory) cpu_.assign(static_cast<size_t>(pitch_) * height, 0);
    // A texture level lives on its texture's GL object and goes with the texture.
    if (parent_) SetContainer(parent_);
    if (device_ && !parent_) {
        device_->MakeCurrent();
        if (kind == Kind::ColorTarget) {
            glTexture_ = CreateColorTexture(width, height, 1);
            ownsTexture_ = true;
            device_->InvalidateTextureBindings();
        } else if (kind == Kind::DepthStencil) {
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
    if (dc_) ReleaseDC(dc_);
    if (device_ && !parent_) {
        device_->MakeCurrent();
        if (ownsTexture_ && glTexture_) glDeleteTextures(1, &glTexture_);
        if (glRenderbuffer_) glDeleteRenderbuffers(1, &glRenderbuffer_);
        device_->Untrack(this);
    }
}

void Surface::DetachFromDevice() {
    // The context is about to go: its objects go with it.
    glTexture_ = 0;
    glRenderbuffer_ = 0;
    ownsTexture_ = false;
    device_ = nullptr;
}

void Surface::BindToTexture(GLuint glTexture, UINT level) {
    glTexture_ = glTexture;
    glLevel_ = static_cast<GLint>(level);
    ownsTexture_ = false;
    if (!glTexture) device_ = nullptr;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(device_, device); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

void Surface::ReadBack() {
    if (!device_ || kind_ != Kind::ColorTarget || !glTexture_) return;
    device_->MakeCurrent();
    if (cpu_.empty()) cpu_.assign(static_cast<size_t>(pitch_) * height_, 0);
    std::vector<uint8_t> bgra(static_cast<size_t>(width_) * height_ * 4);
    vantor::testing::FramePixels pixels = device_->ReadSurfacePixels(this);
    for (UINT y = 0; y < height_; ++y)
        ConvertRowFromBgra(format_, reinterpret_cast<const uint8_t*>(&pixels.pixels[static_cast<size_t>(y) * width_]),
                           &cpu_[static_cast<size_t>(y) * pitch_], static_cast<int>(width_));
}

void Surface::Upload(const RECT& rect) {
    if (!device_ || !glTexture_ || cpu_.empty()) return;
    device_->MakeCurrent();
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
    int bytes = FormatBytesPerPixel(format_);
    for (int y = 0; y < h; ++y)
        ConvertRowToBgra(format_, &cpu_[static_cast<size_t>(rect.top + y) * pitch_ + rect.left * bytes],
                         &bgra[static_cast<size_t>(y) * w * 4], w);
    glBindTexture(GL_TEXTURE_2D, glTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, glLevel_, rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    device_->InvalidateTextureBindings();
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (!lockedRect) return D3DERR_INVALIDCALL;
    lockedRect->pBits = nullptr;
    lockedRect->Pitch = 0;
    if (locked_ || FormatBytesPerPixel(format_) == 0) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::ColorTarget) {
        if (!lockable_ || !device_) return D3DERR_INVALIDCALL;
        ReadBack();
        readSnapshot_ = cpu_;
    }
    RECT area;
    if (!ClipRect(rect, width_, height_, area)) return D3DERR_INVALIDCALL;
    locked_ = true;
    lockRect_ = area;
    lockFlags_ = flags;
    lockedRect->Pitch = pitch_;
    lockedRect->pBits = &cpu_[static_cast<size_t>(area.top) * pitch_ +
                              static_cast<size_t>(area.left) * FormatBytesPerPixel(format_)];
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    bool unchanged = kind_ == Kind::ColorTarget && readSnapshot_ == cpu_;
    readSnapshot_.clear();
    // Pixels only read leave the target alone, whatever was drawn into it meanwhile.
    if (!(lockFlags_ & D3DLOCK_READONLY) && !unchanged && glTexture_) Upload(lockRect_);
    return D3D_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return D3DERR_INVALIDCALL;
    *dc = nullptr;
    // The formats GDI can draw on; alpha formats would lose their alpha to it.
    if (format_ != D3DFMT_X8R8G8B8 && format_ != D3DFMT_R5G6B5 && format_ != D3DFMT_X1R5G5B5 &&
        format_ != D3DFMT_R8G8B8)
        return D3DERR_INVALIDCALL;
    if (locked_ || dc_ || kind_ == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::ColorTarget) {
        if (!device_) return D3DERR_INVALIDCALL;
        ReadBack();
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width_);
    info.bmiHeader.biHeight = -static_cast<LONG>(height_);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC context = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = context ? CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        if (context) DeleteDC(context);
        return D3DERR_INVALIDCALL;
    }
    dibBits_ = static_cast<uint8_t*>(bits);
    for (UINT y = 0; y < height_; ++y)
        ConvertRowToBgra(format_, &cpu_[static_cast<size_t>(y) * pitch_], dibBits_ + static_cast<size_t>(y) * width_ * 4,
                         static_cast<int>(width_));
    previousBitmap_ = SelectObject(context, dib);
    dc_ = context;
    dib_ = dib;
    *dc = context;
    return D3D_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
    if (!dc_ || dc != dc_) return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < height_; ++y)
        ConvertRowFromBgra(format_, dibBits_ + static_cast<size_t>(y) * width_ * 4, &cpu_[static_cast<size_t>(y) * pitch_],
                           static_cast<int>(width_));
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
// Texture

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device), format_(format), usage_(usage) {
    UINT full = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++full;
    if (levels == 0 || levels > full) levels = full;
    device_->MakeCurrent();
    glTexture_ = CreateColorTexture(width, height, static_cast<int>(levels));
    device_->InvalidateTextureBindings();
    bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
    for (UINT level = 0; level < levels; ++level) {
        UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        auto* surface = new Surface(device_, target ? Surface::Kind::ColorTarget : Surface::Kind::Memory, w, h,
                                    format, pool, usage, false, this);
        surface->BindToTexture(glTexture_, level);
        levels_.push_back(surface);
        if (!target) surface->Upload({0, 0, static_cast<LONG>(w), static_cast<LONG>(h)});
    }
    device_->Track(this);
}

Texture::~Texture() {
    for (Surface* level : levels_) {
        level->SetContainer(nullptr);
        level->Release();
    }
    if (device_) {
        device_->MakeCurrent();
        glDeleteTextures(1, &glTexture_);
        device_->Untrack(this);
    }
}

void Texture::DetachFromDevice() {
    device_ = nullptr;
    glTexture_ = 0;
    for (Surface* level : levels_) level->BindToTexture(0, static_cast<UINT>(level->glLevel()));
}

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
            return true;
        default:
            return false;
    }
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(device_, device); }

void Texture::GenerateMipSubLevels() {
    if (!device_) return;
    device_->MakeCurrent();
    glBindTexture(GL_TEXTURE_2D, glTexture_);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    device_->InvalidateTextureBindings();
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) {
    if (!surfaceLevel) return D3DERR_INVALIDCALL;
    *surfaceLevel = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    *surfaceLevel = levels_[level];
    levels_[level]->AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    if (usage_ & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
}

// ---------------------------------------------------------------------------------------
// Buffers

Buffer::Buffer(UINT size, DWORD usage, D3DPOOL pool) : cpu_(size, 0), usage_(usage), pool_(pool) {}

HRESULT Buffer::LockBytes(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked_) return D3DERR_INVALIDCALL;
    if (size == 0 && offset == 0) size = static_cast<UINT>(cpu_.size());
    if (offset > cpu_.size() || size > cpu_.size() - offset) return D3DERR_INVALIDCALL;
    if (size == 0) size = static_cast<UINT>(cpu_.size()) - offset;
    locked_ = true;
    discard_ = (flags & D3DLOCK_DISCARD) != 0;
    lockOffset_ = offset;
    lockSize_ = (flags & D3DLOCK_READONLY) ? 0 : size;
    *data = cpu_.data() + offset;
    return D3D_OK;
}

HRESULT Buffer::UnlockBytes(Device* device) {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (!device || lockSize_ == 0 || cpu_.empty()) return D3D_OK;
    device->MakeCurrent();
    if (!glBuffer_) {
        glGenBuffers(1, &glBuffer_);
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(cpu_.size()), cpu_.data(),
                     (usage_ & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    } else if (discard_) {
        // A fresh store, so that a draw still reading the old contents is not waited for.
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(cpu_.size()), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, cpu_.data() + lockOffset_);
        // The rest of a discarded buffer keeps what the CPU copy holds.
        if (lockOffset_ > 0) glBufferSubData(GL_COPY_WRITE_BUFFER, 0, lockOffset_, cpu_.data());
        UINT end = lockOffset_ + lockSize_;
        if (end < cpu_.size())
            glBufferSubData(GL_COPY_WRITE_BUFFER, end, static_cast<GLsizeiptr>(cpu_.size() - end), cpu_.data() + end);
    } else {
        glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
        glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, cpu_.data() + lockOffset_);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return D3D_OK;
}

void Buffer::ReleaseGl() {
    if (glBuffer_) glDeleteBuffers(1, &glBuffer_);
    glBuffer_ = 0;
}

HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = device;
    if (!device) return D3DERR_INVALIDCALL;
    device->AddRef();
    return D3D_OK;
}

void TrackInDevice(Device* device, TrackedResource* resource) { device->Track(resource); }

void ReleaseFromDevice(Device* device, Buffer& buffer, TrackedResource* resource) {
    if (!device) return;
    device->MakeCurrent();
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
