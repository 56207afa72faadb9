// Bitmaps by number: render targets with their depth surfaces, bitmap 0 over the back
// buffer, the current bitmap, copies, queries and the memory-block data services.
#include "media2d/bitmap/bitmap_library.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "media2d/basic2d/basic2d_library.h"
#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/bitmap/bitmap_internal.h"
#include "media2d/bitmap/bitmap_limits.h"
#include "media2d/bitmap/bitmap_state.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"

namespace vantor::bitmap {

namespace {

// Keeps the numbered bitmaps, the device's render target and the core record in step. SetUp takes
// the device and builds bitmap 0, which sets the formats that NewBitmap uses, so it has to run
// before other bitmaps are made. Commands turn a number into a record with CheckedBitmap or
// FindBitmap and into a surface with BitmapSurface, then copy on the device or through a
// SurfaceLock. SetCurrentBitmap publishes the chosen target in the core record, and ReleaseAll
// undoes the whole arrangement before the device goes.
D3DFORMAT SurfaceFormat(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    return surface && SUCCEEDED(surface->GetDesc(&desc)) ? desc.Format : D3DFMT_UNKNOWN;
}

void ReleaseAll() {
    Library& s = State();
    // The screen becomes current first, so no freed surface is left as the target.
    if (s.core && s.core->currentBitmap != 0) {
        if (s.device && s.core->backBufferSurface) {
            s.device->SetRenderTarget(0, s.core->backBufferSurface);
            s.device->SetDepthStencilSurface(s.core->depthStencilSurface);
        }
        // Done even without a device, so the core record does not keep a surface whose bitmap is
        // about to be cleared.
        s.core->currentRenderSurface = s.core->backBufferSurface;
        s.core->currentBitmap = 0;
    }
    // Bitmap 0 goes too, so SetUp must run again before commands find any bitmap.
    s.bitmaps.Clear();
    s.d3d.Reset();
}

// Bitmap 0 keeps no surfaces of its own; it records the display's size and the current
// surface's depth, and fixes the format and pixel size of every bitmap made after it.
void BuildScreenBitmap() {
    Library& s = State();
    if (!s.core) return;
    // Removed first, so a failed allocation below leaves no screen record instead of one with old
    // sizes.
    s.bitmaps.Remove(0);
    IDirect3DSurface9* backBuffer = s.core->backBufferSurface;
    s.backBufferFormat = SurfaceFormat(backBuffer);
    // This also drops a format chosen with SetBitmapFormat, so ResetScreenBitmap returns to the
    // back buffer's format.
    s.bitmapFormat = s.backBufferFormat;
    s.bitsPerPixel = vantor::display::BitsPerPixel(s.bitmapFormat);
    s.bytesPerPixel = s.bitsPerPixel / 8;
    s.systemMemory = false;
    s.depthStencilFormat = vantor::display::FindDepthStencilFormat(s.d3d.Get(), s.backBufferFormat);
    auto record = std::unique_ptr<BitmapRecord>(new (std::nothrow) BitmapRecord);
    if (!record) return;
    record->width = s.core->displayWidth;
    record->height = s.core->displayHeight;
    record->depth = vantor::display::BitsPerPixel(SurfaceFormat(s.core->currentRenderSurface));
    s.bitmaps.Replace(0, std::move(record));
}

// The order matters: BuildScreenBitmap reads the core record and the Direct3D object, and
// SetCurrentBitmap needs the record for bitmap 0 that it makes.
void SetUp(CoreRecord* record) {
    Library& s = State();
    s.core = record;
    s.device = GetD3DDevice();
    s.d3d.Reset();
    // GetDirect3D hands back a counted reference, which s.d3d holds until its next Reset.
    if (s.device) s.device->GetDirect3D(s.d3d.Put());
    BuildScreenBitmap();
    if (s.device && s.core) SetCurrentBitmap(0);
}

}  // namespace

// Built on the first call, so it does not depend on the order in which globals of different source
// files are set up.
Library& State() {
    static Library library;
    return library;
}

// For callers that deal with a missing bitmap themselves, as LoadPicture does by making one.
BitmapRecord* FindBitmap(int bitmap) { return State().bitmaps.Find(bitmap); }

// The surface is lent: it belongs to the bitmap's record or to the core record. The back buffer is
// looked up at each call, so a new one is picked up without touching record 0.
IDirect3DSurface9* BitmapSurface(int bitmap) {
    BitmapRecord* record = FindBitmap(bitmap);
    if (!record) return nullptr;
    return bitmap == 0 ? (State().core ? State().core->backBufferSurface : nullptr) : record->colour.Get();
}

BitmapRecord* CheckedBitmap(int bitmap) { return State().bitmaps.Get(bitmap); }

// The record is completed before it enters the table, so a failure leaves a bitmap already under
// that number as it was. The table owns the record; the pointer returned is only lent.
BitmapRecord* NewBitmap(int bitmap, int width, int height) {
    Library& s = State();
    if (!s.device) return nullptr;
    auto record = std::unique_ptr<BitmapRecord>(new (std::nothrow) BitmapRecord);
    if (!record) return nullptr;
    // Negative sizes become 0, since a plain cast would turn -1 into 4294967295.
    const UINT w = width > 0 ? static_cast<UINT>(width) : 0, h = height > 0 ? static_cast<UINT>(height) : 0;
    if (s.systemMemory) {
        if (FAILED(s.device->CreateOffscreenPlainSurface(w, h, s.bitmapFormat, D3DPOOL_SYSTEMMEM, record->colour.Put(),
                                                         nullptr)))
            record->colour.Reset();
    } else {
        if (FAILED(s.device->CreateRenderTarget(w, h, s.bitmapFormat, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                record->colour.Put(), nullptr)))
            record->colour.Reset();
        // The depth surface matches the colour surface's size, as Direct3D 9 needs one at least as
        // large as the render target. If it can't be made the bitmap is still kept, and drawing to
        // it runs without a depth surface.
        if (record->colour && s.depthStencilFormat != D3DFMT_UNKNOWN &&
            FAILED(s.device->CreateDepthStencilSurface(w, h, s.depthStencilFormat, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                       record->depthStencil.Put(), nullptr)))
            record->depthStencil.Reset();
    }
    if (!record->colour) {
        ShowRuntimeWarning(kCreateFailedMessage);
        return nullptr;
    }
    record->width = width;
    record->height = height;
    record->depth = s.bitsPerPixel;
    return s.bitmaps.Replace(bitmap, std::move(record));
}

// The members are filled only after both device calls succeed, so a failed lock leaves bits_ null
// and gives the destructor nothing to unlock.
SurfaceLock::SurfaceLock(IDirect3DSurface9* surface, DWORD flags) {
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc))) return;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, flags)) || !locked.pBits) return;
    surface_ = surface;
    bits_ = static_cast<BYTE*>(locked.pBits);
    // The pitch is the byte distance between row starts and may exceed width times pixel size, so
    // rows have to be reached through Row.
    pitch_ = locked.Pitch;
    width_ = static_cast<int>(desc.Width);
    height_ = static_cast<int>(desc.Height);
    bytesPerPixel_ = vantor::display::BitsPerPixel(desc.Format) / 8;
}

