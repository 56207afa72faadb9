// Picture files into images by load mode, colour key, file ending and divisor; the
// find-or-load service for model textures; saving an image by file ending. Every file is
// read once through the media-file path (runtime/core/media_file.h).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "media2d/image/image_commands.h"
#include "media2d/image/image_library.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/d3dx/pictures/picture.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace vantor::image {
namespace {

// Ignores the case of the name's last four characters, so the ending has to be four lower-case
// characters with its dot: "SKY.PNG" matches ".png". A shorter name matches nothing, which also
// keeps length - 4 from wrapping around.
bool EndsWith(const char* name, const char* ending) {
    const size_t length = std::strlen(name);
    if (length < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[length - 4 + i])) != ending[i]) return false;
    return true;
}

// DDS, PNG and TGA keep their own format and alpha and are never colour-keyed.
bool KeepsOwnFormat(const char* name) {
    return EndsWith(name, ".dds") || EndsWith(name, ".png") || EndsWith(name, ".tga");
}

// The texture rules over the file's bytes and its information; a cube map (kind 2) comes
// back in *cube and the result is then null. A picture that does not decode is no texture.
ComRef<IDirect3DTexture9> LoadTextureFromBytes(int divisor, const char* file, const vantor::core::MediaFile& media,
                                               const D3DXIMAGE_INFO& info, int mode, int kind, int& width, int& height,
                                               IDirect3DCubeTexture9** cube = nullptr) {
    ImageLibrary& library = Library();
    IDirect3DDevice9* device = library.device;
    if (!device) return nullptr;
    const void* bytes = media.Data();
    const UINT size = UINT(media.Size());
    UINT w = info.Width, h = info.Height;
    // The divisor shrinks the texture. A 300 x 3 picture with divisor 8 gives 300 / 8 = 37 and 3 /
    // 8 = 0, which is raised to 1 so that each side keeps a texel. Mode 1 ignores the divisor, and
    // the placeholder value is a marker that is not divided by.
    if (mode != 1 && divisor > 0 && divisor != kPlaceholderDivisor) {
        w = std::max<UINT>(1, w / UINT(divisor));
        h = std::max<UINT>(1, h / UINT(divisor));
    }
    ComRef<IDirect3DTexture9> texture;
    bool placeholder = false;
    width = int(info.Width), height = int(info.Height);
    // A cube map answers through *cube, so null comes back on success as well as on failure and
    // the caller has to test the cube pointer.
    if (kind == 2 && divisor != kPlaceholderDivisor) {
        if (!cube) return nullptr;
        *cube = nullptr;
        if (FAILED(D3DXCreateCubeTextureFromFileInMemoryEx(device, bytes, size, w, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                           nullptr, cube)))
            *cube = nullptr;
        if (!*cube) ShowRuntimeWarning("Failed to load texture for image library");
        return nullptr;
    } else if (divisor == kPlaceholderDivisor) {
        // One texel replaces the picture's pixels, while the caller still records the size read
        // from the file. Kind 2 comes here too with this divisor and gets a plain texture.
        placeholder = true;
        if (FAILED(D3DXCreateTexture(device, 1, 1, 1, 0, library.defaultFormat, D3DPOOL_MANAGED, texture.Put())))
            texture.Reset();
    } else if (mode == 1) {
        if (!vantor::d3dx::LoadSizeAllowed(info.Width, info.Height, w, h, 1)) return nullptr;
        // D3DX takes a key of 0 as no keying, and the texture then has the file's own format. With
        // a key, the matching pixels become transparent black, so the library's default format is
        // used instead.
        const D3DCOLOR key = KeepsOwnFormat(file) ? 0 : library.colorKey;
        const D3DFORMAT format = key == 0 ? info.Format : library.defaultFormat;
        if (FAILED(D3DXCreateTexture(device, w, h, 1, 0, format, D3DPOOL_MANAGED, texture.Put()))) return nullptr;
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        // D3DX may make the texture larger than asked, such as 128 wide for 100. The rectangle
        // keeps the picture unstretched in the top left corner, which is what the caller's scale
        // of 100 / 128 counts on.
        const RECT dest{0, 0, LONG(std::min(w, desc.Width)), LONG(std::min(h, desc.Height))};
        ComRef<IDirect3DSurface9> surface;
        HRESULT loaded = texture->GetSurfaceLevel(0, surface.Put());
        if (SUCCEEDED(loaded))
            loaded = D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, &dest, bytes, size, nullptr,
                                                     D3DX_FILTER_POINT, key, nullptr);
        if (FAILED(loaded)) return nullptr;
    } else if (KeepsOwnFormat(file)) {
        if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, bytes, size, w, h, D3DX_DEFAULT, 0, info.Format,
                                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                       texture.Put())))
            return nullptr;
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        width = std::min(width, int(desc.Width));
        height = std::min(height, int(desc.Height));
    } else {
        // The texture is made before the file is decoded into it: the load's budget first.
        if (!vantor::d3dx::LoadSizeAllowed(info.Width, info.Height, w, h, 0)) return nullptr;
        if (FAILED(D3DXCreateTexture(device, w, h, D3DX_DEFAULT, 0, library.defaultFormat, D3DPOOL_MANAGED,
                                     texture.Put())))
            return nullptr;
        if (FAILED(vantor::d3dx::LoadTextureLevelsFromFileInMemory(texture.Get(), bytes, size, D3DX_FILTER_POINT,
                                                                   D3DX_DEFAULT, library.colorKey)))
            return nullptr;
    }
    if (!texture && placeholder) ShowRuntimeWarning("Failed to load texture for image library");
    return texture;
}

