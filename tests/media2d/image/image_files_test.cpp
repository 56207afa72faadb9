// Picture files into images: every format by ending and mode, the colour key, divisors,
// find-or-load, saving by ending, refused files and names, and real pictures when installed.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/regular_file_hooks.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3d9/dxt.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/testing/message_boxes.h"
#include "tests/media2d/image/image_test_support.h"

namespace imagetest {
namespace {

struct FormatCase {
    const char* file;
    Bytes bytes;
    bool keyed;  // loaded into the default format with black made transparent
    int tolerance;
};

std::vector<FormatCase> Formats() {
    return {
        {"p.bmp", Bmp(24), true, 0},
        {"p8.BMP", Bmp(8), true, 0},
        {"p.dib", Bmp(32), true, 0},
        {"p.PNG", Png(Colours(), kWidth, kHeight), false, 0},
        {"p.tga", Tga(32, true), false, 0},
        {"p.dds", Dds(false), false, 0},
        {"p.jpg", Jpeg(Colours(), kWidth, kHeight), true, 12},
    };
}

TEST_F(ImageLibraryTest, EveryFormatLoadsInBothModesWithTheKeyByEnding) {
    for (const FormatCase& c : Formats()) {
        const std::string path = File(c.file, c.bytes);
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(mode));
            LoadImage(path.c_str(), 4, mode);
            ASSERT_EQ(Error(), 0);
            EXPECT_EQ(GetImageWidth(4), int(kWidth));
            EXPECT_EQ(GetImageHeight(4), int(kHeight));
            EXPECT_STREQ(GetImageName(4), path.c_str());
            std::vector<uint32_t> words = Words(4);
            ASSERT_EQ(words.size(), 6u);
            for (size_t i = 0; i < 6; ++i) {
                uint32_t want = Colours()[i];
                // The black pixel: exactly the key for keyed files, kept otherwise (JPEG's is
                // near black, so its key depends on the encoder: skip it).
                if (i == 5 && c.tolerance) continue;
                if (i == 5 && c.keyed) want = 0;
                EXPECT_TRUE(Near(words[i], want, c.tolerance)) << i << std::hex << " " << words[i];
            }
            if (mode == 0) EXPECT_GT(GetImageTexture(4)->GetLevelCount(), 1u);
            else EXPECT_EQ(GetImageTexture(4)->GetLevelCount(), 1u);
        }
    }
}

TEST_F(ImageLibraryTest, TheColourKeyFollowsSetImageColorKey) {
    std::vector<uint32_t> picture = {0xFFFF00FF, 0xFF000000};
    Bytes bmp = Bmp(24);
    const std::string path = File("k.bmp", bmp);
    SetImageColorKey(0x40, 0x50, 0x60);  // the second colour
    LoadImage(path.c_str(), 1, 1);
    std::vector<uint32_t> words = Words(1);
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[5], 0xFF000000u);
    SetImageColorKey(0, 0, 0);
}

TEST_F(ImageLibraryTest, DivisorsAskForSmallerTextures) {
    std::vector<uint32_t> big(256 * 128, 0xFF336699);
    const std::string path = File("big.png", Png(big, 256, 128));
    struct Case {
        int mode, divisor;
        UINT textureWidth, textureHeight;
    };
    for (const Case& c :
         {Case{0, 2, 128, 64}, Case{0, 16384, 1, 1}, Case{1, 2, 256, 128}, Case{0, 0, 256, 128}, Case{0, 1000, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.divisor));
        LoadImage(path.c_str(), 2, c.mode, c.divisor);
        ASSERT_EQ(Error(), 0);
        EXPECT_EQ(GetImageWidth(2), 256);
        EXPECT_EQ(GetImageHeight(2), 128);
        EXPECT_EQ(Level0(2).Width, c.textureWidth);
        EXPECT_EQ(Level0(2).Height, c.textureHeight);
        EXPECT_EQ(GetImageUScale(2), 1.0f);
    }
}