// The lock holds no reference of its own, so the surface must outlive it.
SurfaceLock::~SurfaceLock() {
    if (surface_) surface_->UnlockRect();
}

void Constructor(HMODULE) {}

void Destructor() { ReleaseAll(); }

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) { SetUp(record); }

// Mode 1 rebuilds only bitmap 0; the other bitmaps are gone after mode 0 and have to be made again
// by their users. Other modes do nothing.
void RefreshD3D(int mode) {
    if (mode == 0) {
        ReleaseAll();
        // Cleared after ReleaseAll, which still needs the device to put the back buffer in place.
        // Until mode 1 runs, NewBitmap returns null.
        State().device = nullptr;
    } else if (mode == 1) {
        SetUp(State().core);
    }
}

void Wire(vantor::core::LibrarySlotTable& table) {
    auto& t = table.bitmap;
    t.constructor = Constructor;
    t.destructor = Destructor;
    t.setErrorHandler = SetErrorHandler;
    t.passCoreData = PassCoreData;
    // Refreshes arrive through the display library's registry, not through the slot table.
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshBitmap, RefreshD3D);
}

// Cuts a same-size copy's rectangles to their surfaces by equal amounts.
bool ClipCopy(RECT& source, RECT& dest, LONG sourceWidth, LONG sourceHeight, LONG destWidth, LONG destHeight) {
    using Wide = long long;
    // Works in 64 bits so that negating or subtracting extreme coordinates can't overflow.
    // Example: source 0..100, target -20..80, limits 200 and 60. The lead is 20, giving starts 20
    // and 0; the extent is min(80, 80, 180, 60) = 60, so the source becomes 20..80 and the target
    // 0..60.
    auto axis = [](LONG& s0, LONG& s1, LONG& d0, LONG& d1, Wide sLimit, Wide dLimit) {
        Wide a = s0, b = d0;
        const Wide lead = std::max({Wide(0), -a, -b});
        a += lead, b += lead;
        const Wide extent = std::min({Wide(s1) - a, Wide(d1) - b, sLimit - a, dLimit - b});
        if (extent <= 0) return false;
        s0 = LONG(a), d0 = LONG(b), s1 = LONG(a + extent), d1 = LONG(b + extent);
        return true;
    };
    // A failure on the vertical axis can leave the horizontal edges already cut, so the rectangles
    // are of use only when the result is true.
    return axis(source.left, source.right, dest.left, dest.right, sourceWidth, destWidth) &&
           axis(source.top, source.bottom, dest.top, dest.bottom, sourceHeight, destHeight);
}

}  // namespace vantor::bitmap

