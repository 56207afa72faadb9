// The device core: adapter, modes, caps and format checks, creation results, clear,
// present, device loss and reset, back-buffer locks, state kept and read back.
#include <cstring>
#include <string>

#include "platform/win32/gdi.h"
#include "tests/platform/d3d9_support.h"

using namespace d3d9test;
using vantor::testing::FramePixels;

TEST_F(D3d9DeviceTest, AdapterNamesTheRendererAndIsTerminated) {
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    // Filled with nonzero bytes so that a missing terminator shows: strnlen would then run to the
    // full size of the field, and the check that length is below it would fail.
    std::memset(&id, 0x7f, sizeof id);
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    size_t length = strnlen(id.Description, sizeof id.Description);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, sizeof id.Description);
    // The only adapter is number 0, so 1 is the first index out of range.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
}

TEST_F(D3d9DeviceTest, ModeListsAreStableAndHoldTheDesktopMode) {
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        UINT count = d3d->GetAdapterModeCount(0, format);
        ASSERT_GT(count, 3u);
        bool has640 = false, has800 = false, hasDesktop = false;
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE a, b;
            ASSERT_EQ(d3d->EnumAdapterModes(0, format, i, &a), D3D_OK);
            // Each entry is read twice and compared as raw bytes, which works because the
            // structure is four 4-byte fields without padding.
            ASSERT_EQ(d3d->EnumAdapterModes(0, format, i, &b), D3D_OK);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            EXPECT_EQ(a.Format, format);
            has640 |= a.Width == 640 && a.Height == 480;
            has800 |= a.Width == 800 && a.Height == 600;
            hasDesktop |= a.Width == desktop.Width && a.Height == desktop.Height;
        }
        EXPECT_TRUE(has640 && has800 && hasDesktop);
        D3DDISPLAYMODE past;
        // Valid indexes end at count - 1, so count itself is the first one refused.
        EXPECT_EQ(d3d->EnumAdapterModes(0, format, count, &past), D3DERR_INVALIDCALL);
    }
    // Formats that cannot be a display mode give a count of 0, which is the call's way to refuse
    // them, as it returns no error code.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
}

TEST_F(D3d9DeviceTest, FormatChecks) {
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A2B10G10R10, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << c.format;
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    // FALSE asks for full screen, where the back buffer has to match the display format; the
    // 16-bit pair above matches and is accepted.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_GE(caps.MaxTextureWidth, 1024u);
}

// Goes from refused arguments to forced failures and ends with a normal creation, which shows that
// nothing of the failures stays behind.
TEST_F(D3d9DeviceTest, CreationResults) {
    D3DPRESENT_PARAMETERS p = Parameters(32, 32);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, &device),
              D3DERR_INVALIDCALL);
    // Behaviour flags of 0 choose no kind of vertex processing, and a device needs one.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);

    using vantor::testing::DeviceCreationFailure;
    // Fails only creations that ask for hardware vertex processing. It is still in force when the
    // software device is made below, which is the fallback an application would try.
    vantor::testing::ForceDeviceCreationFailure(DeviceCreationFailure::HardwareVertexProcessing,
                                                D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p, &device),
              D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    EXPECT_TRUE(device->GetSoftwareVertexProcessing());
    device->Release();
    device = nullptr;
    // Now the software fallback fails as well, with the error code given here.
    vantor::testing::ForceDeviceCreationFailure(DeviceCreationFailure::All, D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_INVALIDCALL);
    // The forced failure lasts until it is taken back, so without this call the last creation
    // would fail too.
    vantor::testing::ForceDeviceCreationFailure(DeviceCreationFailure::None);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
}

TEST_F(D3d9DeviceTest, ClearFillsTargetAndRectangles) {
    MakeDevice(64, 48);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF204060, 1.f, 0),
              D3D_OK);
    // Right and bottom are exclusive: the rectangle covers x 10 to 19 and y 5 to 14, which is why
    // (19, 14) is red while (20, 14) and (19, 15) keep the first colour.
    D3DRECT rect = {10, 5, 20, 15};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
    FramePixels frame = vantor::testing::ReadBackBuffer();
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);
    EXPECT_EQ(frame.At(0, 0), 0xFF204060u);
    EXPECT_EQ(frame.At(10, 5), 0xFFFF0000u);
    EXPECT_EQ(frame.At(19, 14), 0xFFFF0000u);
    EXPECT_EQ(frame.At(20, 14), 0xFF204060u);
    EXPECT_EQ(frame.At(19, 15), 0xFF204060u);
    EXPECT_EQ(frame.At(63, 47), 0xFF204060u);
}

