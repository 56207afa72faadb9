// Images by number: the command errors, makers, sampler settings, the links published at
// wiring, the texture-release notification on every release and replacement, and a device
// rebuild.
#include <functional>

#include "media2d/video/video_library.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/win32/window_styles.h"
#include "platform/win32/window_styles_hooks.h"
#include "runtime/core/core_record.h"
#include "runtime/core/image_links.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/object_links.h"
#include "runtime/core/sprite_links.h"
#include "runtime/display/window_commands.h"
#include "tests/media2d/image/image_test_support.h"
#include "tests/platform/win32_icon_files.h"

namespace imagetest {
namespace {

// Filled by RecordRelease in the order the library reports textures. The link is a plain function
// pointer that can capture nothing, so the list lives at file scope and a test clears it before
// use. The pointers are compared but not dereferenced, as their textures may already be gone.
std::vector<IDirect3DTexture9*> released;
void RecordRelease(IDirect3DTexture9* texture) { released.push_back(texture); }

// Image 3 is the one listed image; the cases use 0 and 22000001 as illegal numbers and 4 as a
// legal number with no image. A case that expects 0 right after one that fails also shows that an
// earlier error does not carry over.
TEST_F(ImageLibraryTest, CommandErrorsByNumber) {
    ASSERT_NE(CreateImage(3, 8, 8), nullptr);
    const std::string missing = Path("missing.png");
    const std::string bmp = File("p.bmp", Bmp(24));
    struct Case {
        const char* name;
        std::function<void()> run;
        // What Error() must give straight after run; 0 also stands for queries that report a
        // missing image through their result alone.
        int error;
    };
    // Commands that act on a missing image give 502, while queries answer with null, -1 or a scale
    // of 1 (hence the sum of 2) and no error. Loading to number 0 gives 506, not the 501 of the
    // other commands. The grab errors come from a rectangle whose left equals its right, 10, and
    // from a right edge of 641, one past the 640-pixel surface. Saving image 3 gets past the
    // number checks and fails at the folder.
    const std::vector<Case> cases = {
        {"exists 0", [] { EXPECT_EQ(ImageExists(0), 0); }, 501},
        {"exists too high", [] { EXPECT_EQ(ImageExists(22000001), 0); }, 501},
        {"exists listed", [] { EXPECT_EQ(ImageExists(3), 1); }, 0},
        {"has 0", [] { EXPECT_FALSE(HasImage(0)); }, 0},
        {"delete 0", [] { DeleteImage(0); }, 501},
        {"delete missing", [] { DeleteImage(4); }, 502},
        {"paste 0", [] { PasteImage(0, 1, 1); }, 501},
        {"paste missing", [] { PasteImage(4, 1, 1, 1); }, 502},
        {"name 0", [] { EXPECT_EQ(GetImageName(0), nullptr); }, 501},
        {"name missing", [] { EXPECT_EQ(GetImageName(4), nullptr); }, 0},
        {"width missing", [] { EXPECT_EQ(GetImageWidth(4), -1); }, 0},
        {"height missing", [] { EXPECT_EQ(GetImageHeight(4), -1); }, 0},
        {"scales missing", [] { EXPECT_EQ(GetImageUScale(4) + GetImageVScale(4), 2.0f); }, 0},
        {"texture missing", [] { EXPECT_EQ(GetImageTexture(4), nullptr); }, 0},
        {"load missing file", [&] { LoadImage(missing.c_str(), 5); }, 506},
        {"load illegal number", [&] { LoadImage(bmp.c_str(), 0); }, 506},
        {"try load stores nothing", [&] { EXPECT_EQ(TryLoadImage(missing.c_str(), 5), 0); }, 0},
        {"save 0", [&] { EXPECT_FALSE(SaveImage(bmp.c_str(), 0)); }, 501},
        {"save missing", [&] { EXPECT_FALSE(SaveImage(bmp.c_str(), 4)); }, 502},
        {"save unwritable", [&] { EXPECT_FALSE(SaveImage(Path("no/such/x.bmp").c_str(), 3)); }, 500},
        {"grab 0", [] { EXPECT_FALSE(GrabImage(0, 0, 0, 4, 4)); }, 501},
        {"grab empty", [] { EXPECT_FALSE(GrabImage(1, 10, 10, 10, 20)); }, 504},
        {"grab past the surface", [] { EXPECT_FALSE(GrabImage(1, 0, 0, 641, 10)); }, 504},
        {"not supported", [] { ImageCommandNotSupported(); }, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(Error(), c.error);
    }
    // Number 5 was the target of two failed loads, and neither may leave an entry behind.
    EXPECT_EQ(ImageExists(5), 0);
}

TEST_F(ImageLibraryTest, MakersListImagesOfTheirSizeAndFormat) {
    IDirect3DTexture9* texture = CreateImage(5, 100, 60);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(GetImageTexture(5), texture);
    EXPECT_EQ(GetImageWidth(5), 100);
    EXPECT_EQ(GetImageHeight(5), 60);
    EXPECT_EQ(GetImageUScale(5), 1.0f);  // this device takes any texture size
    EXPECT_EQ(Level0(5).Format, D3DFMT_A8R8G8B8);
    ASSERT_NE(CreateRenderTargetImage(6, 32, 16, D3DFMT_X8R8G8B8), nullptr);
    EXPECT_EQ(Level0(6).Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(Level0(6).Pool, D3DPOOL_DEFAULT);
    // A width of 0 is refused with null, and the number stays free.
    EXPECT_EQ(CreateImage(7, 0, 10), nullptr);
    EXPECT_EQ(ImageExists(7), 0);
    int face = -1;
    void* cube = nullptr;
    // The address 0x10 is no real object: the image may store it and hand it back, but must not
    // use it. It is still set when image 5 is deleted below, so deletion must not touch it either.
    SetImageCubeFace(5, reinterpret_cast<void*>(0x10), 3);
    GetImageCubeFace(5, &cube, &face);
    EXPECT_EQ(cube, reinterpret_cast<void*>(0x10));
    EXPECT_EQ(face, 3);
    DeleteImage(5);
    EXPECT_EQ(ImageExists(5), 0);
    // Nothing above, the refused zero width included, leaves a command error.
    EXPECT_EQ(Error(), 0);
}

// One line of text per paste, so a single comparison checks number, position, scales and flag
// together. std::to_string prints six decimals, which is why 0.78125 is expected as 0.781250.
std::vector<std::string> pastes;
void RecordPaste(int image, int x, int y, float u, float v, int transparent) {
    pastes.push_back(std::to_string(image) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(u) + " " + std::to_string(v) + " " + std::to_string(transparent));
}

// An image is never larger than its texture: a size past the device's largest texture is
// refused by every maker (the camera then reports its target as not made), and what is made
// keeps its texture's size or less.
TEST_F(ImageLibraryTest, MakersRefuseSizesPastTheDevicesLargestTexture) {
    // The limits are read from the device so that the test holds whatever its largest texture is.
    D3DCAPS9 caps{};
    ASSERT_EQ(GetD3DDevice()->GetDeviceCaps(&caps), D3D_OK);
    const int most = int(caps.MaxTextureWidth), tall = int(caps.MaxTextureHeight);
    // Covers both sides too large, then width and height each one past the limit alone, so both
    // must be checked. The last size has 2^40 pixels, a count that would wrap to 0 in 32-bit
    // arithmetic and slip past a check made on the product.
    const struct {
        int width, height;
    } refused[] = {{100000, 100000}, {most + 1, 16}, {16, tall + 1}, {1 << 20, 1 << 20}};
    for (const auto& size : refused) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(CreateRenderTargetImage(6, size.width, size.height, D3DFMT_X8R8G8B8), nullptr);
        EXPECT_EQ(CreateImage(7, size.width, size.height), nullptr);
        EXPECT_EQ(CreateImageWithUsage(8, size.width, size.height, D3DUSAGE_RENDERTARGET), nullptr);
        EXPECT_EQ(ImageExists(6) + ImageExists(7) + ImageExists(8), 0);
    }
    // A width of exactly the limit is still accepted, so the bound is inclusive.
    ASSERT_NE(CreateRenderTargetImage(6, most, 4, D3DFMT_X8R8G8B8), nullptr);
    ASSERT_NE(CreateImage(7, 300, 5), nullptr);
    for (int image : {6, 7}) {
        // The cast also catches a missing image: its width of -1 becomes 4294967295 and fails the
        // comparison.
        EXPECT_LE(UINT(GetImageWidth(image)), Level0(image).Width);
        EXPECT_LE(UINT(GetImageHeight(image)), Level0(image).Height);
    }
    EXPECT_EQ(GetImageWidth(6), most);
}

TEST_F(ImageLibraryTest, PastesGoThroughTheSpriteLinkWithTheScales) {
    vantor::core::PublishSpriteLinks({RecordPaste, nullptr, nullptr});
    PasteImage(2, 1, 1);  // missing: no paste
    EXPECT_EQ(Error(), 502);
    // With the power-of-two cap set, a 100 x 60 image needs a 128 x 64 texture, giving scales of
    // 100/128 = 0.78125 and 60/64 = 0.9375. The override must be in place before CreateImage; the
    // image keeps its scales after it ends.
    vantor::testing::OverrideCaps([](D3DCAPS9& caps) { caps.TextureCaps |= D3DPTEXTURECAPS_POW2; });
    CreateImage(2, 100, 60);
    vantor::testing::OverrideCaps(nullptr);
    PasteImage(2, 10, 20);  // the link is not taken until the sprite library is linked
    // Publishing alone does not reach the image library; this call makes it take the published
    // links. That is why the paste before it is absent from the expected list.
    vantor::image::LinkSpriteLibrary(nullptr);
    PasteImage(2, 10, 20);
    PasteImage(2, 30, 40, 1);
    EXPECT_EQ(pastes, (std::vector<std::string>{"2 10,20 0.781250 0.937500 0", "2 30,40 0.781250 0.937500 1"}));
    // Takes the recorder out of the shared links, which outlive this test.
    vantor::core::PublishSpriteLinks({nullptr, nullptr, nullptr});
}

TEST_F(ImageLibraryTest, SamplerSettings) {
    IDirect3DDevice9* device = GetD3DDevice();
    ASSERT_NE(device, nullptr);
    // The start value 9 matches none of the expected filters, so a state that could not be read
    // shows up as a mismatch.
    auto filters = [&] {
        DWORD mag = 9, min = 9, mip = 9;
        device->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
        device->GetSamplerState(0, D3DSAMP_MIPFILTER, &mip);
        return std::vector<DWORD>{mag, min, mip};
    };
    // Filtering 1 sets all three filters to 2, D3DTEXF_LINEAR.
    SetImageFiltering(1);
    EXPECT_EQ(filters(), (std::vector<DWORD>{2, 2, 2}));
    // Despite its name this changes the magnify and minify filters as well, here to 1,
    // D3DTEXF_POINT. The value 3 below is ignored and leaves them at 1.
    SetImageMipFilter(1);
    EXPECT_EQ(filters(), (std::vector<DWORD>{1, 1, 1}));
    SetImageMipFilter(3);
    EXPECT_EQ(filters(), (std::vector<DWORD>{1, 1, 1}));
    SetImageFiltering(0);
    EXPECT_EQ(filters(), (std::vector<DWORD>{0, 0, 0}));
    SetImageMipLodBias(-0.5f);
    DWORD bias = 0;
    device->GetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, &bias);
    // Direct3D takes the bias as the raw bits of a float, not as a converted integer; -0.5f is
    // 0xBF000000.
    EXPECT_EQ(bias, 0xBF000000u);
}

TEST_F(ImageLibraryTest, WiringPublishesTheLinksAndTheVideoLibraryTakesThem) {
    const vantor::core::ImageLinks& links = vantor::core::GetImageLinks();
    ASSERT_NE(links.getImageTexture, nullptr);
    ASSERT_NE(links.loadOrFindImageDivided, nullptr);
    // Making the image through the links and finding it through them shows that the entries work
    // on the same set of images.
    IDirect3DTexture9* texture = links.createImage(9, 16, 16);
    EXPECT_EQ(links.getImageTexture(9), texture);
    EXPECT_EQ(links.imageExists(9), 1);
    EXPECT_EQ(vantor::core::Slots().image.linkSpriteLibrary, &vantor::image::LinkSpriteLibrary);
    // The 3D objects library is told before a texture goes, so no mesh keeps it.
    EXPECT_NE(vantor::core::GetObjectLinks().clearObjectsOfTextureRef, nullptr);
    links.deleteImage(9);
    EXPECT_EQ(links.imageExists(9), 0);
}

TEST_F(ImageLibraryTest, EveryReleaseAndReplacementTellsTheTextureHolders) {
    // Replaces the links set at wiring with a set that holds just the recorder, so the release
    // calls end up in the list.
    vantor::core::ObjectLinks objects;
    objects.clearObjectsOfTextureRef = RecordRelease;
    vantor::core::PublishObjectLinks(objects);
    released.clear();
    const std::string bmp = File("p.bmp", Bmp(24));
    IDirect3DTexture9* made = CreateImage(1, 3, 2);
    LoadImage(bmp.c_str(), 1);  // replaces by loading
    ASSERT_EQ(released, (std::vector<IDirect3DTexture9*>{made}));
    // The texture in use is noted before each step that drops it, because afterwards the image no
    // longer gives it.
    IDirect3DTexture9* loaded = GetImageTexture(1);
    ASSERT_TRUE(GrabImage(1, 0, 0, 8, 8, 3));  // replaces by grabbing another size
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1], loaded);
    IDirect3DTexture9* grabbed = GetImageTexture(1);
    DeleteImage(1);
    ASSERT_EQ(released.size(), 3u);
    EXPECT_EQ(released[2], grabbed);
    // Empty links take the recorder out again, so later releases are not sent to it.
    vantor::core::PublishObjectLinks({});
}