using namespace vantor::bitmap;  // NOLINT: the command layer over the library's helpers

void CreateBitmap(int bitmap, int width, int height) {
    // Starting at 1 keeps the screen's record from being replaced by an ordinary bitmap.
    if (bitmap < 1 || bitmap > kMaxBitmap) return ReportRuntimeError(kErrorBitmapNumberIllegal);
    // SetCurrentBitmap will put this surface on the device, which accepts only surfaces made as
    // render targets.
    State().systemMemory = false;
    BitmapRecord* record = NewBitmap(bitmap, width, height);
    if (!record) return;
    SetCurrentBitmap(bitmap);
    if (State().device) State().device->ColorFill(record->colour.Get(), nullptr, 0x00000000);
}

void DeleteBitmap(int bitmap) {
    if (bitmap < 1 || bitmap > kMaxBitmap) return ReportRuntimeError(kErrorBitmapNumberIllegal);
    if (!CheckedBitmap(bitmap)) return;
    // Off the device first, so no released surface stays the render target.
    if (State().core && State().core->currentBitmap == bitmap) SetCurrentBitmap(0);
    State().bitmaps.Remove(bitmap);
    // The screen becomes current after every deletion: deleting bitmap 5 while 3 is current also
    // leaves 0 current.
    SetCurrentBitmap(0);
}

// A bad or missing number returns before anything changes, so the previous bitmap stays current.
void SetCurrentBitmap(int bitmap) {
    Library& s = State();
    BitmapRecord* record = CheckedBitmap(bitmap);
    if (!record || !s.core) return;
    IDirect3DSurface9* colour = bitmap == 0 ? s.core->backBufferSurface : record->colour.Get();
    IDirect3DSurface9* depth = bitmap == 0 ? s.core->depthStencilSurface : record->depthStencil.Get();
    if (s.device && colour) {
        s.device->SetRenderTarget(0, colour);
        // Set together with the colour target so that the pair fit each other. A null surface here
        // turns depth and stencil off for a bitmap that has none.
        s.device->SetDepthStencilSurface(depth);
    }
    s.core->currentRenderSurface = colour;
    s.core->currentBitmap = bitmap;
}

int GetCurrentBitmap() { return State().core ? State().core->currentBitmap : 0; }

void CopyBitmap(int source, int target) {
    BitmapRecord* from = CheckedBitmap(source);
    if (!from) return;
    BitmapRecord* to = CheckedBitmap(target);
    if (!to) return;
    // Tested after both lookups, so a missing bitmap is reported as missing even when the two
    // numbers are equal.
    if (source == target) return ReportRuntimeError(kErrorBitmapNumberIllegal);
    // Nothing is scaled: 100 by 50 copied into 80 by 200 moves the top left 80 by 50 pixels.
    const RECT area{0, 0, std::min(from->width, to->width), std::min(from->height, to->height)};
    if (State().device)
        State().device->StretchRect(BitmapSurface(source), &area, BitmapSurface(target), &area, D3DTEXF_NONE);
}

