// The particle pass drawn and read back: point sprites untextured and textured through each
// blend mode, snowstorm flakes as textured quads, the device left as the pass found it
// however it ends, and textures that outlive their image. The camera looks along +z at the origin.
#include <algorithm>
#include <functional>

#include "tests/scene/particle_test_support.h"
#include "tests/support/device_states.h"

namespace scene_test {
namespace {

using namespace vantor::particles;
using vantor::testing::FramePixels;

constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGrey = 0xFF404040;

// Compares the low three bytes one channel at a time, so alpha is ignored. With the default
// tolerance 0xFC passes for 0xFF and 0xFB does not.
bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Records are set by hand rather than through births, so the pixels do not depend on the random
// generator.
class ParticleDrawingTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // The camera goes straight into the device transforms, so it has to follow the base set-up
        // that makes the device. A test that moves it for a flake must set it back before it
        // probes a sprite.
        LookAt({0, 0, -10}, {0, 0, 0});
    }
    // UpdateParticles both advances and draws, so each call also moves the simulation on by one
    // step. Colour and depth are cleared first, which leaves the clear colour as the blend
    // destination.
    FramePixels Pass(D3DCOLOR clear = 0xFF000000) {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        d->BeginScene();
        UpdateParticles();
        d->EndScene();
        return vantor::testing::ReadBackBuffer();
    }
    // An emitter of size 20 (its sprites 20 pixels across at this distance) holding one
    // particle that stays at the origin in the given colour.
    void StillEmitter(int system, int image, D3DXCOLOR colour) {
        CreateParticles(system, image, 16, 20.0f);
        // Without births the particle linked in below stays the only one, and without gravity it
        // never falls away from the probed pixels.
        SetParticleEmissionRate(system, 0);
        SetParticleGravity(system, 0);
        ParticleRecord& r = Record(system);
        auto* p = new PointParticle;
        // Equal start and fade colours keep the sprite's colour the same whatever the fade value
        // has come to.
        p->colour = p->fadeColour = colour;
        p->fade = 1;
        p->next = r.live;
        r.live = p;
        // The list and its count are kept separately, so linking a particle in by hand has to
        // raise the count too.
        ++r.liveCount;
    }
    // A snowstorm of one still flake whose quad is centred on the camera's axis 1.2 units away.
    void StillFlake(int system, int image) {
        LookAt({0, 0, -1.2f}, {0, 0, 0});
        CreateSnowstormFalling(system, image, 1, 0, 0, 0, 10, 0, 10);
        SetParticleEmissionRate(system, 0);
        CSnowstorm& s = *Record(system).snowstorm;
        ASSERT_EQ(s.Count(), 1);
        // The position is not the middle of the quad, hence the offset. At 1.2 units, 0.04 is
        // about 14 pixels: 240 / tan 30 degrees / 1.2 x 0.04.
        s.Particles()[0].position = {-0.04f, 0.04f, 0};
        s.Particles()[0].velocity = {0, 0, 0};
    }
};

// Twenty pixels around (320, 240) reach from 310 to 330 across and 230 to 250 down. (312, 232) is
// just inside that corner, while 335 and 255 lie five pixels beyond the edges.
TEST_F(ParticleDrawingTest, APointSpriteIsASquareOfItsMaximumSizeInItsColour) {
    StillEmitter(1, 0, D3DXCOLOR(kRed));
    DisableParticleBlend(1);
    const FramePixels f = Pass();
    EXPECT_TRUE(Near(f.At(320, 240), kRed)) << std::hex << f.At(320, 240);
    EXPECT_TRUE(Near(f.At(312, 232), kRed)) << std::hex << f.At(312, 232);
    EXPECT_TRUE(Near(f.At(335, 240), 0xFF000000)) << std::hex << f.At(335, 240);
    EXPECT_TRUE(Near(f.At(320, 255), 0xFF000000)) << std::hex << f.At(320, 255);
}

