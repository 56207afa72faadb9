// Pixels of an image's texture: locking for direct reads and writes, whole-image alpha,
// packed copies out and in, grabbing a rectangle of the render surface, and re-making a
// texture at another size with its picture stretched into it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "platform/d3dx/d3dx_image.h"
#include "runtime/core/errors.h"

using namespace vantor::image;

namespace {

// The 32-bit word at (row, column) of a locked image, or null when the image is not 32-bit
// or the place is outside its texture.
uint32_t* LockedWord(ImageRecord& record, int row, int column) {
    // A locked pointer is required, so this works only between LockImage and UnlockImage. The
    // description is fetched for its real size, because the limits below are the texture's and not
    // the picture's.
    D3DSURFACE_DESC desc{};
    if (record.bitsPerPixel != 32 || !record.lockedBits || FAILED(record.texture->GetLevelDesc(0, &desc)))
        return nullptr;
    if (row < 0 || column < 0 || UINT(row) >= desc.Height || UINT(column) >= desc.Width) return nullptr;
    // The pitch is in bytes and the pointer steps in 32-bit words, hence the division by 4. With a
    // pitch of 1024, row 2 and column 3 lie 2 * 256 + 3 = 515 words from the start.
    return reinterpret_cast<uint32_t*>(record.lockedBits) + column + size_t(row) * (record.lockedPitch / 4);
}

}  // namespace

// Locks the top level for reading and writing, and keeps the pointer and pitch in the record for
// WriteImagePixel and ReadImagePixel until UnlockImage. An image without a 2D texture, such as a
// cube map, is passed over without a message.
void LockImage(int image) {
    ImageRecord* record = Select(image);
    if (!record || !record->texture) return;
    // Checked before LockRect, so a second call leaves the stored pointer and pitch of the first
    // lock as they were.
    if (record->locked) {
        ShowRuntimeWarning("Failed to lock image for image library as it's already locked");
        return;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(record->texture->LockRect(0, &locked, nullptr, 0))) {
        ShowRuntimeWarning("Failed to lock image for image library");
        return;
    }
    record->lockedPitch = locked.Pitch;
    record->lockedBits = static_cast<BYTE*>(locked.pBits);
    record->locked = 1;
}

// May be called on an image that is not locked: the texture is left alone and the fields are just
// cleared again. Clearing lockedBits makes LockedWord refuse any pointer from the ended lock.
void UnlockImage(int image) {
    ImageRecord* record = Select(image);
    if (!record || !record->texture) return;
    if (record->locked) record->texture->UnlockRect(0);
    record->locked = 0;
    record->lockedBits = nullptr;
}

// Stores one pixel as alpha, red, green, blue from the high byte down: 255, 16, 32, 48 becomes
// 0xFF102030. Each channel keeps its low 8 bits, so 256 is stored as 0 and -1 as 255. The row
// comes before the column. A place outside the texture, or an image that is not 32-bit, is skipped
// silently.
void WriteImagePixel(int image, int row, int column, int alpha, int red, int green, int blue) {
    ImageRecord* record = Select(image);
    if (!record) return;
    if (!record->locked) {
        ShowRuntimeWarning("Unable to modify texture data for image library as it isn't locked");
        return;
    }
    if (uint32_t* word = LockedWord(*record, row, column))
        *word = (uint32_t(uint8_t(alpha)) << 24) | (uint32_t(uint8_t(red)) << 16) | (uint32_t(uint8_t(green)) << 8) |
                uint8_t(blue);
}

// The three results are written together or not at all, so a caller should set them beforehand to
// notice a missing image or a place outside the texture. Alpha is not handed back.
void ReadImagePixel(int image, int row, int column, int* red, int* green, int* blue) {
    if (!red || !green || !blue) return;
    ImageRecord* record = Select(image);
    if (!record) return;
    if (!record->locked) {
        ShowRuntimeWarning("Unable to get texture data for image library as it isn't locked");
        return;
    }
    if (const uint32_t* word = LockedWord(*record, row, column)) {
        *red = int((*word >> 16) & 255);
        *green = int((*word >> 8) & 255);
        *blue = int(*word & 255);
    }
}