TEST_F(ImageLibraryTest, ImagesDoNotSurviveADeviceRebuild) {
    CreateImage(1, 8, 8);
    CreateImage(2, 8, 8);
    // The mode change rebuilds the device, and the images are dropped rather than made again;
    // their numbers become free for new ones.
    vantor::display::ChangeDisplayMode(320, 240, 32);
    EXPECT_EQ(ImageExists(1) + ImageExists(2), 0);
    EXPECT_NE(CreateImage(1, 8, 8), nullptr);  // the library works on the new device
}

// Icon files load as 48 x 48 icons (a 16-pixel entry taken three times over); set as the main
// window's class icon they are what the window shows, also when the display's window layout
// puts the saved class icon back.
TEST_F(ImageLibraryTest, IconFilesLoadAt48PixelsAndTheWindowShowsThem) {
    const icontest::Entry entry = icontest::Pattern(16, 8);
    const std::vector<uint32_t> source = icontest::Expected(entry);
    HICON first = LoadImageIcon(File("first.ico", icontest::File({entry})).c_str());
    HICON second = LoadImageIcon(File("second.ico", icontest::File({icontest::Solid(48, 0x336699)})).c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    vantor::platform::IconPixels pixels{};
    ASSERT_TRUE(vantor::platform::GetIconPixels(first, &pixels));
    ASSERT_EQ(pixels.width, 48);
    ASSERT_EQ(pixels.height, 48);
    // Each source pixel must fill a 3 x 3 block: x = 47, y = 4 reads source row 1, column 15,
    // which is index 31. ASSERT stops at the first wrong pixel instead of reporting up to 2304 of
    // them.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) ASSERT_EQ(pixels.argb[y * 48 + x], source[(y / 3) * 16 + x / 3]) << x << "," << y;

    HWND window = GetCoreRecord()->window;
    SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(first));
    EXPECT_EQ(vantor::platform::ShownWindowIcon(window), first);
    vantor::display::ChangeDisplayMode(640, 480, 32);  // keeps the class icon as the saved one
    // The second icon is set after the mode change has saved the first, so the layout call below
    // must bring back the first although the second is showing.
    SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(second));
    EXPECT_EQ(vantor::platform::ShownWindowIcon(window), second);
    SetWindowLayout(1, 1, 1);
    EXPECT_EQ(vantor::platform::ShownWindowIcon(window), first);

    EXPECT_EQ(LoadImageIcon(Path("missing.ico").c_str()), nullptr);
    // PNG bytes under an .ico name are refused: the content decides, not the extension.
    EXPECT_EQ(LoadImageIcon(File("picture.ico", Png(Colours(), kWidth, kHeight)).c_str()), nullptr);
    EXPECT_EQ(LoadImageIcon(nullptr), nullptr);
    FreeImageIcon(nullptr);
    // The class lets go of its icon before the handles are freed, so the window is not left with a
    // destroyed one.
    SetClassLongPtrA(window, GCLP_HICON, 0);
    FreeImageIcon(first);
    FreeImageIcon(second);
    // Failing to read pixels from the freed handle shows that the icon was really destroyed.
    EXPECT_FALSE(vantor::platform::GetIconPixels(first, &pixels));
}

}  // namespace
}  // namespace imagetest
