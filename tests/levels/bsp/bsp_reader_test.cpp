// The BSP reader: real OpenArena levels against the test's own lump-table reading, the reader's
// rules in tables, and hostile levels refused with nothing changed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/zip/pk3.h"
#include "tests/levels/bsp/bsp_fixtures.h"

namespace {

using namespace vantor::levels::bsp;
using vantor::testing::bsp::AddSquare;
using vantor::testing::bsp::FixtureFace;
using vantor::testing::bsp::FixtureVertex;
using vantor::testing::bsp::FullLevel;
using vantor::testing::bsp::LevelWriter;

// Checks the level reader from three sides. Installed game levels are read and compared with
// counts taken directly from their headers, and those tests skip when the data is absent. Small
// written levels then pin down single rules of conversion, grouping and patch tessellation with
// hand-computed numbers. Finally, valid levels are spoiled one field at a time, and a shared
// helper reads each into a record that already holds a good level, to see both the error and the
// survival of the old contents.
const char* kOpenArena = "/usr/share/games/openarena/baseoa";

struct RealLevel {
    std::string package, member;
};

// Gathers members from both packages, with a fresh list for each. An empty result is what lets the
// caller skip.
std::vector<RealLevel> RealLevels() {
    std::vector<RealLevel> out;
    for (const char* package : {"pak1-maps.pk3", "pak6-patch085.pk3"}) {
        const std::string path = std::string(kOpenArena) + "/" + package;
        vantor::levels::zip::MemberList list;
        vantor::levels::zip::ListPk3Members(path.c_str(), ".bsp", list);
        // The suffix is compared again here, so the result does not rest on how the listing treats
        // its filter. The length test comes first because size() - 4 would wrap around for a
        // shorter name.
        for (const auto& m : list.members)
            if (m.memberName.size() > 4 && m.memberName.compare(m.memberName.size() - 4, 4, ".bsp") == 0)
                out.push_back({path, m.memberName});
    }
    return out;
}

// The test's own reading: element counts straight from the header's lump table.
struct LumpCounts {
    std::size_t faces, vertices, lightmaps, textures, leaves;
};
// Divides lump lengths by record sizes written out here instead of taken from the reader, so a
// wrong size there shows up as a difference. It reads the header unchecked and needs at least 144
// bytes, which is why the caller runs it after a successful read.
LumpCounts CountLumps(const std::vector<uint8_t>& bytes) {
    auto length = [&](int lump) {
        int32_t v;
        // An entry is offset then length, so the length sits four bytes in: for lump 13 at 8 + 104
        // + 4 = 116.
        std::memcpy(&v, bytes.data() + 8 + 8 * lump + 4, 4);
        return static_cast<std::size_t>(v);
    };
    return {length(13) / 104, length(10) / 44, length(14) / (128 * 128 * 3), length(1) / 72, length(4) / 48};
}

TEST(BspReaderReal, EveryOpenArenaLevelReadsWithTheCountsOfItsLumpTable) {
    const std::vector<RealLevel> levels = RealLevels();
    if (levels.empty()) GTEST_SKIP() << "openarena-data is not installed";
    // Fixes the total for both packages, so a listing that drops or repeats levels fails even if
    // those it returns read well.
    EXPECT_EQ(levels.size(), 62u);
    std::size_t patches = 0;
    for (const RealLevel& level : levels) {
        SCOPED_TRACE(level.member);
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        ASSERT_EQ(vantor::levels::zip::ReadPk3Member(level.package.c_str(), level.member.c_str(), bytes, size), 1);
        // Trims the buffer to the reported member size, so the reader is given the member's length
        // and not the buffer's.
        bytes.resize(size);
        LevelData data;
        const BspError error = ReadBspLevel(bytes.data(), bytes.size(), data);
        ASSERT_EQ(error, BspError::kNone) << BspErrorText(error);
        const LumpCounts counts = CountLumps(bytes);
        EXPECT_EQ(data.worldFaces.size(), counts.faces);
        EXPECT_EQ(data.vertices.size(), counts.vertices);
        EXPECT_EQ(data.lightmaps.size(), counts.lightmaps);
        EXPECT_EQ(data.textureNames.size(), counts.textures);
        EXPECT_EQ(data.leaves.size(), counts.leaves);
        EXPECT_GT(counts.faces, 0u);
        for (const PatchMesh& patch : data.patches) {
            EXPECT_LE(patch.vertices.size(), kMaxPatchVertices);
            // An index past the patch's own vertices would draw from outside it. The assertion
            // stops at the first one instead of reporting thousands.
            for (uint16_t index : patch.indices) ASSERT_LT(index, patch.vertices.size());
        }
        patches += data.patches.size();
    }
    // Without this the patch checks above could pass by having no patch to look at.
    EXPECT_GT(patches, 0u);
}

// --- rules -----------------------------------------------------------------------------

LevelWriter OneSquare() {
    // A small level the reader accepts, with neither light map nor visibility, so a test's own
    // change is what decides its result.
    LevelWriter w;
    w.textures = {"textures/base/wall"};
    AddSquare(w, 64, 0, 0);
    w.OneLeafHoldingAllFaces();
    return w;
}

// Tries the versions on both sides of the accepted pair 46 and 47, and a wrong signature with a
// good version, so each check is seen to refuse by itself.
TEST(BspReader, VersionsAndSignatures) {
    struct Case {
        const char* signature;
        int32_t version;
        BspError expected;
    } cases[] = {
        {"IBSP", 46, BspError::kNone},       {"IBSP", 47, BspError::kNone},         {"IBSP", 45, BspError::kBadVersion},
        {"IBSP", 48, BspError::kBadVersion}, {"VBSP", 46, BspError::kBadSignature},
    };
    for (const Case& c : cases) {
        LevelWriter w = OneSquare();
        w.signature = c.signature;
        w.version = c.version;
        const std::vector<uint8_t> bytes = w.Write();
        LevelData data;
        EXPECT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), c.expected) << c.signature << " " << c.version;
    }
}