// Gives the picture's pixels one alpha and keeps their colour: with alpha 128, 0xFF102030 becomes
// 0x80102030. Words that are entirely 0 are skipped, so cut-out areas stay transparent. It takes
// its own lock and needs none from LockImage.
void SetImageTranslucency(int image, int alpha) {
    ImageRecord* record = Select(image);
    if (!record || !record->texture) return;
    D3DSURFACE_DESC desc{};
    record->texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    // The depth is tested first, so an image that is not 32-bit is refused before any lock exists
    // that would need undoing.
    if (record->bitsPerPixel != 32 || FAILED(record->texture->LockRect(0, &locked, nullptr, 0))) {
        ShowRuntimeWarning("Failed to lock texture in translucency for image library");
        return;
    }
    // The picture may be smaller than its texture, and a device may also give a texture smaller
    // than the picture. The lesser of the two keeps the loop inside both.
    const UINT rows = std::min<UINT>(UINT(record->height), desc.Height);
    const UINT columns = std::min<UINT>(UINT(record->width), desc.Width);
    for (UINT y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (UINT x = 0; x < columns; ++x)
            if (row[x]) row[x] = (row[x] & 0x00FFFFFFu) | (uint32_t(uint8_t(alpha)) << 24);
    }
    record->texture->UnlockRect(0);
}

// Mode 1 copies the picture out into a new buffer; any other mode frees such a buffer and nulls
// the caller's pointer. The buffer belongs to the caller, who hands it back through a second call
// with another mode.
void GetImageData(int image, DWORD* width, DWORD* height, DWORD* depth, BYTE** pixels, DWORD* size, int mode) {
    if (mode != 1) {
        if (pixels && *pixels) {
            std::free(*pixels);
            *pixels = nullptr;
        }
        return;
    }
    // A missing image or a null result pointer ends the call with nothing written. A later failure
    // reports size 1 and leaves the pixel pointer alone, though width, height and depth are
    // already filled in by then.
    ImageRecord* record = Select(image);
    if (!record || !record->texture || !width || !height || !depth || !pixels || !size) return;
    D3DSURFACE_DESC desc{};
    record->texture->GetLevelDesc(0, &desc);
    const DWORD w = std::min<DWORD>(DWORD(record->width), desc.Width);
    const DWORD h = std::min<DWORD>(DWORD(record->height), desc.Height);
    *width = w, *height = h, *depth = DWORD(record->bitsPerPixel);
    const DWORD bytes = DWORD(record->bitsPerPixel / 8);
    const RECT rect{0, 0, LONG(w), LONG(h)};
    D3DLOCKED_RECT locked{};
    if (bytes == 0 || FAILED(record->texture->LockRect(0, &locked, &rect, 0))) {
        *size = 1;
        return;
    }
    // Rows are packed without the texture's padding: 100 x 50 at 32 bits takes 20,000 bytes, and
    // row 3 starts at byte 1200. An empty picture still allocates one byte, so that success gives
    // a pointer that can be freed.
    const size_t total = size_t(w) * h * bytes;
    auto* buffer = static_cast<BYTE*>(std::malloc(total ? total : 1));
    if (buffer) {
        for (DWORD y = 0; y < h; ++y)
            std::memcpy(buffer + size_t(y) * w * bytes, static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(w) * bytes);
        *pixels = buffer;
        *size = DWORD(total);
    } else {
        *size = 1;
    }
    record->texture->UnlockRect(0);
}

// Takes the buffer to be full size for the given width, height and depth; a caller with a shorter
// one must use the overload that is told the byte count.
void SetImageData(int image, DWORD width, DWORD height, DWORD depth, BYTE* pixels) {
    SetImageData(image, width, height, depth, pixels, size_t(width) * height * (depth / 8));
}

// Copies packed rows into an image, making or remaking the image when its size or depth differs.
// When they match, the present texture is overwritten in place and keeps its format.
void SetImageData(int image, DWORD width, DWORD height, DWORD depth, BYTE* pixels, size_t size) {
    ImageRecord* record = Select(image);
    // A record without a 2D texture is left as it is, while a number with no record at all goes on
    // and gets a new image.
    if (record && !record->texture) return;
    if (depth != 16 && depth != 32) return;  // no texture format for other depths
    if (!pixels || width == 0 || height == 0 || width > DWORD(kMaxImage) || height > DWORD(kMaxImage)) return;
    // DropImage frees the record, so the old pointer is dead after it and the number must be
    // looked up again.
    if (!record || record->width != int(width) || record->height != int(height) || record->bitsPerPixel != int(depth)) {
        DropImage(image);
        NewImage(0, depth == 16 ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8, image, int(width), int(height));
        record = Select(image);
    }
    if (record && record->texture) {
        D3DSURFACE_DESC desc{};
        record->texture->GetLevelDesc(0, &desc);
        const RECT rect{0, 0, LONG(width), LONG(height)};
        // Rows at the buffer's depth (the texture's, once made), and no more bytes than given.
        const size_t rowBytes = size_t(width) * (depth / 8);
        D3DLOCKED_RECT locked{};
        // Checked again after a remake, since the device may have given another size; if the
        // rectangle does not fit, nothing is copied.
        if (record->bitsPerPixel == int(depth) && width <= desc.Width && height <= desc.Height &&
            SUCCEEDED(record->texture->LockRect(0, &locked, &rect, 0))) {
            // A short buffer fills what it can. With rows of 40 bytes and 100 bytes given, rows 0
            // and 1 are whole, row 2 gets 20 bytes and the loop ends before row 3.
            for (DWORD y = 0; y < height && size_t(y) * rowBytes < size; ++y)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch, pixels + size_t(y) * rowBytes,
                            std::min(rowBytes, size - size_t(y) * rowBytes));
            record->texture->UnlockRect(0);
        }
    }
    RefreshSprites();
}