// What the format check says is what the creation calls do, for every format and usage of
// every kind of texture (and depth surfaces).
TEST_F(D3d9DeviceTest, FormatChecksAnswerWhatCreationDoes) {
    MakeDevice(64, 48);
    const D3DFORMAT formats[] = {
        D3DFMT_R8G8B8,
        D3DFMT_A8R8G8B8,
        D3DFMT_X8R8G8B8,
        D3DFMT_R5G6B5,
        D3DFMT_X1R5G5B5,
        D3DFMT_A1R5G5B5,
        D3DFMT_A4R4G4B4,
        D3DFMT_R3G3B2,
        D3DFMT_A8,
        D3DFMT_A8R3G3B2,
        D3DFMT_X4R4G4B4,
        D3DFMT_A2B10G10R10,
        D3DFMT_A8B8G8R8,
        D3DFMT_X8B8G8R8,
        D3DFMT_G16R16,
        D3DFMT_A2R10G10B10,
        D3DFMT_A16B16G16R16,
        D3DFMT_A8P8,
        D3DFMT_P8,
        D3DFMT_L8,
        D3DFMT_A8L8,
        D3DFMT_A4L4,
        D3DFMT_V8U8,
        D3DFMT_L6V5U5,
        D3DFMT_X8L8V8U8,
        D3DFMT_Q8W8V8U8,
        D3DFMT_V16U16,
        D3DFMT_A2W10V10U10,
        D3DFMT_UYVY,
        D3DFMT_YUY2,
        D3DFMT_DXT1,
        D3DFMT_DXT2,
        D3DFMT_DXT3,
        D3DFMT_DXT4,
        D3DFMT_DXT5,
        D3DFMT_D16_LOCKABLE,
        D3DFMT_D32,
        D3DFMT_D15S1,
        D3DFMT_D24S8,
        D3DFMT_D24X8,
        D3DFMT_D24X4S4,
        D3DFMT_D16,
        D3DFMT_D32F_LOCKABLE,
        D3DFMT_D24FS8,
        D3DFMT_L16,
        D3DFMT_Q16W16V16U16,
        D3DFMT_R16F,
        D3DFMT_G16R16F,
        D3DFMT_A16B16G16R16F,
        D3DFMT_R32F,
        D3DFMT_G32R32F,
        D3DFMT_A32B32G32R32F,
        D3DFMT_INDEX16,
        D3DFMT_INDEX32,
        D3DFMT_UNKNOWN,
    };
    // The last entry combines two flags, as a format may allow each alone but not both together.
    const DWORD usages[] = {0,
                            D3DUSAGE_RENDERTARGET,
                            D3DUSAGE_DYNAMIC,
                            D3DUSAGE_AUTOGENMIPMAP,
                            D3DUSAGE_DEPTHSTENCIL,
                            D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP};
    const D3DRESOURCETYPE types[] = {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_VOLUMETEXTURE, D3DRTYPE_SURFACE};
    int compared = 0;
    for (const D3DRESOURCETYPE type : types)
        for (const DWORD usage : usages)
            for (const D3DFORMAT format : formats) {
                // Surfaces: the depth-stencil kind only.
                if (type == D3DRTYPE_SURFACE && usage != D3DUSAGE_DEPTHSTENCIL) continue;
                SCOPED_TRACE(::testing::Message() << "type " << type << " usage " << usage << " format " << format);
                // Render targets, dynamic textures and depth surfaces cannot live in the managed
                // pool. Asking for it would make the creation fail because of the pool and say
                // nothing about the format.
                const D3DPOOL pool = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_DEPTHSTENCIL)
                                         ? D3DPOOL_DEFAULT
                                         : D3DPOOL_MANAGED;
                // Held through the common base interface, so one Release at the end serves all
                // four kinds.
                IUnknown* made = nullptr;
                HRESULT result = D3DERR_INVALIDCALL;
                if (type == D3DRTYPE_TEXTURE) {
                    IDirect3DTexture9* t = nullptr;
                    // A side of 16 is a power of two and a multiple of the 4-pixel DXT block, so
                    // the size gives no format a reason to be refused.
                    result = device->CreateTexture(16, 16, 1, usage, format, pool, &t, nullptr);
                    made = t;
                } else if (type == D3DRTYPE_CUBETEXTURE) {
                    IDirect3DCubeTexture9* t = nullptr;
                    result = device->CreateCubeTexture(16, 1, usage, format, pool, &t, nullptr);
                    made = t;
                } else if (type == D3DRTYPE_VOLUMETEXTURE) {
                    IDirect3DVolumeTexture9* t = nullptr;
                    result = device->CreateVolumeTexture(16, 16, 16, 1, usage, format, pool, &t, nullptr);
                    made = t;
                } else {
                    IDirect3DSurface9* t = nullptr;
                    result = device->CreateDepthStencilSurface(16, 16, format, D3DMULTISAMPLE_NONE, 0, TRUE, &t,
                                                               nullptr);
                    made = t;
                }
                const HRESULT check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format);
                // Compares success with success, not the codes: the check may answer with a
                // success code other than D3D_OK, and the two calls may fail with different
                // errors.
                EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(result)) << "check " << check << " creation " << result;
                if (made) made->Release();
                ++compared;
            }
    // 55 formats with 6 usages for the 3 texture types, and the 55 formats once more for depth
    // surfaces: 1045 pairs. A new format or usage has to change this number.
    EXPECT_EQ(compared, 3 * 6 * 55 + 55);
    // The formats a render-target texture may have include the small ones.
    for (const D3DFORMAT format : {D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_A8, D3DFMT_A8L8})
        for (const D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE})
            EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, type, format),
                      D3D_OK)
                << format;
}

