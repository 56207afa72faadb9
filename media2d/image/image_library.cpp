// The image library's records, lifecycle, wiring and the commands on whole images.
#include "media2d/image/image_library.h"

#include <cstring>

#include "media2d/image/image_commands.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/core/object_links.h"
#include "runtime/core/sprite_links.h"
#include "runtime/display/display_library.h"

namespace vantor::image {

namespace {

// Clears the sprite links, so LinkBody has to run after this, as RefreshD3D does in mode 1. Until
// then pasting and sprite refreshes do nothing.
void ConstructorBody() {
    ImageLibrary& library = Library();
    library.device = GetD3DDevice();
    library.direct3D.Reset();
    if (library.device) library.device->GetDirect3D(library.direct3D.Put());
    library.paste = nullptr;
    library.refreshSprites = nullptr;
    library.intSetting = 9;
}

void LinkBody() {
    Library().paste = vantor::core::GetSpriteLinks().pasteImageAsSprite;
    Library().refreshSprites = vantor::core::GetSpriteLinks().refreshSpriteTextures;
}

// Asks whether the first adapter's hardware device takes textures of this format beside
// adapterFormat. Without a Direct3D interface the answer is false, so ConstructorBody has to come
// first.
bool FormatAccepted(D3DFORMAT adapterFormat, D3DFORMAT format) {
    IDirect3D9* d3d = Library().direct3D.Get();
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, 0, D3DRTYPE_TEXTURE, format));
}

// Starts from the render surface's depth, 16 bits giving A1R5G5B5 and 32 bits A8R8G8B8, and keeps
// that format if the device accepts it. Another depth leaves the earlier format as the first
// candidate.
void ChooseDefaultFormat() {
    ImageLibrary& library = Library();
    D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;  // with no render surface, the usual desktop format
    IDirect3DSurface9* surface = library.core ? library.core->currentRenderSurface : nullptr;
    if (!surface) {
        library.defaultFormat = D3DFMT_A8R8G8B8;
    } else {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(surface->GetDesc(&desc))) {
            adapterFormat = desc.Format;
            const int bits = FormatBitsPerPixel(desc.Format);
            if (bits == 16) library.defaultFormat = D3DFMT_A1R5G5B5;
            else if (bits == 32) library.defaultFormat = D3DFMT_A8R8G8B8;
        }
    }
    if (FormatAccepted(adapterFormat, library.defaultFormat)) return;
    // Fallbacks in order of preference, 32-bit colour with alpha first. The first one accepted
    // ends the search.
    const D3DFORMAT order[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A2B10G10R10,
                               D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5, D3DFMT_R3G3B2,   D3DFMT_X4R4G4B4, D3DFMT_G16R16};
    for (D3DFORMAT format : order) {
        library.defaultFormat = format;
        if (FormatAccepted(adapterFormat, format)) return;
    }
}

// Images go through DropImage so that objects let go of their textures first. The core record
// stays in place, because RefreshD3D hands it to PassCoreData again in mode 1.
void DestructorBody() {
    ImageLibrary& library = Library();
    library.images.ForEach([](int number, ImageRecord&) { DropImage(number); });
    library.selected = nullptr;
    library.direct3D.Reset();
    library.device = nullptr;
}

IDirect3DTexture9* CreateImageWithUsageLink(int image, int width, int height, DWORD usage) {
    return CreateImageWithUsage(image, width, height, usage);
}
void LoadImageLink(const char* file, int image, int mode) { LoadImage(file, image, mode); }
int LoadOrFindImageLink(const char* file) { return LoadOrFindImage(file); }
int LoadOrFindImageDividedLink(const char* file, int divisor) { return LoadOrFindImage(file, divisor); }

}  // namespace

// The record is made on the first call, so it is ready whichever part of the program asks first
// during start-up.
ImageLibrary& Library() {
    static ImageLibrary library;
    return library;
}

int FormatBitsPerPixel(D3DFORMAT format) { return vantor::display::BitsPerPixel(format); }

// The share of the texture that the image covers, at most 1: 100 in 128 gives 0.78125, 100 in 64
// gives 1. A texture size of 0 gives 1 instead of a division by zero.
float ScaleOf(int logical, UINT texture) {
    if (texture == 0) return 1.0f;
    const float scale = float(logical) / float(texture);
    return scale > 1.0f ? 1.0f : scale;
}

