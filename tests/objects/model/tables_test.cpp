// Numbers, errors and table growth; records, their start values and their release.
#include <functional>

#include "objects/model/frames.h"
#include "runtime/core/numbered_store_hooks.h"
#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

// One row of the check table. The loop compares both the return value and the error word, because
// a check may fail without reporting: "instance refused silently" expects false together with
// error 0.
struct ErrorCase {
    const char* name;
    std::function<bool()> act;
    bool result;
    int error;
};

TEST_F(ModelTest, NumberChecksReportTheirErrors) {
    // The rows below rest on this set of records: object 5, instance 6 made from it, mesh 3 and
    // effect 9. Numbers 7 (object), 4 (mesh), 8 and 10 (effects) must stay free, or the "missing"
    // and "free" rows change their result.
    ASSERT_TRUE(NewObject(5, "five"));
    // The limb rows need this list. Object 5 has one frame, so limb 0 passes and limb 1 is the
    // first past the end, with error 7023.
    ASSERT_TRUE(BuildFrameList(FindObjectRecord(5)));
    ASSERT_TRUE(NewInstance(6, FindObjectRecord(5)));
    ASSERT_TRUE(StoreMesh(3, std::make_unique<MeshRecord>()));
    ASSERT_TRUE(Tables().effects.Create(9));
    errorWord = 0;
    // 22000000 is the last legal object number. As a missing object it gives 7008, while 22000001
    // is out of range and gives 7006. For a new object 0 is illegal and 22000000 is accepted.
    const ErrorCase cases[] = {
        {"object 0", [] { return CheckObjectAllowInstance(0); }, false, 7006},
        {"object -1", [] { return CheckObjectAllowInstance(-1); }, false, 7006},
        {"object 22000001", [] { return CheckObjectAllowInstance(22000001); }, false, 7006},
        {"object 22000000 missing", [] { return CheckObjectAllowInstance(22000000); }, false, 7008},
        {"object present", [] { return CheckObjectNoInstance(5); }, true, 0},
        {"instance allowed", [] { return CheckObjectAllowInstance(6); }, true, 0},
        {"instance refused silently", [] { return CheckObjectNoInstance(6); }, false, 0},
        {"new on taken", [] { return CheckNewObject(5); }, false, 7007},
        {"new on 22000000", [] { return CheckNewObject(22000000); }, true, 0},
        {"new on 0", [] { return CheckNewObject(0); }, false, 7006},
        {"limb -1", [] { return CheckLimbNoInstance(5, -1); }, false, 7021},
        {"limb 22000001", [] { return CheckLimbNoInstance(5, 22000001); }, false, 7021},
        {"limb past the frames", [] { return CheckLimbNoInstance(5, 1); }, false, 7023},
        {"limb 0", [] { return CheckLimbNoInstance(5, 0); }, true, 0},
        {"limb of an instance", [] { return CheckLimbAllowInstance(6, 0); }, true, 0},
        {"limb of a missing object", [] { return CheckLimbNoInstance(7, 0); }, false, 7008},
        {"mesh 0", [] { return CheckMesh(0); }, false, 7001},
        {"mesh missing", [] { return CheckMesh(4); }, false, 7003},
        {"mesh present", [] { return CheckMesh(3); }, true, 0},
        {"new mesh illegal", [] { return PrepareNewMesh(22000001); }, false, 7001},
        {"effect 65536", [] { return CheckEffect(65536); }, false, 7721},
        {"effect missing", [] { return CheckEffect(8); }, false, 7722},
        {"new effect taken", [] { return CheckNewEffect(9); }, false, 7723},
        {"new effect free", [] { return CheckNewEffect(10); }, true, 0},
    };
    for (const ErrorCase& c : cases) {
        // Cleared for each row, since a check that succeeds is expected to leave 0 and would
        // otherwise show the error of the row before.
        errorWord = 0;
        EXPECT_EQ(c.act(), c.result) << c.name;
        EXPECT_EQ(errorWord, c.error) << c.name;
    }
    // With this setting on, the no-instance check accepts instance 6, which it refused in the
    // table above.
    Tables().instanceAccept = 1;
    EXPECT_TRUE(CheckObjectNoInstance(6));
    EXPECT_TRUE(IsObjectPresent(6));
    EXPECT_FALSE(IsObjectPresent(22000001));
    // Preparing a mesh number frees the mesh there.
    EXPECT_TRUE(PrepareNewMesh(3));
    EXPECT_FALSE(Tables().meshes.Exists(3));
}