// Three different coordinates reveal any mix-up of axes. Level z becomes engine y and level y
// becomes engine z, scaled by 0.029: (100, 200, 300) gives (2.9, 8.7, 5.8). Normals are swapped
// the same way but not scaled, and the fourth colour byte moves to the top of the packed value.
TEST(BspReader, ConvertsVerticesToEngineUnitsAndColours) {
    LevelWriter w = OneSquare();
    w.vertices[0].position[0] = 100;
    w.vertices[0].position[1] = 200;
    w.vertices[0].position[2] = 300;
    w.vertices[0].normal[0] = 0.25f;
    w.vertices[0].normal[1] = 0.5f;
    w.vertices[0].normal[2] = 0.75f;
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(w.vertices[0].colour, colour, 4);
    const std::vector<uint8_t> bytes = w.Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
    const LevelVertex& v = data.vertices[0];
    EXPECT_FLOAT_EQ(v.position[0], 2.9f);
    EXPECT_FLOAT_EQ(v.position[1], 8.7f);
    EXPECT_FLOAT_EQ(v.position[2], 5.8f);
    EXPECT_FLOAT_EQ(v.normal[1], 0.75f);
    EXPECT_FLOAT_EQ(v.normal[2], 0.5f);
    EXPECT_EQ(v.diffuse, 0x44112233u);
    EXPECT_EQ(data.worldFaces[0].vertexCount, 4);
    EXPECT_EQ(data.textureNames[0], "textures/base/wall");
}

// Eight bytes are just the two counts with no vector after them. Such a lump is no error, although
// its counts promise one byte; the level reads and is marked as having no visibility.
TEST(BspReader, VisibilityOfEightBytesCountsAsAbsent) {
    for (auto [bytesInLump, present] : {std::pair{8, false}, std::pair{12, true}}) {
        LevelWriter w = OneSquare();
        w.visibility.assign(bytesInLump, 0);
        w.visibility[0] = 1;  // one vector of one byte
        w.visibility[4] = 1;
        const std::vector<uint8_t> bytes = w.Write();
        LevelData data;
        ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
        EXPECT_EQ(data.visibilityPresent, present) << bytesInLump;
    }
}

// Texels are multiplied by 2.5 and the fraction dropped, so 51 gives 127.5 and then 127. When the
// largest channel passes 255 all three are scaled down together: (204, 80, 0) becomes (510, 200,
// 0), then (255, 100, 0). Clamping each channel separately would give 200 for green and shift the
// hue.
TEST(BspReader, BrightensLightmapTexelsKeepingTheirHue) {
    struct Case {
        uint8_t in[3], out[3];
    } cases[] = {
        {{40, 80, 20}, {100, 200, 50}}, {{204, 80, 0}, {255, 100, 0}},      {{1, 3, 51}, {2, 7, 127}},
        {{0, 0, 0}, {0, 0, 0}},         {{255, 255, 255}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        uint8_t texel[3] = {c.in[0], c.in[1], c.in[2]};
        BrightenLightmap(texel, 1);
        EXPECT_EQ(texel[0], c.out[0]) << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
        EXPECT_EQ(texel[1], c.out[1]);
        EXPECT_EQ(texel[2], c.out[2]);
    }
}

// Keys sort as signed numbers, so -3 and -2 come before 5. The two faces sharing key 5 form one
// group that keeps their face order, 0 then 2.
TEST(BspReader, GroupsFacesByKeyInAscendingOrder) {
    std::vector<WorldFace> faces(4);
    const int32_t keys[] = {5, -3, 5, -2};
    for (int i = 0; i < 4; ++i) faces[i].textureKey = keys[i];
    const std::vector<TextureGroup> groups = GroupFaces(faces);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key, -3);
    EXPECT_EQ(groups[1].key, -2);
    EXPECT_EQ(groups[2].key, 5);
    EXPECT_EQ(groups[2].faces, (std::vector<int32_t>{0, 2}));
}