// The smallest power of two that is not below n: 100 gives 128, 64 stays 64, and 0 or a negative n
// gives 1. Above kLargestPowerOfTwo n comes back unchanged and need not be a power of two.
int RoundUpToPowerOfTwo(int n) {
    for (int p = 1; p <= kLargestPowerOfTwo; p <<= 1)
        if (p >= n) return p;
    return n;
}

// A missing number sets the selection to null, so plain queries such as HasImage or GetImageWidth
// move the selection too.
ImageRecord* Select(int image) {
    ImageLibrary& library = Library();
    library.selected = library.images.Find(image);
    return library.selected;
}

// Internal images have negative numbers and are refused here with an error. Commands that have to
// reach them call Select directly.
bool CheckNumber(int image) {
    if (image >= kMinImage && image <= kMaxImage) return true;
    ReportRuntimeError(kErrorNumberIllegal);
    return false;
}

void RefreshSprites() {
    if (Library().refreshSprites) Library().refreshSprites();
}

// The order matters: objects are matched by the texture's pointer and must let go of it while it
// is still alive, and the selection must not be left pointing at a removed record. A number
// without an image is passed over silently.
void DropImage(int image) {
    ImageLibrary& library = Library();
    ImageRecord* record = library.images.Find(image);
    if (!record) return;
    const auto clearObjects = vantor::core::GetObjectLinks().clearObjectsOfTextureRef;
    if (record->texture && clearObjects) clearObjects(record->texture.Get());
    if (library.selected == record) library.selected = nullptr;
    library.images.Remove(image);
}

// The texture is made in a separate record and an image of that number is replaced only once this
// has worked, so a texture that cannot be made leaves the old image in place. LoadImageFile, in
// contrast, drops the old image first.
IDirect3DTexture9* NewImage(DWORD usage, D3DFORMAT format, int image, int width, int height) {
    ImageLibrary& library = Library();
    auto record = std::unique_ptr<ImageRecord>(new (std::nothrow) ImageRecord);
    if (!record) return nullptr;
    // Past the device's largest texture the texture would come out smaller than the image
    // says it is: such an image is not made, as for a size of 0.
    D3DCAPS9 caps{};
    const bool fits = library.device && SUCCEEDED(library.device->GetDeviceCaps(&caps)) &&
                      UINT(width) <= caps.MaxTextureWidth && UINT(height) <= caps.MaxTextureHeight;
    // Usage 0 gets managed memory, which Direct3D restores by itself after a device reset. Render
    // targets cannot be managed, and default-pool textures have to be released before a reset,
    // which RefreshD3D does in mode 0 by dropping the images.
    if (width <= 0 || height <= 0 || !fits ||
        FAILED(D3DXCreateTexture(library.device, UINT(width), UINT(height), 1, usage, format,
                                 usage == 0 ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, record->texture.Put()))) {
        record->texture.Reset();
        ShowRuntimeWarning("Failed to create new image");
        return nullptr;
    }
    D3DSURFACE_DESC desc{};
    record->texture->GetLevelDesc(0, &desc);
    record->width = width;
    record->height = height;
    record->bitsPerPixel = FormatBitsPerPixel(desc.Format);
    record->uScale = ScaleOf(width, desc.Width);
    record->vScale = ScaleOf(height, desc.Height);
    // A maker given a number in use replaces that image.
    DropImage(image);
    ImageRecord* listed = library.images.Insert(image, std::move(record));
    if (!listed) return nullptr;
    RefreshSprites();
    return listed->texture.Get();
}

void Constructor() { ConstructorBody(); }

void LinkSpriteLibrary(HMODULE) { LinkBody(); }

void SetErrorHandler(int* word) { vantor::core::SetErrorHandler(word); }

// Comes after the constructor, because testing formats needs its Direct3D interface. The choice is
// made again after a rebuild, as the render surface may have another format by then.
void PassCoreData(CoreRecord* record) {
    Library().core = record;
    ChooseDefaultFormat();
}

// Mode 0 drops the images and lets go of the device. Mode 1 takes the current device, chooses the
// format and links the sprites again, in that order. It does not bring images back, so they have
// to be made or loaded anew. Other modes do nothing.
void RefreshD3D(int mode) {
    if (mode == 0) {
        DestructorBody();
    } else if (mode == 1) {
        ConstructorBody();
        PassCoreData(Library().core);
        LinkBody();
    }
}

