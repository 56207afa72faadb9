// Light, ambient and fog commands by the device state they leave, their errors, and the
// device refresh round.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "tests/scene/light_test_support.h"

namespace scene_test {
namespace {

// Degrees to radians, pi / 180: the commands take degrees and the device holds radians, so 30
// becomes about 0.5236.
constexpr float kK = 0.017453292f;

// Checks light 0 as the device holds it, both after set-up and after a change of display mode. The
// structure starts zeroed, so a failed read cannot pass: 0 is not a valid light type. The
// direction is expected as given, not brought to length 1.
void ExpectDefaultLightZero() {
    D3DLIGHT9 l{};
    GetD3DDevice()->GetLight(0, &l);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(l.Direction.x, 0.1f);
    EXPECT_FLOAT_EQ(l.Direction.y, -0.7f);
    EXPECT_FLOAT_EQ(l.Direction.z, 0.2f);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 1);
    EXPECT_FLOAT_EQ(l.Diffuse.a, 0);
    EXPECT_FLOAT_EQ(l.Specular.r, 0);
    EXPECT_FLOAT_EQ(l.Range, 5000);
    EXPECT_FLOAT_EQ(l.Attenuation0, 1);
}

TEST_F(LightTest, SetUpLeavesTheDefaults) {
    ExpectDefaultLightZero();
    EXPECT_TRUE(DeviceLightEnabled(0));
    // Each channel is 0x3F, or 63, which is 255 at 25 percent rounded down.
    EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xFF3F3F3Fu);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(core->fogOn, 0);
    EXPECT_EQ(LightExists(0), 1);
    EXPECT_EQ(GetLightKind(0), 1);
    // The library reports 1000 although the device holds 5000 for the same light: a directional
    // light is sent with a fixed range while its record keeps its own.
    EXPECT_FLOAT_EQ(GetLightRange(0), 1000);
    EXPECT_EQ(LightVisible(0), 1);
    EXPECT_EQ(errorWord, 0);
}

// Light 5 and vector 1 exist; light 6 and vector 99 do not. Most commands test the range of the
// number first and give 7301, but the specular command tests only for existence, so the same high
// number gives 7303 there. Queries report the error and also return a neutral value, such as -1
// for the kind.
TEST_F(LightTest, ErrorsChangeNothing) {
    CreateLight(5);
    CreateVector3(1);
    struct Case {
        const char* what;
        std::function<void()> run;
        int error;
    } cases[] = {
        {"make light 0", [] { CreateLight(0); }, 7305},
        {"delete light 0", [] { DestroyLight(0); }, 7305},
        {"make above the limit", [] { CreateLight(22000001); }, 7301},
        {"make below 1", [] { CreateLight(-1); }, 7301},
        {"make twice", [] { CreateLight(5); }, 7302},
        {"delete a missing light", [] { DestroyLight(6); }, 7303},
        {"delete above the limit", [] { DestroyLight(22000001); }, 7301},
        {"point above the limit", [] { SetPointLight(22000001, 1, 1, 1); }, 7301},
        {"point missing", [] { SetPointLight(6, 1, 1, 1); }, 7303},
        {"range missing", [] { SetLightRange(6, 5); }, 7303},
        {"specular above the limit: only missing", [] { SetLightSpecular(22000001, 1, 1, 1, 1); }, 7303},
        {"falloff missing", [] { SetLightFalloff(6, 1); }, 7303},
        {"exists above the limit", [] { EXPECT_EQ(LightExists(22000001), 0); }, 7301},
        {"kind of a missing light", [] { EXPECT_EQ(GetLightKind(6), -1); }, 7303},
        {"position of a missing light", [] { EXPECT_EQ(GetLightPositionX(6), 0.0f); }, 7303},
        {"visible above the limit", [] { EXPECT_EQ(LightVisible(22000001), 0); }, 7301},
        {"position from a missing vector", [] { SetLightPositionFromVector(5, 99); }, 7801},
        {"angles from a missing vector", [] { SetLightAnglesFromVector(5, 99); }, 7801},
        {"copy to a missing vector", [] { CopyLightPositionToVector(99, 5); }, 7801},
        {"copy from a missing light", [] { CopyLightDirectionToVector(1, 6); }, 7303},
    };
    // Light 5 is a target in several rows, such as making it twice or placing it from a missing
    // vector, so it is the one a half-finished command could damage.
    D3DLIGHT9 before = DeviceLight(5);
    for (const auto& c : cases) {
        errorWord = 0;
        c.run();
        EXPECT_EQ(errorWord, c.error) << c.what;
    }
    D3DLIGHT9 after = DeviceLight(5);
    // The structure is made of four-byte fields with no padding between them, so a byte comparison
    // covers the whole light.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Commands aimed at the missing light must not have created it on the way.
    EXPECT_EQ(LightExists(6), 0);
    EXPECT_EQ(LightExists(0), 1);
    // Vector 1 was the destination of the copy from a missing light, so it must still hold the
    // zeros it was created with.
    EXPECT_EQ(GetVector3(1), D3DXVECTOR3(0, 0, 0));
}

