// Terrain grids: building, the point commands and their errors, random heights, vertices,
// shifts with wrap-around and ground heights.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/core/camera_links.h"
#include "runtime/support/maths_commands.h"
#include "scene/matrix/matrix_limits.h"
#include "tests/scene/matrix_test_support.h"

namespace scene_test {
namespace {

using namespace vantor::matrix;

// Exercises terrain grids through their numbered commands and checks the results by getters, by
// the grid's record and by the vertices it would draw. A grid of n by m tiles has n + 1 by m + 1
// points: heights and normals belong to points, tile numbers to tiles. Edits are made point by
// point, and tests that read edited vertices call UpdateMatrix first. Failures arrive in
// errorWord, so a test sets it to 0 before each command whose report it checks in a loop. A number
// in use is refused by CreateMatrix, so loops that rebuild a grid delete it at the end of each
// round.
class MatrixGridTest : public MatrixTest {};

// One row of the error table: a command to run and the code it must leave in errorWord. Rows run
// in order on the same library state, so a row that wrongly succeeds can upset later ones: "delete
// missing" needs all the creates of number 2 before it to have failed.
struct ErrorCase {
    const char* name;
    std::function<void()> command;
    int error;
};

TEST_F(MatrixGridTest, CommandsReportTheirErrors) {
    CreateMatrix(1, 100, 100, 4, 4);
    ASSERT_EQ(errorWord, 0);
    // Grid 1 has 4 x 4 tiles, so heights accept 0 to 4 on each axis and tiles only 0 to 3. That is
    // why column 4 is an error for SetMatrixTile while only column 5 is one for SetMatrixHeight.
    // Without a texture the grid has a single tile number, 1, so both 0 and 2 are refused. INT_MAX
    // tiles would need INT_MAX + 1 points across, which no int can hold.
    const ErrorCase cases[] = {
        {"create taken", [] { CreateMatrix(1, 10, 10, 1, 1); }, kErrorMatrixExists},
        {"create number 0", [] { CreateMatrix(0, 10, 10, 1, 1); }, kErrorMatrixNumberIllegal},
        {"create size 0", [] { CreateMatrix(2, 0, 10, 1, 1); }, kErrorMatrixSizeIllegal},
        {"create depth NaN", [] { CreateMatrix(2, 10, std::nanf(""), 1, 1); }, kErrorMatrixSizeIllegal},
        {"create tiles 0", [] { CreateMatrix(2, 10, 10, 0, 1); }, kErrorMatrixTilesIllegal},
        {"create width 0.5", [] { CreateMatrix(2, 0.5f, 10, 1, 1); }, kErrorMatrixBuildFailed},
        {"create INT_MAX tiles across", [] { CreateMatrix(2, 10, 10, INT_MAX, 1); }, kErrorMatrixBuildFailed},
        {"create INT_MAX tiles both ways", [] { CreateMatrix(2, 10, 10, INT_MAX, INT_MAX); }, kErrorMatrixBuildFailed},
        {"delete missing", [] { DeleteMatrix(2); }, kErrorMatrixMissing},
        {"height above range", [] { GetMatrixHeight(22000001, 0, 0); }, kErrorMatrixNumberIllegal},
        {"height off grid", [] { SetMatrixHeight(1, 5, 0, 1); }, kErrorMatrixPointIllegal},
        {"height below grid", [] { GetMatrixHeight(1, 0, -1); }, kErrorMatrixPointIllegal},
        {"tile on last column", [] { SetMatrixTile(1, 4, 0, 1); }, kErrorMatrixPointIllegal},
        {"tile on last row", [] { SetMatrixTile(1, 0, 4, 1); }, kErrorMatrixPointIllegal},
        {"tile number 2 of 1", [] { SetMatrixTile(1, 0, 0, 2); }, kErrorMatrixTileNumberIllegal},
        {"fill tile 0", [] { FillMatrix(1, 5, 0); }, kErrorMatrixTileNumberIllegal},
        {"texture image 0", [] { SetMatrixTexture(1, 0, 1, 1); }, kErrorImageNumberIllegal},
        {"texture without image", [] { SetMatrixTexture(1, 9, 1, 1); }, kErrorImageNoTexture},
        {"position from missing vector", [] { PositionMatrixFromVector(1, 77); }, kErrorVectorMissing},
        {"exists above range", [] { MatrixExists(-1); }, kErrorMatrixNumberIllegal},
    };
    for (const ErrorCase& c : cases) {
        // Neighbouring rows often expect the same code, so without this reset a command that
        // reports nothing would pass on the code left by the row before.
        errorWord = 0;
        c.command();
        EXPECT_EQ(errorWord, c.error) << c.name;
    }
    EXPECT_EQ(MatrixExists(2), 0);
    EXPECT_EQ(GetMatrixHeight(1, 0, 0), 0.0f);  // the failed fill changed nothing
    // The last row left kErrorMatrixNumberIllegal in the word; it has to go before the check that
    // a missing grid reports nothing.
    errorWord = 0;
    EXPECT_EQ(MatrixExists(2), 0);
    EXPECT_EQ(errorWord, 0);  // a missing grid is no error for MatrixExists
}

// What the published camera links were asked to place, one row a call.
std::vector<std::vector<float>> placements;

// The camera is placed at the middle of the new grid on the ground: 100 x 60 units give x 50 and z
// 30. The single expected row also proves that neither the grid made before publishing nor the
// refused one called the link.
TEST_F(MatrixGridTest, NewGridPlacesTheCameraThroughThePublishedLinks) {
    CreateMatrix(1, 10, 10, 1, 1);  // nothing published: no camera to place
    vantor::core::CameraLinks links;
    links.autoPlaceCamera = [](float x, float y, float z, float size) { placements.push_back({x, y, z, size}); };
    vantor::core::PublishCameraLinks(links);
    CreateMatrix(2, 100, 60, 4, 4);
    CreateMatrix(2, 100, 60, 4, 4);  // refused: places nothing
    // Empty links take the recorder away again, so grids made by later tests do not add rows to
    // placements.
    vantor::core::PublishCameraLinks({});
    EXPECT_EQ(placements, (std::vector<std::vector<float>>{{50, 0, 30, 16}}));
    // The refused second CreateMatrix left its error in the word.
    errorWord = 0;
}

// A width of 0.5 is above zero and so passes the size check, which reports a different error; it
// fails only later, in the build, once it has been cut to a whole number.
TEST_F(MatrixGridTest, WidthTruncatedToZeroFailsTheBuildWithItsMessage) {
    CreateMatrix(3, 0.5f, 10, 1, 1);
    EXPECT_EQ(errorWord, kErrorMatrixBuildFailed);
    EXPECT_EQ(LastWarning(), "Invalid parameter specifed for matrix creation");
    EXPECT_EQ(MatrixExists(3), 0);
}

// Tile counts whose buffer sizes wrap in 32 bits are refused, not built small.
TEST_F(MatrixGridTest, GridsTooLargeForABufferAreRefused) {
    // Each tile has four vertices of its own. 65536 x 65536 is 2^32 tiles, which wraps to 0; 1 x
    // 2^30 wraps to 0 once multiplied by four; 40000 x 40000 is 1.6 billion tiles, which still
    // fits an int, but its 6.4 billion vertices do not fit 32 bits.
    const int sizes[][2] = {{65536, 65536}, {1, 1 << 30}, {40000, 40000}};
    for (const auto& s : sizes) {
        errorWord = 0;
        CreateMatrix(4, 1000, 1000, s[0], s[1]);
        EXPECT_EQ(errorWord, kErrorMatrixBuildFailed) << s[0] << " x " << s[1];
        EXPECT_EQ(MatrixExists(4), 0);
    }
}

TEST_F(MatrixGridTest, IndicesSplitIntoChunksAboveOneBuffer) {
    struct Case {
        int tilesX, tilesZ;
        std::vector<uint32_t> chunks;  // empty: one buffer
    };
    // A tile is two triangles, or six indices. 10922 tiles make 21844 triangles and 65532 indices,
    // the most one buffer takes here; one tile more would need 65538, so its two triangles go to a
    // second chunk. 200 x 200 tiles make 80000 triangles: three full chunks of 21844 and a rest of
    // 14468.
    const Case cases[] = {{1, 1, {}}, {10922, 1, {}}, {10923, 1, {21844, 2}}, {200, 200, {21844, 21844, 21844, 14468}}};
    for (const Case& c : cases) {
        CreateMatrix(5, 1000, 1000, c.tilesX, c.tilesZ);
        MatrixRecord* r = FindMatrixRecord(5);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->chunkTriangles, c.chunks) << c.tilesX << " x " << c.tilesZ;
        // The single index buffer and the chunks exclude each other, so code that draws or frees a
        // grid has to look at which of the two it holds.
        EXPECT_EQ(r->indices != nullptr, c.chunks.empty());
        // Number 5 must be free for the next round; otherwise CreateMatrix would be refused and
        // the lookup would find the previous grid.
        DeleteMatrix(5);
    }
}

TEST_F(MatrixGridTest, NewGridIsWireframeAndRotatedOntoTheGround) {
    CreateMatrix(1, 300, 200, 3, 2);
    EXPECT_EQ(MatrixIsWireframe(1), 1);
    EXPECT_EQ(MatrixHasTexture(1), 0);
    EXPECT_EQ(GetMatrixTileCount(1), 1);
    // Tile (1, 1) corner 2 lies at local (200, 200, 0), world (200, 0, 200).
    MatrixVertex v = Vertex(1, 1, 1, 2);
    EXPECT_FLOAT_EQ(v.x, 200);
    EXPECT_FLOAT_EQ(v.y, 200);
    EXPECT_EQ(v.diffuse, 0x80FFFFFFu);
    EXPECT_EQ(v.u, 1.0f);
    EXPECT_EQ(v.v, 0.0f);
    // In the grid's own space y runs along the depth and height is negative z. The world matrix
    // turns this onto the ground, so local z -7 must come out as world y 7 and local y 200 as
    // world z 200.
    D3DXVECTOR3 local(v.x, v.y, -7), world;
    D3DXVec3TransformCoord(&world, &local, reinterpret_cast<D3DXMATRIX*>(&FindMatrixRecord(1)->transform.world));
    EXPECT_NEAR(world.x, 200, 1e-3);
    EXPECT_NEAR(world.y, 7, 1e-3);
    EXPECT_NEAR(world.z, 200, 1e-3);
}

TEST_F(MatrixGridTest, UpdateWritesHeightsNormalsAndTileCoordinates) {
    CreateMatrix(1, 40, 40, 2, 2);
    SetMatrixHeight(1, 1, 1, 12);  // the middle point: a corner of all four tiles
    SetMatrixHeight(1, 2, 2, 3);   // the far corner accepts a height
    SetMatrixNormal(1, 1, 1, 0, 1, 0);
    UpdateMatrix(1);
    // One point is stored as a separate vertex in every tile that touches it, and all copies must
    // agree or the surface tears. Corners count 0 at (x, z), 1 at (x, z + 1), 2 at (x + 1, z + 1)
    // and 3 at (x + 1, z), so the middle point is a different corner in each of the four tiles.
    EXPECT_EQ(Vertex(1, 1, 1, 0).z, -12);
    EXPECT_EQ(Vertex(1, 0, 1, 3).z, -12);
    EXPECT_EQ(Vertex(1, 1, 0, 1).z, -12);
    EXPECT_EQ(Vertex(1, 0, 0, 2).z, -12);
    EXPECT_EQ(Vertex(1, 1, 1, 2).z, -3);
    EXPECT_EQ(Vertex(1, 0, 0, 2).nz, -1);  // world (0, 1, 0) kept as (0, 0, -1)
    // Tile 0 before a texture: one texture tile before the first, v from -1 to 0.
    EXPECT_EQ(Vertex(1, 0, 0, 0).v, 0.0f);
    EXPECT_EQ(Vertex(1, 0, 0, 1).v, -1.0f);
    MakeImage(7, 0xFFFF0000, 0xFFFF0000);
    SetMatrixTexture(1, 7, 2, 2);
    SetMatrixTileInset(1, 0.125f, 0.0625f);
    SetMatrixTile(1, 1, 0, 4);  // column 1, row 1 of the texture
    UpdateMatrix(1);
    // Tile 4 covers u and v from 0.5 to 1 of the 2 x 2 texture. The insets pull each side inwards:
    // u runs from 0.5 + 0.125 = 0.625 to 0.875, v from 0.5625 to 0.9375. Corner 0 has the larger v
    // because v falls as z grows.
    const MatrixVertex c0 = Vertex(1, 1, 0, 0), c2 = Vertex(1, 1, 0, 2);
    EXPECT_FLOAT_EQ(c0.u, 0.625f);
    EXPECT_FLOAT_EQ(c0.v, 0.9375f);
    EXPECT_FLOAT_EQ(c2.u, 0.875f);
    EXPECT_FLOAT_EQ(c2.v, 0.5625f);
    EXPECT_EQ(GetMatrixTileCount(1), 4);
    EXPECT_EQ(MatrixIsWireframe(1), 0);
    SetMatrixTexture(1, 7, 65536, 65536);  // a count past an int is cut to the largest
    EXPECT_EQ(GetMatrixTileCount(1), INT_MAX);
}

TEST_F(MatrixGridTest, RandomHeightsFollowTheEngineGenerator) {
    CreateMatrix(1, 100, 100, 3, 3);
    SeedRandom(1234);
    SetRandomMatrixHeights(1, 50);
    // Seeding again replays the same sequence. The loops below must keep z outside and x inside,
    // since the grid takes one draw per point, row by row.
    SeedRandom(1234);
    for (int z = 0; z <= 3; ++z)
        for (int x = 0; x <= 3; ++x)
            EXPECT_EQ(GetMatrixHeight(1, x, z), static_cast<float>(vantor::support::DrawRandom() % 50));
    // A range of 0 cannot serve as a divisor for the remainder, so it has to be handled apart and
    // gives a flat grid.
    SetRandomMatrixHeights(1, 0);
    EXPECT_EQ(GetMatrixHeight(1, 2, 2), 0.0f);
}

TEST_F(MatrixGridTest, ShiftsMoveContentWithWrapAround) {
    // A 3 x 2 tile grid; the heights name their points (10 z + x), tiles their tiles.
    struct Case {
        const char* name;
        void (*shift)(int);
        float heights[3][4];  // rows z = 0..2
        int tiles[2][3];
    };
    // Up moves rows towards +z: old row 0 becomes row 1, old row 1 wraps to row 0, and the far
    // edge, row 2, repeats the new row 0. The old edge heights 20 to 23 are lost. Every shift ends
    // with opposite edges equal along its axis, as right does with 2, 0, 1, 2. Tiles have no such
    // extra edge, so they simply rotate, and with two rows up and down give the same tiles.
    const Case cases[] = {
        {"up", ShiftMatrixUp, {{10, 11, 12, 13}, {0, 1, 2, 3}, {10, 11, 12, 13}}, {{4, 5, 6}, {1, 2, 3}}},
        {"down", ShiftMatrixDown, {{10, 11, 12, 13}, {20, 21, 22, 23}, {10, 11, 12, 13}}, {{4, 5, 6}, {1, 2, 3}}},
        {"right", ShiftMatrixRight, {{2, 0, 1, 2}, {12, 10, 11, 12}, {22, 20, 21, 22}}, {{3, 1, 2}, {6, 4, 5}}},
        {"left", ShiftMatrixLeft, {{1, 2, 3, 1}, {11, 12, 13, 11}, {21, 22, 23, 21}}, {{2, 3, 1}, {5, 6, 4}}},
    };
    for (const Case& c : cases) {
        CreateMatrix(1, 30, 20, 3, 2);
        MakeImage(7, 0xFFFFFFFF, 0xFFFFFFFF);
        // Splitting the texture 3 x 2 makes tile numbers 1 to 6 valid, so each tile can carry its
        // own; an untextured grid would accept only 1.
        SetMatrixTexture(1, 7, 3, 2);
        for (int z = 0; z <= 2; ++z)
            for (int x = 0; x <= 3; ++x) SetMatrixHeight(1, x, z, static_cast<float>(10 * z + x));
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 3; ++x) SetMatrixTile(1, x, z, 3 * z + x + 1);
        c.shift(1);
        for (int z = 0; z <= 2; ++z)
            for (int x = 0; x <= 3; ++x) EXPECT_EQ(GetMatrixHeight(1, x, z), c.heights[z][x]) << c.name << x << z;
        MatrixRecord* r = FindMatrixRecord(1);
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(r->Point(x, z).tile, c.tiles[z][x]) << c.name << x << z;
        DeleteMatrix(1);
    }
}

