// Limb and mesh lists, lookups, keys, and the frame matrices of a chain of limbs.
#include "objects/model/frames.h"
#include "objects/model/angles.h"
#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

// root with children A (child A1) and B; meshes on root and A1.
struct Tree {
    ObjectRecord object;
    // These point into the tree, so a test can name a frame without walking to it. They stay valid
    // when the links between frames change.
    FrameRecord *a, *a1, *b;
    Tree() {
        object.root = new FrameRecord;
        object.root->name = "root";
        a = new FrameRecord;
        a->name = "A";
        a1 = new FrameRecord;
        a1->name = "A1";
        b = new FrameRecord;
        b->name = "B";
        // A parent points to its first child alone, and further children hang on that child's
        // sibling chain. B is therefore reached through a->sibling, and its parent link has to be
        // set by hand.
        object.root->child = a;
        a->parent = b->parent = object.root;
        a->sibling = b;
        a->child = a1;
        a1->parent = a;
        object.root->mesh = new MeshRecord;
        a1->mesh = new MeshRecord;
    }
};

// A frame's children come before its siblings, which puts A1 ahead of B although B is a direct
// child of the root.
TEST_F(ModelTest, LimbListsFollowTheTreeDepthFirst) {
    Tree t;
    ASSERT_TRUE(RebuildLimbLists(&t.object));
    EXPECT_EQ(t.object.frameList, (std::vector<FrameRecord*>{t.object.root, t.a, t.a1, t.b}));
    EXPECT_EQ(t.object.frameCount, 4);
    // listIndex is the frame's own position in frameList, so list and frames have to be renumbered
    // together whenever the tree changes.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.object.frameList[std::size_t(i)]->listIndex, i);
    // Meshes follow the order of the frames that carry them. A and B have none and leave no gap in
    // the list.
    EXPECT_EQ(t.object.meshList, (std::vector<MeshRecord*>{t.object.root->mesh, t.a1->mesh}));
    EXPECT_EQ(t.object.meshless, 0);
    // A negated count keeps the list the caller holds.
    t.object.frameList.pop_back();
    // The list now holds root, A and A1. With -3 the rebuild keeps those three and turns the count
    // positive; a fresh walk of the tree would have found B again and given 4.
    t.object.frameCount = -3;
    ASSERT_TRUE(RebuildLimbLists(&t.object));
    EXPECT_EQ(t.object.frameCount, 3);
    EXPECT_EQ(t.object.frameList.size(), 3u);
    // Without meshes the object is meshless.
    delete t.object.root->mesh;
    delete t.a1->mesh;
    // The rebuild reads each frame's mesh pointer, so the deleted meshes must be unhooked before
    // the next call.
    t.object.root->mesh = t.a1->mesh = nullptr;
    ASSERT_TRUE(RebuildLimbLists(&t.object));
    EXPECT_TRUE(t.object.meshList.empty());
    EXPECT_EQ(t.object.meshless, 1);
}

TEST_F(ModelTest, FramesAndTracksAreFoundByName) {
    Tree t;
    EXPECT_EQ(FindFrameByName("A1", t.object.root), t.a1);
    // Frame names are matched with their case, unlike the track names further down.
    EXPECT_EQ(FindFrameByName("a1", t.object.root), nullptr);
    // A null name matches the frame the search starts from, while a null start finds nothing.
    EXPECT_EQ(FindFrameByName(nullptr, t.a), t.a);
    EXPECT_EQ(FindFrameByName("B", nullptr), nullptr);
    t.object.animation = new AnimationSet;
    t.object.animation->firstTrack = new AnimationRecord;
    t.object.animation->firstTrack->name = "Walk";
    EXPECT_EQ(FindAnimationByName(&t.object, "WALK"), t.object.animation->firstTrack);
    // The copy takes the new name and is linked straight behind its source, which is how the
    // lookup by name can reach it.
    AnimationRecord* copy = CopyAnimationRecord(t.object.animation->firstTrack, "run");
    EXPECT_EQ(t.object.animation->firstTrack->next, copy);
    EXPECT_EQ(FindAnimationByName(&t.object, "Run"), copy);
}