namespace {

// Scales on the CPU by taking one source pixel for each target pixel, without blending. From 4
// columns to 8 the step is 0.5 and the columns read are 0,0,1,1,2,2,3,3; from 8 to 4 it is 2 and
// they are 0,2,4,6.
void CopyScaled(IDirect3DSurface9* from, const RECT& s, IDirect3DSurface9* to, const RECT& d) {
    const long long sw = 0LL + s.right - s.left, sh = 0LL + s.bottom - s.top;
    const long long dw = 0LL + d.right - d.left, dh = 0LL + d.bottom - d.top;
    // Empty or reversed rectangles copy nothing; this also keeps zero out of the divisions below.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Both locks are held at once, so the surfaces must differ; CopyBitmapArea sees to that with
    // its temporary copy.
    SurfaceLock source(from);
    SurfaceLock target(to);
    if (!source.ok() || !target.ok()) return ShowRuntimeWarning(kLockFailedMessage);
    const int bytes = target.bytesPerPixel();
    // Pixels move as raw bytes, so both surfaces need the same pixel size.
    if (bytes != source.bytesPerPixel() || (bytes != 2 && bytes != 4)) return;
    const double stepX = static_cast<double>(sw) / dw, stepY = static_cast<double>(sh) / dh;
    // Only the target rows and columns inside its surface are visited.
    const long long firstRow = std::max(0LL, -static_cast<long long>(d.top));
    const long long lastRow = std::min(dh, target.height() - static_cast<long long>(d.top));
    const long long firstColumn = std::max(0LL, -static_cast<long long>(d.left));
    const long long lastColumn = std::min(dw, target.width() - static_cast<long long>(d.left));
    for (long long r = firstRow; r < lastRow; ++r) {
        const long long ty = d.top + r, sy = s.top + static_cast<long long>(r * stepY);
        // Target pixels whose source lies outside its surface keep their old value.
        if (ty < 0 || ty >= target.height() || sy < 0 || sy >= source.height()) continue;
        for (long long c = firstColumn; c < lastColumn; ++c) {
            const long long tx = d.left + c, sx = s.left + static_cast<long long>(c * stepX);
            if (tx < 0 || tx >= target.width() || sx < 0 || sx >= source.width()) continue;
            std::memcpy(target.Row(ty) + tx * bytes, source.Row(sy) + sx * bytes, static_cast<size_t>(bytes));
        }
    }
}

}  // namespace

// Rectangles of equal size are clipped and copied by the device; others are scaled by CopyScaled.
// Limits come from the surfaces' own descriptions, not from the sizes in the records.
void CopyBitmapArea(int source, int sourceLeft, int sourceTop, int sourceRight, int sourceBottom, int target,
                    int targetLeft, int targetTop, int targetRight, int targetBottom) {
    Library& s = State();
    if (!CheckedBitmap(source) || !CheckedBitmap(target) || !s.device) return;
    IDirect3DSurface9* from = BitmapSurface(source);
    IDirect3DSurface9* to = BitmapSurface(target);
    if (!from || !to) return;
    D3DSURFACE_DESC sourceDesc{}, targetDesc{};
    if (FAILED(from->GetDesc(&sourceDesc)) || FAILED(to->GetDesc(&targetDesc))) return;
    ComRef<IDirect3DSurface9> temporary;
    if (from == to) {
        // Overlapping rectangles of one surface read from a copy of it.
        if (FAILED(s.device->CreateRenderTarget(sourceDesc.Width, sourceDesc.Height, sourceDesc.Format,
                                                D3DMULTISAMPLE_NONE, 0, TRUE, temporary.Put(), nullptr)) ||
            FAILED(s.device->StretchRect(from, nullptr, temporary.Get(), nullptr, D3DTEXF_NONE)))
            return;
        // The temporary reference keeps this copy alive until the function ends, so it must stay
        // declared outside the block.
        from = temporary.Get();
    }
    RECT sourceRect{sourceLeft, sourceTop, sourceRight, sourceBottom};
    RECT targetRect{targetLeft, targetTop, targetRight, targetBottom};
    const long long width = 0LL + sourceRight - sourceLeft, height = 0LL + sourceBottom - sourceTop;
    if (width == 0LL + targetRight - targetLeft && height == 0LL + targetBottom - targetTop) {
        // StretchRect refuses rectangles that reach outside a surface, so they are cut first; with
        // no overlap left, nothing is copied.
        if (ClipCopy(sourceRect, targetRect, LONG(sourceDesc.Width), LONG(sourceDesc.Height), LONG(targetDesc.Width),
                     LONG(targetDesc.Height)))
            s.device->StretchRect(from, &sourceRect, to, &targetRect, D3DTEXF_NONE);
    } else {
        CopyScaled(from, sourceRect, to, targetRect);
    }
}