TEST_F(ParticleDrawingTest, TexturedSpritesMapTheImageAcrossTheSquare) {
    MakeImage(5, kRed, kBlue);
    // A white particle lets the image's own colours through. The four probes sit five pixels from
    // the centre, one in each quarter of the checker, so a mirrored or turned image would swap red
    // and blue.
    StillEmitter(1, 5, D3DXCOLOR(0xFFFFFFFF));
    DisableParticleBlend(1);
    const FramePixels f = Pass();
    EXPECT_TRUE(Near(f.At(315, 235), kRed)) << std::hex << f.At(315, 235);
    EXPECT_TRUE(Near(f.At(325, 235), kBlue)) << std::hex << f.At(325, 235);
    EXPECT_TRUE(Near(f.At(315, 245), kBlue)) << std::hex << f.At(315, 245);
    EXPECT_TRUE(Near(f.At(325, 245), kRed)) << std::hex << f.At(325, 245);
}

TEST_F(ParticleDrawingTest, BlendModesCombineTheSpriteWithTheFrame) {
    // The channels cover a middle, a full and a low source value; b is one channel of kGrey, the
    // colour the frame is cleared to.
    const float c[3] = {128 / 255.0f, 1.0f, 64 / 255.0f}, b = 64 / 255.0f;
    using Rule = std::function<float(float source, float destination)>;
    // Each rule gives the blended channel from source s and destination d, both 0 to 1. In the
    // alpha 50 row, 127.5 is cut to 127 and the inverse is 128; mode 4's squares do not appear
    // there, because the alpha takes the place of the mode's factors.
    const struct {
        const char* what;
        std::function<void()> set;
        Rule rule;
    } cases[] = {
        {"default", [] {}, [](float s, float d) { return s + d * (1 - s); }},
        {"mode 0", [] { EnableParticleBlend(1, 0); }, [](float s, float d) { return s + d * (1 - s); }},
        {"mode 1", [] { EnableParticleBlend(1, 1); }, [](float s, float d) { return d * s + s * d; }},
        {"mode 2", [] { EnableParticleBlend(1, 2); }, [](float s, float d) { return s * s + d; }},
        {"mode 3", [] { EnableParticleBlend(1, 3); }, [](float s, float d) { return s + d; }},
        {"mode 4", [] { EnableParticleBlend(1, 4); }, [](float s, float d) { return s * s + d * d; }},
        {"mode 5", [] { EnableParticleBlend(1, 5); }, [](float s, float) { return s; }},
        {"off", [] { DisableParticleBlend(1); }, [](float s, float) { return s; }},
        {"alpha 50", [] { EnableParticleBlendAlpha(1, 4, 50); },
         [](float s, float d) { return s * 127 / 255.0f + d * 128 / 255.0f; }},
        {"alpha 0", [] { EnableParticleBlendAlpha(1, 4, 0); }, [](float, float d) { return d; }},
    };
    // The system is made anew for each case and deleted at its end, so no blend setting carries
    // over and number 1 is free again.
    for (const auto& k : cases) {
        StillEmitter(1, 0, D3DXCOLOR(c[0], c[1], c[2], 1));
        k.set();
        const uint32_t got = Pass(kGrey).At(320, 240);
        uint32_t expected = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            // A still particle's two trail points land on one spot: the rule applies twice.
            auto once = [&](float d) { return std::min(1.0f, k.rule(c[i], d)); };
            // Clamping comes after each application, as the frame buffer clamps between draws. For
            // red in the default mode, 0.502 over 0.251 gives 0.627, and again gives 0.814, which
            // is 208.
            const float v = once(once(b));
            expected |= static_cast<uint32_t>(v * 255 + 0.5f) << (16 - 8 * i);
        }
        EXPECT_TRUE(Near(got, expected)) << k.what << ": " << std::hex << got << " not " << expected;
        DeleteParticles(1);
    }
}

