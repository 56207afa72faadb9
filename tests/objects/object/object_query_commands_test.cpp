// The object queries, the device capability answers under the device's caps override, the
// statistics (two cleared by their own reading), the camera services and the placeholders.
#include <cmath>

#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "platform/d3d9/device_hooks.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

// Four tests share one fixture and check each command's answer against state the test itself put
// in place: object records reached through Record, device caps replaced by a hook, counters
// written into the static world and the core record, and a camera placed beforehand. Refusals are
// read from Error(), which the tests set back to 0 before going on, so that an old code cannot
// pass for a new one. Every caps override is followed by a refresh before the next query. Within a
// test the order matters, because some readings clear what they read and later steps use objects
// made earlier.
TEST_F(ObjectTest, ExistenceVisibilityAndSizes) {
    EXPECT_EQ(ObjectExist(0), 0);
    EXPECT_EQ(Error(), 7006);
    Error() = 0;
    EXPECT_EQ(ObjectExist(22000000), 0);
    EXPECT_EQ(Error(), 0) << "a free number is no error";
    MakeObjectCube(1, 10);
    // Object 2 is an instance of object 1; the size checks below rely on it having no extents of
    // its own to answer with.
    ASSERT_TRUE(model::NewInstance(2, Record(1)));
    EXPECT_EQ(ObjectExist(1), 1);
    EXPECT_EQ(ObjectExist(2), 1);
    EXPECT_EQ(ObjectVisible(1), 1);
    // Visibility needs both this flag and the object's own shown state, so each is switched off
    // while the other is on. The flag goes back to 1 before HideObject, or the second 0 would
    // prove nothing.
    Record(1)->portalVisible = 0;
    EXPECT_EQ(ObjectVisible(1), 0) << "hidden by the static world although shown";
    Record(1)->portalVisible = 1;
    HideObject(1);
    EXPECT_EQ(ObjectVisible(1), 0);
    ScaleObject(1, 200, 100, 50);
    EXPECT_FLOAT_EQ(ObjectSizeX(1), 10);
    // The scale is in percent and counts only when the second argument is 1: 10 * 200 / 100 = 20
    // along x, and 10 * 50 / 100 = 5 along z. Without that argument the size stays 10.
    EXPECT_FLOAT_EQ(ObjectSizeX(1, 1), 20);
    EXPECT_FLOAT_EQ(ObjectSizeZ(1, 1), 5);
    EXPECT_FLOAT_EQ(ObjectSizeY(2), 10) << "an instance measures its source";
    // Half the diagonal of the cube: a corner lies 5 out on each axis, so the length is sqrt(25 +
    // 25 + 25), about 8.66.
    EXPECT_FLOAT_EQ(ObjectSize(1), std::sqrt(75.0f));
    // The scaled size uses the mean of the three factors, (2 + 1 + 0.5) / 3, which gives about
    // 10.1.
    EXPECT_FLOAT_EQ(ObjectSize(1, 1), std::sqrt(75.0f) * 3.5f / 3);
    // Here the factor is 2, that of the most stretched axis, and not the mean, which gives about
    // 17.3.
    EXPECT_FLOAT_EQ(ObjectCollisionRadius(1), std::sqrt(75.0f) * 2);
    EXPECT_EQ(ObjectCollisionRadius(2), 0.0f) << "refuses instances";
    // A pivot turns the extents.
    RotateObject(1, 0, 90, 0);
    MakeObjectBox(3, 2, 4, 6);
    YRotateObject(3, 90);
    // Fixing the pivot makes the quarter turn about y part of what is measured, so the x and z
    // extents, 2 and 6, change places. The tolerance takes up the rounding of the turn.
    FixObjectPivot(3);
    EXPECT_NEAR(ObjectSizeX(3), 6, 1e-5f);
    EXPECT_NEAR(ObjectSizeZ(3), 2, 1e-5f);
    EXPECT_EQ(GetObjectRecord(1), Record(1));
    // Asking for the record of a free number is an error, unlike asking ObjectExist about one.
    EXPECT_EQ(GetObjectRecord(9), nullptr);
    EXPECT_EQ(Error(), 7008);
}