TEST_F(LightTest, NewLightIsAWhitePointLightAtTheOrigin) {
    CreateLight(5);
    D3DLIGHT9 l = DeviceLight(5);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(l.Range, 1000);
    EXPECT_FLOAT_EQ(l.Attenuation0, 1);
    // The quadratic term is 1 / (range / 3) squared, here about 0.000009. With a constant term of
    // 1 and no linear term, the light is at half strength a third of the way out and at a tenth at
    // its full range.
    EXPECT_FLOAT_EQ(l.Attenuation2, 1.0f / ((1000.0f / 3) * (1000.0f / 3)));
    EXPECT_FLOAT_EQ(l.Specular.a, 1);
    EXPECT_TRUE(DeviceLightEnabled(5));
    EXPECT_EQ(GetLightKind(5), 2);
    EXPECT_EQ(LightVisible(5), 1);
    DestroyLight(5);
    // Removing the record is not enough: a light left enabled on the device would go on lighting
    // the scene.
    EXPECT_FALSE(DeviceLightEnabled(5));
    EXPECT_EQ(LightExists(5), 0);
    EXPECT_EQ(errorWord, 0);
}

// run issues the commands, and check then receives light 5 as read back from the device. Some
// checks also ask the library, because its record and the device can differ on purpose.
struct StateCase {
    const char* what;
    std::function<void()> run;
    std::function<void(const D3DLIGHT9&)> check;
};