// At the caps' own limits the creation calls answer with a result: no exception leaves them.
TEST_F(D3d9DeviceTest, CreationAtTheCapsLimitsAnswersOutOfMemory) {
    MakeDevice(64, 48);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    const UINT extent = caps.MaxVolumeExtent, side = caps.MaxTextureWidth;
    // Makes sure that the request really is larger than the memory reported, so that out of memory
    // is the right answer. The product needs 64 bits: an extent of 2048 alone would give 2^35
    // bytes.
    ASSERT_GE(uint64_t(extent) * extent * extent * 4, uint64_t(device->GetAvailableTextureMem()));
    IDirect3DVolumeTexture9* volume = nullptr;
    EXPECT_EQ(
        device->CreateVolumeTexture(extent, extent, extent, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
        D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(volume, nullptr);
    // Six faces of 4-byte pixels, counting the top level only; the creation below asks for 0
    // levels, the whole mip chain, which needs even more.
    ASSERT_GE(uint64_t(side) * side * 4 * 6, uint64_t(device->GetAvailableTextureMem()));
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(side, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(cube, nullptr);
    // Still able to make what fits.
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    volume->Release();
}

TEST_F(D3d9DeviceTest, ClearKeepsToTheViewport) {
    MakeDevice(64, 48);
    // Done while the viewport still covers the whole target, so that every pixel has a known
    // colour before the smaller one is set.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    D3DVIEWPORT9 vp = {8, 8, 16, 16, 0.f, 1.f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // Without rectangles a clear fills the viewport, not the target: x and y from 8 to 23.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
    EXPECT_EQ(BackBufferAt(8, 8), 0xFF00FF00u);
    EXPECT_EQ(BackBufferAt(23, 23), 0xFF00FF00u);
    EXPECT_EQ(BackBufferAt(7, 8), 0xFF000000u);
    EXPECT_EQ(BackBufferAt(24, 23), 0xFF000000u);
}

TEST_F(D3d9DeviceTest, ViewportsOutsideTheTargetAreRefused) {
    MakeDevice(64, 48);
    const D3DVIEWPORT9 good = {8, 8, 16, 16, 0.f, 1.f};
    ASSERT_EQ(device->SetViewport(&good), D3D_OK);
    // The second entry wraps as well: 0xFFFFFFF0 + 0x20 is 16 in 32 bits, which would look as if
    // it fitted in a height of 48. The third ends at 68 on a target 64 wide, and the last has no
    // width.
    const D3DVIEWPORT9 refused[] = {
        {0xFFFFFF00u, 0, 0x200, 16, 0.f, 1.f},  // X + width wraps past 2^32 to 256
        {0, 0xFFFFFFF0u, 16, 0x20, 0.f, 1.f},
        {60, 0, 8, 16, 0.f, 1.f},
        {0, 0, 0, 16, 0.f, 1.f},
    };
    for (const D3DVIEWPORT9& vp : refused) {
        EXPECT_EQ(device->SetViewport(&vp), D3DERR_INVALIDCALL) << vp.X << " " << vp.Y;
        D3DVIEWPORT9 kept{};
        device->GetViewport(&kept);
        // A refused call must leave the earlier viewport in force, not a partly stored new one.
        EXPECT_EQ(kept.X, 8u);
        EXPECT_EQ(kept.Width, 16u);
    }
}

TEST_F(D3d9DeviceTest, PresentStretchesTheBackBufferOverTheWindow) {
    // Twice the back buffer in both directions, so the colour border at x = 32 appears at x = 64
    // in the window.
    UseWindow(128, 96);
    MakeDevice(64, 48);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0);
    D3DRECT right = {32, 0, 64, 48};
    device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
    // Emptied just before the call, so the log size checked below counts this present alone.
    vantor::testing::ClearPresentLog();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    FramePixels frame = vantor::testing::LastPresentedFrame();
    ASSERT_EQ(frame.width, 128);
    ASSERT_EQ(frame.height, 96);
    EXPECT_EQ(frame.At(10, 10), 0xFFFF0000u);
    // The points at x = 60 and x = 70 keep clear of the border at 64, where a filtered stretch
    // could mix the two colours.
    EXPECT_EQ(frame.At(60, 90), 0xFFFF0000u);
    EXPECT_EQ(frame.At(70, 10), 0xFF0000FFu);
    EXPECT_EQ(frame.At(127, 95), 0xFF0000FFu);
    ASSERT_EQ(vantor::testing::PresentLog().size(), 1u);
    EXPECT_FALSE(vantor::testing::PresentLog()[0].hasSource);
}

TEST_F(D3d9DeviceTest, PresentRectanglesReplaceOnlyTheirDestination) {
    UseWindow(64, 48);
    MakeDevice(64, 48);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.f, 0);
    // Fills the whole window with the first colour, so that pixels outside the later destination
    // have something to keep.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
    RECT source = {0, 0, 16, 16};
    RECT dest = {32, 16, 64, 48};  // twice the size
    vantor::testing::ClearPresentLog();
    ASSERT_EQ(device->Present(&source, &dest, nullptr, nullptr), D3D_OK);
    FramePixels frame = vantor::testing::LastPresentedFrame();
    EXPECT_EQ(frame.At(0, 0), 0xFF112233u);
    EXPECT_EQ(frame.At(31, 47), 0xFF112233u);
    // The 16 x 16 source is stretched over x 32 to 63 and y 16 to 47. Only its first and last
    // pixel are checked here, with a neighbour outside above.
    EXPECT_EQ(frame.At(32, 16), 0xFF00FF00u);
    EXPECT_EQ(frame.At(63, 47), 0xFF00FF00u);
    const auto& log = vantor::testing::PresentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].hasSource && log[0].hasDest);
    EXPECT_EQ(log[0].dest.left, 32);
    EXPECT_EQ(log[0].source.right, 16);
}