TEST_F(ObjectTest, CapabilitiesFollowTheDevice) {
    // One row for each yes-or-no query: the function, the caps member it has to read and the
    // single bit that decides its answer.
    struct Cap {
        const char* name;
        int (*query)();
        // A pointer to member lets the loop below write to whichever field a row names, without a
        // switch over the fields.
        DWORD D3DCAPS9::*field;
        DWORD flag;
    };
    // The same bit value means different things in different fields: 0x800 stands for BlendOp in
    // PrimitiveMiscCaps, RenderAfterFlip in DevCaps and CubeMap in TextureCaps. A row is right
    // only if both its field and its flag are.
    const Cap caps[] = {
        {"BlendOp", GetBlendOpCap, &D3DCAPS9::PrimitiveMiscCaps, 0x800},
        {"ClipPlaneScaledPoints", GetClipPlaneScaledPointsCap, &D3DCAPS9::PrimitiveMiscCaps, 0x100},
        {"ClipTLVerts", GetClipTLVertsCap, &D3DCAPS9::PrimitiveMiscCaps, 0x200},
        {"ColorWriteEnable", GetColorWriteEnableCap, &D3DCAPS9::PrimitiveMiscCaps, 0x80},
        {"CullCcw", GetCullCcwCap, &D3DCAPS9::PrimitiveMiscCaps, 0x40},
        {"CullCw", GetCullCwCap, &D3DCAPS9::PrimitiveMiscCaps, 0x20},
        {"SeparateAlphaBlend", GetSeparateAlphaBlendCap, &D3DCAPS9::PrimitiveMiscCaps, 0x20000},
        {"LineBlend", GetLineBlendCap, &D3DCAPS9::LineCaps, 0x4},
        {"LineFog", GetLineFogCap, &D3DCAPS9::LineCaps, 0x10},
        {"LineAlphaCmp", GetLineAlphaCmpCap, &D3DCAPS9::LineCaps, 0x8},
        {"LineTexture", GetLineTextureCap, &D3DCAPS9::LineCaps, 0x1},
        {"LineZTest", GetLineZTestCap, &D3DCAPS9::LineCaps, 0x2},
        {"CalibrateGamma", GetCalibrateGammaCap, &D3DCAPS9::Caps2, 0x100000},
        {"FullscreenGamma", GetFullscreenGammaCap, &D3DCAPS9::Caps2, 0x20000},
        {"BltSysToNonLocal", GetBltSysToNonLocalCap, &D3DCAPS9::DevCaps, 0x20000},
        {"RenderAfterFlip", GetRenderAfterFlipCap, &D3DCAPS9::DevCaps, 0x800},
        {"DrawPrimTLVertex", GetDrawPrimTLVertexCap, &D3DCAPS9::DevCaps, 0x400},
        {"HwTransformLight", GetHwTransformLightCap, &D3DCAPS9::DevCaps, 0x10000},
        {"SeparateTextureMemories", GetSeparateTextureMemoriesCap, &D3DCAPS9::DevCaps, 0x4000},
        {"TextureSystemMemory", GetTextureSystemMemoryCap, &D3DCAPS9::DevCaps, 0x100},
        {"TextureVideoMemory", GetTextureVideoMemoryCap, &D3DCAPS9::DevCaps, 0x200},
        {"TextureNonLocalVidMem", GetTextureNonLocalVidMemCap, &D3DCAPS9::DevCaps, 0x1000},
        {"TLVertexSystemMemory", GetTLVertexSystemMemoryCap, &D3DCAPS9::DevCaps, 0x40},
        {"TLVertexVideoMemory", GetTLVertexVideoMemoryCap, &D3DCAPS9::DevCaps, 0x80},
        {"ColorPerspective", GetColorPerspectiveCap, &D3DCAPS9::RasterCaps, 0x400000},
        {"Dither", GetDitherCap, &D3DCAPS9::RasterCaps, 0x1},
        {"FogRange", GetFogRangeCap, &D3DCAPS9::RasterCaps, 0x10000},
        {"FogTable", GetFogTableCap, &D3DCAPS9::RasterCaps, 0x100},
        {"FogVertex", GetFogVertexCap, &D3DCAPS9::RasterCaps, 0x80},
        {"MipmapLodBias", GetMipmapLodBiasCap, &D3DCAPS9::RasterCaps, 0x2000},
        {"WBuffer", GetWBufferCap, &D3DCAPS9::RasterCaps, 0x40000},
        {"WFog", GetWFogCap, &D3DCAPS9::RasterCaps, 0x100000},
        {"ZFog", GetZFogCap, &D3DCAPS9::RasterCaps, 0x200000},
        {"TextureAlpha", GetTextureAlphaCap, &D3DCAPS9::TextureCaps, 0x4},
        {"CubeMap", GetCubeMapCap, &D3DCAPS9::TextureCaps, 0x800},
        {"MipCubeMap", GetMipCubeMapCap, &D3DCAPS9::TextureCaps, 0x10000},
        {"MipMap", GetMipMapCap, &D3DCAPS9::TextureCaps, 0x4000},
        {"MipVolumeMap", GetMipVolumeMapCap, &D3DCAPS9::TextureCaps, 0x8000},
        {"NonPow2Conditional", GetNonPow2ConditionalCap, &D3DCAPS9::TextureCaps, 0x100},
        {"PerspectiveTexture", GetPerspectiveTextureCap, &D3DCAPS9::TextureCaps, 0x1},
        {"ProjectedTexture", GetProjectedTextureCap, &D3DCAPS9::TextureCaps, 0x400},
        {"SquareOnlyTexture", GetSquareOnlyTextureCap, &D3DCAPS9::TextureCaps, 0x20},
        {"VolumeMap", GetVolumeMapCap, &D3DCAPS9::TextureCaps, 0x2000},
    };
    // Runs both refresh calls in the order 0, 1. It has to come after a change of the override and
    // before the queries, so that they answer for the caps now in force.
    auto refresh = [] {
        vantor::objects::object::RefreshD3D(0);
        vantor::objects::object::RefreshD3D(1);
    };
    // Each capability alone: its own bit answers 1, every other bit of its field 0.
    for (const Cap& c : caps) {
        SCOPED_TRACE(c.name);
        for (bool on : {true, false}) {
            vantor::testing::OverrideCaps([&](D3DCAPS9& d) {
                // With every field of the table cleared first, a query that reads the wrong field
                // finds 0 and fails the pass where its bit is on.
                for (const Cap& other : caps) d.*(other.field) = 0;
                // For the flag 0x4 the off pass stores 0xFFFFFFFB, so a query that tests a
                // neighbouring bit, or the whole field, answers 1 and fails.
                d.*(c.field) = on ? c.flag : ~c.flag;
            });
            refresh();
            // The answer must be exactly 1, so returning the masked bit itself, such as 0x800,
            // would fail.
            EXPECT_EQ(c.query(), on ? 1 : 0);
        }
    }
    // The limits all get different numbers, so a query that reads a neighbouring member cannot
    // pass by chance.
    vantor::testing::OverrideCaps([](D3DCAPS9& d) {
        d.DeviceType = D3DDEVTYPE_REF;
        d.MaxTextureWidth = 1024;
        d.MaxTextureHeight = 512;
        d.MaxVolumeExtent = 128;
        d.MaxActiveLights = 7;
        d.MaxVertexShaderConst = 96;
        d.MaxStreams = 4;
        // Direct3D 9 keeps the major version in the second lowest byte and the minor one in the
        // lowest, under a high word of 0xFFFE: 0x0200 reads as 2.0 and the 0x0101 further down as
        // 1.1.
        d.VertexShaderVersion = 0xFFFE0200;
    });
    refresh();
    EXPECT_EQ(GetDeviceType(), int(D3DDEVTYPE_REF));
    EXPECT_EQ(GetMaxTextureWidth(), 1024);
    EXPECT_EQ(GetMaxTextureHeight(), 512);
    EXPECT_EQ(GetMaxVolumeExtent(), 128);
    EXPECT_EQ(GetMaxActiveLights(), 7);
    EXPECT_EQ(GetMaxVertexShaderConstants(), 96);
    EXPECT_FLOAT_EQ(GetVertexShaderVersion(), 2.0f);
    vantor::testing::OverrideCaps([](D3DCAPS9& d) {
        // One stream is enough for the version to be reported; the next override, with none, turns
        // even 3.0 into 0.
        d.MaxStreams = 1;
        d.VertexShaderVersion = 0xFFFE0101;
    });
    refresh();
    EXPECT_FLOAT_EQ(GetVertexShaderVersion(), 1.1f);
    vantor::testing::OverrideCaps([](D3DCAPS9& d) {
        d.MaxStreams = 0;
        d.VertexShaderVersion = 0xFFFE0300;
    });
    refresh();
    EXPECT_EQ(GetVertexShaderVersion(), 0.0f) << "no streams, no vertex shaders";
    // A null hook ends the override. The refresh has to follow it, because the last faked caps had
    // no streams.
    vantor::testing::OverrideCaps(nullptr);
    refresh();
    for (int (*fixed)() : {GetFixedCapA, GetFixedCapB, GetFixedCapC, GetFixedCapD}) EXPECT_EQ(fixed(), 1);
    EXPECT_GT(GetMaxTextureWidth(), 0) << "the adapter's own caps are back";
}