// A legal number without a bitmap answers 0 and reports no error, unlike the queries below.
int BitmapExists(int bitmap) {
    if (!State().bitmaps.CheckLegal(bitmap)) return 0;
    return FindBitmap(bitmap) ? 1 : 0;
}

namespace {

// Shares one checked lookup between the queries, each passing a lambda that picks its field. A 0
// can therefore be a real value or a failed lookup.
template <typename Field>
int Query(int bitmap, Field field) {
    BitmapRecord* record = CheckedBitmap(bitmap);
    return record ? field(*record) : 0;
}

}  // namespace

// For bitmap 0 this is the display size noted when the screen record was last built.
int BitmapWidth(int bitmap) {
    return Query(bitmap, [](const BitmapRecord& r) { return r.width; });
}
int BitmapHeight(int bitmap) {
    return Query(bitmap, [](const BitmapRecord& r) { return r.height; });
}
int BitmapDepth(int bitmap) {
    return Query(bitmap, [](const BitmapRecord& r) { return r.depth; });
}
// MirrorBitmap turns this between 0 and 1, so two mirrors bring back the earlier answer.
int BitmapMirrored(int bitmap) {
    return Query(bitmap, [](const BitmapRecord& r) { return r.mirrored; });
}
int BitmapFlipped(int bitmap) {
    return Query(bitmap, [](const BitmapRecord& r) { return r.flipped; });
}
// Without a core record GetCurrentBitmap answers 0, so these queries then ask about the screen.
int CurrentBitmapExists() { return BitmapExists(GetCurrentBitmap()); }
int CurrentBitmapWidth() { return BitmapWidth(GetCurrentBitmap()); }
int CurrentBitmapHeight() { return BitmapHeight(GetCurrentBitmap()); }
int CurrentBitmapDepth() { return BitmapDepth(GetCurrentBitmap()); }
int CurrentBitmapMirrored() { return BitmapMirrored(GetCurrentBitmap()); }
int CurrentBitmapFlipped() { return BitmapFlipped(GetCurrentBitmap()); }

// Affects surfaces made from now on; existing bitmaps keep theirs. The number is not checked here,
// so a format the device can't use shows up as a failure in NewBitmap.
void SetBitmapFormat(int format) {
    Library& s = State();
    s.bitmapFormat = format == -1 ? s.backBufferFormat : static_cast<D3DFORMAT>(format);
}

void ResetScreenBitmap() { BuildScreenBitmap(); }

void GetBitmapData(int bitmap, int* width, int* height, int* depth, unsigned char** pixels, int* size, int mode) {
    if (!pixels) return;
    if (mode != 1) {
        // The array must come from a mode 1 call or be null. Setting the pointer to null
        // afterwards makes a second release do nothing.
        delete[] * pixels;
        *pixels = nullptr;
        return;
    }
    BitmapRecord* record = FindBitmap(bitmap);
    if (!record || !width || !height || !depth || !size) return;
    *width = record->width;
    *height = record->height;
    *depth = record->depth;
    // Width, height and depth are already written here, so a caller has to judge success by pixels
    // and size.
    SurfaceLock lock(BitmapSurface(bitmap), D3DLOCK_READONLY);
    if (!lock.ok()) return ShowRuntimeWarning(kLockFailedMessage);
    const int bytes = record->depth / 8;
    if (record->width <= 0 || record->height <= 0 || bytes <= 0) return;
    // Rows are packed without the surface's padding: 640 by 480 at 32 bits gives 2560 bytes a row
    // and 1228800 in all.
    const size_t rowBytes = static_cast<size_t>(record->width) * static_cast<size_t>(bytes);
    const size_t total = rowBytes * static_cast<size_t>(record->height);
    // The size is handed back as an int, so a larger total is refused before allocating.
    if (total > static_cast<size_t>(INT32_MAX)) return;
    auto* out = new (std::nothrow) unsigned char[total]();
    if (!out) return;
    // Rows the surface holds at the recorded depth; anything the record claims beyond it stays zero.
    const size_t surfaceRow = static_cast<size_t>(lock.width()) * static_cast<size_t>(lock.bytesPerPixel());
    // If the surface's pixel size differs from the recorded depth nothing is copied, and the
    // caller gets an array of zeros.
    const size_t copied = bytes == lock.bytesPerPixel() ? std::min(rowBytes, surfaceRow) : 0;
    for (int y = 0; y < std::min(record->height, lock.height()) && copied; ++y)
        std::memcpy(out + static_cast<size_t>(y) * rowBytes, lock.Row(y), copied);
    *pixels = out;
    *size = static_cast<int>(total);
}