void Destructor() { DestructorBody(); }

void Wire(vantor::core::LibrarySlotTable& table) {
    table.image.constructor = [](HMODULE) { Constructor(); };
    table.image.destructor = Destructor;
    table.image.setErrorHandler = SetErrorHandler;
    table.image.passCoreData = PassCoreData;
    table.image.linkSpriteLibrary = LinkSpriteLibrary;
    table.image.setImageColorKey = SetImageColorKey;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshImage, RefreshD3D);

    vantor::core::ImageLinks links;
    links.getImageTexture = GetImageTexture;
    links.getImageWidth = GetImageWidth;
    links.getImageHeight = GetImageHeight;
    links.getImageUScale = GetImageUScale;
    links.getImageVScale = GetImageVScale;
    links.imageExists = ImageExists;
    links.hasImage = HasImage;
    links.createImage = CreateImage;
    links.createImageWithUsage = CreateImageWithUsageLink;
    links.createRenderTargetImage = CreateRenderTargetImage;
    links.deleteImage = DeleteImage;
    links.getImageName = GetImageName;
    links.setImageCubeFace = SetImageCubeFace;
    links.getImageCubeFace = GetImageCubeFace;
    links.loadImage = LoadImageLink;
    links.tryLoadImage = TryLoadImage;
    links.setImageColorKey = SetImageColorKey;
    links.setImageTranslucency = SetImageTranslucency;
    links.loadOrFindImage = LoadOrFindImageLink;
    links.loadOrFindImageDivided = LoadOrFindImageDividedLink;
    links.stretchImageTexture = StretchImageTexture;
    links.getImageData = GetImageData;
    // SetImageData has two forms, and the type of this link picks the one that fits.
    links.setImageData = SetImageData;
    links.lockImage = LockImage;
    links.unlockImage = UnlockImage;
    links.writeImagePixel = WriteImagePixel;
    links.setImageFiltering = SetImageFiltering;
    links.setImageMipFilter = SetImageMipFilter;
    links.setImageMipLodBias = SetImageMipLodBias;
    links.setImageByteSetting = SetImageByteSetting;
    links.setImageMemoryMode = SetImageMemoryMode;
    links.setImageIntSetting = SetImageIntSetting;
    links.constructor = Constructor;
    links.destructor = Destructor;
    vantor::core::PublishImageLinks(links);
}

}  // namespace vantor::image

using vantor::image::CheckNumber;
using vantor::image::Library;
using vantor::image::Select;

IDirect3DTexture9* CreateImage(int image, int width, int height) {
    return vantor::image::NewImage(0, Library().defaultFormat, image, width, height);
}

IDirect3DTexture9* CreateImageWithUsage(int image, int width, int height, DWORD usage) {
    return vantor::image::NewImage(usage, Library().defaultFormat, image, width, height);
}

// Takes the D3DFORMAT value as a plain number. The non-zero usage puts the texture in the default
// pool.
IDirect3DTexture9* CreateRenderTargetImage(int image, int width, int height, DWORD format) {
    return vantor::image::NewImage(D3DUSAGE_RENDERTARGET, D3DFORMAT(format), image, width, height);
}

void DeleteImage(int image) {
    if (!CheckNumber(image)) return;
    if (!Select(image)) {
        ReportRuntimeError(vantor::image::kErrorImageMissing);
        return;
    }
    vantor::image::DropImage(image);
}

// Unlike HasImage, this reports an error for a number out of range, internal ones included. A
// number in range without an image simply gives 0.
int ImageExists(int image) {
    if (!CheckNumber(image)) return 0;
    return Select(image) ? 1 : 0;
}

bool HasImage(int image) { return Select(image) != nullptr; }

// Also null for an image loaded as a cube map, where GetImageBaseTexture has the answer. The image
// keeps its own hold on the texture, so the pointer should not be used after the image is dropped
// or replaced.
IDirect3DTexture9* GetImageTexture(int image) {
    auto* record = Select(image);
    return record ? record->texture.Get() : nullptr;
}

IDirect3DBaseTexture9* GetImageBaseTexture(int image) {
    auto* record = Select(image);
    if (!record) return nullptr;
    if (record->cubeMap) return record->cubeMap.Get();
    return record->texture.Get();
}