TEST_F(LightTest, CommandsSetTheDeviceLight) {
    // Every row starts from a new white point light with range 1000. Colour channels given as
    // numbers are divided by 255 without a limit, so 510 becomes 2 and makes a light brighter than
    // white.
    const StateCase cases[] = {
        {"range", [] { SetLightRange(5, 300); },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Range, 300);
             // A third of 300 is 100, and 1 / (100 * 100) is 0.0001: changing the range has to
             // recompute the falloff as well.
             EXPECT_NEAR(l.Attenuation2, 0.0001f, 1e-9f);
         }},
        {"directional keeps the record's range", [] { SetDirectionalLight(5, 0, -1, 0); },
         [](const D3DLIGHT9& l) {
             EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
             // The device gets 5000, but the range in the record stays 1000 and is what the query
             // returns.
             EXPECT_FLOAT_EQ(l.Range, 5000);
             EXPECT_FLOAT_EQ(l.Direction.y, -1);
             EXPECT_FLOAT_EQ(GetLightRange(5), 1000);
             EXPECT_EQ(GetLightKind(5), 1);
         }},
        {"spot", [] { SetSpotLight(5, 30, 60); },
         [](const D3DLIGHT9& l) {
             EXPECT_EQ(l.Type, D3DLIGHT_SPOT);
             EXPECT_FLOAT_EQ(l.Theta, 30 * kK);
             EXPECT_FLOAT_EQ(l.Phi, 60 * kK);
             EXPECT_FLOAT_EQ(l.Falloff, 1);
             EXPECT_FLOAT_EQ(l.Direction.y, -1);
             EXPECT_FLOAT_EQ(l.Range, 1000);
             // The light was a point light with a quadratic term until now, so 0 shows that the
             // spot command replaces the falloff. Its direction is set too, straight down.
             EXPECT_FLOAT_EQ(l.Attenuation2, 0);
             EXPECT_EQ(GetLightKind(5), 3);
         }},
        {"point", [] { SetPointLight(5, 1, 2, 3); },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Position.z, 3);
             EXPECT_FLOAT_EQ(GetLightPositionY(5), 2);
         }},
        {"angles (0, 90, 0) point along +x", [] { SetLightAngles(5, 0, 90, 0); },
         [](const D3DLIGHT9& l) {
             // A light with all angles 0 points along +z, and a quarter turn about y takes that to
             // +x. The tolerance is there because the cosine of a rounded 90 degrees is not
             // exactly 0.
             EXPECT_NEAR(l.Direction.x, 1, 1e-6f);
             EXPECT_NEAR(l.Direction.z, 0, 1e-6f);
         }},
        {"angles turn about x first", [] { SetLightAngles(5, -90, 90, 0); },
         [](const D3DLIGHT9& l) {
             // +z about x by -90 is +y; about y it stays +y.
             EXPECT_NEAR(l.Direction.y, 1, 1e-6f);
         }},
        {"aim",
         [] {
             // The direction is worked out from the light's position, so that has to be set first.
             // From (1, 1, 1) to (1, 4, 5) is (0, 3, 4), of length 5, which gives (0, 0.6, 0.8).
             SetLightPosition(5, 1, 1, 1);
             AimLightAt(5, 1, 4, 5);
         },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Direction.y, 0.6f);
             EXPECT_FLOAT_EQ(l.Direction.z, 0.8f);
             EXPECT_FLOAT_EQ(GetLightDirectionZ(5), 0.8f);
         }},
        {"colour keeps alpha", [] { SetLightColor(5, 0x00FF8000); },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Diffuse.r, 1);
             EXPECT_FLOAT_EQ(l.Diffuse.g, 128 / 255.0f);
             EXPECT_FLOAT_EQ(l.Diffuse.b, 0);
             EXPECT_FLOAT_EQ(l.Diffuse.a, 0);
         }},
        {"RGB is not clamped", [] { SetLightColorRGB(5, 510, 0, 255); },
         [](const D3DLIGHT9& l) { EXPECT_FLOAT_EQ(l.Diffuse.r, 2); }},
        {"stored fields wait for an apply",
         [] {
             // These two commands write only to the record, so the device still shows the specular
             // red of 1 from creation until ApplyLight sends both changes. The first value after
             // the light number is not red: red comes out as 0.5.
             SetLightSpecular(5, 1, 0.5f, 0.5f, 0.5f);
             SetLightAttenuation1(5, 0.25f);
             EXPECT_FLOAT_EQ(DeviceLight(5).Specular.r, 1);
             ApplyLight(5);
         },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Specular.r, 0.5f);
             EXPECT_FLOAT_EQ(l.Attenuation1, 0.25f);
         }},
        {"position and angles from vectors",
         [] {
             // Vector 1 is used twice, for the position and then for the angles. The position must
             // keep 4, 5, 6 after the vector changes, so the light takes the values and does not
             // stay tied to the vector.
             SetVector3(1, 4, 5, 6);
             SetLightPositionFromVector(5, 1);
             SetVector3(1, 0, 90, 0);
             SetLightAnglesFromVector(5, 1);
             CopyLightPositionToVector(2, 5);
             CopyLightDirectionToVector(3, 5);
         },
         [](const D3DLIGHT9& l) {
             EXPECT_FLOAT_EQ(l.Position.x, 4);
             EXPECT_NEAR(l.Direction.x, 1, 1e-6f);
             EXPECT_EQ(GetVector3(2), D3DXVECTOR3(4, 5, 6));
             EXPECT_NEAR(GetXVector3(3), 1, 1e-6f);
         }},
    };
    for (const auto& c : cases) {
        DestroyLight(5);
        CreateLight(5);
        for (int n : {1, 2, 3}) CreateVector3(n);
        // Cleared after the preparation and not before it: on the first pass there is no light 5
        // to destroy, which sets 7303.
        errorWord = 0;
        c.run();
        c.check(DeviceLight(5));
        EXPECT_EQ(errorWord, 0) << c.what;
    }
    // Hiding turns the light off on the device but keeps its record, so showing it needs no new
    // set-up.
    HideLight(5);
    EXPECT_FALSE(DeviceLightEnabled(5));
    EXPECT_EQ(LightVisible(5), 0);
    ShowLight(5);
    EXPECT_TRUE(DeviceLightEnabled(5));
    SetPointLight(0, 0, 5, 0);  // the default light can change kind
    EXPECT_EQ(DeviceLight(0).Type, D3DLIGHT_POINT);
}

