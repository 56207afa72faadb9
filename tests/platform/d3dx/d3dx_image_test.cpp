// D3DX picture files: every reader against pictures the test writes, hostile files refused,
// textures with mip chains, filters and colour key, surface copies and saving by format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/d3dx/d3dx_image.h"
#include "platform/d3dx/pictures/picture.h"
#include "tests/platform/d3d9_support.h"
#include "tests/platform/d3dx/largest_allocation.h"
#include "tests/platform/picture_fixtures.h"

namespace {

using namespace picturetest;
using vantor::d3dx::Picture;
using vantor::d3dx::ReadPicture;

// Spreads the lowest byte over the three colour channels and makes the pixel opaque: 0xFF102030
// becomes 0xFF303030.
uint32_t Grey(uint32_t c) {
    uint32_t l = c & 255;
    return 0xFF000000u | (l << 16) | (l << 8) | l;
}

// One file and what the reader must report for it. The format is the file's own, while the decoded
// pixels are compared as 32-bit ARGB whatever it is.
struct ReaderCase {
    const char* name;
    Bytes file;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT fileFormat;
    // Largest difference allowed per channel. A 5-bit channel drops the low three bits, up to 7,
    // so the 16-bit files get 8; JPEG is lossy and gets 12.
    int tolerance;
    bool grey = false;
    // Set for the one-bit file, whose palette has room for two colours: the pixels must then
    // alternate between the first two of Colours().
    bool twoColours = false;
};

// Builds every file anew on each call, so a test may not expect two calls to share memory. A new
// format added here is covered by both the decoding and the truncation test.
std::vector<ReaderCase> ReaderCases() {
    return {
        {"bmp1", Bmp(1), D3DFMT_P8, D3DXIFF_BMP, 0, false, true},
        {"bmp4", Bmp(4), D3DFMT_P8, D3DXIFF_BMP, 0},
        {"bmp8", Bmp(8), D3DFMT_P8, D3DXIFF_BMP, 0},
        {"bmp8rle", Bmp(8, 1), D3DFMT_P8, D3DXIFF_BMP, 0},
        {"bmp4rle", Bmp(4, 2), D3DFMT_P8, D3DXIFF_BMP, 0},
        {"bmp16", Bmp(16), D3DFMT_X1R5G5B5, D3DXIFF_BMP, 8},
        {"bmp16fields", Bmp(16, 0, false, false, true), D3DFMT_R5G6B5, D3DXIFF_BMP, 8},
        {"bmp24", Bmp(24), D3DFMT_R8G8B8, D3DXIFF_BMP, 0},
        {"bmp24core", Bmp(24, 0, true), D3DFMT_R8G8B8, D3DXIFF_BMP, 0},
        {"bmp24topdown", Bmp(24, 0, false, true), D3DFMT_R8G8B8, D3DXIFF_BMP, 0},
        {"bmp32", Bmp(32), D3DFMT_X8R8G8B8, D3DXIFF_BMP, 0},
        {"tga24", Tga(24, false), D3DFMT_R8G8B8, D3DXIFF_TGA, 0},
        {"tga24top", Tga(24, false, true), D3DFMT_R8G8B8, D3DXIFF_TGA, 0},
        {"tga32rle", Tga(32, true), D3DFMT_A8R8G8B8, D3DXIFF_TGA, 0},
        {"tga8grey", Tga(8, false), D3DFMT_L8, D3DXIFF_TGA, 0, true},
        {"tga8greyrle", Tga(8, true), D3DFMT_L8, D3DXIFF_TGA, 0, true},
        {"dds8888", Dds(false), D3DFMT_A8R8G8B8, D3DXIFF_DDS, 0},
        {"dds565", Dds(true), D3DFMT_R5G6B5, D3DXIFF_DDS, 8},
        {"png", Png(Colours(), kWidth, kHeight), D3DFMT_A8R8G8B8, D3DXIFF_PNG, 0},
        {"pnggrey", Png(Colours(), kWidth, kHeight, true), D3DFMT_L8, D3DXIFF_PNG, 0, true},
        {"jpeg", Jpeg(Colours(), kWidth, kHeight), D3DFMT_X8R8G8B8, D3DXIFF_JPG, 12},
    };
}

TEST(PictureReaders, EveryFormatGivesThePicture) {
    for (const ReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        // Two reads of one file: the first asks for the header alone and must leave the pixels
        // empty, the second decodes.
        Picture info, full;
        ASSERT_TRUE(ReadPicture(c.file.data(), c.file.size(), info, true));
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.fileFormat, c.fileFormat);
        EXPECT_TRUE(info.pixels.empty());
        ASSERT_TRUE(ReadPicture(c.file.data(), c.file.size(), full, false));
        ASSERT_EQ(full.pixels.size(), size_t(kWidth * kHeight));
        // Every case is compared in the same row order, so files that store their rows bottom up
        // and top down must both come out the same way.
        for (size_t i = 0; i < full.pixels.size(); ++i) {
            // For the two-colour file pixel 3 expects colour 1, since 3 % 2 is 1; for the others
            // the index is used as it is.
            uint32_t expected = Colours()[c.twoColours ? i % 2 : i];
            if (c.grey) expected = Grey(expected);
            EXPECT_TRUE(Near(full.pixels[i], expected, c.tolerance))
                << "pixel " << i << std::hex << " got " << full.pixels[i] << " want " << expected;
        }
    }
}