TEST_F(ImageLibraryTest, LoadOrFindLoadsOnceByNameAndCountsDown) {
    const std::string path = File("model.bmp", Bmp(24));
    std::string upper = path;
    for (size_t i = upper.size() - 9; i < upper.size(); ++i) upper[i] = char(std::toupper(upper[i]));
    const int first = LoadOrFindImage(path.c_str());
    EXPECT_EQ(first, -1);
    IDirect3DTexture9* texture = GetImageTexture(-1);
    EXPECT_EQ(LoadOrFindImage(upper.c_str()), -1);
    EXPECT_EQ(GetImageTexture(-1), texture);
    CreateImage(5, 4, 4);
    const std::string other = File("other.bmp", Bmp(8));
    EXPECT_EQ(LoadOrFindImage(other.c_str(), 2), -2);
    const std::string third = File("third.bmp", Bmp(4));
    EXPECT_EQ(LoadOrFindImage(third.c_str()), -3);
    EXPECT_EQ(LoadOrFindImage(Path("absent.bmp").c_str()), 0);
    EXPECT_EQ(Error(), 0);
}

std::string redirected;
std::vector<std::string> mediaCalls;

TEST_F(ImageLibraryTest, FilesAreReadThroughTheMediaHooksAndKeepTheGivenName) {
    redirected = File("real.bmp", Bmp(24));
    CoreRecord* core = GetCoreRecord();
    const CoreRecord saved = *core;
    mediaCalls.clear();
    core->mediaLookup = [](char* name) {
        mediaCalls.push_back(std::string("lookup ") + name);
        std::strcpy(name, redirected.c_str());
    };
    core->mediaUnscramble = [](char* name) { mediaCalls.push_back(std::string("unscramble ") + name); };
    core->mediaRescramble = [](char* name) { mediaCalls.push_back(std::string("rescramble ") + name); };
    LoadImage("virtual.bmp", 1, 1);
    *core = saved;
    EXPECT_EQ(Error(), 0);
    EXPECT_STREQ(GetImageName(1), "virtual.bmp");
    EXPECT_EQ(GetImageWidth(1), 3);
    ASSERT_GE(mediaCalls.size(), 3u);
    EXPECT_EQ(mediaCalls[0], "lookup virtual.bmp");
    EXPECT_EQ(mediaCalls[1], "unscramble " + redirected);
    EXPECT_EQ(mediaCalls[2], "rescramble " + redirected);
}

int unscrambled = 0, rescrambled = 0;

// One load reads the file once and runs each scramble hook once, whatever the mode.
TEST_F(ImageLibraryTest, APictureIsReadOnceAndUnscrambledOncePerLoad) {
    CoreRecord* core = GetCoreRecord();
    const CoreRecord saved = *core;
    core->mediaLookup = nullptr;
    core->mediaUnscramble = [](char*) { ++unscrambled; };
    core->mediaRescramble = [](char*) { ++rescrambled; };
    for (const FormatCase& c : Formats()) {
        const std::string path = File(c.file, c.bytes);
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(mode));
            unscrambled = rescrambled = 0;
            const long before = vantor::testing::RegularFileOpenCount();
            LoadImage(path.c_str(), 4, mode);
            EXPECT_EQ(vantor::testing::RegularFileOpenCount() - before, 1);
            EXPECT_EQ(unscrambled, 1);
            EXPECT_EQ(rescrambled, 1);
            EXPECT_EQ(Error(), 0);
        }
    }
    *core = saved;
}

// Files whose header reads but whose pixels are cut short fail to load in every mode: no
// image of zeros is made.
TEST_F(ImageLibraryTest, PicturesCutShortAreFailedLoads) {
    std::vector<uint32_t> noise(64 * 64);
    uint32_t seed = 12345;
    for (uint32_t& word : noise) word = 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8);
    auto cut = [](Bytes bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    const Bytes png = Png(noise, 64, 64), jpeg = Jpeg(noise, 64, 64), bmp = Bmp(24), tga = Tga(32, false);
    Bytes jpegWithEnd = cut(jpeg, jpeg.size() * 4 / 10);  // cut short, yet ending in its end marker
    jpegWithEnd.insert(jpegWithEnd.end(), {0xFF, 0xD9});
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"c.png", cut(png, png.size() * 4 / 10)},
                                                    {"c.jpg", cut(jpeg, jpeg.size() * 4 / 10)},
                                                    {"e.jpg", jpegWithEnd},
                                                    {"c.bmp", cut(bmp, bmp.size() - 10)},
                                                    {"c.tga", cut(tga, tga.size() - 10)}}) {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), D3D_OK) << name;
        const std::string path = File(name, bytes);
        for (int mode : {0, 1}) {
            SCOPED_TRACE(name + " mode " + std::to_string(mode));
            CreateImage(6, 4, 4);
            LoadImage(path.c_str(), 6, mode);
            EXPECT_EQ(Error(), 506);
            EXPECT_EQ(ImageExists(6), 0);
        }
    }
}