// A w x h control grid on z = 0 with its middles lifted by bulge (level units).
std::vector<FileVertex> ControlGrid(int w, int h, float spacing, float bulge) {
    std::vector<FileVertex> grid(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            FileVertex& v = grid[r * w + c];
            // Points with an even row and an even column stay on the plane, and the others are
            // lifted. In a 3 x 3 grid that leaves just the four corners down, so both directions
            // curve.
            v.position = {c * spacing, r * spacing, (c % 2 == 1 || r % 2 == 1) ? bulge : 0.0f};
            // Texture coordinates equal the column and row, so an interpolated value tells
            // directly where on the patch a point lies.
            v.texCoord[0] = static_cast<float>(c);
            v.texCoord[1] = static_cast<float>(r);
        }
    return grid;
}

TEST(BspPatch, FlatThreeByThreeGetsAThreeByThreeGrid) {
    const std::vector<FileVertex> control = ControlGrid(3, 3, 64, 0);
    PatchMesh mesh;
    ASSERT_TRUE(TessellatePatch(control.data(), 3, 3, mesh));
    EXPECT_EQ(mesh.vertices.size(), 9u);
    // Three by three points enclose four cells of two triangles each: 4 * 2 * 3 = 24 indices.
    EXPECT_EQ(mesh.indices.size(), 24u);  // eight triangles
    // The middle point of the refined net is the surface's midpoint.
    EXPECT_FLOAT_EQ(mesh.vertices[4].position[0], 64 * 0.029f);
    EXPECT_FLOAT_EQ(mesh.vertices[4].texCoord[0], 1.0f);
}

TEST(BspPatch, CurvedPatchSubdividesAndEvaluatesTheQuadratic) {
    // Middles 1000 units off the line: |C - p1|^2 = 750^2 passes the flatness bound.
    const std::vector<FileVertex> control = ControlGrid(3, 3, 1000, 1000);
    // The grid is symmetric in rows and columns, so both directions should get the same level; the
    // side * side check below relies on that.
    int across = 0, down = 0;
    ASSERT_TRUE(PatchSubdivision(control.data(), 3, 3, across, down));
    EXPECT_GE(across, 1);
    PatchMesh mesh;
    ASSERT_TRUE(TessellatePatch(control.data(), 3, 3, mesh));
    // Level 0 keeps two cells per quadratic and each further level doubles them: level 1 gives 5
    // points a side, level 2 gives 9.
    const int side = (1 << across) * 2 + 1;
    ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(side * side));
    // Row 0 is the quadratic (0,0,0) (1000,0,1000) (2000,0,0): at t = 1/2 its height is 500.
    const LevelVertex& middle = mesh.vertices[side / 2];
    EXPECT_FLOAT_EQ(middle.position[0], 1000 * 0.029f);
    // Height is index 1 here because the level's z is the engine's y.
    EXPECT_FLOAT_EQ(middle.position[1], 500 * 0.029f);
    EXPECT_EQ(mesh.indices.size(), static_cast<std::size_t>(6 * (side - 1) * (side - 1)));
}

// The quadratic of three control points at t, evaluated on its own (Bernstein form).
Vec3 Quadratic(const Vec3& a, const Vec3& b, const Vec3& c, float t) {
    // Works in level units, and callers convert the result. At t = 1/2 the weights are 1/4, 1/2
    // and 1/4, so heights 0, 1000, 0 give 500.
    const float u = 1 - t;
    return {u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y,
            u * u * a.z + 2 * u * t * b.z + t * t * c.z};
}