TEST_F(ModelTest, TablesGrowByFiftyOrToTheNumberAndFive) {
    // The field called object is also used as the mesh number in the second list. The length is
    // the one expected after that number is stored.
    struct Step {
        int object;
        int length;
    };
    // A table grows when the number reaches its length, to the larger of length + 50 and number +
    // 5. From 0, number 70 gives 75 (50 would be too short); 75 gives 125, as 80 is less; 400
    // gives 405, as 175 is too short. Numbers 1 and 124 fit and change nothing.
    const Step objects[] = {{70, 75}, {1, 75}, {75, 125}, {124, 125}, {400, 405}, {22000000, 22000005}};
    for (const Step& s : objects) {
        ASSERT_TRUE(NewObject(s.object, "o")) << s.object;
        EXPECT_EQ(Tables().objectTableLength, s.length) << s.object;
    }
    // Back to an empty table, so that number 1 shows the other branch from length 0: 50 is larger
    // than 1 + 5.
    ResetTables();
    ASSERT_TRUE(NewObject(1, "first"));
    EXPECT_EQ(Tables().objectTableLength, 50);
    // The mesh table has no step of fifty. It grows to number + 5 alone: 3 gives 8, 7 still fits,
    // 8 is the first that does not and gives 13.
    const Step meshes[] = {{3, 8}, {7, 8}, {8, 13}, {2, 13}};
    for (const Step& s : meshes) {
        ASSERT_TRUE(StoreMesh(s.object, std::make_unique<MeshRecord>()));
        EXPECT_EQ(Tables().meshTableLength, s.length) << s.object;
    }
    // Numbers up to the limit cost one record each, whatever the length.
    EXPECT_EQ(Tables().objects.Count(), 1u);
}

TEST_F(ModelTest, AFailedRecordPlacementLeavesTheNumberFree) {
    // Has to be set before the creation it makes fail. The last line of the test creates the same
    // number without trouble, so the failure does not outlast the first attempt.
    vantor::core::testing::FailStorePlacements(1);
    EXPECT_EQ(NewObject(8, "eight"), nullptr);
    EXPECT_EQ(errorWord, 7018);
    EXPECT_FALSE(IsObjectPresent(8));
    // The failed creation must not leave the table grown, so the length is still that of an empty
    // table.
    EXPECT_EQ(Tables().objectTableLength, 0);
    EXPECT_TRUE(NewObject(8, "eight"));
}