TEST_F(ImageLibraryTest, AFailedReloadLeavesTheNumberEmpty) {
    LoadImage(File("p.bmp", Bmp(24)).c_str(), 3);
    ASSERT_EQ(ImageExists(3), 1);
    LoadImage(File("bad.bmp", Bytes{'B', 'M', 1, 2, 3}).c_str(), 3);
    EXPECT_EQ(Error(), 506);
    EXPECT_EQ(ImageExists(3), 0);
}

TEST_F(ImageLibraryTest, HostileFilesAreRefusedWithTheLoadError) {
    Bytes bmp = Bmp(24);
    Bytes truncated(bmp.begin(), bmp.begin() + 40);
    Bytes huge = bmp;
    huge[22] = 0xFF, huge[23] = 0xFF, huge[24] = 0xFF, huge[25] = 0x7F;  // height 2^31 - 1
    Bytes tga = Tga(24, true);
    tga.resize(tga.size() - 4);
    Bytes dds = Dds(false);
    dds[4] = 0;  // header size broken
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"t.bmp", truncated}, {"h.bmp", huge}, {"t.tga", tga}, {"d.dds", dds}, {"e.png", Bytes{}}}) {
        SCOPED_TRACE(name);
        CreateImage(6, 4, 4);
        LoadImage(File(name, bytes).c_str(), 6);
        EXPECT_EQ(Error(), 506);
        EXPECT_EQ(ImageExists(6), 0);
    }
}

// How far the resident size rose above where it stood while run ran (kB), from the kernel's
// peak after it was reset to the present size; -1 where the kernel cannot reset it.
long PeakGrowthKb(const std::function<void()>& run) {
    auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
        return -1L;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush)) return -1;
    }
    const long before = field("VmRSS:");
    run();
    return field("VmHWM:") - before;
}

// A legal RLE8 file of 1,080 bytes: the largest size the readers take, 16,384 x 4,096, and an
// immediate end of bitmap. No load of it may cost more than a small part of what its size
// would ask of a naive reader (256 MiB for the picture alone).
TEST_F(ImageLibraryTest, ATinyRleFileDeclaringTheLargestSizeCostsLittleToLoad) {
    Bytes bmp = {'B', 'M'};
    Put32(bmp, 1080), Put32(bmp, 0), Put32(bmp, 14 + 40 + 1024);
    Put32(bmp, 40), Put32(bmp, 16384), Put32(bmp, 4096), Put16(bmp, 1), Put16(bmp, 8), Put32(bmp, 1), Put32(bmp, 2);
    Put32(bmp, 0), Put32(bmp, 0), Put32(bmp, 256), Put32(bmp, 0);
    for (int i = 0; i < 256; ++i) Put32(bmp, uint32_t(i) * 0x010101u);
    bmp.push_back(0), bmp.push_back(1);
    ASSERT_EQ(bmp.size(), 1080u);
    const std::string path = File("tiny.bmp", bmp);
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        const long grown = PeakGrowthKb([&] { LoadImage(path.c_str(), 4, mode); });
        if (grown < 0) GTEST_SKIP() << "the kernel keeps no resettable peak";
        std::printf("mode %d: peak rose %ld kB\n", mode, grown);
        EXPECT_LT(grown, 160L << 10);
        // Its picture and the texture of its size together pass what one load may take.
        EXPECT_EQ(Error(), 506);
        EXPECT_EQ(ImageExists(4), 0);
    }
}

TEST_F(ImageLibraryTest, NamesLongerThanTheBufferAreRefused) {
    const std::string bmp = File("p.bmp", Bmp(24));
    CreateImage(7, 4, 4);
    IDirect3DTexture9* kept = GetImageTexture(7);
    // Names of the same file made longer by repeated separators.
    auto named = [&](size_t length) {
        return folder.string() + std::string(length - folder.string().size() - 5, '/') + "p.bmp";
    };
    const std::string longName = named(300);
    ASSERT_TRUE(std::filesystem::exists(longName));
    LoadImage(longName.c_str(), 7);
    EXPECT_EQ(Error(), 506);
    EXPECT_EQ(GetImageTexture(7), kept);  // refused before anything changed
    EXPECT_EQ(LoadOrFindImage(longName.c_str()), 0);
    // 259 characters still fit.
    const std::string fits = named(259);
    ASSERT_EQ(fits.size(), 259u);
    LoadImage(fits.c_str(), 7);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(GetImageWidth(7), 3);
}