// A copying present shows the frame and leaves the back buffer as it was, whatever comes
// next: the window shows the presented red until the next present, and the back buffer takes
// each change on top of the red. Windows of the back buffer's size and twice it (stretched).
TEST_F(D3d9DeviceTest, APresentedFrameStaysShownAndKeptWhateverFollows) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; all they need is
        // the device passed in.
        void (*follow)(IDirect3DDevice9*);
        uint32_t inside, outside;  // the back buffer afterwards at (8, 8) and at (60, 40)
    };
    static const Case cases[] = {
        {"nothing", [](IDirect3DDevice9*) {}, 0xFFFF0000u, 0xFFFF0000u},
        {"whole clear",
         [](IDirect3DDevice9* d) { d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.f, 0); },
         0xFF0000FFu, 0xFF0000FFu},
        {"clear of a rectangle",
         [](IDirect3DDevice9* d) {
             D3DRECT r = {0, 0, 16, 16};
             d->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
         },
         0xFF00FF00u, 0xFFFF0000u},
        {"clear of a smaller viewport",
         [](IDirect3DDevice9* d) {
             D3DVIEWPORT9 vp = {0, 0, 16, 16, 0.f, 1.f};
             d->SetViewport(&vp);
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
         },
         0xFF00FF00u, 0xFFFF0000u},
        {"colour fill",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* back = nullptr;
             d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
             RECT r = {0, 0, 16, 16};
             d->ColorFill(back, &r, 0xFF00FF00);
             back->Release();
         },
         0xFF00FF00u, 0xFFFF0000u},
        {"lock written",
         [](IDirect3DDevice9* d) {
             IDirect3DSurface9* back = nullptr;
             d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
             D3DLOCKED_RECT locked;
             // Contains (8, 8), the inside point, but not (60, 40). The locked pointer starts at
             // the corner of this rectangle, so the loops count from 0 and not from 4.
             RECT r = {4, 4, 12, 12};
             if (SUCCEEDED(back->LockRect(&locked, &r, 0))) {
                 for (int y = 0; y < 8; ++y)
                     for (int x = 0; x < 8; ++x)
                         reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                     y * locked.Pitch)[x] = 0xFF00FF00u;
                 back->UnlockRect();
             }
             back->Release();
         },
         0xFF00FF00u, 0xFFFF0000u},
        {"present again", [](IDirect3DDevice9* d) { d->Present(nullptr, nullptr, nullptr, nullptr); }, 0xFFFF0000u,
         0xFFFF0000u},
    };
    // The two sizes matter because a present of equal size and a stretched one may take different
    // ways to the window.
    for (const int scale : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scale == 1 ? ", window of the back buffer's size" : ", stretched"));
            UseWindow(64 * scale, 48 * scale);
            MakeDevice(64, 48);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.f, 0);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            c.follow(device);
            // Read only after the follow-up has run; a frame that merely shared the back buffer's
            // pixels would show the change here.
            const FramePixels shown = vantor::testing::LastPresentedFrame();
            ASSERT_EQ(shown.width, 64 * scale);
            EXPECT_EQ(shown.At(8 * scale, 8 * scale), 0xFFFF0000u);
            EXPECT_EQ(shown.At(60 * scale, 40 * scale), 0xFFFF0000u);
            EXPECT_EQ(BackBufferAt(8, 8), c.inside);
            EXPECT_EQ(BackBufferAt(60, 40), c.outside);
            // The next present shows the back buffer as it now is.
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const FramePixels next = vantor::testing::LastPresentedFrame();
            // A smaller viewport set by the follow-up is still in force, and the present has to
            // show the whole back buffer all the same.
            EXPECT_EQ(next.At(8 * scale, 8 * scale), c.inside);
            EXPECT_EQ(next.At(60 * scale, 40 * scale), c.outside);
            // Each case starts with a new device and window. The device goes first, then the
            // override that names the window, and the window last, so neither is left pointing at
            // a destroyed window.
            device->Release();
            device = nullptr;
            vantor::testing::SetDeviceWindowOverride(nullptr);
            SDL_DestroyWindow(window);
            window = nullptr;
        }
    }
}