TEST_F(ModelTest, KeysAreSortedAndGetTheirChanges) {
    AnimationRecord track;
    // The keys are given out of order, each as time, value and change. Sorting has to come first,
    // because a change is measured against the next key in time.
    track.positionKeys = {{10, {5, 0, 0}, {}}, {0, {0, 0, 0}, {}}, {20, {25, 0, 0}, {}}};
    track.scaleKeys = {{4, {1, 1, 1}, {}}, {4, {3, 1, 1}, {}}};
    track.rotationKeys = {{9, {}}, {2, {}}};
    ASSERT_TRUE(PrepareAnimationKeys(&track));
    EXPECT_EQ(track.positionKeys[0].time, 0u);
    EXPECT_EQ(track.positionKeys[2].time, 20u);
    // Change per unit of time to the next key: (5 - 0) / (10 - 0) = 0.5, then (25 - 5) / (20 - 10)
    // = 2.
    EXPECT_FLOAT_EQ(track.positionKeys[0].change.x, 0.5f);
    EXPECT_FLOAT_EQ(track.positionKeys[1].change.x, 2.0f);
    EXPECT_FLOAT_EQ(track.scaleKeys[0].change.x, 2.0f);  // equal times: the plain difference
    EXPECT_EQ(track.rotationKeys[0].time, 2u);
    EXPECT_FALSE(PreparePositionKeys(nullptr));
    AnimationRecord empty;
    // A track without scale keys is refused just as a null track is, so false can simply mean
    // there was nothing to prepare.
    EXPECT_FALSE(PrepareScaleKeys(&empty));
}

TEST_F(ModelTest, ObjectAnimationBindsTracksAndTakesTheLongestSet) {
    Tree t;
    ASSERT_TRUE(BuildFrameList(&t.object));
    // The object has frames but no animation set yet, so there is nothing to bind.
    EXPECT_FALSE(PrepareObjectAnimation(&t.object));
    t.object.animation = new AnimationSet;
    t.object.animation->length = 12;
    t.object.animation->firstTrack = new AnimationRecord;
    t.object.animation->firstTrack->name = "B";
    t.object.animation->next = new AnimationSet;
    t.object.animation->next->length = 30;
    ASSERT_TRUE(PrepareObjectAnimation(&t.object));
    EXPECT_EQ(t.object.animation->firstTrack->target, t.b);
    // The sets last 12 and 30, and the longest one, not the first, decides the length and the end
    // frame.
    EXPECT_EQ(t.object.totalFrames, 30.0f);
    EXPECT_EQ(t.object.endFrame, 30.0f);
    t.object.animation->firstTrack->keyframed = 0;
    // Eight sampled matrices cover frames 0 to 7, so the length becomes 7, the index of the last
    // sample. It replaces the 30 that the second set still carries.
    t.object.animation->firstTrack->sampledMatrices.resize(8);
    ASSERT_TRUE(PrepareObjectAnimation(&t.object));
    EXPECT_EQ(t.object.totalFrames, 7.0f);
}

TEST_F(ModelTest, BonesBindToTheFramesOfTheirNames) {
    Tree t;
    ASSERT_TRUE(RebuildLimbLists(&t.object));
    MeshRecord* m = t.a1->mesh;
    // The test fills in the bones and their count alone. The frame and matrix links read below
    // come from the reset and bind calls.
    m->bones.resize(2);
    m->bones[0].name = "B";
    m->bones[1].name = "nowhere";
    m->boneCount = 2;
    ASSERT_TRUE(ResetMeshListBoneLinks(&t.object));
    ASSERT_TRUE(BindMeshListBones(&t.object, t.object.root));
    EXPECT_EQ(m->boneFrames[0], t.b);
    // The bone holds the address of the frame's combined matrix, not a copy, so later updates of
    // the frame reach the mesh without another bind.
    EXPECT_EQ(m->boneMatrices[0], &t.b->combined);
    // A name that no frame carries leaves a null link, and the bind still succeeds. Code that
    // follows boneFrames has to allow for that.
    EXPECT_EQ(m->boneFrames[1], nullptr);
}