// A value the device would refuse is refused by the library too: the light keeps what it had,
// and later commands for it still reach the device.
TEST_F(LightTest, RefusedValuesLeaveTheLightUsable) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"range NaN", [=] { SetLightRange(5, nan); }},
        {"range negative", [] { SetLightRange(5, -1); }},
        {"range infinite", [=] { SetLightRange(5, inf); }},
        {"directional with no direction", [] { SetDirectionalLight(5, 0, 0, 0); }},
        {"spot inner wider than outer", [] { SetSpotLight(5, 60, 30); }},
        {"spot outer past half a turn", [] { SetSpotLight(5, 30, 200); }},
        {"attenuation NaN", [=] { SetLightAttenuation1(5, nan); }},
        {"attenuation negative", [] { SetLightAttenuation0(5, -1); }},
        {"attenuation all zero",
         [] {
             // The first call alone still leaves the constant term at 1. The second would make all
             // three terms zero, and the device divides by their sum.
             SetLightAttenuation2(5, 0);
             SetLightAttenuation0(5, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new light for each row, destroyed at the end of the pass so that the number is free
        // for the next one.
        CreateLight(5);
        const D3DLIGHT9 before = DeviceLight(5);
        c.run();
        const D3DLIGHT9 after = DeviceLight(5);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        // The record must be unchanged too. A refused directional or spot command, for example,
        // must not already have switched the kind.
        EXPECT_FLOAT_EQ(GetLightRange(5), 1000);
        EXPECT_EQ(GetLightKind(5), 2);
        // An attenuation change waits in the record, so an unchanged device light does not yet
        // prove that it was refused. Moving the light sends the whole record, and a bad value
        // stored there would show up now.
        SetLightPosition(5, 7, 8, 9);
        EXPECT_FLOAT_EQ(DeviceLight(5).Position.x, 7);
        EXPECT_FLOAT_EQ(DeviceLight(5).Attenuation0, before.Attenuation0);
        DestroyLight(5);
    }
}

// Nothing is reset between rows, so each one sets the state it depends on, and later rows see what
// earlier ones left.
TEST_F(LightTest, AmbientFogSpecularAndNormals) {
    struct Case {
        const char* what;
        std::function<void()> run;
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {"ambient colour at 50 percent",
         [] {
             // Each channel is scaled and rounded down: 255 * 50 / 100 is 127, or 0x7F, and 128
             // becomes 64, or 0x40.
             SetAmbientColor(0xFFFF8000);
             SetAmbientPercent(50);
         },
         D3DRS_AMBIENT, 0xFF7F4000},
        {"percent above 100 wraps each channel",
         [] {
             // 255 * 200 / 100 is 510, or 0x1FE, and only the low byte 0xFE is kept, without
             // spilling into the next channel. Alpha is full although the colour was given with 00
             // there.
             SetAmbientColor(0x00FF0000);
             SetAmbientPercent(200);
         },
         D3DRS_AMBIENT, 0xFFFE0000},
        {"percent at the end of the range wraps too",
         [] {
             // 255 times INT_MAX does not fit in 32 bits, so this guards the arithmetic against
             // overflow. Red must come out as 0 with alpha still full.
             SetAmbientColor(0x00FF0000);
             SetAmbientPercent(INT_MAX);
         },
         D3DRS_AMBIENT, 0xFF000000},
        {"fog colour survives off and on",
         [] {
             SetFogColorRGB(255, 0, 0);
             FogOff();
             FogOn();
         },
         D3DRS_FOGCOLOR, 0x00FF0000},
        {"packed fog colour passes unchanged", [] { SetFogColor(0x12345678); }, D3DRS_FOGCOLOR, 0x12345678},
        {"fog on", [] { FogOn(); }, D3DRS_FOGENABLE, 1},
        {"fog on is linear vertex fog", [] { FogOn(); }, D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {"fog off",
         [] {
             // Fog is turned on first, so that the 0 comes from FogOff and not from a state that
             // was off anyway. The specular and normals rows below do the same.
             FogOn();
             FogOff();
         },
         D3DRS_FOGENABLE, 0},
        {"specular on", [] { SetSpecularOn(); }, D3DRS_SPECULARENABLE, 1},
        {"specular off",
         [] {
             SetSpecularOn();
             SetSpecularOff();
         },
         D3DRS_SPECULARENABLE, 0},
        {"normalise normals on", [] { SetNormalizeNormalsOn(); }, D3DRS_NORMALIZENORMALS, 1},
        {"normalise normals off",
         [] {
             SetNormalizeNormalsOn();
             SetNormalizeNormalsOff();
         },
         D3DRS_NORMALIZENORMALS, 0},
    };
    for (const auto& c : cases) {
        c.run();
        EXPECT_EQ(RenderState(c.state), c.value) << c.what;
    }
    FogOn();
    EXPECT_EQ(core->fogOn, 1);
    // No row above touches the distances, so these are still the defaults that FogOn sends.
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGSTART), 0);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGEND), 3000);
    SetFogDistance(500);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGEND), 500);
    SetFogRange(10, 20);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGSTART), 10);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGEND), 20);
    FogOff();
    EXPECT_EQ(core->fogOn, 0);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(LightTest, RefreshRoundPutsTheDefaultsBack) {
    // Everything is moved away from its default before the mode change, including the kind of
    // light 0 and the fog switch, so that a default found afterwards must have been put back.
    CreateLight(5);
    SetPointLight(0, 1, 2, 3);
    SetAmbientPercent(80);
    SetFogColorRGB(0, 255, 0);
    SetFogRange(5, 50);
    FogOn();
    // Changing the display mode runs the refresh round. Lights made by the program do not survive
    // it: light 5 is gone from the library and off on the device, while light 0 is built again.
    SetDisplayMode(800, 600, 32);
    ASSERT_NE(GetD3DDevice(), nullptr);
    EXPECT_EQ(LightExists(5), 0);
    EXPECT_FALSE(DeviceLightEnabled(5));
    ExpectDefaultLightZero();
    EXPECT_TRUE(DeviceLightEnabled(0));
    EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xFF3F3F3Fu);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(core->fogOn, 0);
    FogOn();  // fog colour and distances are the defaults again
    EXPECT_EQ(RenderState(D3DRS_FOGCOLOR), 0u);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGEND), 3000);
    CreateLight(5);  // the vector services are bound again too
    CreateVector3(1);
    SetVector3(1, 7, 8, 9);
    SetLightPositionFromVector(5, 1);
    EXPECT_FLOAT_EQ(GetLightPositionZ(5), 9);
    EXPECT_EQ(errorWord, 0);
}

}  // namespace
}  // namespace scene_test