TEST(PictureReaders, TruncatedAndOversizedFilesAreRefused) {
    for (const ReaderCase& c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        // Cuts inside the signature, inside the header, half way through, and one byte short of
        // the end. A refused file must also leave no half-filled pixels behind.
        for (size_t keep : {size_t(0), size_t(2), size_t(10), c.file.size() / 2, c.file.size() - 1}) {
            // The name is a char pointer, so the std::string on the right makes this compare text
            // and not addresses. Uncompressed palette bitmaps don't match and are still tested one
            // byte short.
            if (c.fileFormat == D3DXIFF_BMP && c.format == D3DFMT_P8 && keep == c.file.size() - 1 &&
                (c.name == std::string("bmp8rle") || c.name == std::string("bmp4rle")))
                continue;  // an RLE stream may end without its end-of-picture code
            Picture picture;
            EXPECT_FALSE(ReadPicture(c.file.data(), keep, picture, false)) << "kept " << keep;
            EXPECT_TRUE(picture.pixels.empty());
        }
    }
    // A JPEG cut short that still ends in its end marker.
    const Bytes jpeg = Jpeg(Colours(), kWidth, kHeight);
    // The end marker is two bytes, so size - 3 drops it and one byte before it. With the marker
    // put back, the reader can't tell the loss from a missing end and has to notice it in the
    // data.
    for (size_t keep : {jpeg.size() / 2, jpeg.size() - 3}) {
        Bytes ended(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(keep));
        ended.insert(ended.end(), {0xFF, 0xD9});
        Picture picture;
        EXPECT_FALSE(ReadPicture(ended.data(), ended.size(), picture, false)) << "kept " << keep;
        EXPECT_TRUE(picture.pixels.empty());
    }
    // Dimensions past the limit, in each format's own header.
    Bytes bmp = Bmp(24);
    // The width is little-endian at offset 18, so the bytes 00 00 01 give 0x010000. Byte 21 keeps
    // the zero it has for a small width.
    bmp[18] = 0x00, bmp[19] = 0x00, bmp[20] = 0x01;  // width 65536
    Bytes tga = Tga(24, false);
    // The TGA width field has 16 bits, so this is the largest value it can hold.
    tga[12] = 0xFF, tga[13] = 0xFF;  // width 65535
    Bytes dds = Dds(false);
    dds[12] = 0x00, dds[13] = 0x00, dds[14] = 0x00, dds[15] = 0x10;  // height 2^28
    // This file is genuine, not patched. It has only 20000 pixels, so a check of the area alone
    // would let it through; the side itself must be checked.
    Bytes png = Png(std::vector<uint32_t>(20000, 0), 20000, 1);
    for (const Bytes* file : {&bmp, &tga, &dds, &png}) {
        Picture info;
        // Only the header is asked for, so the refusal can't come from pixel data that runs out.
        EXPECT_FALSE(ReadPicture(file->data(), file->size(), info, true));
        D3DXIMAGE_INFO image{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file->data(), UINT(file->size()), &image), D3DXERR_INVALIDDATA);
    }
}