// Every row of the grid lies on its curve, and between two grid points the chord stays within
// the tolerance of the curve, for gentle and strong bends alike.
TEST(BspPatch, CurvesAreDrawnWithinTheToleranceOfTheirQuadratic) {
    // The chord's error at mid-span is |a - 2b + c| / 4 divided by the square of the number of
    // spans. A bulge of 60 gives 30 for a single span, 7.5 for two and about 0.47 for eight, so
    // stronger bulges force finer grids.
    for (float bulge : {12.0f, 60.0f, 300.0f, 3000.0f}) {
        SCOPED_TRACE(bulge);
        const std::vector<FileVertex> control = ControlGrid(3, 3, 200, bulge);
        PatchMesh mesh;
        ASSERT_TRUE(TessellatePatch(control.data(), 3, 3, mesh));
        ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(mesh.columns * mesh.rows));
        // The first and last grid rows depend on their own three control points alone, so one
        // quadratic describes each; rows between them blend all three control rows.
        for (int row : {0, mesh.rows - 1}) {
            const Vec3 a = control[row ? 6 : 0].position, b = control[row ? 7 : 1].position,
                       c = control[row ? 8 : 2].position;
            const int n = mesh.columns - 1;
            for (int i = 0; i < n; ++i) {
                const LevelVertex& here = mesh.vertices[row * mesh.columns + i];
                const LevelVertex& next = mesh.vertices[row * mesh.columns + i + 1];
                // A patch three points wide is one quadratic across, so grid point i lies at t = i
                // / n.
                const Vec3 on = LevelToEnginePoint(Quadratic(a, b, c, float(i) / n));
                EXPECT_NEAR(here.position[0], on.x, 1e-3f);
                EXPECT_NEAR(here.position[1], on.y, 1e-3f);
                EXPECT_NEAR(here.position[2], on.z, 1e-3f);
                // Halfway in t between two grid points is where a quadratic lies furthest from its
                // chord, so one sample per span bounds the whole span.
                const Vec3 middle = LevelToEnginePoint(Quadratic(a, b, c, (i + 0.5f) / n));
                const float dx = (here.position[0] + next.position[0]) / 2 - middle.x,
                            dy = (here.position[1] + next.position[1]) / 2 - middle.y,
                            dz = (here.position[2] + next.position[2]) / 2 - middle.z;
                // Distances here are in engine units, while the tolerance is in level units and
                // has to be scaled first.
                EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), kPatchTolerance * kLevelToEngine) << i << " of " << n;
            }
        }
    }
}

// Two patches sharing a curved edge, one bent much more elsewhere: the shared edge is split
// alike on both sides, point for point.
TEST(BspPatch, NeighboursShareTheirEdgePoints) {
    LevelWriter w;
    w.textures = {"textures/base/curve"};
    // Appends one 3 x 3 patch, asking the callback for each control point in level units, row by
    // row as the reader expects them.
    auto addPatch = [&](const std::function<Vec3(int, int)>& at) {
        FixtureFace patch;
        patch.type = 2;
        patch.firstVertex = static_cast<int32_t>(w.vertices.size());
        patch.vertexCount = 9;
        patch.patchSize[0] = 3;
        patch.patchSize[1] = 3;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                FixtureVertex v;
                const Vec3 p = at(c, r);
                v.position[0] = p.x;
                v.position[1] = p.y;
                v.position[2] = p.z;
                w.vertices.push_back(v);
            }
        w.faces.push_back(patch);
    };
    // A: its last column (x = 200) bends 20 up, its first one 400.
    addPatch([](int c, int r) {
        return Vec3{c * 100.0f, r * 100.0f, r == 1 ? (c == 0 ? 400.0f : (c == 2 ? 20.0f : 0.0f)) : 0.0f};
    });
    // B: that column, run the other way, is its first; elsewhere it is flat.
    addPatch([](int c, int r) { return Vec3{200 + c * 100.0f, 200 - r * 100.0f, c == 0 && r == 1 ? 20.0f : 0.0f}; });
    // Both patches go through the reader as one level, since TessellatePatch sees a single control
    // grid and cannot know what a neighbour needs.
    w.OneLeafHoldingAllFaces();
    const std::vector<uint8_t> bytes = w.Write();
    LevelData level;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), level), BspError::kNone);
    ASSERT_EQ(level.patches.size(), 2u);
    auto column = [](const PatchMesh& mesh, int col) {
        std::vector<std::array<float, 3>> points;
        for (int r = 0; r < mesh.rows; ++r) {
            const LevelVertex& v = mesh.vertices[r * mesh.columns + col];
            points.push_back({v.position[0], v.position[1], v.position[2]});
        }
        // The two patches run along the edge in opposite directions; sorting makes their points
        // comparable.
        std::sort(points.begin(), points.end());
        return points;
    };
    const PatchMesh &a = level.patches[0], &b = level.patches[1];
    // The first column bends 800 / 4 = 200 units from its chord and the shared one only 40 / 4 =
    // 10, so the rows of A are driven by its far side.
    EXPECT_GT(a.rows, 5);
    // Compares exact floats, as a tiny difference would already open a crack. Equal lists also
    // mean equal row counts, so B has to follow the finer split of A although its own bend is
    // mild.
    EXPECT_EQ(column(a, a.columns - 1), column(b, 0));
}

