// The object library in the started engine: wiring, finishing and deleting objects, the
// refresh round, the static world, cameras aligned with an object, and the data services.
#include <cstring>
#include <vector>

#include "objects/model/mesh_data.h"
#include "objects/model/transform.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_hooks.h"
#include "objects/object/object_limits.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/object_links.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_commands.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

using vantor::objects::object::DeleteObjectRecord;
using vantor::objects::object::FinishNewObject;
using vantor::objects::object::GetStaticWorld;

// Checks the tables through which the core reaches this library, then watches one tracked object
// through three frames. The slots are compared with null and not called here.
TEST_F(ObjectTest, TheLibraryIsWiredIntoTheCore) {
    const vantor::core::LibrarySlotTable& t = vantor::core::Slots();
    EXPECT_NE(t.object.constructor, nullptr);
    EXPECT_NE(t.object.drawAllObjects, nullptr);
    EXPECT_NE(t.object.stencilPassStart, nullptr);
    EXPECT_NE(t.object.drawObjectPass4, nullptr);
    EXPECT_NE(t.object.collisionFrameEnd, nullptr);
    // The entry must be the very function that the activation test calls directly, so a refresh
    // round of the core ends up in this library.
    EXPECT_EQ(vantor::core::RegisteredRefreshEntries()[vantor::core::kRefresh3DObject],
              &vantor::objects::object::RefreshD3D);
    EXPECT_NE(vantor::core::GetObjectLinks().getObjectOrientation, nullptr);
    ASSERT_NE(GetStaticWorld(), nullptr);
    ASSERT_NE(GetStaticWorld()->RootArea(), nullptr);
    // A half size of 3000 gives the root area an edge of 6000 units along x, y and z.
    EXPECT_EQ(GetStaticWorld()->RootArea()->halfSize, D3DXVECTOR3(3000, 3000, 3000));
    EXPECT_EQ(GetCoreRecord()->renderPassCount, 1);
    // Frames run the object pass, which renders the static world: without nodes it places no
    // tracked object, which keeps its byte until it is untracked.
    ASSERT_TRUE(MakeCube(1, 2));
    GetStaticWorld()->TrackObject(Record(1));
    // Cleared by hand after tracking starts, so both a frame that writes the byte and the
    // untracking that restores it show up as a change from 0.
    Record(1)->portalVisible = 0;
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(Record(1)->portalVisible, 0);
    GetStaticWorld()->UntrackObject(Record(1));
    // Untracking puts the byte back to 1, so an object that leaves the world does not keep the 0
    // it had while it was tracked.
    EXPECT_EQ(Record(1)->portalVisible, 1);
    EXPECT_EQ(Error(), 0);
}