TEST_F(D3d9DeviceTest, GammaRampAppliesWhenPresenting) {
    UseWindow(16, 16);
    MakeDevice(16, 16);
    D3DGAMMARAMP ramp;
    // i * 257 spreads 8 bits over 16, with 255 becoming 65535, so green passes unchanged. Red is
    // halved and blue is cut off, which gives each channel a result of its own and would reveal a
    // swap.
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = static_cast<WORD>(i * 257 / 2);
        ramp.green[i] = static_cast<WORD>(i * 257);
        ramp.blue[i] = 0;
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP back;
    device->GetGammaRamp(0, &back);
    EXPECT_EQ(std::memcmp(&ramp, &back, sizeof ramp), 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC8C8C8, 1.f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // 200 maps to the high bytes of 200 * 257 / 2 and 200 * 257.
    EXPECT_EQ(vantor::testing::LastPresentedFrame().At(4, 4), 0xFF64C800u);
    // The back buffer itself is untouched.
    EXPECT_EQ(BackBufferAt(4, 4), 0xFFC8C8C8u);
}

// Walks the states in their order: working, lost, not reset, working again. Which error
// TestCooperativeLevel returns tells an application whether to wait or to call Reset.
TEST_F(D3d9DeviceTest, LossThenNotResetThenReset) {
    MakeDevice(32, 32);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    vantor::testing::ForceDeviceLoss();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = Parameters(48, 40);
    // While the device is only lost, Reset fails with the same error and the same parameters can
    // be used again later.
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    vantor::testing::AllowDeviceReset();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_FALSE(vantor::testing::DeviceLossActive());
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 48u);
    EXPECT_EQ(desc.Height, 40u);
    back->Release();
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0A0B0C, 1.f, 0), D3D_OK);
    // The last pixel of the new size lies outside the old 32 x 32 buffer, so the reset must have
    // made new storage and not just reported new dimensions.
    EXPECT_EQ(BackBufferAt(47, 39), 0xFF0A0B0Cu);
}

TEST_F(D3d9DeviceTest, ANewDeviceEndsALossThatMayBeReset) {
    MakeDevice(16, 16);
    vantor::testing::ForceDeviceLoss();
    // The loss does not belong to this one device: it outlasts the release and makes the next
    // creation fail.
    device->Release();
    device = nullptr;
    D3DPRESENT_PARAMETERS p = Parameters(16, 16);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3DERR_DEVICELOST);
    vantor::testing::AllowDeviceReset();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // The new device starts in the working state and needs no Reset of its own.
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3d9DeviceTest, LockableBackBufferReadsAndWritesPixels) {
    MakeDevice(32, 16);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    // Rows are packed without padding: 32 pixels of 4 bytes.
    EXPECT_EQ(locked.Pitch, 32 * 4);
    auto* bytes = static_cast<uint8_t*>(locked.pBits);
    EXPECT_EQ(bytes[0], 0x30);  // B, G, R, X
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x10);
    int pitch = locked.Pitch;
    D3DLOCKED_RECT again;
    EXPECT_EQ(back->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // Row 3, pixel 5. The offset to the row is in bytes and the index after the cast is in pixels,
    // which makes this point (5, 3).
    reinterpret_cast<uint32_t*>(bytes + 3 * pitch)[5] = 0xFFABCDEF;
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    EXPECT_EQ(BackBufferAt(5, 3), 0xFFABCDEFu);
    // One pixel wider than the 32-pixel surface. The lock is refused outright, not cut down to
    // what fits.
    RECT outside = {0, 0, 33, 1};
    EXPECT_EQ(back->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
    back->Release();
}

// A lock of a rectangle of a GL-backed target reads back and uploads only that rectangle, so
// a small lock of a large back buffer stays cheap.
TEST_F(D3d9DeviceTest, ALockOfARectangleMovesOnlyItsPixels) {
    // Large compared with the rectangle locked below, so a transfer of the whole surface would
    // count 480000 pixels instead of 15.
    MakeDevice(800, 600);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0);
    const D3DRECT inside{100, 50, 104, 53};
    device->Clear(1, &inside, D3DCLEAR_TARGET, 0xFF405060, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The counters add up over locks, so they are reset before each part that is measured.
    vantor::testing::ResetLockTransfers();
    const RECT area{99, 50, 104, 53};  // one column of the first colour, four of the second
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, &area, 0), D3D_OK);
    const auto row = [&](int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    };
    EXPECT_EQ(row(0)[0] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(row(2)[4] & 0xFFFFFF, 0x405060u);
    // The locked area starts at (99, 50), so row 1, column 2 is the back buffer's pixel (101, 51).
    row(1)[2] = 0xFFABCDEF;
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    EXPECT_EQ(vantor::testing::LockTransfers().read, 15);
    // The area is 5 x 3 pixels. One changed pixel sends the whole locked rectangle back, not that
    // pixel alone.
    EXPECT_EQ(vantor::testing::LockTransfers().uploaded, 15);
    EXPECT_EQ(BackBufferAt(101, 51), 0xFFABCDEFu);
    EXPECT_EQ(BackBufferAt(100, 52), 0xFF405060u);
    EXPECT_EQ(BackBufferAt(98, 51), 0xFF102030u);
    // A lock whose pixels stay as they were read uploads nothing.
    vantor::testing::ResetLockTransfers();
    ASSERT_EQ(back->LockRect(&locked, &area, 0), D3D_OK);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    EXPECT_EQ(vantor::testing::LockTransfers().read, 15);
    EXPECT_EQ(vantor::testing::LockTransfers().uploaded, 0);
    back->Release();
}