// On real levels every span two patches share is split alike on both, and every patch bent
// past the tolerance gets more than its control points (flat ones need no more).
TEST(BspPatchReal, SharedPatchSpansMeetPointForPoint) {
    int levels = 0;
    for (const char* member : {"maps/kaos.bsp", "maps/oa_shouse.bsp", "maps/delta.bsp"}) {
        SCOPED_TRACE(member);
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        const std::string package = std::string(kOpenArena) + "/pak1-maps.pk3";
        // A map that cannot be read is passed over, and the test skips at the end only if none was
        // read.
        if (vantor::levels::zip::ReadPk3Member(package.c_str(), member, bytes, size) != 1) continue;
        ++levels;
        LevelData level;
        ASSERT_EQ(ReadBspLevel(bytes.data(), size, level), BspError::kNone);
        // Boundary spans by their control points (either way round), with the grid points the
        // patch put along them.
        using Key = std::array<float, 9>;
        std::map<Key, std::vector<std::vector<std::array<float, 3>>>> spans;
        std::size_t patches = 0, coarsest = 0, unsplit = 0;
        // The converted faces and the file's own faces are parallel tables, so one index f serves
        // both.
        for (std::size_t f = 0; f < level.faces.size(); ++f) {
            const WorldFace& face = level.worldFaces[f];
            if (face.type != kFacePatch || face.patch < 0) continue;
            const FileFace& file = level.faces[f];
            const PatchMesh& mesh = level.patches[face.patch];
            const int w = file.patchSize[0], h = file.patchSize[1];
            const FileVertex* p = &level.fileVertices[file.firstVertex];
            ++patches;
            coarsest += mesh.columns == w && mesh.rows == h;
            // A row or column bent more than the tolerance from its chords is split.
            auto bent = [&](int first, int stride, int spans, int spanStride) {
                for (int i = 0; i < spans; ++i) {
                    const Vec3 &x = p[first + i * spanStride].position,
                               &y = p[first + i * spanStride + stride].position,
                               &z = p[first + i * spanStride + 2 * stride].position;
                    const float dx = x.x - 2 * y.x + z.x, dy = x.y - 2 * y.y + z.y, dz = x.z - 2 * y.z + z.z;
                    // This is the distance from the middle of the curve to the middle of its
                    // chord: heights 0, 100, 0 give 200 / 4 = 50.
                    if (std::sqrt(dx * dx + dy * dy + dz * dz) / 4 > kPatchTolerance) return true;
                }
                return false;
            };
            bool bentAcross = false, bentDown = false;
            // Interior rows and columns count too, since any one of them can require the whole
            // direction to be split.
            for (int row = 0; row < h; ++row) bentAcross = bentAcross || bent(row * w, 1, (w - 1) / 2, 2);
            for (int col = 0; col < w; ++col) bentDown = bentDown || bent(col, w, (h - 1) / 2, 2 * w);
            // Counts each direction separately, so a patch can add up to two.
            unsplit += (bentAcross && mesh.columns == w) + (bentDown && mesh.rows == h);
            // Grid cells per quadratic span. Five control columns drawn with 17 grid columns give
            // 16 / 4 * 2 = 8 cells for each of the two spans.
            const int stepX = (mesh.columns - 1) / (w - 1) * 2, stepY = (mesh.rows - 1) / (h - 1) * 2;
            auto add = [&](const Vec3& x, const Vec3& y, const Vec3& z, int first, int stride, int count) {
                // The same curve may be listed from either end by its two patches. Taking the
                // smaller of both orders as the key brings them together; only control points
                // equal to the last bit count as shared.
                Key forward{x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
                Key backward{z.x, z.y, z.z, y.x, y.y, y.z, x.x, x.y, x.z};
                std::vector<std::array<float, 3>> points;
                // Includes both ends, so a span of 8 cells contributes 9 points.
                for (int i = 0; i <= count; ++i) {
                    const LevelVertex& v = mesh.vertices[first + i * stride];
                    points.push_back({v.position[0], v.position[1], v.position[2]});
                }
                std::sort(points.begin(), points.end());
                spans[std::min(forward, backward)].push_back(points);
            };
            for (int row : {0, h - 1})
                for (int col = 0; col + 2 < w; col += 2)
                    add(p[row * w + col].position, p[row * w + col + 1].position, p[row * w + col + 2].position,
                        (row ? mesh.rows - 1 : 0) * mesh.columns + col / 2 * stepX, 1, stepX);
            // Down the left and right edges one step is a whole grid row, hence the stride of
            // mesh.columns. Control row 2 with stepY 8 starts at grid row 8.
            for (int col : {0, w - 1})
                for (int row = 0; row + 2 < h; row += 2)
                    add(p[row * w + col].position, p[(row + 1) * w + col].position, p[(row + 2) * w + col].position,
                        row / 2 * stepY * mesh.columns + (col ? mesh.columns - 1 : 0), mesh.columns, stepY);
        }
        std::size_t shared = 0, differing = 0;
        for (const auto& [key, users] : spans) {
            if (users.size() < 2) continue;
            ++shared;
            // Each user is compared with the first one, whose comparison with itself adds nothing,
            // so this counts deviating patches and not spans.
            for (const auto& points : users) differing += points != users[0];
        }
        std::printf("%s: %zu patches, %zu at their control points only, %zu shared spans, %zu differing\n", member,
                    patches, coarsest, shared, differing);
        // Guards the next check, which would hold trivially if no two patches were ever matched.
        EXPECT_GT(shared, 0u);
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(unsplit, 0u) << "curves bent past the tolerance get more than their control points";
    }
    if (levels == 0) GTEST_SKIP() << "openarena-data is not installed";
}

TEST(BspPatch, RefusesEvenOrSmallGridsAndBoundsHugeOnes) {
    // The 25 points are more than any refused size below could ask for.
    const std::vector<FileVertex> control = ControlGrid(5, 5, 64, 0);
    PatchMesh mesh;
    for (auto [w, h] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 3}, std::pair{3, 1}, std::pair{4, 4}})
        EXPECT_FALSE(TessellatePatch(control.data(), w, h, mesh)) << w << "x" << h;
    // Enormous curvature asks for k = 199 both ways; the grid stays within 16-bit indices.
    std::vector<FileVertex> wild = ControlGrid(5, 5, 1e30f, 1e30f);
    ASSERT_TRUE(TessellatePatch(wild.data(), 5, 5, mesh));
    EXPECT_LE(mesh.vertices.size(), kMaxPatchVertices);
    // The limit must coarsen the grid, not abandon subdivision. From five control points a side,
    // 129 x 129 is 16641 points, while 257 x 257 would be 66049 and beyond 16-bit indices.
    EXPECT_GT(mesh.vertices.size(), 16000u);
    // A flat grid needs no subdivision, so its control points alone must fit.
    for (auto [w, h, fits] : {std::tuple{255, 257, true}, std::tuple{257, 257, false}}) {
        // 255 x 257 is 65535 points and fits; 257 x 257 is 66049 and is refused, as there is no
        // coarser grid to fall back to.
        const std::vector<FileVertex> flat = ControlGrid(w, h, 1, 0);
        EXPECT_EQ(TessellatePatch(flat.data(), w, h, mesh), fits) << w << "x" << h;
        if (fits) {
            EXPECT_EQ(mesh.vertices.size(), std::size_t(w * h));
        }
    }
}