bool GrabImage(int image, int x1, int y1, int x2, int y2) { return GrabImage(image, x1, y1, x2, y2, 0); }

// Copies a rectangle of the current render surface into an image; x2 and y2 lie just outside it.
// Types 2 and 3 leave out the colour key, and types 0 and 2 finish by moving the picture to a
// power-of-two texture. Type 0 alone may scale while copying.
bool GrabImage(int image, int x1, int y1, int x2, int y2, int type) {
    ImageLibrary& library = Library();
    if (!CheckNumber(image)) return false;
    if (!(0 <= x1 && x1 < x2 && 0 <= y1 && y1 < y2)) {
        ReportRuntimeError(kErrorAreaIllegal);
        return false;
    }
    IDirect3DSurface9* surface = library.core ? library.core->currentRenderSurface : nullptr;
    if (!surface) {
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    D3DSURFACE_DESC surfaceDesc{};
    surface->GetDesc(&surfaceDesc);
    if (UINT(x2) > surfaceDesc.Width || UINT(y2) > surfaceDesc.Height) {
        ReportRuntimeError(kErrorAreaIllegal);
        return false;
    }
    const int w = x2 - x1, h = y2 - y1;
    // An image of another size goes now, so that NewImage below makes one that fits. One of the
    // same size keeps its record and texture.
    if (ImageRecord* record = Select(image); record && (record->width != w || record->height != h)) DropImage(image);

    // The rectangle is copied into a texture of the surface's own format first.
    ComRef<IDirect3DTexture9> temporary;
    if (FAILED(D3DXCreateTexture(library.device, UINT(w), UINT(h), D3DX_DEFAULT, 0, surfaceDesc.Format, D3DPOOL_MANAGED,
                                 temporary.Put()))) {
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    // D3DX may adjust the requested size to what the device supports, so the real size decides how
    // the rows are copied.
    D3DSURFACE_DESC levelDesc{};
    temporary->GetLevelDesc(0, &levelDesc);
    D3DLOCKED_RECT into{}, from{};
    const RECT area{x1, y1, x2, y2};
    const bool intoLocked = SUCCEEDED(temporary->LockRect(0, &into, nullptr, 0));
    // The surface is locked only once the texture is, so a failure has at most the texture's lock
    // to undo. The locked pointer already stands at (x1, y1), and the copy loops count from 0.
    const bool fromLocked = intoLocked && SUCCEEDED(surface->LockRect(&from, &area, D3DLOCK_READONLY));
    if (!intoLocked || !fromLocked) {
        if (intoLocked) temporary->UnlockRect(0);
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    const int bytes = FormatBitsPerPixel(surfaceDesc.Format) / 8;
    auto* d = static_cast<BYTE*>(into.pBits);
    const auto* s = static_cast<const BYTE*>(from.pBits);
    if (levelDesc.Width >= UINT(w) && levelDesc.Height >= UINT(h)) {
        for (int y = 0; y < h; ++y)
            std::memcpy(d + size_t(y) * into.Pitch, s + size_t(y) * from.Pitch, size_t(w) * bytes);
    } else if (bytes == 2 || bytes == 4) {
        // The device gave a smaller texture: sample the rectangle down into it.
        const int cw = std::min<int>(w, int(levelDesc.Width)), ch = std::min<int>(h, int(levelDesc.Height));
        // Nearest-pixel sampling: 2048 columns into 1024 give a step of 2.0 and take source
        // columns 0, 2, 4 and so on.
        const float stepX = float(w) / float(cw), stepY = float(h) / float(ch);
        float rowAt = 0.0f;
        for (int r = 0; r < ch; ++r, rowAt += stepY) {
            float columnAt = 0.0f;
            const BYTE* sourceRow = s + size_t(int(rowAt)) * from.Pitch;
            for (int c = 0; c < cw; ++c, columnAt += stepX)
                std::memcpy(d + size_t(r) * into.Pitch + size_t(c) * bytes, sourceRow + size_t(int(columnAt)) * bytes,
                            size_t(bytes));
        }
    }
    // Both locks end before D3DX reads the temporary texture's surface below.
    surface->UnlockRect();
    temporary->UnlockRect(0);

    if (!Select(image)) NewImage(0, library.defaultFormat, image, w, h);
    ImageRecord* record = Select(image);
    if (!record) {
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    ComRef<IDirect3DSurface9> target, source;
    D3DSURFACE_DESC targetDesc{};
    record->texture->GetLevelDesc(0, &targetDesc);
    // With the key, pixels of the library's key colour turn into transparent black; a key of 0
    // switches that off.
    const bool keyed = type != 2 && type != 3;
    const DWORD filter = type == 0 && (targetDesc.Width != UINT(w) || targetDesc.Height != UINT(h)) ? D3DX_DEFAULT
                                                                                                    : D3DX_FILTER_NONE;
    if (SUCCEEDED(record->texture->GetSurfaceLevel(0, target.Put())) &&
        SUCCEEDED(temporary->GetSurfaceLevel(0, source.Put())))
        D3DXLoadSurfaceFromSurface(target.Get(), nullptr, nullptr, source.Get(), nullptr, nullptr, filter,
                                   keyed ? library.colorKey : 0);
    // Let go before StretchImageTexture drops the image, so that no surface reference here keeps
    // the old texture alive.
    target.Reset();
    source.Reset();
    // The share of the texture the picture covers: 100 pixels in a texture 128 wide give 0.78125.
    record->uScale = ScaleOf(record->width, targetDesc.Width);
    record->vScale = ScaleOf(record->height, targetDesc.Height);
    temporary.Reset();
    if (type == 0 || type == 2) StretchImageTexture(image, RoundUpToPowerOfTwo(w), RoundUpToPowerOfTwo(h));
    return true;
}

// Moves the picture to a texture of the given size by way of a temporary copy, and keeps the
// logical size. A texture whose sides are already powers of two and whose scales are 1.0 is left
// alone, whatever size is asked for.
void StretchImageTexture(int image, int width, int height) {
    ImageLibrary& library = Library();
    ImageRecord* record = Select(image);
    if (!record || !record->texture) return;
    D3DSURFACE_DESC desc{};
    record->texture->GetLevelDesc(0, &desc);
    if (int(desc.Width) == RoundUpToPowerOfTwo(int(desc.Width)) &&
        int(desc.Height) == RoundUpToPowerOfTwo(int(desc.Height)) && record->uScale == 1.0f && record->vScale == 1.0f)
        return;
    // Saved now because DropImage frees the record that holds them.
    const int logicalWidth = record->width, logicalHeight = record->height;
    ComRef<IDirect3DTexture9> temporary;
    // Made before the image is dropped, so a failure here leaves the image unchanged.
    if (FAILED(D3DXCreateTexture(library.device, UINT(logicalWidth), UINT(logicalHeight), 1, 0, library.defaultFormat,
                                 D3DPOOL_MANAGED, temporary.Put())))
        return;
    ComRef<IDirect3DSurface9> held, old;
    temporary->GetSurfaceLevel(0, held.Put());
    if (SUCCEEDED(record->texture->GetSurfaceLevel(0, old.Put()))) {
        // Only the picture's part is taken, not the unused border: a 100 x 60 picture in a 128 x
        // 128 texture gives the rectangle 0, 0, 100, 60.
        const RECT picture{0, 0, LONG(std::min<UINT>(UINT(logicalWidth), desc.Width)),
                           LONG(std::min<UINT>(UINT(logicalHeight), desc.Height))};
        D3DXLoadSurfaceFromSurface(held.Get(), nullptr, nullptr, old.Get(), nullptr, &picture, D3DX_DEFAULT, 0);
        old.Reset();
    }
    // The picture now lives in the temporary texture alone, and the record pointer must not be
    // used any more.
    DropImage(image);
    NewImage(0, library.defaultFormat, image, width, height);
    if (ImageRecord* remade = Select(image)) {
        ComRef<IDirect3DSurface9> fresh;
        if (SUCCEEDED(remade->texture->GetSurfaceLevel(0, fresh.Put())))
            D3DXLoadSurfaceFromSurface(fresh.Get(), nullptr, nullptr, held.Get(), nullptr, nullptr, D3DX_DEFAULT, 0);
        // The picture fills the whole new texture, so both scales are 1.0. The logical size is put
        // back, so a 100 x 60 image stretched to 128 x 64 still counts as 100 x 60.
        remade->uScale = remade->vScale = 1.0f;
        remade->width = logicalWidth;
        remade->height = logicalHeight;
    }
}
