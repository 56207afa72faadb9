// Adding objects and limbs to the world: what is copied and placed, what is refused, the
// collision meshes and shadow casters, tracking, and the commands with no world.
#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"
#include "objects/model/transform.h"
#include "runtime/core/core_record.h"
#include "tests/objects/world/world_test_support.h"

namespace world_test {
namespace {

using vantor::objects::world::kFacePlusX;

// A flat square of 100 by 100 units in the plane y = 0, the panel most tests here add.
const D3DXVECTOR3 kLow(0, 0, 0), kHigh(100, 0, 100);

// The vertices of the voxel shell the world makes of a mesh's copy.
int ShellVertices(const model::MeshRecord* mesh) {
    // The shell takes the place of the mesh it is built from, so it is made on a local copy and
    // the caller's mesh stays as it was.
    model::MeshRecord shell;
    // A failed copy gives -1, which no real vertex count can equal, so the comparison in the
    // caller fails.
    if (!model::CopyMeshWithMatrix(&shell, mesh, nullptr)) return -1;
    using namespace vantor::objects::world;
    vantor::objects::geometry::BuildVoxelShellMesh(&shell, kVoxelCellsAcross, kVoxelCellsUp, kVoxelCellsAcross);
    return int(shell.vertexCount);
}

TEST_F(WorldTest, AnObjectsLimbsAreCopiedIntoWorldSpaceAndTheObjectLeavesThePasses) {
    model::ObjectRecord* r = MakePanel(1, kLow, kHigh, 0xFFFFFFFF);
    ASSERT_NE(r, nullptr);
    model::SetObjectPosition(r, 200, 0, -300);
    // The arguments after the object number are the collision mode, value A, the shadow mode and
    // value B.
    ASSERT_EQ(AddStaticObject(1, 0, 11, 0, 22), 1);
    ASSERT_EQ(World().WorldMeshes().size(), 1u);
    const model::MeshRecord& copy = *World().WorldMeshes()[0];
    EXPECT_NE(&copy, r->root->mesh);
    EXPECT_EQ(copy.placedInWorld, 1);
    // The object's position is added to the corners: (0, 0, 0) moves to (200, 0, -300) and (100,
    // 0, 100) to (300, 0, -200).
    EXPECT_EQ(copy.bounds.minimum, D3DXVECTOR3(200, 0, -300));
    EXPECT_EQ(copy.bounds.maximum, D3DXVECTOR3(300, 0, -200));
    EXPECT_EQ(copy.bounds.worldValueA, 11);
    EXPECT_EQ(copy.bounds.worldValueB, 22);
    EXPECT_EQ(copy.worldObjectNumber, 1);
    EXPECT_EQ(copy.lighting, 0);
    EXPECT_EQ(copy.culling, 0);
    // The source keeps its own vertices, with the values written into its mesh.
    EXPECT_EQ(r->root->mesh->bounds.minimum, kLow);
    EXPECT_EQ(r->root->mesh->bounds.worldValueA, 11);
    EXPECT_EQ(r->inStaticWorld, 1);
    // The object can go: the world keeps its copy.
    DeleteObject(1);
    EXPECT_EQ(World().WorldMeshes().size(), 1u);
    EXPECT_EQ(Error(), 0);
}

// Limb 0 can be added, limb 1 is hidden and limb 2 has no vertices. Adding the object skips the
// last two and still returns 1, while adding either by its own number returns 0.
TEST_F(WorldTest, HiddenAndEmptyLimbsAreSkippedAndTheSameObjectTwiceAddsTwice) {
    ASSERT_NE(MakePanels(1, {{kLow, kHigh}, {kLow, kHigh}, {kLow, kHigh}}), nullptr);
    HideLimb(1, 1);
    model::FindObjectRecord(1)->frameList[2]->mesh->vertexCount = 0;
    ASSERT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(World().WorldMeshes().size(), 1u);
    // Nothing checks for duplicates: a second call puts another copy of limb 0 into the world.
    ASSERT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(World().WorldMeshes().size(), 2u);
    // A limb that is hidden or has no vertices is refused on its own.
    EXPECT_EQ(AddStaticLimb(1, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(AddStaticLimb(1, 2, 0, 0, 0, 0), 0);
    // Limb 3 does not exist, as the object's limbs are 0 to 2.
    EXPECT_EQ(AddStaticLimb(1, 3, 0, 0, 0, 0), 0);
    EXPECT_EQ(AddStaticLimb(1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(World().WorldMeshes().size(), 3u);
    // All limbs hidden: true, nothing added.
    HideLimb(1, 0);
    EXPECT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(World().WorldMeshes().size(), 3u);
    // A missing object returns 0, unlike an object with nothing visible to add.
    EXPECT_EQ(AddStaticObject(99, 0, 0, 0, 0), 0);
}

TEST_F(WorldTest, AnInstanceIsAddedWithItsSourcesMeshesAtItsOwnPlace) {
    ASSERT_NE(MakePanel(1, kLow, kHigh, 0xFFFFFFFF), nullptr);
    InstanceObject(2, 1);
    PositionObject(2, 0, 50, 0);
    ASSERT_EQ(AddStaticObject(2, 0, 5, 0, 0), 1);
    ASSERT_EQ(World().WorldMeshes().size(), 1u);
    // The source stays at the origin, so the height of 50 can only come from the instance's own
    // position.
    EXPECT_EQ(World().WorldMeshes()[0]->bounds.minimum, D3DXVECTOR3(0, 50, 0));
    EXPECT_EQ(World().WorldMeshes()[0]->worldObjectNumber, 2);
    // The object number and the flag go to the instance; the source object is not marked as part
    // of the world.
    EXPECT_EQ(model::FindObjectRecord(1)->inStaticWorld, 0);
    EXPECT_EQ(model::FindObjectRecord(2)->inStaticWorld, 1);
    HideLimb(2, 0);
    ASSERT_EQ(AddStaticObject(2, 0, 5, 0, 0), 1);
    EXPECT_EQ(World().WorldMeshes().size(), 1u) << "the instance's own limb visibility counts";
}

// A root of half size 100 reaches from -100 to 100 in x and z. Bounds equal to that are accepted,
// and 0.001 beyond it is refused.
TEST_F(WorldTest, GeometryOutsideTheRootIsRefusedAndTheCallAddsNothing) {
    MakeStaticWorld(100, 100, 100);
    // On the root's surface is inside.
    ASSERT_NE(MakePanel(1, {-100, 0, -100}, {100, 0, 100}, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    ASSERT_NE(MakePanel(2, {0, 0, 0}, {100.001f, 0, 100}, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(AddStaticObject(2, 0, 0, 0, 0), 0);
    EXPECT_EQ(World().WorldMeshes().size(), 1u);
    // A refused later limb takes the earlier ones of the same call with it.
    ASSERT_NE(MakePanels(3, {{kLow, {100, 0, 50}}, {kLow, {100, 0, 100.001f}}}), nullptr);
    EXPECT_EQ(AddStaticObject(3, 0, 0, 0, 0), 0);
    EXPECT_EQ(World().WorldMeshes().size(), 1u);
    // The collision modes run parallel to the world meshes, so a refused call must leave both
    // lists at the same length.
    EXPECT_EQ(World().CollisionModes().size(), 1u);
    EXPECT_EQ(model::FindObjectRecord(3)->inStaticWorld, 0);
    // Without a root nothing is added.
    DeleteStaticWorld();
    EXPECT_EQ(AddStaticObject(1, 0, 0, 0, 0), 0);
}

TEST_F(WorldTest, CollisionMeshesAndShadowCastersFollowTheModes) {
    // One combination of modes with the collision mesh and the number of casters it must give.
    // Collision 1 makes a box and 2 a voxel shell. Shadow 1 needs the shell whatever the collision
    // mode is, shadow 2 casts from the world mesh itself, and shadow 3 adds no caster.
    struct Case {
        int collision, shadow;
        int collisionVertices;  // 0: none; 24 for a box; kShell: the voxel shell of the copy
        int casters;
    };
    // Negative, so it cannot be mistaken for a real vertex count.
    constexpr int kShell = -2;
    const Case cases[] = {{0, 0, 0, 0},      {1, 0, 24, 0}, {2, 0, kShell, 0}, {0, 1, kShell, 1},
                          {1, 1, kShell, 1}, {0, 2, 0, 1},  {0, 3, 0, 0}};
    for (const Case& c : cases) {
        // A new world for each case makes index 0 in the lists below refer to this case's panel.
        MakeStaticWorld(3000, 3000, 3000);
        model::ObjectRecord* panel = MakePanel(1, kLow, kHigh, 0xFFFFFFFF);
        ASSERT_NE(panel, nullptr);
        // The shell's size is worked out by the same voxel routine rather than written as a
        // number, so the test follows changes to the cell counts.
        const int expected = c.collisionVertices == kShell ? ShellVertices(panel->root->mesh) : c.collisionVertices;
        ASSERT_EQ(AddStaticObject(1, c.collision, 0, c.shadow, 0), 1);
        // The entry is null when the modes ask for no collision mesh, which counts as 0 vertices
        // below.
        const model::MeshRecord* collision = World().CollisionMeshes()[0];
        EXPECT_EQ(collision ? int(collision->vertexCount) : 0, expected) << c.collision << " " << c.shadow;
        EXPECT_EQ(int(World().Casters().size()), c.casters) << c.collision << " " << c.shadow;
        EXPECT_EQ(World().WorldMeshes()[0]->worldShadowMode, c.shadow);
        if (c.shadow == 1) {
            // The caster shares the collision mesh instead of having a shell of its own.
            EXPECT_EQ(World().Casters()[0].mesh, collision);
        }
        if (c.shadow == 2) {
            EXPECT_EQ(World().Casters()[0].mesh, World().WorldMeshes()[0].get());
        }
        DeleteObject(1);
    }
}

TEST_F(WorldTest, AShadowCasterPutsTheCoreInStencilShadowMode) {
    CoreRecord* core = GetCoreRecord();
    // Both fields start at 2, so that the 1 expected below shows that adding the caster wrote
    // them.
    core->specialPass = 2;
    core->renderPassCount = 2;
    const int before = core->shadowValue;
    ASSERT_NE(MakePanel(1, kLow, kHigh, 0xFFFFFFFF), nullptr);
    ASSERT_EQ(AddStaticObject(1, 0, 0, 2, 0), 1);
    EXPECT_EQ(core->specialPass, 1);
    EXPECT_EQ(core->renderPassCount, 1);
    // Compared with the value read before, because the test does not set where it starts.
    EXPECT_EQ(core->shadowValue, before + 1);
}

TEST_F(WorldTest, StripsAndUnindexedMeshesBecomeIndexedLists) {
    // A ceiling: its centre lies in the area below, which takes its triangles.
    model::ObjectRecord* r = MakePanel(1, {0, 100, 0}, {100, 100, 100}, 0xFFFFFFFF);
    ASSERT_NE(r, nullptr);
    // The same quad as a strip of four vertices without indices.
    model::MeshRecord* m = r->root->mesh;
    // The mesh is changed in place: four strip vertices give 4 - 2 = 2 triangles, drawn without an
    // index list.
    m->primitiveType = D3DPT_TRIANGLESTRIP;
    m->indexData.clear();
    m->indexCount = 0;
    m->drawPrimitiveCount = 2;
    ASSERT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    const model::MeshRecord& copy = *World().WorldMeshes()[0];
    EXPECT_EQ(copy.primitiveType, D3DPT_TRIANGLELIST);
    // A strip's second triangle is wound the other way round, so vertices 1, 2, 3 become 2, 1, 3.
    // Without the swap it would face away from the first.
    EXPECT_EQ(copy.indexData, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(copy.drawPrimitiveCount, 2);
    // Both triangles reach the collision lists and the rays.
    ASSERT_EQ(BuildStaticWorld(), 1);
    std::size_t triangles = 0;
    for (int i = 0; i < World().AreaCount(); ++i) triangles += World().Areas()[std::size_t(i)].triangles.size();
    // Summed over all areas, so this also shows that neither triangle is stored twice.
    EXPECT_EQ(triangles, 2u);
    // The ray starts at y = 150 and meets the ceiling at y = 100, so the distance returned is 50,
    // half of its length.
    EXPECT_EQ(StaticWorldRayCast(90, 150, 90, 90, 50, 90), 50);
}

// Tracking does not count how often an object was attached: one detach undoes two attaches.
TEST_F(WorldTest, AnObjectTrackedTwiceIsUntrackedAtOnce) {
    ASSERT_NE(MakePanel(1, kLow, kHigh, 0xFFFFFFFF), nullptr);
    model::ObjectRecord* r = model::FindObjectRecord(1);
    AttachObjectToStaticWorld(1);
    AttachObjectToStaticWorld(1);
    DetachObjectFromStaticWorld(1);
    EXPECT_FALSE(World().IsTracked(r));
    EXPECT_EQ(World().TrackedCount(), 0u);
    // Untracking what is not tracked still shows it.
    r->portalVisible = 0;
    DetachObjectFromStaticWorld(1);
    EXPECT_EQ(r->portalVisible, 1);
    // Object 77 does not exist, so the call reports the error and tracks nothing.
    AttachObjectToStaticWorld(77);
    EXPECT_EQ(World().TrackedCount(), 0u);
    EXPECT_EQ(Error(), vantor::objects::model::kErrorObjectMissing);
}

TEST_F(WorldTest, WithoutAWorldTheCommandsDoNothing) {
    ASSERT_NE(MakePanel(1, kLow, kHigh, 0xFFFFFFFF), nullptr);
    DeleteStaticWorld();
    EXPECT_EQ(vantor::objects::object::GetStaticWorld(), nullptr);
    EXPECT_EQ(AddStaticObject(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(AddStaticLimb(1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(BuildStaticWorld(), 0);
    EXPECT_EQ(StaticWorldRayCast(0, 10, 0, 0, -10, 0), 0);
    EXPECT_EQ(StaticWorldSlide(0, 10, 0, 0, -10, 0, 1), 0);
    // The commands from here to the debug switch return nothing; the error check at the end of the
    // test covers them.
    AttachObjectToStaticWorld(1);
    SetupStaticDecals(1, 1, 1);
    AddStaticDecal(10, 0);
    SetStaticWorldLight(1, 0, 0, 0, 100);
    StaticWorldDebugOn();
    EXPECT_EQ(GetObjectStatistic(4), 0);
    // A whole frame must also run with no world to draw.
    StepFrame();
    // A new world starts empty: what the old one had must be added again.
    MakeStaticWorld(3000, 3000, 3000);
    ASSERT_NE(vantor::objects::object::GetStaticWorld(), nullptr);
    EXPECT_EQ(World().WorldMeshes().size(), 0u);
    EXPECT_EQ(World().RootArea()->halfSize, D3DXVECTOR3(3000, 3000, 3000));
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

// The refresh is called with 0 and then with 1. Afterwards a world exists with a root of half size
// 3000 but no meshes, so the level has to be added and built again.
TEST_F(WorldTest, ADeviceRefreshReplacesTheWorldBeforeItsBuffersGo) {
    AddModuleLevel({{"..", ".."}});
    ASSERT_EQ(BuildStaticWorld(), 1);
    SetupStaticDecals(0, 1, 1);
    vantor::objects::object::RefreshD3D(0);
    vantor::objects::object::RefreshD3D(1);
    ASSERT_NE(vantor::objects::object::GetStaticWorld(), nullptr);
    EXPECT_TRUE(World().WorldMeshes().empty());
    EXPECT_EQ(World().RootArea()->halfSize, D3DXVECTOR3(3000, 3000, 3000));
    // Runs the frame loop on the replaced world, where a leftover use of the old one would show.
    StepFrame();
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

TEST_F(WorldTest, ADeclaredTangentFrameTurnsWithTheMesh) {
    // Four vectors of three floats at byte offsets 0, 12, 24 and 36 make a vertex of 48 bytes, the
    // stride used below.
    const D3DVERTEXELEMENT9 layout[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                        {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
                                        D3DDECL_END()};
    model::ObjectRecord* r = model::NewObject(1, "tangents");
    ASSERT_NE(r, nullptr);
    model::MeshRecord* m = r->root->mesh;
    ASSERT_TRUE(model::SetupMeshFromDeclaration(m, layout, 48, 3, 3));
    const float corners[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    for (int v = 0; v < 3; ++v) {
        // Position, then normal (0, 1, 0), tangent (1, 0, 0) and binormal (0, 0, 1).
        const float vertex[12] = {corners[v][0], corners[v][1], corners[v][2], 0, 1, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(m->vertexData.data() + v * 48, vertex, sizeof vertex);
        m->indexData[std::size_t(v)] = std::uint32_t(v);
    }
    m->drawVertexCount = 3;
    m->drawPrimitiveCount = 1;
    // The bounds come from the vertices, so they are computed after the loop has written them.
    model::ComputeMeshBounds(m);
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 1));
    r = model::FindObjectRecord(1);
    // A quarter turn about y takes +x to -z and +z to +x.
    model::SetObjectAngles(r, 0, 90, 0);
    ASSERT_EQ(AddStaticObject(1, 0, 0, 0, 0), 1);
    const float* copied = reinterpret_cast<const float*>(World().WorldMeshes()[0]->vertexData.data());
    // Floats 6 to 8 are the tangent, turned from (1, 0, 0) to (0, 0, -1); floats 9 to 11 are the
    // binormal, turned from (0, 0, 1) to (1, 0, 0). If the copy turned just positions and normals,
    // both would keep their old values.
    EXPECT_NEAR(copied[6], 0, 1e-5);
    EXPECT_NEAR(copied[8], -1, 1e-5);
    EXPECT_NEAR(copied[9], 1, 1e-5);
    EXPECT_NEAR(copied[11], 0, 1e-5);
}

}  // namespace
}  // namespace world_test