TEST_F(D3d9DeviceTest, BackBufferWithoutLockableFlagRefusesLocks) {
    // The last argument leaves out the lockable flag from the present parameters.
    MakeDevice(16, 16, false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    back->Release();
}

TEST_F(D3d9DeviceTest, SurfacesCountTowardsTheDevice) {
    MakeDevice(16, 16);
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    // Setting what is already bound must succeed and must not disturb the reference counts checked
    // next.
    EXPECT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    // Taking a reference and giving it back is the way to read the count, since Release returns
    // what is left. Each surface handed out holds one on the device until it is released.
    device->AddRef();
    EXPECT_EQ(device->Release(), 3u);  // the device and the two surfaces
    target->Release();
    depth->Release();
    // Target 0 cannot be unbound, unlike the depth surface, for which null is allowed.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3d9DeviceTest, RenderTargetSurfaceTakesDrawing) {
    MakeDevice(32, 32);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // Kept so that the back buffer can be bound again before the small target is released.
    device->GetRenderTarget(0, &back);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 vp;
    device->GetViewport(&vp);
    // Setting a render target also sets the viewport to its full size; the old 32-pixel width
    // would reach beyond this one.
    EXPECT_EQ(vp.Width, 8u);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF8000, 1.f, 0);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // All four bytes are compared, alpha included, because this target's format stores alpha.
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0x80FF8000u);
    target->UnlockRect();
    device->SetRenderTarget(0, back);
    back->Release();
    target->Release();
}

TEST_F(D3d9DeviceTest, StatesAreKeptAndReadBack) {
    // The expected ZENABLE default below holds for a device created with its own depth buffer;
    // without one, Direct3D 9 starts with depth testing off.
    MakeDevice(16, 16);
    DWORD value = 0;
    struct Default {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } defaults[] = {{D3DRS_ZENABLE, D3DZB_TRUE},    {D3DRS_CULLMODE, D3DCULL_CCW},    {D3DRS_LIGHTING, TRUE},
                    {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                    {D3DRS_COLORWRITEENABLE, 0xF},  {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}};
    for (const Default& d : defaults) {
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK);
        EXPECT_EQ(value, d.value) << d.state;
    }
    device->SetRenderState(D3DRS_AMBIENT, 0xFF323232);
    device->GetRenderState(D3DRS_AMBIENT, &value);
    EXPECT_EQ(value, 0xFF323232u);
    // A number outside the known states has to be refused before it is used to find a slot.
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(5000), 1), D3DERR_INVALIDCALL);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    // Only stage 0 starts enabled. Stage 1 being disabled ends the chain there, so untouched
    // stages add nothing to a draw.
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    // The default is the stage's own number, so this value differs from stage to stage.
    EXPECT_EQ(value, 3u);
    D3DMATRIX m{};
    m._11 = 2.f;
    m._44 = 1.f;
    device->SetTransform(D3DTS_WORLD, &m);
    D3DMATRIX back{};
    device->GetTransform(D3DTS_WORLD, &back);
    EXPECT_EQ(back._11, 2.f);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.f;
    light.Attenuation0 = 1.f;
    // Light 2 is set though 0 and 1 were not: light numbers need not be filled in order.
    EXPECT_EQ(device->SetLight(2, &light), D3D_OK);
    EXPECT_EQ(device->LightEnable(2, TRUE), D3D_OK);
    BOOL on = FALSE;
    device->GetLightEnable(2, &on);
    // Compared with FALSE and not with TRUE, because any nonzero value means enabled.
    EXPECT_NE(on, FALSE);
    D3DLIGHT9 readLight{};
    device->GetLight(2, &readLight);
    EXPECT_EQ(readLight.Range, 10.f);
    D3DMATERIAL9 material{};
    material.Power = 7.f;
    device->SetMaterial(&material);
    D3DMATERIAL9 readMaterial{};
    device->GetMaterial(&readMaterial);
    EXPECT_EQ(readMaterial.Power, 7.f);
}

TEST_F(D3d9DeviceTest, StateBlocksRecordCaptureAndApply) {
    MakeDevice(16, 16);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // Recordings do not nest. The refused call leaves the first one open, and the states set next
    // still go into it.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);  // recording does not change the device

    // Made before the recorded block is applied, so it holds the untouched state and can undo
    // everything that follows.
    IDirect3DStateBlock9* saved = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &saved), D3D_OK);
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 1u);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The full block also brings back ZENABLE, which was changed after the recorded block ran and
    // is not part of that block.
    ASSERT_EQ(saved->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));

    // Capture takes the current values of what the block holds, and only those.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The block holds ALPHABLENDENABLE and CULLMODE. Its cull mode changes from NONE to CW here,
    // while the ZENABLE value set just before is not taken in.
    recorded->Capture();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    recorded->Apply();
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CW));
    device->GetRenderState(D3DRS_ZENABLE, &value);
    // Still FALSE, as set by hand above: applying the block leaves alone a state that it does not
    // hold.
    EXPECT_EQ(value, DWORD(D3DZB_FALSE));
    recorded->Release();
    saved->Release();
}