// Writes the low bytes of v at an offset, little-endian unless big is set: 16384 (0x4000) in two
// bytes is 00 40, or 40 00 when big. The caller must keep at + bytes within b.
void PutAt(Bytes& b, size_t at, uint32_t v, int bytes, bool big = false) {
    for (int k = 0; k < bytes; ++k) b[at + k] = uint8_t(v >> (8 * (big ? bytes - 1 - k : k)));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. 0u - (c & 1) is all ones when the low
// bit is set and zero otherwise, so the polynomial is applied only for set bits.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Each small test file with its header saying 16384 x 4096, the largest picture allowed.
std::vector<std::pair<const char*, Bytes>> HugeHeaders() {
    // At four bytes a pixel this is 256 MiB, against test files that hold only a few pixels.
    constexpr uint32_t w = 16384, h = 4096;
    Bytes bmp = Bmp(24), rle = Bmp(8, 1), tga = Tga(24, false), tgaRle = Tga(32, true), dds = Dds(false);
    Bytes png = Png(Colours(), kWidth, kHeight), jpeg = Jpeg(Colours(), kWidth, kHeight);
    // Offsets 18 and 22 are the bitmap's width and height. The other formats differ in offset,
    // field size and byte order, and DDS puts the height first.
    PutAt(bmp, 18, w, 4), PutAt(bmp, 22, h, 4);
    // The code is two bytes long. With it the stream would end properly after a few pixels, which
    // is a valid RLE picture; without it the data simply runs out.
    rle.resize(rle.size() - 2);  // without its end-of-picture code
    PutAt(rle, 18, w, 4), PutAt(rle, 22, h, 4);
    PutAt(tga, 12, w, 2), PutAt(tga, 14, h, 2);
    PutAt(tgaRle, 12, w, 2), PutAt(tgaRle, 14, h, 2);
    PutAt(dds, 12, h, 4), PutAt(dds, 16, w, 4);
    PutAt(png, 16, w, 4, true), PutAt(png, 20, h, 4, true);
    // The header chunk's checksum covers 17 bytes from offset 12, the 4-byte type and 13 bytes of
    // data. It is redone after both sizes are patched, or the file would be refused for its
    // checksum and not for its missing data.
    PutAt(png, 29, Crc32(png.data() + 12, 17), 4, true);
    // Looks for the frame header, baseline (C0) or progressive (C2), starting past the two-byte
    // start marker. The bound keeps the last byte written, i + 8, inside the file.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // i + 5 and the width at i + 7, both big-endian.
            PutAt(jpeg, i + 5, h, 2, true), PutAt(jpeg, i + 7, w, 2, true);
            break;
        }
    return {{"bmp24", bmp},   {"bmp8rle", rle}, {"tga24", tga}, {"tga32rle", tgaRle},
            {"dds8888", dds}, {"png", png},     {"jpeg", jpeg}};
}

TEST(PictureReaders, HeadersBeyondTheirDataAreRefusedBeforeThePictureIsMade) {
    for (const auto& [name, file] : HugeHeaders()) {
        SCOPED_TRACE(name);
        Picture info, full;
        // The header itself must be accepted, which shows that the refusal below comes from the
        // missing data and not from the size.
        ASSERT_TRUE(ReadPicture(file.data(), file.size(), info, true));
        EXPECT_EQ(info.width, 16384u);
        // Reset after the header read, so the probe measures the decoding alone.
        allocationprobe::Reset();
        EXPECT_FALSE(ReadPicture(file.data(), file.size(), full, false));
        // The declared picture would need 256 MiB, so a largest allocation below 1 MiB shows that
        // nothing of its size was made.
        EXPECT_LT(allocationprobe::Largest(), size_t(1) << 20);
        EXPECT_TRUE(full.pixels.empty());
    }
}