TEST_F(MatrixGridTest, GroundHeightsInsideTilesAndAtEdges) {
    // 2 x 2 tiles of 10 x 20 units; heights (x, z): (1,0) 10, (1,1) 20, (2,2) 40, others 0.
    CreateMatrix(1, 20, 40, 2, 2);
    SetMatrixHeight(1, 1, 0, 10);
    SetMatrixHeight(1, 1, 1, 20);
    SetMatrixHeight(1, 2, 2, 40);
    struct Case {
        float x, z, height;
    };
    // The diagonal joins a tile's (0, 0) and (1, 1) corners. At (8, 4) the point is 0.8 across and
    // 0.2 deep, on the side of corner (1, 0): 0.8 x 10 + 0.2 x (20 - 10) = 10. At (2, 16) it is on
    // the side of corner (0, 1), whose height is 0: 0.2 x 20 = 4. Beyond a far edge the coordinate
    // is held at that edge, so (30, 40) reads the corner height 40.
    const Case cases[] = {
        {0, 0, 0},    {10, 0, 10},  {10, 20, 20}, {20, 40, 40},  // grid points
        {5, 0, 5},    {10, 10, 15}, {5, 10, 10},                 // edges and the diagonal
        {8, 4, 10},   {2, 16, 4},                                // both triangles of tile (0, 0)
        {15, 30, 30},                                            // inside tile (1, 1)
        {30, 20, 0},  {30, 40, 40}, {10, 60, 0},                 // beyond the far edges: flat
    };
    for (const Case& c : cases) EXPECT_NEAR(GetGroundHeight(1, c.x, c.z), c.height, 1e-4) << c.x << ", " << c.z;
}