// FVF 0 names no layout, so it keeps the declaration (meshes set their declaration and then
// FVF 0); any other FVF replaces it, directly and in a recorded block alike.
TEST_F(D3d9DeviceTest, AZeroFvfKeepsTheDeclaration) {
    MakeDevice(16, 16);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Gives back the reference at once, so the returned pointer serves only for comparison and
    // does not disturb the count checked at the end.
    auto current = [&] {
        IDirect3DVertexDeclaration9* held = nullptr;
        device->GetVertexDeclaration(&held);
        if (held) held->Release();
        return held;
    };
    device->SetVertexDeclaration(declaration);
    EXPECT_EQ(device->SetFVF(0), D3D_OK);
    EXPECT_EQ(current(), declaration);
    device->SetFVF(kColorFvf);
    EXPECT_EQ(current(), nullptr);

    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetVertexDeclaration(declaration);
    // Inside a recording, FVF 0 must not erase the declaration recorded one line earlier.
    device->SetFVF(0);
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    EXPECT_EQ(current(), declaration) << "recorded";
    recorded->Release();
    // Makes the device let go of the declaration, so that the count below shows only the test's
    // own reference.
    device->SetFVF(kColorFvf);
    declaration->AddRef();
    // A count of 1 after the extra pair shows that both the device and the released block returned
    // theirs.
    EXPECT_EQ(declaration->Release(), 1u);
    declaration->Release();
}

// Every stream the device claims, and the declaration that reads them, go into a block.
TEST_F(D3d9DeviceTest, StateBlocksHoldEveryStreamAndTheDeclaration) {
    MakeDevice(16, 16);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // The buffer array and the loops below are written for four streams; a larger cap would leave
    // the additional ones untested.
    ASSERT_EQ(caps.MaxStreams, 4u);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    IDirect3DVertexBuffer9* buffers[4] = {};
    for (auto& buffer : buffers)
        ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // Offset and stride differ for each stream, for example 32 and 20 for stream 2, so values
    // stored under the wrong index would show.
    auto setAll = [&] {
        device->SetVertexDeclaration(declaration);
        for (UINT i = 0; i < 4; ++i) device->SetStreamSource(i, buffers[i], 16 * i, 12 + 4 * i);
    };
    // A nonzero FVF is what removes the declaration; unbinding the streams alone would leave it
    // set.
    auto clearAll = [&] {
        device->SetFVF(kColorFvf);
        for (UINT i = 0; i < 4; ++i) device->SetStreamSource(i, nullptr, 0, 0);
    };
    auto expectAll = [&](const char* how) {
        SCOPED_TRACE(how);
        for (UINT i = 0; i < 4; ++i) {
            IDirect3DVertexBuffer9* held = nullptr;
            UINT offset = 0, stride = 0;
            // A failed ASSERT inside the lambda ends only this helper, and the test goes on with
            // its next step.
            ASSERT_EQ(device->GetStreamSource(i, &held, &offset, &stride), D3D_OK);
            EXPECT_EQ(held, buffers[i]) << "stream " << i;
            EXPECT_EQ(offset, 16 * i);
            EXPECT_EQ(stride, 12 + 4 * i);
            // GetStreamSource adds a reference for the caller, which would spoil the counts at the
            // end if it were kept.
            if (held) held->Release();
        }
        IDirect3DVertexDeclaration9* current = nullptr;
        device->GetVertexDeclaration(&current);
        EXPECT_EQ(current, declaration);
        if (current) current->Release();
    };

    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    setAll();
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    IDirect3DVertexBuffer9* none = nullptr;
    UINT offset = 0, stride = 0;
    // Stream 3 is the last one, and setAll reached it only while recording.
    device->GetStreamSource(3, &none, &offset, &stride);
    EXPECT_EQ(none, nullptr);  // recording does not change the device
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    expectAll("recorded");

    IDirect3DStateBlock9* whole = nullptr;
    // Created while all streams and the declaration are bound, so it takes them without a
    // recording.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &whole), D3D_OK);
    clearAll();
    ASSERT_EQ(whole->Apply(), D3D_OK);
    expectAll("made whole");

    // Capture takes the current streams; an FVF set later replaces the declaration in the block.
    clearAll();
    // Replaces the block's bound buffers with null ones. The setAll after it makes sure that the
    // block's Apply is what clears the device again.
    ASSERT_EQ(whole->Capture(), D3D_OK);
    setAll();
    ASSERT_EQ(whole->Apply(), D3D_OK);
    for (UINT i = 0; i < 4; ++i) {
        device->GetStreamSource(i, &none, &offset, &stride);
        EXPECT_EQ(none, nullptr) << "stream " << i;
    }
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, kColorFvf);
    // Starts as the declaration and not as null, so a call that wrote nothing would fail the check
    // below.
    IDirect3DVertexDeclaration9* current = declaration;
    device->GetVertexDeclaration(&current);
    EXPECT_EQ(current, nullptr);

    // The blocks held references, and gave them back.
    recorded->Release();
    whole->Release();
    // The device holds references to what is bound as well, so the bindings must go before the
    // counts are read.
    clearAll();
    for (auto* buffer : buffers) {
        buffer->AddRef();
        EXPECT_EQ(buffer->Release(), 1u);
        buffer->Release();
    }
    declaration->AddRef();
    EXPECT_EQ(declaration->Release(), 1u);
    declaration->Release();
}