// Device fixture for the tests that load into or save from textures and surfaces. The readers' own
// tests need no device and use plain TEST.
class D3dxImageTest : public d3d9test::D3d9DeviceTest {
protected:
    void SetUp() override {
        // Has to come first: it creates the d3d interface through which MakeDevice works.
        D3d9DeviceTest::SetUp();
        MakeDevice(64, 48);
    }

    // Copies one level into a tightly packed array for comparison. It takes four bytes a texel, so
    // it may be used only on 32-bit formats.
    std::vector<uint32_t> Level(IDirect3DTexture9* texture, UINT level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        std::vector<uint32_t> out(desc.Width * desc.Height);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Copied row by row, because the locked pitch may be larger than the row's own bytes.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&out[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        texture->UnlockRect(level);
        return out;
    }

    // The name is appended without a separator, so this relies on TempDir ending in one.
    std::string Temp(const char* name) { return ::testing::TempDir() + name; }
};

// A 4 x 4 picture of four 2 x 2 squares, one of them magenta.
std::vector<uint32_t> Squares() {
    // Top left, top right, bottom left, bottom right. Pixel (3, 1) takes q[(1 / 2) * 2 + 3 / 2],
    // which is q[1], green.
    const uint32_t q[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF};
    std::vector<uint32_t> p(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y * 4 + x] = q[(y / 2) * 2 + x / 2];
    return p;
}

// A whole RLE8 file (its end-of-picture code kept) declaring the largest picture: every load
// of it would hold that picture beside what it is loaded into, past a load's budget, so each
// is refused from the header before anything of the declared size is made.
TEST_F(D3dxImageTest, LoadsPastTheLoadBudgetAreRefusedBeforeDecoding) {
    // Loads with default size, mip chain and filters, so the picture's own header decides how big
    // the texture gets.
    auto MakeTexture = [&](const Bytes& file, IDirect3DTexture9*& made) {
        return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, nullptr, nullptr, &made);
    };
    // The end code stays in, so the short stream is no reason to refuse the file and only the
    // declared size is left as one.
    Bytes rle = Bmp(8, 1);
    PutAt(rle, 18, 16384, 4), PutAt(rle, 22, 4096, 4);
    // A small destination for the surface and level loads: there the size that matters is the
    // source picture's, not the target's.
    IDirect3DTexture9* small = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &small, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(small->GetSurfaceLevel(0, &level), D3D_OK);
    // Puts three loaders with different signatures behind one call, so all go through the same
    // checks. The lambdas capture by reference, so rle must keep its huge header until the loop is
    // done.
    const struct {
        const char* name;
        std::function<HRESULT()> load;
    } loads[] = {
        {"texture",
         [&] {
             IDirect3DTexture9* made = nullptr;
             const HRESULT hr = MakeTexture(rle, made);
             // Releases the texture should the load succeed against expectation, so that a failing
             // test doesn't leak it as well.
             if (made) made->Release();
             return hr;
         }},
        {"surface",
         [&] {
             return D3DXLoadSurfaceFromFileInMemory(level, nullptr, nullptr, rle.data(), UINT(rle.size()), nullptr,
                                                    D3DX_FILTER_POINT, 0, nullptr);
         }},
        {"levels",
         [&] {
             return vantor::d3dx::LoadTextureLevelsFromFileInMemory(small, rle.data(), rle.size(), D3DX_FILTER_POINT,
                                                                    D3DX_DEFAULT, 0);
         }},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        allocationprobe::Reset();
        // The file is well formed, so the answer is lack of memory and not invalid data.
        EXPECT_EQ(load.load(), E_OUTOFMEMORY);
        EXPECT_LT(allocationprobe::Largest(), size_t(1) << 20);
    }
    level->Release();
    small->Release();
    // A file of the same kind at a size within the budget still loads.
    PutAt(rle, 18, 1024, 4), PutAt(rle, 22, 1024, 4);
    IDirect3DTexture9* made = nullptr;
    // At 1024 x 1024 the pixels take 4 MiB instead of 256 MiB. Success here shows that the loads
    // above fail for their size and not for the few pixels in the stream.
    ASSERT_EQ(MakeTexture(rle, made), D3D_OK);
    made->Release();
}

