// The engine's video renderer: takes RGB24 frames from a graph into a Direct3D texture that
// the video library draws as a sprite or copies into an image. The pixel conversions are
// plain functions over locked memory.
#pragma once

#include <mutex>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/dshow/video_renderer_base.h"

namespace vantor::animation {

// Bytes per pixel of a texture format as the video copy counts them; 0 for any other.
int TextureBytesPerPixel(D3DFORMAT format);
// Bytes per row of an RGB24 frame: three per pixel, rounded to a multiple of four.
int Rgb24RowPitch(int width);
// The renderer's format check: E_INVALIDARG for a format block that is not a video info
// header, E_FAIL for anything but RGB24 video.
HRESULT CheckVideoMediaType(const CMediaType* type);
// A bottom-up blue-green-red frame into texture memory of the given format (A8R8G8B8 or
// A1R5G5B5), rows top-down; other formats are left alone.
void CopyRgb24Frame(const BYTE* frame, int framePitch, int width, int height, BYTE* texture, int texturePitch,
                    D3DFORMAT format);
// A 32-bit video pixel as the 1-5-5-5 pixel of a 16-bit image.
WORD VideoPixelTo1555(DWORD pixel);
// The video picture (source) sampled evenly, nearest pixel, over rect of the image texture
// (target); the rectangle is clipped to the target. Pixel sizes 4 -> 4, 4 -> 2 and 2 -> 2.
struct PixelBlock {
    BYTE* bits;
    int pitch;
    int width;
    int height;
    int bytesPerPixel;
};
void CopyVideoIntoImage(const PixelBlock& source, const PixelBlock& target, const RECT& rect);

class CTextureRenderer : public CBaseVideoRenderer {
public:
    CTextureRenderer(IDirect3DDevice9* device, HRESULT* result);
    ~CTextureRenderer() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    // The last sample into the texture, on the main thread.
    HRESULT CopyVideoFrame();

    IDirect3DTexture9* Texture() const { return texture_.Get(); }
    int VideoWidth() const { return videoWidth_; }
    int VideoHeight() const { return videoHeight_; }
    float UScale() const { return uScale_; }
    float VScale() const { return vScale_; }
    D3DFORMAT TextureFormat() const { return textureFormat_; }

private:
    IDirect3DDevice9* device_;
    ComRef<IDirect3DTexture9> texture_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    int sourcePitch_ = 0;
    D3DFORMAT textureFormat_ = D3DFMT_UNKNOWN;
    float uScale_ = 1.0f;
    float vScale_ = 1.0f;
    size_t frameSize_ = 0;
    std::vector<BYTE> frame_;
    // The streaming thread writes the frame the main thread copies.
    std::mutex frameMutex_;
};

}  // namespace vantor::animation
