/*
 * Receives RGB24 video frames from DirectShow and puts them into a Direct3D texture. SetMediaType
 * creates the texture and fixes the frame layout, DoRenderSample keeps the latest sample in a
 * memory buffer, and CopyVideoFrame later writes that buffer to the texture. The texture, layout
 * and buffer are shared under frameMutex_, so samples can arrive on a streaming thread while
 * another thread uploads. CopyVideoIntoImage stands apart from that state: it scales one pixel
 * block into a rectangle of another.
 */
#include "media2d/video/texture_renderer.h"

#include <algorithm>
#include <cstring>

#include "runtime/display/display_library.h"

namespace vantor::animation {

int TextureBytesPerPixel(D3DFORMAT format) { return vantor::display::BitsPerPixel(format) / 8; }

// Rows of an RGB24 bitmap are padded to a multiple of four bytes: a width of 5 needs 15 bytes and
// takes 16.
int Rgb24RowPitch(int width) { return (3 * width + 3) & ~3; }

HRESULT CheckVideoMediaType(const CMediaType* type) {
    if (!type || !(*type->FormatType() == FORMAT_VideoInfo)) return E_INVALIDARG;
    if (!(*type->Type() == MEDIATYPE_Video) || !(*type->Subtype() == MEDIASUBTYPE_RGB24)) return E_FAIL;
    return S_OK;
}

void CopyRgb24Frame(const BYTE* frame, int framePitch, int width, int height, BYTE* texture, int texturePitch,
                    D3DFORMAT format) {
    if (!frame || !texture || width <= 0 || height <= 0) return;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_A1R5G5B5) return;
    for (int row = 0; row < height; ++row) {
        // The source is stored bottom row first, so the texture's row 0 reads the frame's last
        // row.
        const BYTE* source = frame + size_t(height - 1 - row) * size_t(framePitch);
        BYTE* target = texture + size_t(row) * size_t(texturePitch);
        for (int x = 0; x < width; ++x) {
            const BYTE blue = source[3 * x], green = source[3 * x + 1], red = source[3 * x + 2];
            if (format == D3DFMT_A8R8G8B8) {
                target[4 * x] = blue;
                target[4 * x + 1] = green;
                target[4 * x + 2] = red;
                target[4 * x + 3] = 255;
            } else {
                // The top bit is the opaque alpha, followed by five bits per colour. Red 255,
                // green 128, blue 0 gives 31, 16, 0 and packs to 0xFE00.
                WORD pixel = WORD(0x8000 | (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
                std::memcpy(target + 2 * x, &pixel, 2);
            }
        }
    }
}

WORD VideoPixelTo1555(DWORD pixel) {
    // Dividing by 8.3 and truncating gives other results than the shift in CopyRgb24Frame: 255
    // becomes 30, so white packs to 0xFBDE.
    auto channel = [](DWORD byte) { return std::min<DWORD>(DWORD(double(byte) / 8.3), 31); };
    const DWORD red = channel(pixel >> 16 & 0xFF), green = channel(pixel >> 8 & 0xFF), blue = channel(pixel & 0xFF);
    return WORD(0x8000 | red << 10 | green << 5 | blue);
}

void CopyVideoIntoImage(const PixelBlock& source, const PixelBlock& target, const RECT& rect) {
    if (!source.bits || !target.bits || source.width <= 0 || source.height <= 0) return;
    const int rectWidth = rect.right - rect.left, rectHeight = rect.bottom - rect.top;
    if (rectWidth <= 0 || rectHeight <= 0) return;
    const int from = source.bytesPerPixel, to = target.bytesPerPixel;
    // Copies between equal depths or from 4 bytes down to 2; any other pair leaves the target
    // untouched.
    if (!((from == 4 && (to == 4 || to == 2)) || (from == 2 && to == 2))) return;
    // Only the loop is clipped to the target; the scaling still uses the full rectangle, so a
    // partly hidden picture keeps its proportions. With left -100, right 100 and a source 50 wide,
    // x = 0 reads source column 25.
    const int top = std::max<int>(rect.top, 0), bottom = std::min<int>(rect.bottom, target.height);
    const int left = std::max<int>(rect.left, 0), right = std::min<int>(rect.right, target.width);
    for (int y = top; y < bottom; ++y) {
        const int sy = int(int64_t(y - rect.top) * source.height / rectHeight);
        const BYTE* sourceRow = source.bits + size_t(sy) * size_t(source.pitch);
        BYTE* targetRow = target.bits + size_t(y) * size_t(target.pitch);
        for (int x = left; x < right; ++x) {
            const int sx = int(int64_t(x - rect.left) * source.width / rectWidth);
            const BYTE* in = sourceRow + size_t(sx) * size_t(from);
            BYTE* out = targetRow + size_t(x) * size_t(to);
            if (from == 4 && to == 2) {
                DWORD pixel;
                std::memcpy(&pixel, in, 4);
                WORD packed = VideoPixelTo1555(pixel);
                std::memcpy(out, &packed, 2);
            } else {
                std::memcpy(out, in, size_t(to));
            }
        }
    }
}

CTextureRenderer::CTextureRenderer(IDirect3DDevice9* device, HRESULT* result)
    : CBaseVideoRenderer(CLSID_VideoRendererBase, "Texture Renderer", nullptr, result), device_(device) {}

CTextureRenderer::~CTextureRenderer() = default;

HRESULT CTextureRenderer::CheckMediaType(const CMediaType* type) { return CheckVideoMediaType(type); }

HRESULT CTextureRenderer::SetMediaType(const CMediaType* type) {
    if (!type || !type->Format() || type->FormatLength() < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->Format(), sizeof info);
    const LONG width = info.bmiHeader.biWidth;
    const LONG height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return E_INVALIDARG;
    if (!device_) return E_FAIL;
    // Built in a local first, so a failure up to the lock leaves the previous texture and layout
    // in use.
    ComRef<IDirect3DTexture9> texture;
    HRESULT hr = device_->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        texture.Put(), nullptr);
    if (FAILED(hr)) return hr;
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return E_FAIL;
    std::lock_guard lock(frameMutex_);
    texture_ = std::move(texture);
    videoWidth_ = width;
    videoHeight_ = height;
    sourcePitch_ = Rgb24RowPitch(width);
    textureFormat_ = desc.Format;
    // The share of the texture that the video covers: 640 pixels in a level 1024 wide gives 0.625.
    uScale_ = std::min(1.0f, float(width) / float(desc.Width));
    vScale_ = std::min(1.0f, float(height) / float(desc.Height));
    // Drops the frame of the former size; CopyVideoFrame fails until a sample in the new layout
    // arrives.
    frame_.clear();
    frameSize_ = 0;
    if (textureFormat_ == D3DFMT_A8R8G8B8 || textureFormat_ == D3DFMT_A1R5G5B5) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTextureRenderer::DoRenderSample(IMediaSample* sample) {
    BYTE* bits = nullptr;
    if (!sample || FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
    std::lock_guard lock(frameMutex_);
    const size_t size = size_t(sourcePitch_) * size_t(videoHeight_);
    if (size == 0) return S_OK;  // no format yet: nothing to keep
    // Allocated on the first sample after a format is set, and zeroed so that a short first sample
    // leaves the rest black.
    if (frame_.empty()) {
        frame_.assign(size, 0);
        frameSize_ = size;
    }
    // A sample shorter than a frame fills what it has.
    const LONG length = sample->GetActualDataLength();
    const size_t copy = std::min(frameSize_, length > 0 ? size_t(length) : 0);
    std::memcpy(frame_.data(), bits, copy);
    return S_OK;
}

HRESULT CTextureRenderer::CopyVideoFrame() {
    std::lock_guard lock(frameMutex_);
    if (frame_.empty() || !texture_) return E_FAIL;
    D3DSURFACE_DESC desc{};
    texture_->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture_->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
    // The copy is held to the smaller of the video and the level, so it cannot write past the
    // locked rows.
    const int width = std::min<int>(videoWidth_, int(desc.Width));
    const int height = std::min<int>(videoHeight_, int(desc.Height));
    // Rows come bottom-up: skip the ones that do not fit, keep the picture's top.
    const BYTE* frame = frame_.data() + size_t(videoHeight_ - height) * size_t(sourcePitch_);
    CopyRgb24Frame(frame, sourcePitch_, width, height, static_cast<BYTE*>(locked.pBits), locked.Pitch, textureFormat_);
    texture_->UnlockRect(0);
    return S_OK;
}

}  // namespace vantor::animation