TEST_F(ParticleDrawingTest, AFlakeIsATexturedQuadTurnedAQuarter) {
    MakeImage(6, kRed, kBlue);
    StillFlake(1, 6);
    const FramePixels f = Pass();
    // u runs down the quad and v from right to left.
    EXPECT_TRUE(Near(f.At(326, 234), kRed)) << std::hex << f.At(326, 234);
    EXPECT_TRUE(Near(f.At(314, 234), kBlue)) << std::hex << f.At(314, 234);
    EXPECT_TRUE(Near(f.At(314, 246), kRed)) << std::hex << f.At(314, 246);
    EXPECT_TRUE(Near(f.At(326, 246), kBlue)) << std::hex << f.At(326, 246);
    EXPECT_TRUE(Near(f.At(320, 260), 0xFF000000)) << std::hex << f.At(320, 260);
}

TEST_F(ParticleDrawingTest, FlakesBlendByTheirTextureAlpha) {
    // Alpha 0x80 is 128 / 255. Red becomes 128 + 64 x 127 / 255, about 160 or 0xA0, and the other
    // channels keep 32 or 0x20. The flake is blended once, unlike a sprite with its two trail
    // points.
    MakeImage(6, 0x80FF0000, 0x80FF0000);
    StillFlake(1, 6);
    EXPECT_TRUE(Near(Pass(kGrey).At(320, 240), 0xFFA02020)) << std::hex << Pass(kGrey).At(320, 240);
}

TEST_F(ParticleDrawingTest, ThePassLeavesTheDeviceAsItFoundItAlsoWhenItEndsEarly) {
    MakeImage(5, kRed, kBlue);
    for (bool fail : {false, true}) {
        StillEmitter(1, 5, D3DXCOLOR(kRed));
        if (fail) {
            // A buffer that cannot be locked ends the pass at the first emitter.
            ParticleRecord& r = Record(1);
            r.vertices.Reset();
        }
        // Fog colour, depth writes and blending differ here from Direct3D's defaults, as do the
        // filter and colour operation below, so a pass that merely reset the defaults would not
        // pass.
        const struct {
            D3DRENDERSTATETYPE state;
            DWORD before;
        } states[] = {{D3DRS_FOGCOLOR, 0xFF123456},  {D3DRS_FOGENABLE, FALSE},         {D3DRS_LIGHTING, TRUE},
                      {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_POINTSPRITEENABLE, FALSE}, {D3DRS_ZWRITEENABLE, FALSE},
                      {D3DRS_ALPHABLENDENABLE, TRUE}};
        for (const auto& s : states) Device()->SetRenderState(s.state, s.before);
        Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        // The snapshot is taken after the last state is set and directly before the pass, so any
        // difference afterwards comes from the pass itself.
        const vantor::testing::DeviceStates found = vantor::testing::ReadDeviceStates(Device());
        Pass();
        for (const auto& s : states) EXPECT_EQ(RenderState(s.state), s.before) << s.state << (fail ? " failed" : "");
        const vantor::testing::DeviceStates left = vantor::testing::ReadDeviceStates(Device());
        EXPECT_TRUE(left == found) << found.Difference(left) << (fail ? " failed" : "");
        DeleteParticles(1);
    }
}

TEST_F(ParticleDrawingTest, DeletingTheImageLeavesSystemsALiveTexture) {
    MakeImage(5, kRed, kRed);
    MakeImage(6, kBlue, kBlue);
    StillEmitter(1, 5, D3DXCOLOR(0xFFFFFFFF));
    DisableParticleBlend(1);
    StillFlake(2, 6);
    // This releases the reference held under the image number. The systems can go on drawing only
    // if they hold references of their own.
    DeleteImage(5);
    DeleteImage(6);
    LookAt({0, 0, -10}, {0, 0, 0});
    // The two systems need different camera distances, so they are drawn one at a time: the flake
    // is hidden for the sprite's frame, and the sprite is deleted before the flake's.
    HideParticles(2);
    EXPECT_TRUE(Near(Pass().At(320, 240), kRed));
    DeleteParticles(1);
    ShowParticles(2);
    LookAt({0, 0, -1.2f}, {0, 0, 0});
    EXPECT_TRUE(Near(Pass().At(320, 240), kBlue));
    DeleteParticles(2);
    EXPECT_EQ(errorWord, 0);
}

}  // namespace
}  // namespace scene_test