int GetImageWidth(int image) {
    auto* record = Select(image);
    return record ? record->width : -1;
}

int GetImageHeight(int image) {
    auto* record = Select(image);
    return record ? record->height : -1;
}

float GetImageUScale(int image) {
    auto* record = Select(image);
    return record ? record->uScale : 1.0f;
}

float GetImageVScale(int image) {
    auto* record = Select(image);
    return record ? record->vScale : 1.0f;
}

// The pointer leads into the record's own text and ends with it when the image is dropped or
// replaced.
const char* GetImageName(int image) {
    if (!CheckNumber(image)) return nullptr;
    auto* record = Select(image);
    return record ? record->name : nullptr;
}

// Keeps a pointer and a face number for GetImageCubeFace to hand back. The image's own cube map is
// untouched, so GetImageBaseTexture answers as before.
void SetImageCubeFace(int image, void* cubeTexture, int face) {
    if (auto* record = Select(image)) {
        record->cubeTexture = cubeTexture;
        record->cubeFace = face;
    }
}

// A missing image leaves both outputs as they were, so the caller should set them beforehand.
// Either pointer may be null when that value is not wanted.
void GetImageCubeFace(int image, void** cubeTexture, int* face) {
    if (auto* record = Select(image)) {
        if (cubeTexture) *cubeTexture = record->cubeTexture;
        if (face) *face = record->cubeFace;
    }
}

void PasteImage(int image, int x, int y) { PasteImage(image, x, y, 0); }

void PasteImage(int image, int x, int y, int transparent) {
    if (!CheckNumber(image)) return;
    auto* record = Select(image);
    if (!record) {
        ReportRuntimeError(vantor::image::kErrorImageMissing);
        return;
    }
    // The sprite library does the drawing and gets the scales, which tell it how much of the
    // texture the picture covers. Before the link is set nothing is drawn and no error is
    // reported.
    if (Library().paste) Library().paste(image, x, y, record->uScale, record->vScale, transparent);
}

void SetImageColorKey(int red, int green, int blue) {
    // Red 255, green 0, blue 255 packs to 0xFFFF00FF. A channel keeps its low 8 bits, so 256
    // counts as 0. The full alpha byte makes even black 0xFF000000, distinct from the 0 that means
    // no keying. The key acts during a load, so images already loaded keep their pixels.
    Library().colorKey = 0xFF000000u | (uint32_t(uint8_t(red)) << 16) | (uint32_t(uint8_t(green)) << 8) | uint8_t(blue);
}

namespace {
// One value goes to the enlarging, reducing and mip filters alike, and only for sampler 0; other
// samplers keep their settings.
void SetSamplerFilters(DWORD value) {
    IDirect3DDevice9* device = Library().device;
    if (!device) return;
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, value);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, value);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, value);
}
}  // namespace

void SetImageFiltering(BYTE on) { SetSamplerFilters(on ? 2 : 0); }

void SetImageMipFilter(int mode) {
    if (mode >= 0 && mode <= 2) SetSamplerFilters(DWORD(mode));
}

void SetImageMipLodBias(float bias) {
    if (!Library().device) return;
    DWORD bits = 0;
    // SetSamplerState takes a DWORD but reads this state as the bits of a float: -1.0 has to
    // travel as 0xBF800000. A plain conversion would pass a different number.
    std::memcpy(&bits, &bias, sizeof bits);
    Library().device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bits);
}

void SetImageByteSetting(BYTE value) { Library().byteSetting = value; }

void SetImageMemoryMode(int mode) {
    if (mode < 0 || mode > 2) ShowRuntimeWarning("Invalid memory mode specified");
    Library().memoryMode = mode;
}

void SetImageIntSetting(int value) { Library().intSetting = value; }

HICON LoadImageIcon(const char* file) {
    using vantor::image::kIconSide;
    // The icon is loaded without LR_SHARED, so it belongs to the caller, who gives it back through
    // FreeImageIcon.
    return static_cast<HICON>(LoadImageA(nullptr, file, IMAGE_ICON, kIconSide, kIconSide, LR_LOADFROMFILE));
}

void FreeImageIcon(HICON icon) { DestroyIcon(icon); }

void ImageCommandNotSupported() { ReportRuntimeError(vantor::image::kErrorNotSupported); }
void ImageCommandIgnored() {}