// Has three outcomes: true with the number of an image of that name, which may be a public one;
// false with the first free number counting down from -1; false with 0 when no internal number is
// left. Images without a texture, such as cube maps, are passed over.
bool FindImageByName(const char* file, int& number) {
    for (const auto& entry : Library().images) {
        const ImageRecord& record = *entry.record;
        if (record.texture && record.name[0] && strcasecmp(record.name, file) == 0) {
            number = entry.number;
            return true;
        }
    }
    for (int n = -1; n > kLowestInternalImage; --n) {
        if (!Library().images.Find(n)) {
            number = n;
            return false;
        }
    }
    number = 0;
    return false;
}

}  // namespace

// Shared by LoadImage, TryLoadImage and LoadOrFindImage. The record is built aside and listed at
// the end, so a failure on the way leaves no half-made image. Mode 1 makes a single-level texture
// at the picture's size, mode 2 a cube map and other modes a mipmapped texture. The callers decide
// whether false is an error.
bool LoadImageFile(const char* file, int image, int mode, bool internal, int divisor) {
    if (!internal && !CheckNumber(image)) return false;
    if (!file) return false;
    vantor::core::MediaFile media(file, Library().core);
    if (!media.NameFits()) return false;
    // The old image goes before the file is read, so a load that fails from here on leaves the
    // number empty. A null or overlong name has already returned and keeps the old image.
    DropImage(image);
    auto record = std::unique_ptr<ImageRecord>(new (std::nothrow) ImageRecord);
    if (!record) return false;
    // strncpy writes no terminator when the name fills the whole length, so the next line adds
    // one.
    std::strncpy(record->name, file, kKeptNameLength);
    record->name[kKeptNameLength] = '\0';
    // One read: the information and the pixels come from the same bytes.
    D3DXIMAGE_INFO info{};
    if (!media.Read(vantor::d3dx::kMaxPictureFileBytes) ||
        FAILED(D3DXGetImageInfoFromFileInMemory(media.Data(), UINT(media.Size()), &info)))
        return false;
    int width = 0, height = 0;
    if (mode == 1) {
        record->texture = LoadTextureFromBytes(0, file, media, info, 1, 0, width, height);
        if (!record->texture) return false;
        D3DSURFACE_DESC desc{};
        record->texture->GetLevelDesc(0, &desc);
        record->width = width;
        record->height = height;
        record->uScale = ScaleOf(width, desc.Width);
        record->vScale = ScaleOf(height, desc.Height);
    } else {
        record->texture = LoadTextureFromBytes(divisor, file, media, info, 0, mode, width, height,
                                               record->cubeMap.Put());
        if (!record->texture && !record->cubeMap) return false;
        // The picture is stretched over the whole texture here, hence scales of 1. A 256-wide
        // picture with divisor 4 has a 64-wide texture and still reports 256.
        record->width = int(info.Width);
        record->height = int(info.Height);
        record->uScale = record->vScale = 1.0f;
    }
    // Either the texture or the cube map is set by now. The format is read back because D3DX may
    // have replaced the one asked for.
    D3DSURFACE_DESC desc{};
    if (record->texture) record->texture->GetLevelDesc(0, &desc);
    else record->cubeMap->GetLevelDesc(0, &desc);
    record->bitsPerPixel = FormatBitsPerPixel(desc.Format);
    record->locked = 0;
    if (!Library().images.Insert(image, std::move(record))) return false;
    RefreshSprites();
    return true;
}

}  // namespace vantor::image