// Looks at what FinishNewObject derives from the frame tree and its mesh: counts, the flat mesh
// list, the vertex backup, bounds, flags and matrix. Edge 2 puts the corners at -1 and 1.
TEST_F(ObjectTest, FinishingCompletesTheObject) {
    ASSERT_TRUE(MakeCube(7, 2));
    model::ObjectRecord& o = *Record(7);
    EXPECT_EQ(o.frameCount, 1);
    EXPECT_EQ(o.meshCount, 1);
    EXPECT_EQ(o.meshList[0], o.root->mesh);
    // A comparison by content: after finishing, the backup holds the same vertices as the live
    // data.
    EXPECT_EQ(o.root->mesh->vertexBackup, o.root->mesh->vertexData);
    EXPECT_EQ(o.bounds.minimum, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(o.bounds.maximum, D3DXVECTOR3(1, 1, 1));
    // The radius reaches a corner: half edges of 1 give sqrt(1 + 1 + 1), about 1.732. Without a
    // scale the cull radius has the same value.
    EXPECT_NEAR(o.bounds.radius, std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(o.bounds.cullRadius, std::sqrt(3.0f), 1e-5f);
    // Finishing alone gives type 1; a cube made by MakeObjectCube ends with type 2, as the table
    // of primitives in the make-command tests expects.
    EXPECT_EQ(o.bounds.collisionType, 1);
    EXPECT_EQ(o.bounds.sphereCollision, 1);
    EXPECT_EQ(o.needsRebatch, 1);
    EXPECT_EQ(o.frameChanged, 1);
    EXPECT_EQ(o.transform.world, model::IdentityMatrix());
    EXPECT_EQ(ObjectExist(7), 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(FinishNewObject(8, 1), false) << "no record";
}

// Builds the object by hand up to the finishing call, so that the failure falls inside
// FinishNewObject. A failed finish has to remove the record that NewObject already stored, or the
// number would stay taken.
TEST_F(ObjectTest, AFailedFinishingStepLeavesNoHalfMadeObject) {
    for (int step : {2, 7}) {
        Error() = 0;
        model::ObjectRecord* r = model::NewObject(3, "box");
        ASSERT_TRUE(r);
        ASSERT_TRUE(model::BuildBoxMesh(true, r->root->mesh, -1, -1, -1, 1, 1, 1, 0x112, model::kWhite));
        // Armed after the mesh is built and right before the finish it should hit. The test does
        // not disarm it, yet the cube made below must succeed.
        vantor::testing::FailObjectFinishStep(step);
        EXPECT_FALSE(FinishNewObject(3, 1)) << step;
        EXPECT_EQ(ObjectExist(3), 0) << step;
        EXPECT_EQ(Record(3), nullptr) << step;
        // The error code is pinned for step 2; for step 7 the test asks just for the false result
        // and the removed record.
        if (step == 2) {
            EXPECT_EQ(Error(), 7018);
        }
        ASSERT_TRUE(MakeCube(3, 1)) << "the number is free again";
        // Frees number 3 for the next pass, which starts with NewObject on the same number.
        DeleteObject(3);
    }
}

// Five objects: 1 is the source of 10 and 11, and 2 is the source of 12. Deleting 10 lowers the
// count of its source from 2 to 1; deleting 1 then takes 11 with it and must leave the other
// family alone.
TEST_F(ObjectTest, DeletingASourceDeletesItsInstances) {
    ASSERT_TRUE(MakeCube(1, 1));
    ASSERT_TRUE(MakeCube(2, 1));
    for (int n : {10, 11}) ASSERT_TRUE(model::NewInstance(n, Record(1)));
    ASSERT_TRUE(model::NewInstance(12, Record(2)));
    EXPECT_EQ(Record(1)->instanceCount, 2);
    // The instance carries one visibility byte per limb of its source; the cube has a single limb,
    // which starts visible.
    EXPECT_EQ(Record(10)->instanceLimbVisible, std::vector<BYTE>{1});
    EXPECT_TRUE(DeleteObjectRecord(10));
    EXPECT_EQ(ObjectExist(1), 1) << "deleting an instance leaves its source";
    EXPECT_EQ(Record(1)->instanceCount, 1);
    EXPECT_TRUE(DeleteObjectRecord(1));
    EXPECT_EQ(ObjectExist(11), 0);
    EXPECT_EQ(ObjectExist(12), 1);
    EXPECT_FALSE(DeleteObjectRecord(1));
    // Of 1, 2, 10, 11 and 12, the two deletions removed 10, 1 and 11, which leaves 2 and 12.
    EXPECT_EQ(model::Tables().objects.Count(), 2u);
}

// The callback below captures nothing, so it hands its results to the test through these
// variables. The test counts from their initial 0.
int callbackCalls = 0;
int callbackObject = 0;
int callbackValue = 0;

// Covers the whole deletion path of DeleteObject: callback with its stored value, removal from the
// static world, the free number, and then the range check that it shares with ObjectExist.
TEST_F(ObjectTest, DeleteObjectCallsItsCallbacksAndChecksItsNumber) {
    ASSERT_TRUE(MakeCube(5, 1));
    Record(5)->AddDeleteCallback(
        [](int object, int value) {
            ++callbackCalls;
            callbackObject = object;
            callbackValue = value;
        },
        42);
    GetStaticWorld()->TrackObject(Record(5));
    Record(5)->portalVisible = 0;
    DeleteObject(5);
    EXPECT_EQ(callbackCalls, 1);
    EXPECT_EQ(callbackObject, 5);
    EXPECT_EQ(callbackValue, 42);
    EXPECT_EQ(ObjectExist(5), 0);
    EXPECT_EQ(GetStaticWorld()->TrackedCount(), 0u) << "the world forgets a deleted object";
    // Legal numbers run from 1 to 22000000, so 22000001 is the first one too high. An entry of
    // 7008 marks a legal but empty number, for which both calls must leave the error at 0.
    struct Case {
        int object, error;
    };
    // An illegal number stores 7006; a number that holds nothing is passed over silently.
    for (Case c : {Case{0, 7006}, Case{-1, 7006}, Case{22000001, 7006}, Case{5, 7008}, Case{22000000, 7008}}) {
        // The error value stays until something overwrites it, so it is cleared before both calls;
        // otherwise the code left by DeleteObject would hide what ObjectExist does.
        Error() = 0;
        DeleteObject(c.object);
        EXPECT_EQ(Error(), c.error == 7006 ? 7006 : 0) << c.object;
        Error() = 0;
        ObjectExist(c.object);
        EXPECT_EQ(Error(), c.error == 7006 ? 7006 : 0) << c.object;
    }
}

// The refresh is driven by a real change of display mode, not by calling RefreshD3D. It shows that
// the two tables are treated differently: objects are emptied in place, while the mesh array is
// dropped with its length.
TEST_F(ObjectTest, ARefreshRoundEmptiesTheObjectsAndTheMeshTable) {
    ASSERT_TRUE(MakeCube(70, 1));
    ASSERT_TRUE(MakeCube(3, 1));
    model::StoreMesh(12, std::make_unique<model::MeshRecord>());
    // A table grows to the highest number plus 5: object 70 gives 75, which storing object 3
    // afterwards does not shrink, and mesh 12 gives 17.
    EXPECT_EQ(model::Tables().objectTableLength, 75);
    EXPECT_EQ(model::Tables().meshTableLength, 17);
    GetCoreRecord()->windowActivated = 0;  // as after CheckWindowActivated; set, the meshes stay
    vantor::display::ChangeDisplayMode(800, 600, 32);
    EXPECT_EQ(ObjectExist(70), 0);
    EXPECT_EQ(ObjectExist(3), 0);
    EXPECT_EQ(model::Tables().objects.Count(), 0u);
    EXPECT_EQ(model::Tables().objectTableLength, 75) << "the object table keeps its length";
    // The meshes went with their array, and so did its length.
    EXPECT_EQ(model::Tables().meshes.Count(), 0u);
    EXPECT_EQ(model::Tables().meshTableLength, 0);
    model::StoreMesh(2, std::make_unique<model::MeshRecord>());
    // Growth starts again from the empty array: 2 + 5 = 7, not the 17 from before the change.
    EXPECT_EQ(model::Tables().meshTableLength, 7);
    ASSERT_NE(GetStaticWorld(), nullptr);
    EXPECT_NE(GetStaticWorld()->RootArea(), nullptr);
    // New objects must work at numbers used before the round (70), unused before it (1), and far
    // beyond the kept length of 75 (the highest legal number).
    for (int n : {1, 70, 22000000}) EXPECT_TRUE(MakeCube(n, 1)) << n;
    StepFrame();
    EXPECT_EQ(Error(), 0);
}

// Calls both phases of the refresh directly with the activation flag set. This is the counterpart
// of the round above, where the flag is 0 and the meshes go.
TEST_F(ObjectTest, MeshesStayWhileTheWindowIsBeingActivated) {
    model::StoreMesh(4, std::make_unique<model::MeshRecord>());
    GetCoreRecord()->windowActivated = 1;
    vantor::objects::object::RefreshD3D(0);
    vantor::objects::object::RefreshD3D(1);
    EXPECT_TRUE(model::Tables().meshes.Exists(4));
    // The length survives with the mesh: 4 + 5 = 9.
    EXPECT_EQ(model::Tables().meshTableLength, 9);
    // The flag lives in the shared core record, not in the test, so it is put back by hand.
    GetCoreRecord()->windowActivated = 0;
}

// A turn of 90 degrees about y takes look from (0, 0, 1) to (1, 0, 0) and right from (1, 0, 0) to
// (0, 0, -1). The camera must take over these axes but not the object's position.
TEST_F(ObjectTest, CamerasAlignWithARealObject) {
    ASSERT_TRUE(MakeCube(4, 2));
    model::SetObjectAngles(Record(4), 0, 90, 0);
    model::SetObjectPosition(Record(4), 5, 6, 7);
    PositionCamera(0, 1, 2, 3);
    AlignCameraWithObject(0, 4);
    EXPECT_EQ(Error(), 0);
    vantor::camera::CameraRecord& c = *vantor::camera::GetCameraPointer(0);
    EXPECT_NEAR(c.look.x, 1, 1e-5f);
    EXPECT_NEAR(c.look.z, 0, 1e-5f);
    EXPECT_NEAR(c.right.z, -1, 1e-5f);
    EXPECT_NEAR(c.angles[1], 90, 1e-4f);
    EXPECT_EQ(c.position, D3DXVECTOR3(1, 2, 3)) << "the camera keeps its place";
    // A point ahead of the object's look lies ahead of the camera.
    D3DXVECTOR3 ahead(11, 2, 3), seen;
    // The point minus the camera position is (10, 0, 0), which lies along the new look axis and so
    // becomes depth 10 in view space with no sideways offset.
    D3DXVec3TransformCoord(&seen, &ahead, &c.view);
    EXPECT_NEAR(seen.x, 0, 1e-3f);
    EXPECT_NEAR(seen.z, 10, 1e-3f);
    // Without an object nothing changes.
    const D3DXMATRIX view = c.view;
    // Number 9 holds no object. The alignment is skipped without an error, and the matrix is
    // compared with the copy taken just before.
    AlignCameraWithObject(0, 9);
    EXPECT_EQ(c.view, view);
    EXPECT_EQ(Error(), 0);
}

// Nine floats make three positions of 12 bytes, 36 bytes in all, and the data must come back byte
// for byte.
TEST_F(ObjectTest, MeshDataRoundTrips) {
    const float triangle[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    vantor::objects::object::MakeMeshFromData(6, 0x002, 12, reinterpret_cast<const BYTE*>(triangle), 3);
    EXPECT_EQ(Error(), 0);
    ASSERT_TRUE(model::Tables().meshes.Exists(6));
    DWORD fvf = 0, stride = 0, count = 0, size = 0;
    BYTE* data = nullptr;
    vantor::objects::object::GetMeshData(6, &fvf, &stride, &count, &data, &size, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(fvf, 0x002u);
    EXPECT_EQ(stride, 12u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(std::memcmp(data, triangle, 36), 0);
    // With a last argument of 0 the call sets the data pointer to null, so a caller cannot go on
    // using the one it got from the call with 1.
    vantor::objects::object::GetMeshData(6, &fvf, &stride, &count, &data, &size, 0);
    EXPECT_EQ(data, nullptr);
    // A stride that is not the format's, and bad numbers, are refused.
    vantor::objects::object::MakeMeshFromData(7, 0x112, 12, reinterpret_cast<const BYTE*>(triangle), 3);
    // Vertices of format 0x112 take 32 bytes, so a stride of 12 is refused, and number 7 must stay
    // empty.
    EXPECT_EQ(Error(), 7002);
    EXPECT_FALSE(model::Tables().meshes.Exists(7));
    Error() = 0;
    vantor::objects::object::MakeMeshFromData(0, 0x002, 12, reinterpret_cast<const BYTE*>(triangle), 3);
    EXPECT_EQ(Error(), 7001);
    Error() = 0;
    vantor::objects::object::GetMeshData(8, &fvf, &stride, &count, &data, &size, 1);
    // Three codes tell the refusals apart: 7002 for a bad layout, 7001 for an illegal mesh number,
    // and 7003 for a legal number without a mesh.
    EXPECT_EQ(Error(), 7003);
}

TEST_F(ObjectTest, SmallAnswers) {
    const std::pair<int, int> formats[] = {{20, 24}, {21, 32}, {22, 32}, {23, 16}, {28, 8},
                                           {51, 16}, {50, 8},  {34, 32}, {99, 0},  {0, 0}};
    // The last two formats, 99 and 0, show the answer for a format the function does not know: 0
    // bits.
    for (auto [format, bits] : formats) EXPECT_EQ(vantor::objects::object::FormatBitsPerPixel(format), bits);
    // Components from -1 to 1 map to 127 * value + 128, so 1 gives 255, 0 gives 128 and -1 gives
    // 1. The second argument fills the alpha byte.
    EXPECT_EQ(vantor::objects::object::VectorToColour({1, 0, -1}, 1.0f), 0xFFFF8001u);
    // The alpha is cut, not rounded: 0.5 * 255 = 127.5 becomes 0x7F.
    EXPECT_EQ(vantor::objects::object::VectorToColour({0, 0, 0}, 0.5f), 0x7F808080u);
    vantor::objects::object::SetInstanceAccept(1);
    EXPECT_EQ(model::Tables().instanceAccept, 1);
    char* text = vantor::objects::object::GetLibraryText(nullptr);
    // A null text yields a real, empty string instead of a null pointer, so the caller can read
    // the result without a check.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    GetCoreRecord()->stringService(&text, 0);
    EXPECT_TRUE(vantor::objects::object::HasUserClipPlane());
}

}  // namespace
}  // namespace object_test