TEST_F(ImageLibraryTest, SavingByEndingRoundTrips) {
    LoadImage(File("p.png", Png(Colours(), kWidth, kHeight)).c_str(), 1);
    struct Case {
        const char* name;
        D3DXIMAGE_FILEFORMAT written;
        int compression;
        int tolerance;
    };
    for (const Case& c :
         {Case{"s.bmp", D3DXIFF_BMP, 0, 0}, Case{"s.DIB", D3DXIFF_BMP, 0, 0}, Case{"s.png", D3DXIFF_PNG, 0, 0},
          Case{"s.dds", D3DXIFF_DDS, 0, 0}, Case{"s.jpg", D3DXIFF_JPG, 0, 40}, Case{"s.gif", D3DXIFF_BMP, 0, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        ASSERT_TRUE(SaveImage(path.c_str(), 1, c.compression));
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, c.written);
        EXPECT_EQ(info.Width, kWidth);
        if (c.written == D3DXIFF_DDS) {
            EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
        }
        // Loaded back without the key, as PNG, DDS and TGA are.
        SetImageColorKey(1, 2, 3);
        LoadImage(path.c_str(), 2, 1);
        SetImageColorKey(0, 0, 0);
        std::vector<uint32_t> words = Words(2);
        ASSERT_EQ(words.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(Near(words[i], Colours()[i], c.tolerance)) << i;
    }
}

// Real pictures from installed packages: PNG icons decode to what libpng gives alone, and
// OpenArena's TGA and JPEG files load.
std::vector<std::string> Find(const std::string& root, const std::string& ending, size_t count) {
    std::vector<std::string> out;
    std::error_code error;
    if (!std::filesystem::exists(root, error)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator() && out.size() < count; it.increment(error)) {
        if (error) break;
        const std::string p = it->path().string();
        if (it->is_regular_file(error) && p.size() > ending.size() &&
            p.compare(p.size() - ending.size(), ending.size(), ending) == 0 && p.size() < 250)
            out.push_back(p);
    }
    return out;
}

std::vector<uint32_t> LibpngPixels(const std::string& path, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_BGRA;
    out.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
    width = image.width, height = image.height;
    return out;
}

TEST_F(ImageLibraryTest, RealPicturesFromInstalledPackages) {
    const auto pngs = Find("/usr/share/icons/Adwaita", ".png", 12);
    ASSERT_FALSE(pngs.empty()) << "no PNG icons installed";
    for (const std::string& png : pngs) {
        SCOPED_TRACE(png);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> expected = LibpngPixels(png, w, h);
        if (expected.empty()) continue;
        LoadImage(png.c_str(), 1, 1);
        ASSERT_EQ(Error(), 0);
        ASSERT_EQ(GetImageWidth(1), int(w));
        std::vector<uint32_t> words = Words(1);
        ASSERT_EQ(words.size(), expected.size());
        // libpng's simplified reader premultiplies nothing for BGRA output but drops colour
        // under alpha 0 the same way; compare exactly.
        size_t differing = 0;
        for (size_t i = 0; i < words.size(); ++i) differing += words[i] != expected[i] && (expected[i] >> 24) != 0;
        EXPECT_EQ(differing, 0u);
    }
    // OpenArena keeps its pictures in ZIP packs: take a few of each kind out with unzip.
    const std::string pack = "/usr/share/games/openarena/baseoa/pak0.pk3";
    ASSERT_TRUE(std::filesystem::exists(pack)) << "scripts/setup installs openarena-data";
    std::vector<std::string> tgas, jpgs;
    if (FILE* list = popen(("unzip -Z1 " + pack).c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, list)) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            auto ends = [&](const char* e) { return name.size() > 4 && name.compare(name.size() - 4, 4, e) == 0; };
            if (ends(".tga") && tgas.size() < 6) tgas.push_back(name);
            if (ends(".jpg") && jpgs.size() < 6) jpgs.push_back(name);
        }
        pclose(list);
    }
    ASSERT_EQ(tgas.size(), 6u);
    ASSERT_EQ(jpgs.size(), 6u);
    int number = 10;
    std::vector<std::string> all = tgas;
    all.insert(all.end(), jpgs.begin(), jpgs.end());
    for (const std::string& name : all) {
        SCOPED_TRACE(name);
        const std::string out = (folder / "arena").string();
        ASSERT_EQ(std::system(("unzip -o -j -q " + pack + " '" + name + "' -d " + out).c_str()), 0);
        const std::string file = out + "/" + std::filesystem::path(name).filename().string();
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
        LoadImage(file.c_str(), number);
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(GetImageWidth(number), int(info.Width));
        EXPECT_EQ(GetImageHeight(number), int(info.Height));
        ++number;
    }
}

}  // namespace
}  // namespace imagetest