TEST_F(D3dxImageTest, TextureFromFileHasAFullBoxFilteredMipChain) {
    Bytes png = Png(Squares(), 4, 4);
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, &info, nullptr, &texture),
              D3D_OK);
    // The levels are 4, 2 and 1 texels wide: three in all, down to a single texel.
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(Level(texture, 0), Squares());
    // Exact, since each texel averages one square of a single colour. In the last level 510 / 4 =
    // 127.5 rounds up to 0x80 and 255 / 4 = 63.75 to 0x40.
    EXPECT_EQ(Level(texture, 1), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF}));
    // Box average of the four: (255+0+0+255)/4 red, 255/4 green, (255+255)/4 blue.
    EXPECT_EQ(Level(texture, 2), (std::vector<uint32_t>{0xFF804080}));
    texture->Release();
}

TEST_F(D3dxImageTest, FiltersAndColourKeyOnSurfaceLoads) {
    Bytes bmp = Bmp(24);  // 3 x 2
    struct Case {
        const char* name;
        UINT width, height;
        DWORD filter;
        // The colour to make transparent, written as full ARGB; 0 turns keying off.
        D3DCOLOR key;
        std::vector<uint32_t> expected;
    };
    const auto& c = Colours();
    // Unfiltered, the 3 x 2 picture stays at the top left of the 4 x 4 surface and the rest
    // becomes 0. Point filtering to 6 x 4 turns each pixel into a 2 x 2 block. A keyed pixel loses
    // its colour along with its alpha. The last case brings all six pixels down to one.
    const std::vector<Case> cases = {
        {"none pads with transparent black",
         4,
         4,
         D3DX_FILTER_NONE,
         0,
         {c[0], c[1], c[2], 0, c[3], c[4], c[5], 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"point doubles", 6, 4, D3DX_FILTER_POINT, 0, {c[0], c[0], c[1], c[1], c[2], c[2], c[0], c[0],
                                                       c[1], c[1], c[2], c[2], c[3], c[3], c[4], c[4],
                                                       c[5], c[5], c[3], c[3], c[4], c[4], c[5], c[5]}},
        {"key turns the colour transparent", 3, 2, D3DX_FILTER_NONE, c[4], {c[0], c[1], c[2], c[3], 0, c[5]}},
        {"box averages the whole", 1, 1, D3DX_DEFAULT, 0, {0xFF5D6B78}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IDirect3DTexture9* texture = nullptr;
        // The texture has exactly one level of the wanted size, so the load has to fit the picture
        // to it and not the other way round.
        ASSERT_EQ(device->CreateTexture(k.width, k.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bmp.data(), UINT(bmp.size()), nullptr,
                                                  k.filter, k.key, nullptr),
                  D3D_OK);
        surface->Release();
        EXPECT_EQ(Level(texture, 0), k.expected);
        texture->Release();
    }
}

TEST_F(D3dxImageTest, SurfaceToSurfaceCopiesRectanglesAcrossFormats) {
    IDirect3DTexture9 *a = nullptr, *b = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
    IDirect3DSurface9 *sa = nullptr, *sb = nullptr;
    a->GetSurfaceLevel(0, &sa);
    b->GetSurfaceLevel(0, &sb);
    Bytes png = Png(Squares(), 4, 4);
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(sa, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                                              D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    // Right and bottom are exclusive: this is the 2 x 2 magenta square at the bottom right, the
    // same size as the destination, so nothing is scaled.
    RECT source{2, 2, 4, 4};
    // The key is given in the source's 32-bit colour, although the destination has 16-bit texels.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(sb, nullptr, nullptr, sa, nullptr, &source, D3DX_FILTER_NONE, 0xFFFF00FF),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(sb->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Unkeyed, magenta would be stored here as 0xFC1F, with its alpha bit set.
    EXPECT_EQ(static_cast<uint16_t*>(locked.pBits)[0], 0);  // keyed magenta: transparent black
    sb->UnlockRect();
    // One column past the 4-wide source. The rectangle must be refused, not clipped.
    RECT outside{2, 2, 5, 4};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(sb, nullptr, nullptr, sa, nullptr, &outside, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    sa->Release(), sb->Release(), a->Release(), b->Release();
}

TEST_F(D3dxImageTest, SavedFilesLoadBackByFormat) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    std::vector<uint32_t> picture = Squares();
    // Tells the formats that keep alpha from the one that doesn't.
    picture[0] = 0x80FF0000;  // one translucent pixel
    Bytes png = Png(picture, 4, 4);
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                                              D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    struct Case {
        D3DXIMAGE_FILEFORMAT format;
        const char* name;
        // JPEG gets a wide tolerance, because it is lossy and the squares meet in hard colour
        // edges.
        int tolerance;
        bool keepsAlpha;
    };
    for (const Case& c :
         {Case{D3DXIFF_BMP, "s.bmp", 0, true}, Case{D3DXIFF_DIB, "s.dib", 0, true}, Case{D3DXIFF_PNG, "s.png", 0, true},
          Case{D3DXIFF_DDS, "s.dds", 0, true}, Case{D3DXIFF_JPG, "s.jpg", 40, false}}) {
        SCOPED_TRACE(c.name);
        // Three of the four columns, so the source and file rows differ in length and a mix-up of
        // the two would shift the picture.
        RECT part{0, 0, 3, 4};
        const std::string path = Temp(c.name);
        ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), c.format, surface, nullptr, &part), D3D_OK);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 4u);
        // A DIB is written as a bitmap file, so reading it back reports BMP.
        EXPECT_EQ(info.ImageFileFormat, c.format == D3DXIFF_DIB ? D3DXIFF_BMP : c.format);
        IDirect3DTexture9* loaded = nullptr;
        // The NONPOW2 default keeps the file's width of 3; rounding it up to 4 would spoil the
        // size check below.
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &loaded),
                  D3D_OK);
        std::vector<uint32_t> back = Level(loaded, 0);
        ASSERT_EQ(back.size(), 12u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) {
                // The source is indexed by its 4-wide rows and the loaded copy by 3-wide ones.
                // Where alpha is lost, the translucent pixel is expected as 0xFFFF0000.
                uint32_t want = picture[y * 4 + x] | (c.keepsAlpha ? 0 : 0xFF000000u);
                EXPECT_TRUE(Near(back[y * 3 + x], want, c.tolerance))
                    << x << "," << y << std::hex << " " << back[y * 3 + x];
            }
        loaded->Release();
    }
    // The directory in this path isn't created by the test, so the file can't be opened for
    // writing.
    EXPECT_EQ(D3DXSaveSurfaceToFileA((Temp("none") + "/x/y.bmp").c_str(), D3DXIFF_BMP, surface, nullptr, nullptr),
              D3DXERR_CANNOTWRITEFILE);
    surface->Release();
    texture->Release();
}

