// What the bitmap library's command files share: the checked lookup and a scoped surface lock.
#pragma once

#include "media2d/bitmap/bitmap_library.h"

namespace vantor::bitmap {

// A command's bitmap: number checked (1001), presence checked (1002); null after either.
BitmapRecord* CheckedBitmap(int bitmap);

// A lock of a whole surface, released when it goes; ok() is false when the lock failed.
class SurfaceLock {
public:
    explicit SurfaceLock(IDirect3DSurface9* surface, DWORD flags = 0);
    ~SurfaceLock();
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

    bool ok() const { return bits_ != nullptr; }
    BYTE* Row(int y) const { return bits_ + static_cast<size_t>(y) * static_cast<size_t>(pitch_); }
    int pitch() const { return pitch_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerPixel() const { return bytesPerPixel_; }

private:
    IDirect3DSurface9* surface_ = nullptr;
    BYTE* bits_ = nullptr;
    int pitch_ = 0, width_ = 0, height_ = 0, bytesPerPixel_ = 0;
};

}  // namespace vantor::bitmap