TEST_F(MatrixGridTest, GroundHeightsOnLongTilesFollowTheDrawnDiagonal) {
    // One tile 10 wide and 20 deep; the drawn diagonal runs from (0, 0) to (10, 20).
    CreateMatrix(1, 10, 20, 1, 1);
    SetMatrixHeight(1, 1, 0, 10);
    SetMatrixHeight(1, 1, 1, 20);
    struct Case {
        float x, z, height;
    };
    // The triangle must be chosen by fractions of the tile, not by units. At (8, 12) the units
    // alone (8 < 12) would pick the wrong triangle and give 0.8 x 20 = 16; the fractions 0.8 and
    // 0.6 give 0.8 x 10 + 0.6 x 10 = 14.
    const Case cases[] = {
        {8, 12, 14},  // below the diagonal (0.8 across, 0.6 down): the triangle with (10, 0)
        {2, 14, 4},   // above it: the triangle with (0, 20)
        {5, 10, 10},  // on it
    };
    for (const Case& c : cases) EXPECT_NEAR(GetGroundHeight(1, c.x, c.z), c.height, 1e-4) << c.x << ", " << c.z;
}

// Unlike finite points past the far edges, which take the edge's height, a NaN or an infinity on
// either axis gives 0 and an error, even when the other coordinate lies on the grid.
TEST_F(MatrixGridTest, NonFiniteGroundCoordinatesAreOutsideTheGrid) {
    CreateMatrix(1, 20, 40, 2, 2);
    SetMatrixHeight(1, 2, 2, 40);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float coordinates[][2] = {{nan, 5}, {5, nan}, {inf, 5}, {-inf, 5}, {5, inf}, {inf, -inf}};
    for (const auto& c : coordinates) {
        // All rows expect the same error, so a leftover one would hide a row that reports nothing.
        errorWord = 0;
        EXPECT_EQ(GetGroundHeight(1, c[0], c[1]), 0.0f) << c[0] << ", " << c[1];
        EXPECT_EQ(errorWord, kErrorMatrixPointIllegal);
    }
}

