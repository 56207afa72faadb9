// The limb commands in the started engine: edits of the limb tree by tables, with the tracks
// and bones that follow removed limbs, links that would loop, and the limb queries.
#include <cstring>
#include <string>

#include "objects/animation/animation_limits.h"
#include "objects/model/frames.h"
#include "objects/object/object_commands.h"
#include "objects/render/render_manager.h"
#include "runtime/core/core_record.h"
#include "scene/camera/camera_library.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

namespace animation = vantor::objects::animation;

// Mesh 5 is a small cube in the mesh table.
void MakeTableMesh() {
    // An ASSERT in a helper returns from the helper only; the calling test carries on after the
    // failure.
    auto mesh = std::make_unique<model::MeshRecord>();
    ASSERT_TRUE(model::BuildBoxMesh(true, mesh.get(), -1, -1, -1, 1, 1, 1, 0x112, model::kWhite));
    // The mesh is moved into the call, so the local pointer must not be used afterwards. A test
    // that stores mesh 5 repeatedly removes it between rounds.
    ASSERT_NE(model::StoreMesh(5, std::move(mesh)), nullptr);
}

// Object 1: a chain of four limbs (each the child of the one before), named L0..L3.
void MakeChain() {
    model::ObjectRecord* r = model::NewObjectWithFrames(1, "L0", 4);
    ASSERT_NE(r, nullptr);
    const char* names[] = {"L0", "L1", "L2", "L3"};
    int i = 0;
    model::ForEachFrame(r->root, [&](model::FrameRecord* f) {
        // The visit goes from the root down the chain, so L0 is the root and the names match the
        // limb numbers. The mask keeps the index inside the four names.
        f->name = names[i++ & 3];
        model::BuildBoxMesh(true, f->mesh, -1, -1, -1, 1, 1, 1, 0x112, model::kWhite);
    });
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 1));
}

// Writes the limbs in list order, each as its name, then "<" and its parent's name if it has one,
// then a space. A limb added but not yet linked therefore reads just "new limb ", and the trailing
// space is part of the expected text.
std::string Names(int object) {
    std::string out;
    for (const model::FrameRecord* f : Record(object)->frameList)
        out += f->name + (f->parent ? "<" + f->parent->name : "") + " ";
    return out;
}

TEST_F(ObjectTest, LimbEditsReshapeTheTree) {
    // A link names the new parent first and the limb to move second. "link 0 3" takes L3 from L2
    // to L0, while "link 3 1" would hang L1 below its own descendant and leaves the tree alone.
    // "add 99" reports an error yet still adds the limb at the next number, and "remove 2" takes
    // L3 along with L2.
    const struct {
        const char* edit;
        int error;
        const char* tree;
    } cases[] = {
        {"add 99", animation::kErrorLimbNotNext, "L0 L1<L0 L2<L1 L3<L2 new limb "},
        {"add 4", 0, "L0 L1<L0 L2<L1 L3<L2 new limb "},
        {"add -1", 0, "L0 L1<L0 L2<L1 L3<L2 new limb "},
        {"remove 0", model::kErrorLimbNumberIllegal, "L0 L1<L0 L2<L1 L3<L2 "},
        {"remove 2", 0, "L0 L1<L0 "},
        {"remove 7", model::kErrorLimbMissing, "L0 L1<L0 L2<L1 L3<L2 "},
        {"link 2 2", model::kErrorLimbNumberIllegal, "L0 L1<L0 L2<L1 L3<L2 "},
        {"link 1 0", model::kErrorLimbNumberIllegal, "L0 L1<L0 L2<L1 L3<L2 "},
        {"link 3 1", model::kErrorLimbNumberIllegal, "L0 L1<L0 L2<L1 L3<L2 "},  // below itself
        {"link 0 3", 0, "L0 L1<L0 L2<L1 L3<L0 "},
        {"link 1 3", 0, "L0 L1<L0 L2<L1 L3<L1 "},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh chain, because an edit changes the tree and the limb numbers
        // that the next case relies on.
        MakeChain();
        MakeTableMesh();
        Error() = 0;
        int a = 0, b = 0;
        char verb[8];
        // The width 7 leaves room for the terminator in verb. The count is 3 for a link and 2 for
        // the other verbs, whose b stays 0.
        const int n = std::sscanf(c.edit, "%7s %d %d", verb, &a, &b);
        if (!std::strcmp(verb, "add")) AddLimb(1, a, 5);
        if (!std::strcmp(verb, "remove")) RemoveLimb(1, a);
        if (!std::strcmp(verb, "link") && n == 3) LinkLimb(1, a, b);
        EXPECT_EQ(Error(), c.error) << c.edit;
        EXPECT_EQ(Names(1), c.tree) << c.edit;
        EXPECT_EQ(TotalObjectLimbs(1), int(Record(1)->frameList.size()));
        DeleteObject(1);
        vantor::objects::model::Tables().meshes.Remove(5);
    }
}