// D3DX multiplies row vectors, so the leftmost matrix acts first: the limb's own scale and turn,
// then its base, then the parent's combined matrix.
TEST_F(ModelTest, ThreeLimbChainMatricesAreTheHandProducts) {
    ObjectRecord o;
    o.root = new FrameRecord;
    FrameRecord* arm = new FrameRecord;
    FrameRecord* hand = new FrameRecord;
    o.root->child = arm;
    arm->parent = o.root;
    arm->child = hand;
    hand->parent = arm;
    D3DXMatrixTranslation(&o.root->base, 0, 1, 0);
    D3DXMatrixRotationZ(&arm->base, D3DX_PI / 2);
    D3DXMatrixTranslation(&hand->base, 2, 0, 0);
    SetLimbOffset(arm, 0, 0, 3);
    SetLimbScale(hand, 2, 2, 2);
    // The angles are in degrees, as the factor of pi / 180 in handTurn below shows.
    SetLimbRotation(hand, 0, 90, 0);
    // No separate update follows, so the combined matrices must already hold the limb settings
    // when this returns.
    ASSERT_TRUE(BuildFrameList(&o));
    D3DXMATRIX armUser, handScale, handTurn, handUser;
    D3DXMatrixTranslation(&armUser, 0, 0, 3);
    D3DXMatrixScaling(&handScale, 2, 2, 2);
    D3DXMatrixRotationY(&handTurn, 90 * 0.017453292f);
    handUser = handScale * handTurn;
    const D3DXMATRIX rootCombined = o.root->base;
    const D3DXMATRIX armCombined = (armUser * arm->base) * rootCombined;
    const D3DXMATRIX handCombined = (handUser * hand->base) * armCombined;
    EXPECT_TRUE(NearMatrix(o.root->combined, rootCombined));
    EXPECT_TRUE(NearMatrix(arm->combined, armCombined));
    EXPECT_TRUE(NearMatrix(hand->combined, handCombined));
    // The hand's origin: base (2, 0, 0), turned by the arm's quarter turn about z to (0, 2, 0),
    // moved by the arm's offset and the root: (0, 3, 3).
    D3DXVECTOR3 origin(0, 0, 0), placed;
    D3DXVec3TransformCoord(&placed, &origin, &hand->combined);
    EXPECT_TRUE(NearVector(placed, {0, 3, 3}));
    // World: combined x the object's world, once until the object moves.
    D3DXMatrixTranslation(&o.transform.world, 10, 0, 0);
    UpdateFrameWorldMatrix(&o, hand);
    EXPECT_TRUE(NearVector(hand->worldPosition, {10, 3, 3}));
    EXPECT_EQ(hand->worldValid, 1);
    D3DXMatrixTranslation(&o.transform.world, 20, 0, 0);
    // The world matrix has changed but worldValid is still 1, so the call keeps the old result.
    // Whoever moves the object must clear the flag, or the limb stays at x = 10.
    UpdateFrameWorldMatrix(&o, hand);
    EXPECT_TRUE(NearVector(hand->worldPosition, {10, 3, 3}));
    // Angles of the normalised rotation: the scale of 2 does not show.
    hand->worldValid = 0;
    UpdateFrameWorldMatrix(&o, hand);
    D3DXVECTOR3 expected;
    // The other matrices in the chain are translations or the hand's scale, so these two turns are
    // all that the angles should show.
    D3DXMATRIX rotation = handTurn * arm->base;
    MatrixToEulerDegrees(rotation, expected);
    EXPECT_TRUE(NearVector(hand->worldAngles, expected, 1e-3f));
    ResetFrameAnimatedMatrices(o.root);
    // The call is given the root, yet the hand two levels down loses its flag: the reset covers
    // the whole subtree.
    EXPECT_EQ(hand->worldValid, 0);
    EXPECT_FALSE(UpdateFrameMatrices(nullptr, &o.transform.world));
    EXPECT_FALSE(UpdateFrameMatrices(o.root, nullptr));
}

