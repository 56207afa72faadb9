// The video renderer on the engine's own device: format set-up, a sample and its copy into
// the texture.
#include <gtest/gtest.h>

#include <vector>

#include "engine/startup.h"
#include "media2d/video/texture_renderer.h"
#include "platform/win32/kernel.h"
#include "runtime/display/display_library.h"
#include "tests/media2d/video/frame_sample.h"
#include "tests/support/engine_fixture.h"

namespace {

using vantor::testing::FrameSample;

using vantor::animation::CTextureRenderer;

// The body runs as the game's main function, because the renderer needs the engine's device, which
// is fetched there. One small frame then passes through format set-up, Receive and CopyVideoFrame,
// and the texture is locked to read the pixels back.
TEST(TextureRendererOnTheDevice, FramesArriveBottomUpAsA8R8G8B8) {
    vantor::testing::UseHeadlessRun(1);
    // Set only at the end of the callback, so the early return for a missing device makes the test
    // fail instead of passing with nothing checked.
    bool checked = false;
    vantor::testing::SetGameMain([&] {
        IDirect3DDevice9* device = GetD3DDevice();
        if (!device) return 0;  // reported below: the check never ran
        HRESULT created = E_FAIL;
        CTextureRenderer renderer(device, &created);
        VIDEOINFOHEADER info{};
        info.bmiHeader.biWidth = 3;
        info.bmiHeader.biHeight = 2;
        info.bmiHeader.biBitCount = 24;
        CMediaType type;
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.formattype = FORMAT_VideoInfo;
        type.pbFormat = reinterpret_cast<BYTE*>(&info);
        type.cbFormat = sizeof info;
        EXPECT_EQ(renderer.ConnectMediaType(&type), S_OK);
        EXPECT_EQ(renderer.VideoWidth(), 3);
        EXPECT_EQ(renderer.VideoHeight(), 2);
        EXPECT_EQ(renderer.TextureFormat(), D3DFMT_A8R8G8B8);
        // Only an upper bound, since a texture may be wider than the 3-pixel video and the video
        // then fills less than its whole width.
        EXPECT_LE(renderer.UScale(), 1.0f);
        EXPECT_EQ(renderer.CopyVideoFrame(), E_FAIL);  // no sample yet
        // Rows of 12 bytes (9 used); the bottom row comes first.
        std::vector<BYTE> frame(24, 0);
        // A pixel is stored blue, green, red. For x = 2 the bottom row gets blue 12 at byte 6, and
        // the top row gets red 200 at byte 12 + 6 + 2 = 20.
        for (int x = 0; x < 3; ++x) {
            frame[3 * x] = BYTE(10 + x);        // bottom row: blue 10..12
            frame[12 + 3 * x + 2] = BYTE(200);  // top row: red 200
        }
        FrameSample sample(frame);
        EXPECT_EQ(renderer.Receive(&sample), S_OK);
        EXPECT_EQ(renderer.CopyVideoFrame(), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(renderer.Texture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        const BYTE* top = static_cast<const BYTE*>(locked.pBits);
        // The second row is found through the locked pitch, as a texture row can be longer than 3
        // * 4 bytes.
        const BYTE* bottom = top + locked.Pitch;
        EXPECT_EQ(std::vector<BYTE>(top, top + 4), (std::vector<BYTE>{0, 0, 200, 255}));
        // Bytes 8 to 11 are the pixel at x = 2, whose blue was 10 + 2. The alpha of 255 is
        // supplied by the copy, as RGB24 has none.
        EXPECT_EQ(std::vector<BYTE>(bottom + 8, bottom + 12), (std::vector<BYTE>{12, 0, 0, 255}));
        renderer.Texture()->UnlockRect(0);
        checked = true;
        return 0;
    });
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, 1);
    EXPECT_TRUE(checked) << "the engine started without a Direct3D device";
}

}  // namespace