// --- hostile levels -----------------------------------------------------------------------

// The kept record after a refused read: still the level read before.
void ExpectRefusedKeepingPrevious(const std::vector<uint8_t>& bytes, BspError expected, const char* what) {
    // Reads a good level first and then the spoiled bytes into the same record. The three faces
    // and one patch must still be there, which would fail for a reader that clears its output
    // before validating.
    const std::vector<uint8_t> good = FullLevel().Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(good.data(), good.size(), data), BspError::kNone);
    // The bytes are copied so the sanitizer sees any read past the member.
    std::vector<uint8_t> exact(bytes);
    EXPECT_EQ(ReadBspLevel(exact.data(), exact.size(), data), expected) << what;
    EXPECT_EQ(data.worldFaces.size(), 3u) << what;
    EXPECT_EQ(data.patches.size(), 1u) << what;
}

// The baseline for the refusals below: unless the unspoiled level reads, an error after spoiling
// it proves nothing.
TEST(BspReaderHostile, FullLevelReads) {
    const std::vector<uint8_t> bytes = FullLevel().Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
    EXPECT_EQ(data.patches.size(), 1u);
    EXPECT_EQ(data.worldFaces[2].patch, 0);
    EXPECT_EQ(data.worldFaces[1].indexCount, 6);
    EXPECT_TRUE(data.visibilityPresent);
}

TEST(BspReaderHostile, EveryLumpTruncatedOrLyingIsRefused) {
    const std::vector<uint8_t> good = FullLevel().Write();
    for (int lump = 0; lump < 17; ++lump) {
        int32_t offset, length;
        LevelWriter::LumpOf(good, lump, offset, length);
        const std::string what = "lump " + std::to_string(lump);
        // The member cut just inside the lump's end.
        if (length > 0) {
            // Every cut leaves the 144-byte header whole, so the lump check and not the length
            // check has to catch it. Empty lumps have no last byte to lose.
            std::vector<uint8_t> cut(good.begin(), good.begin() + offset + length - 1);
            ExpectRefusedKeepingPrevious(cut, BspError::kLumpOutside, (what + " cut").c_str());
        }
        // In turn: a length running past the end, a negative offset, an empty lump starting beyond
        // the end, a negative length, and a pair whose sum wraps to -32 in 32 bits and would pass
        // a simple end check. Lumps that are empty in the fixture are tried as well.
        for (auto [o, l] : {std::pair{offset, static_cast<int32_t>(good.size())}, std::pair{-4, length},
                            std::pair{static_cast<int32_t>(good.size()) + 1, 0}, std::pair{offset, -1},
                            std::pair{0x7FFFFFF0, 0x7FFFFFF0}}) {
            std::vector<uint8_t> lying = good;
            LevelWriter::SetLump(lying, lump, o, l);
            ExpectRefusedKeepingPrevious(lying, BspError::kLumpOutside, (what + " lying").c_str());
        }
    }
    std::vector<uint8_t> header(good.begin(), good.begin() + 100);
    ExpectRefusedKeepingPrevious(header, BspError::kTooShort, "header cut");
}