TEST_F(ObjectTest, StatisticsAndTwoClearedOnReading) {
    vantor::objects::world::StaticWorld* world = vantor::objects::object::GetStaticWorld();
    ASSERT_NE(world, nullptr);
    // Taken by reference, so the values below land in the world's own statistics, where the
    // queries look for them.
    vantor::objects::world::WorldStatistics& s = world->Statistics();
    s.cameraNode = 3;
    s.nodeCount = 12;
    s.counters[0] = 60;
    s.counters[1] = 70;
    s.counters[2] = 80;
    s.counters[3] = 90;
    GetCoreRecord()->polygonCounter = 1234;
    GetCoreRecord()->drawCounter = 56;
    EXPECT_EQ(GetObjectStatistic(1), 1234);
    EXPECT_EQ(GetObjectStatistic(5), 56);
    // Whether a stencil can be used depends on the device, so the expected value is asked for and
    // not written down.
    EXPECT_EQ(GetObjectStatistic(2), vantor::objects::object::CanUseStencil() ? 1 : 0);
    EXPECT_EQ(GetObjectStatistic(3), 3);
    EXPECT_EQ(GetObjectStatistic(4), 12);
    // This reading empties statistic 9, which is why it gives 0 further down. Statistic 8 is read
    // twice in a row to show the same, while 6 keeps its 60.
    EXPECT_EQ(GetObjectStatistic(9), 90) << "reading the others cleared nothing";
    EXPECT_EQ(GetObjectStatistic(6), 60);
    EXPECT_EQ(GetObjectStatistic(6), 60);
    EXPECT_EQ(GetObjectStatistic(7), 70);
    EXPECT_EQ(GetObjectStatistic(8), 80);
    EXPECT_EQ(GetObjectStatistic(8), 0) << "cleared on reading";
    EXPECT_EQ(GetObjectStatistic(9), 0);
    // 0 and 10 lie just outside the numbers 1 to 9; they answer 0 and raise no error.
    EXPECT_EQ(GetObjectStatistic(0), 0);
    EXPECT_EQ(GetObjectStatistic(10), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, CameraServicesAndPlaceholders) {
    PositionCamera(0, 1, 2, 3);
    // In left-handed axes a quarter turn about y carries the look direction from +z to +x and the
    // right direction from +x to -z, and leaves up at +y.
    SetCameraAngles(0, 0, 90, 0);
    float v[3] = {};
    GetCameraPosition(v);
    EXPECT_EQ(D3DXVECTOR3(v[0], v[1], v[2]), D3DXVECTOR3(1, 2, 3));
    GetCameraLook(v);
    EXPECT_NEAR(v[0], 1, 1e-5f);
    EXPECT_NEAR(v[2], 0, 1e-5f);
    GetCameraUp(v);
    EXPECT_NEAR(v[1], 1, 1e-5f);
    GetCameraRight(v);
    EXPECT_NEAR(v[2], -1, 1e-5f);
    float m[16] = {};
    GetCameraViewMatrix(m);
    const D3DXMATRIX& view = vantor::camera::GetCameraPointer(0)->view;
    // The sixteen floats come row by row: m[6] is view.m[1][2].
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], view.m[i / 4][i % 4]);
    // The matrices are built on a copy: the block given stays.
    model::PositionBlock block;
    block.position = {4, 5, 6};
    UpdatePositionMatrices(&block);
    // Had the call written to the caller's block, the position (4, 5, 6) would show in the
    // translation row of world.
    EXPECT_EQ(block.world, model::IdentityMatrix());
    std::vector<model::MeshRecord*> meshes;
    GetStaticWorldMeshes(&meshes);
    EXPECT_TRUE(meshes.empty());
    EmptyCommandA();
    EmptyCommandB();
    EmptyCommandC();
    EmptyCommandD();
    RunObjectCollisions();
    EXPECT_EQ(Error(), 0);
    ReportNotSupportedA();
    EXPECT_EQ(Error(), 116);
    // Both commands report the same code, so without this reset the second check would pass on
    // what the first one left.
    Error() = 0;
    ReportNotSupportedB();
    EXPECT_EQ(Error(), 116);
}

}  // namespace
}  // namespace object_test