TEST_F(ObjectTest, RemovingALimbRemovesEveryTrackAndBoneOfItsSubtree) {
    MakeChain();
    model::ObjectRecord* r = Record(1);
    // Two sets, each with tracks on L1, L2 and L3 (L2 twice in the first).
    for (int s = 0; s < 2; ++s) {
        auto* set = new model::AnimationSet;
        set->length = 10;
        // Points at the pointer to fill next, first the head of the list and then each track's
        // next, so the tracks keep the order of the names.
        model::AnimationRecord** link = &set->firstTrack;
        for (const char* name : {"L0", "L2", "L1", "L2", "L3"}) {
            // Without L0 the second set consists of doomed tracks only, so the removal has to
            // empty the whole list, head included. The first set keeps its head and loses
            // everything behind it.
            if (s == 1 && !std::strcmp(name, "L0")) continue;
            *link = new model::AnimationRecord;
            (*link)->name = name;
            link = &(*link)->next;
        }
        // Each set goes in front, so the set without an L0 track ends up first in the object's
        // list.
        set->next = r->animation;
        r->animation = set;
    }
    model::PrepareObjectAnimation(r);
    // The root's mesh is skinned on L2's frame.
    model::MeshRecord* skinned = r->root->mesh;
    skinned->bones.resize(1);
    skinned->boneCount = 1;
    skinned->bones[0].name = "L2";
    // The bone count and name are set before the links are reset and bound, since the binding
    // finds the frame by the bone's name. The assertion below confirms that it found limb 2.
    model::ResetBoneLinks(skinned);
    model::BindMeshBones(skinned, r->root);
    ASSERT_EQ(skinned->boneFrames[0], r->frameList[2]);
    // The limb removed is L1, but the bone hangs on L2 further down. The cleanup must cover the
    // whole subtree, or the root's mesh would keep pointers to a frame that has left the object.
    RemoveLimb(1, 1);
    ASSERT_EQ(Error(), 0);
    for (model::AnimationSet* set = r->animation; set; set = set->next) {
        for (model::AnimationRecord* t = set->firstTrack; t; t = t->next) EXPECT_EQ(t->name, "L0");
    }
    EXPECT_EQ(skinned->boneFrames[0], nullptr);
    EXPECT_EQ(skinned->boneMatrices[0], nullptr);
    // The object still poses and draws.
    vantor::objects::render::UpdateRenderManager();
    EXPECT_EQ(Names(1), "L0 ");
}

TEST_F(ObjectTest, LimbChecklistListsParentsSiblingsAndChildren) {
    ASSERT_TRUE(MakeCube(1, 2));
    MakeTableMesh();
    AddLimb(1, 1, 5);
    AddLimb(1, 2, 5);
    // Both new limbs become children of limb 0, in this order, which makes limb 2 the next sibling
    // of limb 1 in the list checked below.
    LinkLimb(1, 0, 1);
    LinkLimb(1, 0, 2);
    ASSERT_EQ(Error(), 0);
    PerformChecklistForObjectLimbs(1);
    CoreRecord* core = vantor::objects::object::GetObjectLibraryCore();
    ASSERT_EQ(core->checklistCount, 3);
    EXPECT_EQ(core->checklistPresent, 1);
    // Each row holds the limb, its parent, its next sibling and its first child, with -1 for none.
    // Limb 1 has parent 0, sibling 2 and no child.
    const int want[3][4] = {{0, -1, -1, 1}, {1, 0, 2, -1}, {2, 0, -1, -1}};
    for (int i = 0; i < 3; ++i) {
        const ChecklistEntry& e = core->checklist[i];
        EXPECT_EQ(e.valueA, want[i][0]);
        EXPECT_EQ(e.valueB, want[i][1]);
        EXPECT_EQ(e.valueC, want[i][2]);
        EXPECT_EQ(e.valueD, want[i][3]);
    }
    EXPECT_STREQ(core->checklist[1].string, "new limb");
}