TEST_F(D3d9DeviceTest, SceneBracketsAreChecked) {
    MakeDevice(16, 16);
    // No scene is open yet, so there is nothing to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(D3d9DeviceTest, ResourcesOutlivingTheDeviceAreSafe) {
    MakeDevice(16, 16);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
    // Both resources are bound when the device goes away, so its teardown has to drop its own
    // references without destroying objects the test still holds.
    device->SetTexture(0, texture);
    device->SetStreamSource(0, buffer, 0, 16);
    // Reaches zero although a texture and a buffer are still held: unlike the surfaces handed out
    // earlier, these do not keep the device alive.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    IDirect3DDevice9* owner = nullptr;
    EXPECT_EQ(texture->GetDevice(&owner), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);  // the CPU copy is still there
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    void* data = nullptr;
    // Offset and size of 0 lock the whole buffer. The discard flag needs a dynamic buffer, which
    // this one is.
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    texture->Release();
    buffer->Release();
}

TEST_F(D3d9DeviceTest, GdiDrawsOnTheBackBufferThroughGetDC) {
    // Made without the lockable flag: GetDC works on a back buffer that would refuse LockRect.
    MakeDevice(32, 16, false);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    HDC dc = nullptr;
    ASSERT_EQ(back->GetDC(&dc), D3D_OK);
    ASSERT_NE(dc, nullptr);
    HDC second = nullptr;
    // One device context at a time; the refused call leaves the first one usable.
    EXPECT_EQ(back->GetDC(&second), D3DERR_INVALIDCALL);
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    // GDI rectangles leave out their right and bottom edge, so x 4 to 7 and y 2 to 5 turn yellow
    // and (8, 5) keeps the clear colour.
    RECT area = {4, 2, 8, 6};
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    EXPECT_EQ(back->ReleaseDC(dc), D3D_OK);
    // The context was given back one line earlier, so a second release finds none outstanding.
    EXPECT_EQ(back->ReleaseDC(dc), D3DERR_INVALIDCALL);
    EXPECT_EQ(BackBufferAt(4, 2), 0xFFFFFF00u);
    EXPECT_EQ(BackBufferAt(7, 5), 0xFFFFFF00u);
    EXPECT_EQ(BackBufferAt(8, 5), 0xFF000080u);
    back->Release();
}

TEST_F(D3d9DeviceTest, TwoDevicesKeepTheirOwnResources) {
    MakeDevice(16, 16);
    IDirect3DDevice9* other = nullptr;
    D3DPRESENT_PARAMETERS p = Parameters(8, 8);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &other), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The texture was made by the first device, and a resource can be bound only to the device
    // that created it.
    EXPECT_EQ(other->SetTexture(0, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    // Interleaved work on both contexts lands on the right targets.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF010203, 1.f, 0);
    other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF040506, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DLOCKED_RECT locked;
    // The other device worked last, so this read has to return to the first device's target before
    // it takes pixels.
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0] & 0xFFFFFF, 0x010203u);
    back->UnlockRect();
    back->Release();
    texture->Release();
    other->Release();
}

TEST_F(D3d9DeviceTest, ALockOnlyReadKeepsWhatWasDrawnMeanwhile) {
    MakeDevice(16, 16);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF111111, 1.f, 0);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DLOCKED_RECT locked;
    // Not marked read-only, so the unlock cannot tell from the flags that nothing was written.
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0] & 0xFFFFFF, 0x111111u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF222222, 1.f, 0);
    // Writing the locked pixels back here would put the old 0x111111 over the newer clear.
    back->UnlockRect();
    EXPECT_EQ(BackBufferAt(0, 0), 0xFF222222u);
    back->Release();
}

TEST_F(D3d9DeviceTest, CapsOverrideIsReportedAndObeyed) {
    MakeDevice();
    IDirect3DTexture9* texture = nullptr;
    // 48 and 20 are not powers of two, so success here shows that the refusal further down comes
    // from the override.
    ASSERT_EQ(device->CreateTexture(48, 20, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Release();
    // The function edits the caps in place. The change is seen by the device that already exists
    // and by the Direct3D object alike.
    vantor::testing::OverrideCaps([](D3DCAPS9& caps) {
        caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
        caps.MaxTextureWidth = caps.MaxTextureHeight = 256;
    });
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_EQ(caps.MaxTextureWidth, 256u);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureHeight, 256u);
    EXPECT_EQ(device->CreateTexture(48, 20, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // 512 is a power of two but above the overridden limit of 256, so this tests the size rule
    // apart from the power-of-two rule.
    EXPECT_EQ(device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // Sides may differ as long as each one is a power of two within the limit.
    ASSERT_EQ(device->CreateTexture(64, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Release();
    // The override lies outside the device and would otherwise stay in force; taking it off
    // restores the real caps at once.
    vantor::testing::OverrideCaps(nullptr);
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
}