namespace {

// Gives 0xAARRGGBB from either depth. The bytes are copied out, since the caller's block need not
// be aligned for WORD or DWORD reads.
DWORD ReadSourcePixel(const unsigned char* row, int x, int bytes) {
    if (bytes == 4) {
        DWORD value;
        std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
        return value;
    }
    WORD value;
    std::memcpy(&value, row + static_cast<size_t>(x) * 2, 2);
    return vantor::basic2d::ExpandColour565(value);
}

void WriteSurfacePixel(BYTE* row, int x, int bytes, DWORD colour) {
    if (bytes == 4) {
        std::memcpy(row + static_cast<size_t>(x) * 4, &colour, 4);
    } else {
        // Packing drops alpha and the low bits: 0xFF8040FF has red 16, green 16 and blue 31, which
        // makes 0x821F.
        const WORD value = vantor::basic2d::PackColour565(colour);
        std::memcpy(row + static_cast<size_t>(x) * 2, &value, 2);
    }
}

}  // namespace

void SetBitmapData(int bitmap, int width, int height, int depth, const unsigned char* pixels, int byteCount) {
    if (!State().bitmaps.CheckLegal(bitmap)) return;
    if (depth != 16 && depth != 32) return ReportRuntimeError(kErrorNotSupported);
    if (!pixels || width <= 0 || height <= 0) return;
    const int sourceBytes = depth / 8;
    const long long rowBytes = static_cast<long long>(width) * sourceBytes;
    // Checked before any bitmap is deleted, so short data leaves the old one intact. The 64-bit
    // product matters: 40000 by 40000 at 32 bits needs 6,400,000,000 bytes, which would wrap in an
    // int.
    if (byteCount < 0 || rowBytes * height > byteCount) return ShowRuntimeWarning(kShortDataMessage);
    if (bitmap > 0) {
        BitmapRecord* record = FindBitmap(bitmap);
        if (record && (record->width != width || record->height != height || record->depth != depth)) {
            // This also makes the screen current, and the new bitmap is not selected afterwards.
            DeleteBitmap(bitmap);
            record = nullptr;
        }
        if (!record) {
            State().systemMemory = false;
            // The new surface takes the library's format, not the data's depth, so 16-bit data can
            // still need converting below.
            if (!NewBitmap(bitmap, width, height)) return;
        }
    }
    // Only bitmap 0 can be missing here, as any other has just been found or made.
    if (!FindBitmap(bitmap)) return ReportRuntimeError(kErrorBitmapMissing);
    SurfaceLock lock(BitmapSurface(bitmap));
    if (!lock.ok()) return ShowRuntimeWarning(kLockFailedMessage);
    const int targetBytes = lock.bytesPerPixel();
    if (targetBytes != 2 && targetBytes != 4) return ReportRuntimeError(kErrorNotSupported);
    const int rows = std::min(height, lock.height()), columns = std::min(width, lock.width());
    for (int y = 0; y < rows; ++y) {
        const unsigned char* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        // Equal pixel sizes are copied as raw bytes. The loop below thus handles only 16 to 32
        // bits and 32 to 16.
        if (targetBytes == sourceBytes) {
            std::memcpy(lock.Row(y), source, static_cast<size_t>(columns) * static_cast<size_t>(targetBytes));
            continue;
        }
        for (int x = 0; x < columns; ++x)
            WriteSurfacePixel(lock.Row(y), x, targetBytes, ReadSourcePixel(source, x, sourceBytes));
    }
}