using vantor::image::Library;

void LoadImage(const char* file, int image) { LoadImage(file, image, 0, 0); }

void LoadImage(const char* file, int image, int mode) { LoadImage(file, image, mode, 0); }

void LoadImage(const char* file, int image, int mode, int divisor) {
    if (!vantor::image::LoadImageFile(file, image, mode, false, divisor))
        ReportRuntimeError(vantor::image::kErrorLoadFailed);
}

// For callers that can live without the picture: a file that does not load gives 0 and no load
// error, though a number out of range is still reported by CheckNumber.
int TryLoadImage(const char* file, int image) { return vantor::image::LoadImageFile(file, image, 1, false, 0) ? 1 : 0; }

int LoadOrFindImage(const char* file) { return LoadOrFindImage(file, 0); }

// A name already loaded returns that image as it is, so the divisor counts only when the name is
// loaded anew. 0 means failure, as internal numbers are negative.
int LoadOrFindImage(const char* file, int divisor) {
    if (!file) return 0;
    int number = 0;
    if (vantor::image::FindImageByName(file, number)) return number;
    if (number == 0) return 0;
    return vantor::image::LoadImageFile(file, number, 0, true, divisor) ? number : 0;
}

bool SaveImage(const char* file, int image) { return SaveImage(file, image, 0); }

bool SaveImage(const char* file, int image, int compression) {
    using namespace vantor::image;
    if (!CheckNumber(image)) return false;
    ImageRecord* record = Select(image);
    if (!record) {
        ReportRuntimeError(kErrorImageMissing);
        return false;
    }
    // An image loaded as a cube map has no texture and is refused here.
    if (!file || !record->texture) {
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    D3DXIMAGE_FILEFORMAT format = D3DXIFF_BMP;
    if (EndsWith(file, ".dds")) format = D3DXIFF_DDS;
    else if (EndsWith(file, ".dib")) format = D3DXIFF_DIB;
    else if (EndsWith(file, ".jpg")) format = D3DXIFF_JPG;
    else if (EndsWith(file, ".png")) format = D3DXIFF_PNG;
    ComRef<IDirect3DSurface9> level0;
    D3DSURFACE_DESC desc{};
    if (FAILED(record->texture->GetSurfaceLevel(0, level0.Put())) || FAILED(level0->GetDesc(&desc))) {
        ReportRuntimeError(kErrorImageFailed);
        return false;
    }
    // Saves the part the picture covers and leaves the padding out: a scale of 0.78125 on a
    // 128-wide texture gives 100 columns.
    const RECT rect{0, 0, LONG(record->uScale * float(desc.Width)), LONG(record->vScale * float(desc.Height))};
    ComRef<IDirect3DSurface9> saved = level0;
    ComRef<IDirect3DTexture9> temporary;
    bool ok = true;
    if (format == D3DXIFF_DDS) {
        const D3DFORMAT formats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
        // Compression 1 to 5 picks DXT1 to DXT5, so 3 reads formats[2], DXT3. Other values, 0
        // included, give uncompressed A8R8G8B8.
        const D3DFORMAT target = compression >= 1 && compression <= 5 ? formats[compression - 1] : D3DFMT_A8R8G8B8;
        // If this texture cannot be made, saved still holds level 0 and the file is written from
        // the image's own format.
        if (Library().device && SUCCEEDED(Library().device->CreateTexture(desc.Width, desc.Height, 1, 0, target,
                                                                          D3DPOOL_MANAGED, temporary.Put(), nullptr))) {
            ComRef<IDirect3DSurface9> copy;
            if (SUCCEEDED(temporary->GetSurfaceLevel(0, copy.Put()))) {
                D3DXLoadSurfaceFromSurface(copy.Get(), nullptr, nullptr, level0.Get(), nullptr, nullptr, D3DX_DEFAULT,
                                           0);
                saved = std::move(copy);
            } else {
                ok = false;
            }
        }
    }
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFileA(file, format, saved.Get(), nullptr, &rect));
    if (!ok) ReportRuntimeError(kErrorImageFailed);
    return ok;
}
