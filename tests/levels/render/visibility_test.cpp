// The visibility walk against brute force: on real levels the eye's leaf holds the eye, and
// without visibility data the walk marks the faces a leaf-by-leaf test of every corner finds,
// with the plane in front of the camera and with the whole view; culling planes and boxes in
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "levels/render/level_render.h"
#include "levels/zip/pk3.h"
#include "platform/d3dx/d3dx_math.h"

namespace {

using namespace vantor::levels;

TEST(LevelVisibility, BoxesBehindTheCamera) {
    // The camera at the origin looking along +z: d(p) = z + 1.
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    const render::CullPlane plane = render::CullPlaneOfView(view);
    struct Case {
        float lo[3], hi[3];
        bool behind;
    } cases[] = {
        {{-1, -1, 1}, {1, 1, 2}, false},
        {{-1, -1, -3}, {1, 1, -1}, true},
        {{-1, -1, -3}, {1, 1, -0.5f}, false},  // one corner in front
        {{-1, -1, -5}, {1, 1, 5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(render::BoxBehind(plane, c.lo, c.hi), c.behind) << c.lo[2] << ".." << c.hi[2];
}

// A 90-degree view along +z from the origin (aspect 1): a point shows when |x| <= z and |y| <= z.
TEST(LevelVisibility, BoxesOutsideTheView) {
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1, 1, 1000);
    const render::ViewVolume volume = render::ViewVolumeOf(view, projection);
    struct Case {
        float lo[3], hi[3];
        bool outside;
    } cases[] = {
        {{-1, -1, 5}, {1, 1, 6}, false},     {{20, -1, 10}, {30, 1, 12}, true},    // right of the view
        {{5, -1, 10}, {30, 1, 12}, false},   {{-1, 20, 10}, {1, 30, 12}, true},    // above
        {{-30, -1, 10}, {-20, 1, 12}, true}, {{-1, -30, 10}, {1, -20, 12}, true},  // left, below
        {{-1, -1, -5}, {1, 1, -2}, true},    {{-50, -50, 40}, {50, 50, 60}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::BoxOutside(volume, c.lo, c.hi), c.outside)
            << c.lo[0] << "," << c.lo[1] << "," << c.lo[2] << ".." << c.hi[0] << "," << c.hi[1] << "," << c.hi[2];
}

// The brute-force test of a level-unit box: every corner converted and tested on its own.
bool AllCornersBehind(const render::CullPlane& plane, const int32_t* mins, const int32_t* maxs) {
    for (int corner = 0; corner < 8; ++corner) {
        const bsp::Vec3 p = bsp::LevelToEnginePoint({float(corner & 1 ? maxs[0] : mins[0]),
                                                     float(corner & 2 ? maxs[1] : mins[1]),
                                                     float(corner & 4 ? maxs[2] : mins[2])});
        if (p.x * plane.n[0] + p.y * plane.n[1] + p.z * plane.n[2] + plane.w > 0) return false;
    }
    return true;
}

// The same for several planes: behind any one of them.
bool AllCornersBehindAny(const std::vector<render::CullPlane>& planes, const int32_t* mins, const int32_t* maxs) {
    for (const render::CullPlane& plane : planes)
        if (AllCornersBehind(plane, mins, maxs)) return true;
    return false;
}

struct Loaded {
    bsp::LevelData level;
    bool ok = false;
};

Loaded LoadReal(const char* member) {
    Loaded out;
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (zip::ReadPk3Member("/usr/share/games/openarena/baseoa/pak1-maps.pk3", member, bytes, size) != 1) return out;
    out.ok = bsp::ReadBspLevel(bytes.data(), size, out.level) == bsp::BspError::kNone;
    return out;
}

TEST(LevelVisibilityReal, TheWalkAgreesWithBruteForce) {
    for (const char* member : {"maps/oa_dm1.bsp", "maps/oa_dm4.bsp", "maps/oa_ctf2.bsp"}) {
        SCOPED_TRACE(member);
        Loaded loaded = LoadReal(member);
        if (!loaded.ok) GTEST_SKIP() << "openarena-data is not installed";
        bsp::LevelData& level = loaded.level;
        level.visibilityPresent = false;
        shaders::ShaderList none;
        // Eyes at leaf centres of every 37th leaf with a cluster, looking four ways.
        int checked = 0;
        std::size_t frontDrawn = 0, viewDrawn = 0;
        for (std::size_t l = 0; l < level.leaves.size(); l += 37) {
            const bsp::Leaf& leaf = level.leaves[l];
            if (leaf.cluster < 0) continue;
            const bsp::Vec3 eye{(leaf.mins[0] + leaf.maxs[0]) / 2.0f, (leaf.mins[1] + leaf.maxs[1]) / 2.0f,
                                (leaf.mins[2] + leaf.maxs[2]) / 2.0f};
            const int32_t found = render::EyeLeaf(level, eye);
            ASSERT_GE(found, 0);
            const bsp::Leaf& at = level.leaves[found];
            // A centre outside the leaf's own region may fall in the void (no cluster: all is drawn).
            if (at.cluster < 0) continue;
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(eye.x * (i == 0) + eye.y * (i == 1) + eye.z * (i == 2), at.mins[i] - 1.0f);
                EXPECT_LE(eye.x * (i == 0) + eye.y * (i == 1) + eye.z * (i == 2), at.maxs[i] + 1.0f);
            }
            const bsp::Vec3 engineEye = bsp::LevelToEnginePoint(eye);
            for (int turn = 0; turn < 4; ++turn) {
                const float a = turn * 1.5707963f;
                const D3DXVECTOR3 from(engineEye.x, engineEye.y, engineEye.z);
                const D3DXVECTOR3 at3 = from + D3DXVECTOR3(std::sin(a), 0, std::cos(a));
                const D3DXVECTOR3 up(0, 1, 0);
                D3DXMATRIX view;
                D3DXMatrixLookAtLH(&view, &from, &at3, &up);
                // The plane in front alone, then the whole view of a Quake 3 camera (90 degrees
                // across a 4:3 frame).
                D3DXMATRIX projection;
                D3DXMatrixPerspectiveFovLH(&projection, 1.287f, 4.0f / 3, 4, 10000);
                const render::ViewVolume volume = render::ViewVolumeOf(view, projection);
                const std::vector<render::CullPlane> front = {render::CullPlaneOfView(view)};
                const std::vector<render::CullPlane> all(volume.planes, volume.planes + volume.count);
                std::vector<uint8_t> marks, viewed;
                render::MarkVisibleFaces(level, none, eye, front[0], marks);
                render::MarkVisibleFaces(level, none, eye, volume, viewed);
                for (const auto& [planes, got] : {std::pair{&front, &marks}, std::pair{&all, &viewed}}) {
                    // Brute force, leaf by leaf with no order: a face of a leaf whose box is not wholly
                    // behind a plane is drawn when it faces the eye (polygons) or its own box passes too
                    // (patches).
                    std::vector<uint8_t> expected(level.worldFaces.size(), 0);
                    for (const bsp::Leaf& lf : level.leaves) {
                        if (AllCornersBehindAny(*planes, lf.mins, lf.maxs)) continue;
                        for (int32_t k = 0; k < lf.leafFaceCount; ++k) {
                            const int32_t f = level.leafFaces[lf.firstLeafFace + k];
                            const bsp::WorldFace& face = level.worldFaces[f];
                            const bsp::FileFace& file = level.faces[f];
                            if (face.type == bsp::kFacePolygon && face.vertexCount > 0) {
                                const bsp::Vec3& p = level.fileVertices[face.firstVertex].position;
                                const float s = (eye.x - p.x) * file.normal.x + (eye.y - p.y) * file.normal.y +
                                                (eye.z - p.z) * file.normal.z;
                                if (s < 0) continue;
                            } else if (face.type == bsp::kFacePatch) {
                                const bsp::Vec3 a = file.lightmapVectors[0], b = file.lightmapVectors[1];
                                const int32_t lo[3] = {int32_t(std::floor(std::fmin(a.x, b.x))),
                                                       int32_t(std::floor(std::fmin(a.y, b.y))),
                                                       int32_t(std::floor(std::fmin(a.z, b.z)))};
                                const int32_t hi[3] = {int32_t(std::ceil(std::fmax(a.x, b.x))),
                                                       int32_t(std::ceil(std::fmax(a.y, b.y))),
                                                       int32_t(std::ceil(std::fmax(a.z, b.z)))};
                                if (AllCornersBehindAny(*planes, lo, hi)) continue;
                            }
                            expected[f] = 1;
                        }
                    }
                    std::size_t differ = 0, drawn = 0;
                    for (std::size_t f = 0; f < expected.size(); ++f) {
                        differ += expected[f] != (*got)[f];
                        drawn += (*got)[f];
                    }
                    // Patch boxes are rounded out to whole units here, so a patch at the very edge may
                    // differ.
                    EXPECT_LE(differ, 2u) << "eye leaf " << found << " turn " << turn << " planes " << planes->size();
                    EXPECT_GT(drawn, 0u);
                    EXPECT_LT(drawn, expected.size()) << "some faces lie behind";
                }
                for (std::size_t f = 0; f < marks.size(); ++f) {
                    EXPECT_LE(viewed[f], marks[f]) << "a face in view lies in front";
                    frontDrawn += marks[f];
                    viewDrawn += viewed[f];
                }
                ++checked;
            }
            if (checked >= 24) break;
        }
        EXPECT_GT(checked, 0);
        // Four 90-degree views see about half of what the four half spaces in front do.
        EXPECT_LT(viewDrawn * 10, frontDrawn * 8);
    }
}

// An eye outside the level (in no cluster) sees every leaf, but a polygon facing away from it
// stays culled, as inside.
TEST(LevelVisibilityReal, OutsideTheLevelPolygonsFacingAwayAreCulled) {
    Loaded loaded = LoadReal("maps/oa_dm1.bsp");
    if (!loaded.ok) GTEST_SKIP() << "openarena-data is not installed";
    const bsp::LevelData& level = loaded.level;
    shaders::ShaderList none;
    const bsp::Node& root = level.nodes[0];
    for (int corner = 0; corner < 4; ++corner) {
        const bsp::Vec3 eye{static_cast<float>(corner & 1 ? root.maxs[0] + 500 : root.mins[0] - 500),
                            static_cast<float>(corner & 2 ? root.maxs[1] + 500 : root.mins[1] - 500),
                            static_cast<float>(root.maxs[2] + 500)};
        const int32_t leaf = render::EyeLeaf(level, eye);
        ASSERT_TRUE(leaf < 0 || level.leaves[leaf].cluster < 0);
        const render::CullPlane behind;  // the default plane: nothing lies behind it
        std::vector<uint8_t> marks;
        render::MarkVisibleFaces(level, none, eye, behind, marks);
        std::size_t away = 0, drawnAway = 0, drawn = 0;
        for (std::size_t f = 0; f < level.worldFaces.size(); ++f) {
            drawn += marks[f];
            const bsp::WorldFace& face = level.worldFaces[f];
            if (face.type != bsp::kFacePolygon || face.vertexCount == 0) continue;
            const bsp::Vec3& p = level.fileVertices[face.firstVertex].position;
            const bsp::Vec3& n = level.faces[f].normal;
            if ((eye.x - p.x) * n.x + (eye.y - p.y) * n.y + (eye.z - p.z) * n.z >= 0) continue;
            ++away;
            drawnAway += marks[f];
        }
        EXPECT_GT(away, 100u);
        EXPECT_EQ(drawnAway, 0u) << "corner " << corner;
        EXPECT_GT(drawn, 0u);
    }
}

}  // namespace