// A texture is saved by its first level: a mip chain's smaller levels are not the picture.
TEST_F(D3dxImageTest, TexturesSaveTheirFirstLevel) {
    IDirect3DTexture9* texture = nullptr;
    const Bytes png = Png(Squares(), 4, 4);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    // With a single level the test would prove nothing, as there would be no smaller one to save
    // by mistake.
    ASSERT_GT(texture->GetLevelCount(), 1u);
    for (D3DXIMAGE_FILEFORMAT format : {D3DXIFF_BMP, D3DXIFF_DDS}) {
        SCOPED_TRACE(int(format));
        const std::string path = Temp(format == D3DXIFF_BMP ? "level0.bmp" : "level0.dds");
        // Removes a file left by an earlier run, which could otherwise pass for the one saved now.
        std::remove(path.c_str());
        ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), format, texture, nullptr), D3D_OK);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, format);
        IDirect3DTexture9* loaded = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &loaded),
                  D3D_OK);
        // Any smaller level would have fewer texels, so equality with the whole 4 x 4 picture
        // shows that level 0 was written.
        EXPECT_EQ(Level(loaded, 0), Squares());
        loaded->Release();
    }
    EXPECT_EQ(D3DXSaveTextureToFileA(nullptr, D3DXIFF_BMP, texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveTextureToFileA(Temp("none.bmp").c_str(), D3DXIFF_BMP, nullptr, nullptr), D3DERR_INVALIDCALL);
    texture->Release();
    // A cube texture has six faces and no single picture to save, so it is refused as an invalid
    // call.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(D3DXSaveTextureToFileA(Temp("cube.bmp").c_str(), D3DXIFF_BMP, cube, nullptr), D3DERR_INVALIDCALL);
    cube->Release();
}

