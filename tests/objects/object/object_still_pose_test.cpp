// An object left still for some frames, then moved by one command: the next frame shows it
// where the command put it. The camera is at (0, 0, -10) looking along +z; an unlit cube of
// edge 2 at the origin shows its front face, at 9 units, about 46 pixels each way from the
// centre, so one unit there is about 46 pixels.
#include "objects/object/object_collision_commands.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_limb_commands.h"
#include "objects/object/object_position_commands.h"
#include "objects/object/object_vertex_data_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::Near;
using render_test::RenderTest;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Limbs 1 and 2, copies of the cube, at 3 units right and 3 units up of the root.
void TwoLimbs() {
    MakeMeshFromObject(1, 1);
    AddLimb(1, 1, 1);
    AddLimb(1, 2, 1);
    OffsetLimb(1, 1, 3, 0, 0);
    OffsetLimb(1, 2, 0, 3, 0);
}

// The same, never culled: no bounds are made again before its draw.
void TwoLimbsNeverCulled() {
    TwoLimbs();
    SetObjectRadius(1, 0);
}

// Limb 2 hanging below limb 1: it is placed by both offsets, 3 right and 3 up.
void LinkedLimbs() {
    TwoLimbs();
    LinkLimb(1, 1, 2);
}

struct Writer {
    const char* name;
    void (*setup)();
    void (*move)();
    int x, y;  // a pixel the cube covers only after the move
};

const Writer kWriters[] = {
    {"PositionObject", nullptr, [] { PositionObject(1, 3, 0, 0); }, 458, 240},
    {"MoveObjectRight", nullptr, [] { MoveObjectRight(1, 3); }, 458, 240},
    // Turned 45 degrees about z, the face's corners reach about 65 pixels along x.
    {"RotateObject", nullptr, [] { RotateObject(1, 0, 0, 45); }, 376, 240},
    {"ZRotateObject", nullptr, [] { ZRotateObject(1, 45); }, 376, 240},
    {"RollObjectLeft", nullptr, [] { RollObjectLeft(1, 45); }, 376, 240},
    {"ScaleObject", nullptr, [] { ScaleObject(1, 300, 300, 300); }, 420, 240},
    {"OffsetLimb", nullptr, [] { OffsetLimb(1, 0, 3, 0, 0); }, 458, 240},
    {"RotateLimb", nullptr, [] { RotateLimb(1, 0, 0, 0, 45); }, 376, 240},
    {"ScaleLimb", nullptr, [] { ScaleLimb(1, 0, 300, 300, 300); }, 420, 240},
    // Limb 2 goes from 3 up to 3 right and 3 up.
    {"LinkLimb", TwoLimbs, [] { LinkLimb(1, 1, 2); }, 458, 102},
    {"LinkLimb, never culled", TwoLimbsNeverCulled, [] { LinkLimb(1, 1, 2); }, 458, 102},
    // A linked limb moved: its place is its offset after its parent's.
    {"OffsetLimb below a limb", LinkedLimbs, [] { OffsetLimb(1, 2, 0, -3, 0); }, 458, 378},
};

TEST_F(RenderTest, AStillObjectMovedByAnyWriterIsDrawnWhereItWasPut) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        MakeObjectCube(1, 2);
        SetObjectLight(1, 0);
        if (w.setup) w.setup();
        for (int still = 0; still < 2; ++still) Frame();
        const auto before = Frame();
        EXPECT_FALSE(Near(before.At(w.x, w.y), kWhite, 60)) << std::hex << before.At(w.x, w.y);
        w.move();
        const auto after = Frame();
        EXPECT_TRUE(Near(after.At(w.x, w.y), kWhite)) << std::hex << after.At(w.x, w.y);
        EXPECT_EQ(Error(), 0);
        DeleteObject(1);
        if (w.setup) DeleteMesh(1);
    }
}

}  // namespace