TEST_F(MatrixGridTest, PositionAndTransformsMoveTheGrid) {
    CreateMatrix(1, 3000, 3000, 10, 10);
    PositionMatrix(1, -500, -10, -500);
    EXPECT_EQ(GetMatrixPositionX(1), -500);
    EXPECT_EQ(GetMatrixPositionY(1), -10);
    EXPECT_EQ(GetMatrixPositionZ(1), -500);
    CreateVector3(3);
    CopyMatrixPositionToVector(1, 3);
    EXPECT_EQ(GetVector3(3).z, -500);
    SetVector3(3, 1, 2, 3);
    PositionMatrixFromVector(1, 3);
    EXPECT_EQ(GetMatrixPositionY(1), 2);
    // The vector left the grid at z 3, so a move of 5 along its up axis ends at 8.
    MatrixTransforms().MoveEntityUp(1, 5);  // the grid's up axis is world +z after its turn
    EXPECT_NEAR(GetMatrixPositionZ(1), 8, 1e-4);
    DeleteMatrix(1);
    // The transforms hold a pointer to the grid they work on; it must be null after the delete, or
    // it would lead to a grid that no longer exists.
    EXPECT_EQ(MatrixTransforms().Target(), nullptr);
}

TEST_F(MatrixGridTest, RoundsImageSizesUpToPowersOfTwo) {
    // 0 gives 1, exact powers stay as they are, and 5000 comes back unchanged instead of growing
    // to 8192: past 4096 there is no rounding.
    const int cases[][2] = {{0, 1}, {1, 1}, {3, 4}, {512, 512}, {2049, 4096}, {4096, 4096}, {5000, 5000}};
    for (const auto& c : cases) EXPECT_EQ(RoundUpToPowerOfTwo(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace scene_test

namespace scene_test {
namespace {

TEST_F(MatrixGridTest, SetUpLightsTheGroundAndARefreshRemovesEveryGrid) {
    // Fog is switched on first so that the 0 read below can only come from Constructor.
    Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    vantor::matrix::Constructor(nullptr, nullptr);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(RenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_LINEAR));
    // Direct3D keeps the fog end as the bits of a float in a DWORD state, so it has to be read
    // back as a float.
    EXPECT_EQ(RenderStateFloat(D3DRS_FOGEND), 50000.0f);
    const D3DLIGHT9 light = DeviceLight(0);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Direction.y, -0.7f);
    EXPECT_EQ(light.Range, 5000.0f);
    EXPECT_TRUE(DeviceLightEnabled(0));
    CreateMatrix(1, 10, 10, 1, 1);
    CreateMatrix(2, 10, 10, 1, 1);
    // The call with 0 removes the grids; after the call with 1 their numbers are free and a grid
    // can be built under number 1 again.
    vantor::matrix::RefreshD3D(0);
    EXPECT_EQ(MatrixExists(1) + MatrixExists(2), 0);
    vantor::matrix::RefreshD3D(1);
    CreateMatrix(1, 10, 10, 1, 1);
    EXPECT_EQ(MatrixExists(1), 1);
}

}  // namespace
}  // namespace scene_test