TEST(BspReaderHostile, IndicesOutsideTheirTablesAreRefused) {
    // Most values lie just outside the full level's tables: one plane, one node, two leaves, three
    // faces, two textures, 13 vertices, six mesh vertices, one visibility vector. Child -3 would
    // be leaf 2, and a patch starting at vertex 8 would need 17. INT32_MIN is there because it
    // cannot be negated in 32 bits. Setting visibility byte 3 to 0x80 makes the vector count
    // negative.
    struct Case {
        const char* what;
        void (*spoil)(LevelWriter&);
        BspError expected;
    } cases[] = {
        {"node plane", [](LevelWriter& w) { w.nodes[0].plane = 1; }, BspError::kBadPlane},
        {"negative plane", [](LevelWriter& w) { w.nodes[0].plane = -1; }, BspError::kBadPlane},
        {"node child", [](LevelWriter& w) { w.nodes[0].front = 1; }, BspError::kBadChild},
        {"leaf child", [](LevelWriter& w) { w.nodes[0].back = -3; }, BspError::kBadChild},
        {"lowest child", [](LevelWriter& w) { w.nodes[0].back = INT32_MIN; }, BspError::kBadChild},
        {"cyclic nodes", [](LevelWriter& w) { w.nodes[0].front = 0; }, BspError::kCyclicNodes},
        {"longer cycle",
         [](LevelWriter& w) {
             // Node 0 leads to node 1 and back, which a check for a node naming itself would miss.
             w.nodes.push_back(w.nodes[0]);
             w.nodes[0].front = 1;
             w.nodes[1].front = 0;
         },
         BspError::kCyclicNodes},
        {"leaf face range", [](LevelWriter& w) { w.leaves[0].leafFaceCount = 4; }, BspError::kBadLeafFaces},
        {"leaf face first", [](LevelWriter& w) { w.leaves[0].firstLeafFace = -1; }, BspError::kBadLeafFaces},
        {"leaf face", [](LevelWriter& w) { w.leafFaces[1] = 3; }, BspError::kBadLeafFace},
        {"cluster", [](LevelWriter& w) { w.leaves[0].cluster = 1; }, BspError::kBadCluster},
        {"visibility vectors", [](LevelWriter& w) { w.visibility[0] = 2; }, BspError::kBadVisibility},
        {"visibility negative", [](LevelWriter& w) { w.visibility[3] = 0x80; }, BspError::kBadVisibility},
        {"texture", [](LevelWriter& w) { w.faces[0].texture = 2; }, BspError::kBadTexture},
        {"vertex range", [](LevelWriter& w) { w.faces[0].vertexCount = 100; }, BspError::kBadVertexRange},
        {"vertex first", [](LevelWriter& w) { w.faces[0].firstVertex = -1; }, BspError::kBadVertexRange},
        {"patch control", [](LevelWriter& w) { w.faces[2].firstVertex = 8; }, BspError::kBadVertexRange},
        {"mesh range", [](LevelWriter& w) { w.faces[1].meshVertexCount = 7; }, BspError::kBadMeshRange},
        {"polygon mesh range", [](LevelWriter& w) { w.faces[0].meshVertexCount = 7; }, BspError::kBadMeshRange},
        {"mesh index", [](LevelWriter& w) { w.meshVertices[2] = 4; }, BspError::kBadMeshIndex},
        {"mesh index negative", [](LevelWriter& w) { w.meshVertices[2] = -1; }, BspError::kBadMeshIndex},
    };
    for (const Case& c : cases) {
        // A fresh level for each case keeps the spoiled field the only fault, so the expected
        // error is unambiguous.
        LevelWriter w = FullLevel();
        c.spoil(w);
        ExpectRefusedKeepingPrevious(w.Write(), c.expected, c.what);
    }
}