TEST_F(ModelTest, NewObjectsStartWithTheirDefaults) {
    ObjectRecord* o = NewObjectWithFrames(4, "chain", 3);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->root->name, "chain");
    // The three frames hang below each other as child of child, not as siblings, and each link
    // must also be set upwards through parent.
    ASSERT_TRUE(o->root->child && o->root->child->child);
    EXPECT_EQ(o->root->child->child->parent, o->root->child);
    EXPECT_EQ(o->visible, 1);
    EXPECT_EQ(o->creationMode, 1);
    EXPECT_EQ(o->cameraMask, 0xFFFFFFFFu);
    EXPECT_EQ(o->speed, 1.0f);
    EXPECT_EQ(o->interpolationStep, 1.0f);
    EXPECT_EQ(o->worldNode, -1);
    EXPECT_EQ(o->bounds.collisionType, 2);
    EXPECT_EQ(o->transform.scale, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(o->transform.look, D3DXVECTOR3(0, 0, 1));
    const MeshRecord& m = *o->root->mesh;
    EXPECT_EQ(m.culling, 1);
    EXPECT_EQ(m.lighting, 1);
    EXPECT_EQ(m.fog, 1);
    EXPECT_EQ(m.ambient, 1);
    EXPECT_EQ(m.depthRead, 1);
    EXPECT_EQ(m.depthWrite, 1);
    EXPECT_EQ(m.ghostMode, 2);
    EXPECT_EQ(m.primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(m.material.Diffuse.a, 1.0f);
    // The slot and the track are built on their own, so these values come from the types
    // themselves and not from the creation of an object.
    TextureSlot slot;
    EXPECT_EQ(slot.colourOperation, 2);
    EXPECT_EQ(slot.addressU, 1);
    EXPECT_EQ(slot.mipFilter, 2);
    AnimationRecord track;
    EXPECT_EQ(track.interpolation, 1);
    EXPECT_EQ(track.keyframed, 1);
}

TEST_F(ModelTest, NamesOfTwoHundredAndFiftySixCharactersAreNotStored) {
    // 255 characters is the longest name that is kept, 256 the shortest that is refused.
    const std::string fits(255, 'a'), long_(256, 'b');
    std::string target = "old";
    StoreName(target, fits.c_str());
    EXPECT_EQ(target, fits);
    StoreName(target, long_.c_str());
    // A name that is too long is not cut to fit and does not leave the old one standing: the
    // target becomes empty.
    EXPECT_EQ(target, "");
    StoreName(target, nullptr);
    EXPECT_EQ(target, "");
}

TEST_F(ModelTest, TheTwentySixthDeleteCallbackIsIgnored) {
    ObjectRecord o;
    // The values 0 to 24 fill all 25 places, each callback carrying its own index.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(o.AddDeleteCallback([](int, int) {}, i));
    EXPECT_FALSE(o.AddDeleteCallback([](int, int) {}, 99));
    EXPECT_EQ(o.callbackCount, 25);
    // The refused callback must not overwrite the last place, which would then hold 99.
    EXPECT_EQ(o.deleteCallbacks[24].userValue, 24);
}

TEST_F(ModelTest, EveryMeshIsFreedOnce) {
    // The mesh list holds the frames' meshes, one twice, and a mesh of its own: the sanitizer
    // build sees a double free or a leak if any is freed twice or never.
    auto o = std::make_unique<ObjectRecord>();
    o->root = new FrameRecord;
    o->root->mesh = new MeshRecord;
    o->root->shadowMesh = new MeshRecord;
    o->root->child = new FrameRecord;
    o->root->child->parent = o->root;
    o->root->child->mesh = new MeshRecord;
    MeshRecord* own = new MeshRecord;
    ASSERT_TRUE(SetupMesh(own, 0x112, 10, 30));
    // The shadow mesh is missing from this list and can be reached only through its frame, while
    // own can be reached only through the list. Freeing has to cover both ways and still drop the
    // repeats.
    o->meshList = {o->root->mesh, o->root->child->mesh, o->root->mesh, own, own};
    o->meshCount = 5;
    // Two sets, the first with two tracks, so both the list of sets and the list of tracks have a
    // second entry to release.
    o->animation = new AnimationSet;
    o->animation->firstTrack = new AnimationRecord;
    o->animation->firstTrack->next = new AnimationRecord;
    o->animation->next = new AnimationSet;
    o->userData.assign(40, 1);
    FreeObject(*o);
    // The pointers must be cleared as well as freed, because the same record is passed to
    // FreeObject again below.
    EXPECT_EQ(o->root, nullptr);
    EXPECT_TRUE(o->meshList.empty());
    FreeObject(*o);  // nothing left to free
}

TEST_F(ModelTest, LongSiblingChainsFreeWithoutDeepRecursion) {
    ObjectRecord o;
    o.root = new FrameRecord;
    FrameRecord* last = o.root;
    // A walk that called itself once per sibling would nest 100,000 calls here and could exhaust
    // the stack, so siblings have to be followed in a loop.
    for (int i = 0; i < 100000; ++i) {
        last->sibling = new FrameRecord;
        last = last->sibling;
    }
    EXPECT_EQ(CountFrames(o.root), 100001);
}

}  // namespace
}  // namespace model_test
