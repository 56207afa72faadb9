// Picture files into bitmaps: read into a lockable render target of the picture's size,
// then copied into the bitmap (cut to an existing bitmap's size).
#include <algorithm>

#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/bitmap/bitmap_internal.h"
#include "media2d/bitmap/bitmap_state.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/d3dx/pictures/picture.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"
#include "runtime/display/display_library.h"

namespace {

using namespace vantor::bitmap;  // NOLINT: the file's own library

// Decodes a picture file into a bitmap and makes that bitmap current. LoadBitmap checks the number
// and the name, then LoadPicture reads the whole file, decodes it into a temporary render target
// and copies that across on the device. An existing bitmap keeps its size and record; otherwise
// NewBitmap makes one of the picture's size. Failures up to the decoding report one error and
// leave the bitmaps untouched.
void LoadPicture(vantor::core::MediaFile& file, int bitmap) {
    Library& s = State();
    if (!s.device) return ReportRuntimeError(kErrorPictureNotLoaded);
    if (!file.Read(vantor::d3dx::kMaxPictureFileBytes)) return ReportRuntimeError(kErrorPictureNotLoaded);
    BitmapRecord* existing = FindBitmap(bitmap);
    D3DFORMAT format = s.bitmapFormat;
    // The picture is decoded in the format of the surface it will be copied to, so the copy itself
    // converts nothing.
    if (existing) {
        D3DSURFACE_DESC desc{};
        if (IDirect3DSurface9* surface = BitmapSurface(bitmap); surface && SUCCEEDED(surface->GetDesc(&desc)))
            format = desc.Format;
    }
    D3DXIMAGE_INFO info{};
    ComRef<IDirect3DSurface9> picture;
    // The information and the pixels come from the same bytes.
    const UINT size = UINT(file.Size());
    if (FAILED(D3DXGetImageInfoFromFileInMemory(file.Data(), size, &info)) ||
        FAILED(s.device->CreateRenderTarget(info.Width, info.Height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                            picture.Put(), nullptr)) ||
        FAILED(D3DXLoadSurfaceFromFileInMemory(picture.Get(), nullptr, nullptr, file.Data(), size, nullptr,
                                               D3DX_FILTER_NONE, 0, nullptr)))
        return ReportRuntimeError(kErrorPictureNotLoaded);
    const LONG pictureWidth = static_cast<LONG>(info.Width), pictureHeight = static_cast<LONG>(info.Height);
    if (existing) {
        // The same rectangle serves both sides, so nothing is scaled. A 640 by 480 picture in a
        // 320 by 600 bitmap fills 320 by 480, and the rows below keep their pixels.
        const RECT area{0, 0, std::min<LONG>(existing->width, pictureWidth),
                        std::min<LONG>(existing->height, pictureHeight)};
        if (area.right > 0 && area.bottom > 0)
            s.device->StretchRect(picture.Get(), &area, BitmapSurface(bitmap), &area, D3DTEXF_NONE);
    } else if (BitmapRecord* made = NewBitmap(bitmap, pictureWidth, pictureHeight)) {
        s.device->StretchRect(picture.Get(), nullptr, made->colour.Get(), nullptr, D3DTEXF_NONE);
        made->depth = vantor::display::BitsPerPixel(format);
        made->mirrored = made->flipped = 0;
    }
    picture.Reset();
    // If NewBitmap failed, the lookup inside finds no record and the current bitmap stays.
    SetCurrentBitmap(bitmap);
}

}  // namespace

void LoadBitmap(const char* file, int bitmap) {
    Library& s = State();
    // Only the number is checked, since a missing bitmap is made later.
    if (!s.bitmaps.CheckLegal(bitmap)) return;
    vantor::core::MediaFile media(file, s.core);
    if (!media.NameFits()) return ReportRuntimeError(kErrorPictureNotLoaded);
    LoadPicture(media, bitmap);
}

void LoadBitmap(const char* file) { LoadBitmap(file, 0); }