// A bitmap saved with alpha carries the version-4 header with its alpha mask, which common
// readers take; Pillow (Debian's python3-pil, where installed) reads back every pixel.
TEST(PictureReaders, BitmapsWithAlphaUseAHeaderCommonReadersKnow) {
    Picture picture;
    picture.width = 3, picture.height = 2;
    // Includes a fully transparent pixel that still has blue in it: its colour must survive, not
    // be cleared with the alpha.
    picture.pixels = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFF102030, 0x40405060, 0xFFFFFFFF};
    Bytes file;
    ASSERT_TRUE(vantor::d3dx::WriteBmp(picture, true, file));
    // 14 bytes of file header and 108 of version-4 header. The check also keeps the field reads
    // below within the file.
    ASSERT_GE(file.size(), size_t(14 + 108));
    auto u32 = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    // Offset 14 holds the info header's size and offset 10 the start of the pixels, straight after
    // both headers.
    EXPECT_EQ(u32(14), 108u);
    EXPECT_EQ(u32(10), 14u + 108u);
    EXPECT_EQ(u32(30), 3u);  // bit fields
    // The four masks start 40 bytes into the info header: red at 14 + 40 = 54, then green, blue
    // and, at 66, alpha.
    EXPECT_EQ(u32(54), 0x00FF0000u);
    EXPECT_EQ(u32(66), 0xFF000000u);
    Picture back;
    ASSERT_TRUE(ReadPicture(file.data(), file.size(), back, false));
    EXPECT_EQ(back.pixels, picture.pixels);

    // Comes after the checks that need no Python, so those run on every machine and only the
    // outside reader is skipped.
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "no Pillow";
    const std::string path = ::testing::TempDir() + "alpha.bmp";
    ASSERT_TRUE(WriteFile(path, file));
    // Pillow gives RGBA; the script prints alpha first so the text reads like the ARGB constants
    // above. The shell quotes with double and Python with single quotes, so the path may contain
    // neither.
    const std::string command = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                                "').convert('RGBA'); print(' '.join('%02x%02x%02x%02x' % (p[3], p[0], p[1], p[2]) "
                                "for p in im.getdata()))\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Six pixels of eight digits, five spaces and a newline make 54 characters, well within the
    // buffer.
    char line[256] = {};
    // The result is kept and asserted only after pclose, so the pipe is closed even when nothing
    // was read.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "80ff0000 ff00ff00 000000ff ff102030 40405060 ffffffff\n");
}

TEST(PictureReaders, BlockCompressedDdsRoundTrips) {
    // Two 4 x 4 blocks of one colour each: exact in every DXT form but for alpha steps.
    Picture picture;
    picture.width = 8, picture.height = 4;
    // The left block is translucent red and the right one opaque blue, so each 4 x 4 block needs
    // one colour only.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) picture.pixels.push_back(x < 4 ? 0x80FF0000 : 0xFF0000FF);
    struct Case {
        D3DFORMAT format;
        bool alpha;
    };
    for (const Case& c : {Case{D3DFMT_DXT1, false}, Case{D3DFMT_DXT3, true}, Case{D3DFMT_DXT5, true}}) {
        SCOPED_TRACE(int(c.format));
        Bytes file;
        ASSERT_TRUE(vantor::d3dx::WriteDds(picture, c.format, file));
        // 128 bytes of magic and header, then two blocks: 8 bytes each in DXT1, 16 each in DXT3
        // and DXT5.
        EXPECT_EQ(file.size(), 128u + (c.format == D3DFMT_DXT1 ? 16u : 32u));
        Picture back;
        ASSERT_TRUE(ReadPicture(file.data(), file.size(), back, false));
        EXPECT_EQ(back.format, c.format);
        for (size_t i = 0; i < back.pixels.size(); ++i) {
            uint32_t want = picture.pixels[i];
            // The DXT1 case carries no alpha, so its red block must come back opaque.
            if (!c.alpha) want |= 0xFF000000u;
            // DXT3 keeps 4 bits of alpha: 0x80 becomes 8 of 15, which reads back as 0x88, just 8
            // off.
            EXPECT_TRUE(Near(back.pixels[i], want, 8)) << i << std::hex << " " << back.pixels[i];
        }
        // Even one byte missing from the last block must be refused.
        Bytes cut(file.begin(), file.end() - 1);
        EXPECT_FALSE(ReadPicture(cut.data(), cut.size(), back, false));
    }
}