TEST(BspReaderHostile, LevelsPastTheFaceLimitAreRefused) {
    LevelWriter w = FullLevel();
    // The leaf still lists only the first three faces, which remain valid, so the face count is
    // the one thing under test. The limit itself must read, and one face more must not.
    w.faces.resize(kMaxFaces, w.faces[0]);
    const std::vector<uint8_t> bytes = w.Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
    EXPECT_EQ(data.worldFaces.size(), kMaxFaces);
    w.faces.push_back(w.faces[0]);
    ExpectRefusedKeepingPrevious(w.Write(), BspError::kTooManyFaces, "faces");
}

TEST(BspReaderHostile, LevelsPastTheLightMapLimitAreRefused) {
    LevelWriter w = FullLevel();
    // Fills the table exactly to its limit first, which shows that the refusal below comes from
    // the one extra map.
    w.lightmaps.assign(kMaxLightmaps, std::vector<uint8_t>(kLightmapSize, 40));
    const std::vector<uint8_t> bytes = w.Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
    EXPECT_EQ(data.lightmaps.size(), kMaxLightmaps);
    w.lightmaps.push_back(w.lightmaps[0]);
    ExpectRefusedKeepingPrevious(w.Write(), BspError::kTooManyLightmaps, "light maps");
}

// A face's mesh vertices are 16-bit indices from its first vertex: a face of 65,536 vertices
// keeps its last one, a face of one more is refused rather than wrapping to its first.
TEST(BspReaderHostile, FacesPastSixteenBitIndicesAreRefused) {
    for (std::size_t count : {kMaxFaceVertices, kMaxFaceVertices + 1}) {
        SCOPED_TRACE(count);
        LevelWriter w;
        w.textures = {"textures/base/wall"};
        w.vertices.resize(count);
        FixtureFace mesh;
        mesh.type = 3;
        mesh.vertexCount = static_cast<int32_t>(count);
        mesh.meshVertexCount = 3;
        // The third index names the face's last vertex: 65535 still fits in 16 bits, whereas 65536
        // would become 0.
        w.meshVertices = {0, 1, static_cast<int32_t>(count - 1)};
        w.faces.push_back(mesh);
        w.OneLeafHoldingAllFaces();
        if (count > kMaxFaceVertices) {
            ExpectRefusedKeepingPrevious(w.Write(), BspError::kBadVertexRange, "one vertex past");
            continue;
        }
        const std::vector<uint8_t> bytes = w.Write();
        LevelData data;
        ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
        EXPECT_EQ(data.indices.at(2), 65535);
    }
}

TEST(BspReaderHostile, PatchesPastTheirControlPointsOrOddSizesAreNotTessellated) {
    for (auto [w0, h0] : {std::pair{5, 5}, std::pair{2, 3}, std::pair{3, 2}, std::pair{65535, 65535},
                          std::pair{INT32_MAX, INT32_MAX}}) {
        // An unusable patch size does not refuse the level; the face stays, without a mesh. 5 x 5
        // needs 25 of the nine control points, and 2 x 3 and 3 x 2 have an even side. The huge
        // sizes aim at the product: 65535 squared is negative as a signed 32-bit number, and
        // INT32_MAX squared wraps to 1, which would seem to fit.
        LevelWriter w = FullLevel();
        w.faces[2].patchSize[0] = w0;
        w.faces[2].patchSize[1] = h0;
        const std::vector<uint8_t> bytes = w.Write();
        LevelData data;
        ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
        EXPECT_EQ(data.worldFaces[2].patch, -1) << w0 << "x" << h0;
        EXPECT_TRUE(data.patches.empty());
    }
    // A patch of no control points in a level without vertices.
    LevelWriter w;
    w.textures = {"textures/base/wall"};
    w.faces.resize(1);
    // Size 0 x 0 with no vertices anywhere: the reader must not need a first control point to
    // exist.
    w.faces[0].type = 2;
    w.OneLeafHoldingAllFaces();
    const std::vector<uint8_t> bytes = w.Write();
    LevelData data;
    ASSERT_EQ(ReadBspLevel(bytes.data(), bytes.size(), data), BspError::kNone);
    EXPECT_EQ(data.worldFaces[0].patch, -1);
}

TEST(BspReaderHostile, TextureNamesWithoutTerminatorStopAtSixtyFourBytes) {
    LevelWriter w = FullLevel();
    w.textures[0] = std::string(64, 'x');
    std::vector<uint8_t> exact = w.Write();
    // The flags and contents after the name hold no zero byte either.
    int32_t offset, length;
    LevelWriter::LumpOf(exact, kLumpTextures, offset, length);
    // Write() leaves these eight bytes zero, which would end an overlong read by luck. Filled with
    // 'y', they would show up in the name if the reader went past 64 bytes.
    std::memset(exact.data() + offset + 64, 'y', 8);
    LevelData data;
    ASSERT_EQ(ReadBspLevel(exact.data(), exact.size(), data), BspError::kNone);
    EXPECT_EQ(data.textureNames[0], std::string(64, 'x'));
}

}  // namespace