TEST_F(ObjectTest, LimbQueriesReadTheLimbsTransform) {
    MakeChain();
    EXPECT_EQ(LimbExist(1, 3), 1);
    EXPECT_EQ(LimbExist(1, 500), 0);
    EXPECT_EQ(Error(), 0);
    // A number beyond the limbs is an ordinary "no" without an error, whereas a negative one also
    // stores an error. It is cleared afterwards so that the final check covers the remaining
    // calls.
    EXPECT_EQ(LimbExist(1, -1), 0);
    EXPECT_EQ(Error(), model::kErrorLimbNumberIllegal);
    Error() = 0;
    OffsetLimb(1, 1, 0, 3, 0);
    RotateLimb(1, 2, 0, 90, 0);
    ScaleLimb(1, 3, 200, 100, 50);
    PositionObject(1, 10, 0, 0);
    EXPECT_FLOAT_EQ(LimbOffsetY(1, 1), 3);
    EXPECT_FLOAT_EQ(LimbAngleY(1, 2), 90);
    EXPECT_FLOAT_EQ(LimbScaleX(1, 3), 200);
    EXPECT_FLOAT_EQ(LimbScaleZ(1, 3), 50);
    vantor::objects::render::UpdateRenderManager();
    // Marks the limb's world matrix as stale after the update, so the position queries must bring
    // it up to date themselves: x 10 from the object, y 3 from the limb's offset.
    Record(1)->frameList[1]->worldValid = 0;
    EXPECT_FLOAT_EQ(LimbPositionX(1, 1), 10);
    EXPECT_FLOAT_EQ(LimbPositionY(1, 1), 3);
    EXPECT_NEAR(LimbDirectionY(1, 2), 90, 1e-3f);
    char* name = LimbName(1, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "L2");
    // The earlier string is passed in with the request for the next name, so only the pointer
    // returned here is handed to the string service below.
    name = LimbName(name, 1, 3);
    EXPECT_STREQ(name, "L3");
    vantor::objects::object::GetObjectLibraryCore()->stringService(&name, 0);
    HideLimb(1, 2);
    EXPECT_EQ(LimbVisible(1, 2), 0);
    ShowLimb(1, 2);
    EXPECT_EQ(LimbVisible(1, 2), 1);
    // An instance hides a limb for itself only.
    InstanceObject(2, 1);
    HideLimb(2, 1);
    EXPECT_EQ(LimbVisible(2, 1), 0);
    EXPECT_EQ(LimbVisible(1, 1), 1);
    // An instance's limb is placed by the instance; its source's stays its own.
    PositionObject(2, 50, 0, 0);
    EXPECT_FLOAT_EQ(LimbPositionX(2, 1), 50);
    EXPECT_FLOAT_EQ(LimbPositionX(1, 1), 10);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, AnObjectRidesALimbAndStaysWhereItWasLeft) {
    MakeChain();
    ASSERT_TRUE(MakeCube(2, 1));
    OffsetLimb(1, 3, 0, 0, 7);
    AttachObjectToLimb(2, 1, 3, 1);
    // The limb number is stored negated, so limb 3 appears as -3.
    EXPECT_EQ(Record(2)->transform.attachLimb, -3);
    // The update has to run while the object is still attached, as this is what carries it to the
    // limb. L3 is offset by 7 along z and its parents sit at the origin, so 7 is the position left
    // after detaching.
    vantor::objects::render::UpdateRenderManager();
    DetachObject(2);
    EXPECT_FLOAT_EQ(ObjectPositionZ(2), 7);
    EXPECT_EQ(Record(2)->transform.attached, 0);
    // Another mesh for a limb keeps the old one's look; a limb without a mesh is refused.
    MakeTableMesh();
    ChangeLimbMesh(1, 2, 5);
    EXPECT_EQ(Error(), 0);
    model::FrameRecord* bare = Record(1)->frameList[3];
    delete bare->mesh;
    // The frame holds a plain pointer, so it is cleared after the delete, and the limb lists are
    // rebuilt before the next command can walk them.
    bare->mesh = nullptr;
    model::RebuildLimbLists(Record(1));
    ChangeLimbMesh(1, 3, 5);
    EXPECT_EQ(Error(), animation::kErrorLimbHasNoMesh);
}

TEST_F(ObjectTest, AnObjectTakesTheCamerasOrientation) {
    ASSERT_TRUE(MakeCube(1, 1));
    vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(0);
    ASSERT_NE(camera, nullptr);
    // Look, angles and free flight matrix are written directly and need not agree with each other;
    // each is there to be recognised in the object's own field.
    camera->look = {1, 0, 0};
    camera->angles[1] = 90;
    camera->freeFlight = 1;
    D3DXMatrixRotationY(&camera->freeFlightMatrix, 0.5f);
    SetObjectToCameraOrientation(1);
    const model::PositionBlock& t = Record(1)->transform;
    EXPECT_FLOAT_EQ(t.look.x, 1);
    EXPECT_FLOAT_EQ(t.angles.y, 90);
    EXPECT_EQ(t.freeRotation, 1);
    D3DXMATRIX back;
    // The object receives the inverse of the camera's matrix, a turn by -0.5. Entry _13 is minus
    // the sine of the angle, so its sign tells the inverse from a plain copy.
    D3DXMatrixRotationY(&back, -0.5f);
    EXPECT_NEAR(t.freeRotationMatrix._13, back._13, 1e-5f);
    // The flag has the opposite sense in the two records: a nonzero order in the camera becomes 0
    // in the object, and zero becomes 1.
    EXPECT_EQ(t.rotationOrder, camera->rotationOrder ? 0 : 1);
}

}  // namespace
}  // namespace object_test