TEST_F(D3dxImageTest, PowerOfTwoDevicesRoundSizesUp) {
    // Makes the device claim that it takes only power-of-two sizes up to 256, so the rounding can
    // be tested whatever its real caps are.
    vantor::testing::OverrideCaps([](D3DCAPS9& caps) {
        caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
        caps.MaxTextureWidth = caps.MaxTextureHeight = 256;
    });
    UINT w = 100, h = 60, levels = 1;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 64u);
    // 1000 would round up to 1024 but is held to the maximum of 256; 3 rounds up to 4. The level
    // count may be left out.
    w = 1000, h = 3;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 4u);
    IDirect3DTexture9* texture = nullptr;
    // Creating a texture must apply the same rounding as the check, without the caller asking for
    // it.
    ASSERT_EQ(D3DXCreateTexture(device, 100, 60, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    texture->Release();
    // Takes the override off again, so later tests see the device's own caps.
    vantor::testing::OverrideCaps(nullptr);
}

TEST_F(D3dxImageTest, TextureRequirementsFollowTheCaps) {
    // Zero levels asks for the full chain: 100, 50, 25, 12, 6, 3, 1, which makes seven.
    UINT w = 100, h = 60, levels = 0;
    D3DFORMAT format = D3DFMT_R8G8B8;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, 100u);  // this device takes any size
    EXPECT_EQ(h, 60u);
    EXPECT_EQ(levels, 7u);
    EXPECT_EQ(format, D3DFMT_X8R8G8B8);  // no 24-bit textures
    // An oversized width is lowered to the device's maximum and the call still succeeds; an
    // explicit level count of 1 is kept.
    w = 100000, h = D3DX_DEFAULT, levels = 1;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(w, caps.MaxTextureWidth);
    EXPECT_EQ(levels, 1u);
}

}  // namespace

// Cube maps come from cube-map files, each face with its own mip chain; pictures that are not
// cube maps, and cube maps cut short, are refused.
TEST_F(D3dxImageTest, CubeTexturesFromCubeMapFiles) {
    // Each face has one colour of its own, so averaging leaves it unchanged at every level and a
    // swapped or mixed face shows at once. One face is translucent, to follow alpha through the
    // chain.
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0x80FFFFFF, 0xFF00FFFF};
    const Bytes cube = CubeDds(4, faces);
    IDirect3DCubeTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, cube.data(), UINT(cube.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, &info, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.Width, 4u);
    // Sides of 4, 2 and 1, the same chain as a flat 4 x 4 texture.
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Width, 4u);
    for (int face = 0; face < 6; ++face) {
        for (UINT level = 0; level < 3; ++level) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            // Halves with each level: 4, 2, 1.
            const UINT side = 4u >> level;
            for (UINT y = 0; y < side; ++y)
                for (UINT x = 0; x < side; ++x)
                    EXPECT_EQ(
                        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x],
                        faces[face])
                        << "face " << face << " level " << level;
            texture->UnlockRect(D3DCUBEMAP_FACES(face), level);
        }
    }
    texture->Release();

    const Bytes flat = Png(Squares(), 4, 4);
    // Lacks the last four bytes, so only the end of the data is missing while the header still
    // describes a whole cube map.
    const Bytes cut(cube.begin(), cube.end() - 4);
    for (const Bytes* file : {&flat, &cut}) {
        // A pointer that is not null to begin with, so the check below proves that the failing
        // call cleared it. It must never be used or released.
        texture = reinterpret_cast<IDirect3DCubeTexture9*>(0x1);
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, file->data(), UINT(file->size()), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
}