TEST_F(ModelTest, ACombinedMatrixEndingInZeroEndsInOne) {
    FrameRecord f;
    f.animated._44 = 0;
    D3DXMATRIX parent = IdentityMatrix();
    ASSERT_TRUE(UpdateFrameMatrices(&f, &parent));
    // The origin transformed by a matrix gets _44 as its w, and D3DXVec3TransformCoord divides by
    // w, so a zero here would spoil every position taken from the frame.
    EXPECT_EQ(f.combined._44, 1.0f);
}

TEST_F(ModelTest, PerFrameBoundsAreReadInsideTheirArrays) {
    AnimationSet set;
    BoundsBlock b;
    EXPECT_FALSE(FrameBoundsAt(&set, 0, b));
    for (int i = 0; i < 3; ++i) {
        set.frameMinimum.push_back({float(-i), 0, 0});
        set.frameMaximum.push_back({float(i), 0, 0});
        set.frameCentre.push_back({0, 0, 0});
        // The radius equals the index, so it tells which entry was read.
        set.frameRadius.push_back(float(i));
    }
    // Fractions are cut, so 1.9 reads entry 1, and frames outside the arrays take the nearest end:
    // 250.5 gives 2 and -4 gives 0. The limit must be applied before the conversion to int, since
    // converting 1e30 is undefined.
    const std::pair<float, float> cases[] = {{0, 0}, {1.9f, 1}, {2, 2}, {3, 2}, {250.5f, 2}, {-4, 0}, {1e30f, 2}};
    for (auto [frame, radius] : cases) {
        ASSERT_TRUE(FrameBoundsAt(&set, frame, b)) << frame;
        EXPECT_EQ(b.radius, radius) << frame;
    }
}

// A frame hung below itself would close a loop, and a depth-first walk over the tree would not
// end.
TEST_F(ModelTest, LimbsAreNotLinkedIntoTheirOwnSubtree) {
    Tree t;
    EXPECT_FALSE(LinkLimbFrame(&t.object, t.a, t.a)) << "itself";
    EXPECT_FALSE(LinkLimbFrame(&t.object, t.a, t.a1)) << "its own child";
    EXPECT_FALSE(LinkLimbFrame(&t.object, t.object.root, t.b)) << "the root";
    ASSERT_TRUE(LinkLimbFrame(&t.object, t.a, t.b));
    // A was the root's first child, so unlinking it moves the root's child pointer on to its
    // sibling B. A takes its own child A1 along.
    EXPECT_EQ(t.object.root->child, t.b);
    EXPECT_EQ(t.b->child, t.a);
    EXPECT_EQ(t.a->parent, t.b);
    EXPECT_EQ(t.a->child, t.a1);
    ASSERT_TRUE(RebuildLimbLists(&t.object));
    EXPECT_EQ(t.object.frameList, (std::vector<FrameRecord*>{t.object.root, t.b, t.a, t.a1}));
}

TEST_F(ModelTest, IntegersSortInPlace) {
    int values[] = {5, 1, 4, 1, 3};
    // Both ends of the range are included: 0 to 4 covers five values. Equal values are kept, as
    // the two ones show.
    ASSERT_TRUE(SortIntRange(values, 0, 4));
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{1, 1, 3, 4, 5}));
    int one[] = {7};
    // A range of one value counts as success and not as an empty request.
    EXPECT_TRUE(SortIntRange(one, 0, 0));
    EXPECT_EQ(one[0], 7);
    int two[] = {9, 2};
    EXPECT_TRUE(SortIntRange(two, 0, 1));
    EXPECT_EQ(two[0], 2);
    EXPECT_FALSE(SwapInts(nullptr, 0, 1));
}

}  // namespace
}  // namespace model_test