namespace imagetest {
namespace {

// Under a device that needs power-of-two textures.
class PowerOfTwoImageTest : public ImageLibraryTest {
protected:
    void SetUp() override {
        vantor::testing::OverrideCaps([](D3DCAPS9& caps) { caps.TextureCaps |= D3DPTEXTURECAPS_POW2; });
        ImageLibraryTest::SetUp();
    }
    void TearDown() override {
        ImageLibraryTest::TearDown();
        vantor::testing::OverrideCaps(nullptr);
    }
};

TEST_F(PowerOfTwoImageTest, PicturesSmallerThanTheirTexturesKeepTheirSizeAndScales) {
    std::vector<uint32_t> picture(100 * 60, 0xFF336699);
    picture[0] = 0xFFFF0000;
    const std::string bmp = File("pic.bmp", Png(picture, 100, 60));
    // The made image and the one-level load: the picture in the corner.
    CreateImage(5, 100, 60);
    EXPECT_EQ(GetImageWidth(5), 100);
    EXPECT_FLOAT_EQ(GetImageUScale(5), 100.0f / 128);
    EXPECT_FLOAT_EQ(GetImageVScale(5), 60.0f / 64);
    LoadImage(bmp.c_str(), 1, 1);
    EXPECT_EQ(Level0(1).Width, 128u);
    EXPECT_EQ(GetImageWidth(1), 100);
    EXPECT_FLOAT_EQ(GetImageUScale(1), 0.78125f);
    EXPECT_FLOAT_EQ(GetImageVScale(1), 0.9375f);
    // The saved file holds the picture, not the padding.
    const std::string saved = Path("saved.png");
    ASSERT_TRUE(SaveImage(saved.c_str(), 1));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(saved.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 100u);
    EXPECT_EQ(info.Height, 60u);
    // Mode 0 stretches the picture over the whole texture.
    LoadImage(bmp.c_str(), 2);
    EXPECT_EQ(Level0(2).Width, 128u);
    EXPECT_EQ(GetImageWidth(2), 100);
    EXPECT_EQ(GetImageUScale(2), 1.0f);
    // Stretching the corner picture makes it fill a texture of the asked size.
    StretchImageTexture(1, 128, 64);
    EXPECT_EQ(GetImageUScale(1), 1.0f);
    EXPECT_EQ(GetImageWidth(1), 100);
    std::vector<uint32_t> words = Words(1);
    ASSERT_EQ(words.size(), 100u * 60);
    EXPECT_EQ(words[0], 0xFFFF0000u);
    EXPECT_EQ(words[99], 0xFF336699u);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace imagetest

namespace imagetest {

// DDS saves with compression 1 to 5 write DXT1 to DXT5 blocks exactly as the block codec made
// them in the save's own texture; loading the file back gives what they decode to. The top
// left block is low-contrast noise whose blocks come out different when their decoded
// texels are encoded again, so a save that re-encoded would not write the same bytes.
TEST_F(ImageLibraryTest, CompressedDdsSavesKeepTheBlocksTheCodecMade) {
    constexpr uint32_t kSide = 8;
    constexpr uint32_t kNoise[16] = {0xDF91949A, 0xF3949A9A, 0xE3929794, 0xDC969096, 0xE492989A, 0xFC939698,
                                     0xDE919890, 0xF8989496, 0xED959299, 0xEC90929A, 0xEB99928F, 0xEE909290,
                                     0xD9939A95, 0xDB939794, 0xFF9A9692, 0xDD8F9A8F};
    std::vector<uint32_t> picture(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            picture[y * kSide + x] = x < 4 && y < 4 ? kNoise[y * 4 + x]
                                                    : (uint32_t(128 + 16 * y) << 24) | (uint32_t(32 * x) << 16) |
                                                          (uint32_t(32 * y) << 8) | 0x40;
    LoadImage(File("g.png", Png(picture, kSide, kSide)).c_str(), 1, 1);
    ASSERT_EQ(Error(), 0);
    const D3DFORMAT formats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    constexpr size_t kDdsHeaderBytes = 128;
    for (int compression = 1; compression <= 5; ++compression) {
        const D3DFORMAT format = formats[compression - 1];
        SCOPED_TRACE(compression);
        std::vector<uint8_t> blocks(vantor::d3d9::dxt::ImageBytes(format, kSide, kSide));
        std::vector<uint32_t> expected(picture.size());
        vantor::d3d9::dxt::EncodeImage(format, reinterpret_cast<const uint8_t*>(picture.data()), kSide * 4, kSide,
                                       kSide, blocks.data());
        vantor::d3d9::dxt::DecodeImage(format, blocks.data(), kSide, kSide, reinterpret_cast<uint8_t*>(expected.data()),
                                       kSide * 4);
        {
            // The noise block is one that encoding its decoded texels again changes.
            std::vector<uint8_t> again(blocks.size());
            vantor::d3d9::dxt::EncodeImage(format, reinterpret_cast<const uint8_t*>(expected.data()), kSide * 4, kSide,
                                           kSide, again.data());
            ASSERT_NE(again, blocks);
        }
        const std::string path = Path(std::string("c").append(std::to_string(compression)).append(".dds"));
        ASSERT_TRUE(SaveImage(path.c_str(), 1, compression));
        const std::vector<uint8_t> saved = ReadBytes(path);
        ASSERT_EQ(saved.size(), kDdsHeaderBytes + blocks.size());
        EXPECT_EQ(std::vector<uint8_t>(saved.begin() + kDdsHeaderBytes, saved.end()), blocks);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Format, format);
        EXPECT_EQ(info.Width, kSide);
        CreateImage(2, kSide, kSide);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(GetImageTexture(2)->GetSurfaceLevel(0, &surface), D3D_OK);
        ASSERT_EQ(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        surface->Release();
        EXPECT_EQ(Words(2), expected);
    }
}

// Mode 2 loads a cube map: the image holds a cube texture of the file's size, and drawing
// with it samples the face each direction points at.
TEST_F(ImageLibraryTest, CubeMapsLoadInModeTwoAndSampleTheirFaces) {
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF00FFFF};
    LoadImage(File("sky.DDS", CubeDds(4, faces)).c_str(), 3, 2);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(GetImageWidth(3), 4);
    EXPECT_EQ(GetImageHeight(3), 4);
    EXPECT_EQ(GetImageUScale(3), 1.0f);
    EXPECT_EQ(GetImageTexture(3), nullptr);
    IDirect3DBaseTexture9* cube = GetImageBaseTexture(3);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);

    IDirect3DDevice9* device = GetD3DDevice();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    // The engine may already be inside its frame's scene.
    const bool began = SUCCEEDED(device->BeginScene());
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    struct Vertex {
        float x, y, z, rhw, s, t, r;
    };
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (int face = 0; face < 6; ++face) {
        const float x = float(face * 8) - 0.5f, y = -0.5f;
        const float* d = directions[face];
        Vertex v[4] = {{x, y, 0.5f, 1, d[0], d[1], d[2]},
                       {x + 8, y, 0.5f, 1, d[0], d[1], d[2]},
                       {x, y + 8, 0.5f, 1, d[0], d[1], d[2]},
                       {x + 8, y + 8, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    }
    if (began) device->EndScene();
    device->SetTexture(0, nullptr);
    const auto frame = vantor::testing::ReadBackBuffer();
    for (int face = 0; face < 6; ++face) EXPECT_EQ(frame.At(face * 8 + 4, 4), faces[face]) << "face " << face;

    // What is not a cube map is refused with the warning and the load error; the number is free.
    vantor::testing::ClearMessageBoxLog();
    LoadImage(File("flat.png", Png(Colours(), kWidth, kHeight)).c_str(), 3, 2);
    EXPECT_EQ(Error(), vantor::image::kErrorLoadFailed);
    EXPECT_EQ(ImageExists(3), 0);
    ASSERT_FALSE(vantor::testing::MessageBoxLog().empty());
    EXPECT_EQ(vantor::testing::MessageBoxLog().back().text, "Failed to load texture for image library");
}

}  // namespace imagetest
