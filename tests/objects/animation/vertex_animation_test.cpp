// Detail levels by distance, pose morphing, sampled matrices and skinning on the processor.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>

#include "objects/animation/vertex_animation.h"
#include "objects/model/mesh_data.h"

namespace {

using namespace vantor::objects::animation;
namespace model = vantor::objects::model;

// The position takes the first 12 bytes, so the normal starts at byte 12, where NormalAt reads it.
constexpr DWORD kPositionNormal = 0x012;  // position and normal: 24-byte vertices

// Gives the mesh one vertex per position, each with the normal (0, 1, 0), which the skinning tests
// count on. ASSERT_TRUE needs a void function and returns from Fill alone: after a failed setup
// the caller runs on with a mesh that was not filled.
void Fill(MeshRecord& mesh, std::initializer_list<D3DXVECTOR3> positions, DWORD fvf = kPositionNormal) {
    ASSERT_TRUE(model::SetupMesh(&mesh, fvf, int(positions.size()), 0));
    int v = 0;
    for (const D3DXVECTOR3& p : positions) model::WriteMeshVertex(&mesh, v++, p.x, p.y, p.z, 0, 1, 0, 0, 0, 0);
}

D3DXVECTOR3 At(const MeshRecord& mesh, int v) { return model::VertexPosition(mesh, v); }
// Reads through memcpy because the vertices are raw bytes. It fits a format whose normal directly
// follows the position; with another format the same 12 bytes would be something else.
D3DXVECTOR3 NormalAt(const MeshRecord& mesh, int v) {
    float n[3];
    std::memcpy(n, mesh.vertexData.data() + std::size_t(v) * std::size_t(mesh.stride) + 12, 12);
    return {n[0], n[1], n[2]};
}
// The tolerance holds for each component by itself. A NaN component compares false, so a broken
// result can't pass as near.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// Both distances are inclusive: with 100 and 200, a camera at 99.9 gets level 0, at 100 level 1
// and at 200 level 2. A far distance of 0 switches level 2 off, so {100, 0} stays at level 1 even
// at 5000, and a near distance of 0 keeps level 0 whatever the far one says.
TEST(AnimationDetail, LevelsSwitchAtTheirDistances) {
    const struct {
        float nearDistance, farDistance, distance;
        int level;
    } cases[] = {
        {0, 0, 5000, 0},    {0, 200, 5000, 0},  // no near distance: always full detail
        {100, 0, 99, 0},    {100, 0, 100, 1},   {100, 0, 5000, 1},  {100, 200, 99.9f, 0},
        {100, 200, 100, 1}, {100, 200, 199, 1}, {100, 200, 200, 2}, {100, 200, 900, 2},
    };
    for (const auto& c : cases) {
        ObjectRecord o;
        o.nearDetail = c.nearDistance;
        o.farDetail = c.farDistance;
        o.transform.cameraDistance = c.distance;
        UpdateDetailLevel(&o);
        EXPECT_EQ(o.detailLevel, c.level) << c.nearDistance << " " << c.farDistance << " " << c.distance;
    }
}

// A frame whose mesh carries three poses: x = 0, 10 and 20 for its one vertex.
struct Morph {
    ObjectRecord object;
    FrameRecord* frame = new FrameRecord;
    explicit Morph(int poses) {
        object.root = frame;
        frame->mesh = new MeshRecord;
        // The mesh starts at a place that no pose holds, so an x of -1 afterwards proves that no
        // morph was written.
        Fill(*frame->mesh, {{-1, -1, -1}});
        for (int p = 0; p < poses; ++p) {
            auto pose = std::make_unique<FrameRecord>();
            pose->mesh = new MeshRecord;
            Fill(*pose->mesh, {{10.0f * float(p), 1, 0}});
            // The base matrix of pose p moves y by p, so _42 of the frame's base tells which pose
            // it was taken from.
            D3DXMatrixTranslation(&pose->base, 0, float(p), 0);
            frame->mesh->poseFrames.push_back(std::move(pose));
        }
        frame->mesh->poseCount = poses;
        object.frameList = {frame};
        object.frameCount = 1;
        // PoseObject leaves the poses alone while this is 0, so the fixture starts out playing.
        object.playing = 1;
    }
};

// The whole part of the frame picks a pose and the fraction blends towards the next: 1.25 gives 10
// + 0.25 x 10 = 12.5. The base matrix isn't blended but comes from the lower pose, so baseY is 1
// there. Frames as large as 1e30 don't fit an int, and converting such a float is undefined in
// C++, so the clamp has to come before the conversion.
TEST(AnimationMorph, PosesBlendAroundTheCurrentFrame) {
    const struct {
        float frame;
        float x;
        float baseY;
    } cases[] = {{0, 0, 0},     {0.5f, 5, 0},   {1.25f, 12.5f, 1}, {1.999f, 19.99f, 1}, {2, 20, 2},
                 {2.5f, 20, 2}, {1e30f, 20, 2}, {-1, 0, 0},        {-1e30f, 0, 0}};  // the last frame shows the last
                                                                                     // pose; past the ends, the end
    for (const auto& c : cases) {
        // Morphing overwrites both the vertex and the frame's base, so each case needs a new
        // object.
        Morph m(3);
        m.object.currentFrame = c.frame;
        MorphMeshVertices(&m.object, m.frame);
        EXPECT_NEAR(At(*m.frame->mesh, 0).x, c.x, 1e-3f) << c.frame;
        EXPECT_FLOAT_EQ(m.frame->base._42, c.baseY);
        EXPECT_EQ(m.frame->mesh->verticesChanged, 1);
    }
}

// Infinities are treated like NaN and not like the huge finite frames above, which clamp to an end
// pose: the vertex keeps its x of -1 and the mesh isn't flagged as changed.
TEST(AnimationMorph, AFrameThatIsNoNumberPosesNothing) {
    for (float frame : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
        Morph m(3);
        m.object.currentFrame = frame;
        MorphMeshVertices(&m.object, m.frame);
        EXPECT_FLOAT_EQ(At(*m.frame->mesh, 0).x, -1) << frame;
        EXPECT_EQ(m.frame->mesh->verticesChanged, 0);
    }
}

TEST(AnimationMorph, OnePoseOrAStillObjectIsNeverMorphed) {
    Morph one(1);
    one.object.currentFrame = 0.5f;
    MorphMeshVertices(&one.object, one.frame);
    EXPECT_FLOAT_EQ(At(*one.frame->mesh, 0).x, -1);
    Morph still(3);
    still.object.playing = 0;
    // The still object goes through PoseObject, where playing is looked at; the single pose above
    // is turned down by MorphMeshVertices itself.
    still.object.currentFrame = 0.5f;
    PoseObject(&still.object);
    EXPECT_FLOAT_EQ(At(*still.frame->mesh, 0).x, -1);
    // Playing, it blends on every pose even at the same frame.
    still.object.playing = 1;
    PoseObject(&still.object);
    EXPECT_FLOAT_EQ(At(*still.frame->mesh, 0).x, 5);
    // Wipes the position while the frame stays at 0.5. If the second call skipped an unchanged
    // frame, x would stay 0; getting 5 back shows that the blend ran again.
    std::memset(still.frame->mesh->vertexData.data(), 0, 12);
    PoseObject(&still.object);
    EXPECT_FLOAT_EQ(At(*still.frame->mesh, 0).x, 5);
}

// One mesh of three vertices under two bones.
struct Skin {
    MeshRecord mesh;
    D3DXMATRIX boneA = model::IdentityMatrix(), boneB = model::IdentityMatrix();
    Skin() {
        Fill(mesh, {{1, 2, 3}, {4, 0, 0}, {0, 0, 9}});
        mesh.bones.resize(2);
        mesh.boneCount = 2;
        mesh.bones[0].offset = mesh.bones[1].offset = model::IdentityMatrix();
        // The mesh keeps pointers to this struct's own matrices, so a test can change boneA or
        // boneB after construction and the next SkinMesh sees it. A copied Skin would still point
        // at the matrices of the first.
        mesh.boneMatrices = {&boneA, &boneB};
    }
    // Vertices and weights are parallel lists and must grow together. Nothing is checked or merged
    // here: a vertex may be named twice by one bone, or lie outside the mesh, and the tests use
    // both.
    void Influence(int bone, int vertex, float weight) {
        mesh.bones[std::size_t(bone)].vertices.push_back(vertex);
        mesh.bones[std::size_t(bone)].weights.push_back(weight);
        mesh.bones[std::size_t(bone)].influenceCount++;
    }
};

TEST(AnimationSkinning, VerticesBlendOverTheirBonesAsWeighted) {
    Skin s;
    D3DXMatrixTranslation(&s.boneA, 10, 0, 0);
    D3DXMatrixTranslation(&s.boneB, 10, 0, 0);
    s.Influence(0, 0, 0.5f);
    s.Influence(1, 0, 0.5f);  // two halves on equal bones: one whole influence
    // Two influences of the same bone on one vertex add up. The sum isn't scaled to one: x becomes
    // 0.8 x (4 + 10) = 11.2, not 14.
    s.Influence(0, 1, 0.4f);
    s.Influence(0, 1, 0.4f);  // 0.8 on a translation: 0.8 x (p + t)
    SkinMesh(&s.mesh);
    EXPECT_TRUE(Near(At(s.mesh, 0), {11, 2, 3}));
    EXPECT_TRUE(Near(At(s.mesh, 1), {11.2f, 0, 0}));
    EXPECT_TRUE(Near(At(s.mesh, 2), {0, 0, 9}));  // no influence: as it was
    EXPECT_EQ(s.mesh.verticesChanged, 1);
    // Weights of 0.8 under identity bones give 0.8 x the bind position, normals likewise.
    Skin t;
    // The weights of two bones sum to 0.8, so z is 9 x 0.8 = 7.2. The normal shrinks to a length
    // of 0.8 as well, since skinning doesn't normalize it again.
    t.Influence(0, 2, 0.3f);
    t.Influence(1, 2, 0.5f);
    SkinMesh(&t.mesh);
    EXPECT_TRUE(Near(At(t.mesh, 2), {0, 0, 7.2f}));
    EXPECT_TRUE(Near(NormalAt(t.mesh, 2), {0, 0.8f, 0}));
}

TEST(AnimationSkinning, EachSkinningStartsFromTheBindPose) {
    Skin s;
    s.Influence(0, 0, 1);
    // A quarter turn about z takes (x, y) to (-y, x): the position (1, 2, 3) becomes (-2, 1, 3)
    // and the normal (0, 1, 0) becomes (-1, 0, 0).
    D3DXMatrixRotationZ(&s.boneA, D3DX_PI / 2);
    SkinMesh(&s.mesh);
    EXPECT_TRUE(Near(At(s.mesh, 0), {-2, 1, 3}));
    EXPECT_TRUE(Near(NormalAt(s.mesh, 0), {-1, 0, 0}));
    // Were the second call to start from the skinned vertices, the turn would add up and give (-1,
    // -2, 3).
    SkinMesh(&s.mesh);
    EXPECT_TRUE(Near(At(s.mesh, 0), {-2, 1, 3}));
    // An offset matrix acts before the bone.
    s.mesh.bones[0].offset = model::IdentityMatrix();
    // With boneA back at identity the offset alone shows: (1, 2, 3) lowered by 2 is (1, 0, 3).
    D3DXMatrixTranslation(&s.mesh.bones[0].offset, 0, -2, 0);
    s.boneA = model::IdentityMatrix();
    SkinMesh(&s.mesh);
    EXPECT_TRUE(Near(At(s.mesh, 0), {1, 0, 3}));
    // Influences on vertices past the mesh are passed over.
    s.Influence(1, 99, 1);
    // One index lies past the end and one before the start. Neither may be used to address the
    // vertex buffer, and vertex 0 must still come out as before.
    s.Influence(1, -1, 1);
    SkinMesh(&s.mesh);
    EXPECT_TRUE(Near(At(s.mesh, 0), {1, 0, 3}));
}

// In this format the colour sits at byte 12, just where a normal would be. Skinning normals
// without looking at the format would write over it, hence the compare with the bytes saved
// beforehand.
TEST(AnimationSkinning, AMeshWithoutNormalsSkinsOnlyPositions) {
    MeshRecord mesh;
    Fill(mesh, {{1, 0, 0}, {0, 1, 0}}, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const std::vector<std::uint8_t> before = mesh.vertexData;
    mesh.bones.resize(1);
    mesh.boneCount = 1;
    mesh.bones[0].vertices = {0};
    // A weight of 2 under an identity offset doubles the position, so the x of 2 proves that
    // skinning ran at all.
    mesh.bones[0].weights = {2};
    mesh.bones[0].offset = model::IdentityMatrix();
    SkinMesh(&mesh);
    EXPECT_TRUE(Near(At(mesh, 0), {2, 0, 0}));
    // The colour after the position is untouched.
    EXPECT_EQ(std::memcmp(mesh.vertexData.data() + 12, before.data() + 12, 4), 0);
}

// Two meshes of two vertices each; the sampled track gives vertex c matrix c % 2 of its row.
struct Sampled {
    ObjectRecord object;
    Sampled() {
        object.root = new FrameRecord;
        object.root->mesh = new MeshRecord;
        object.root->sibling = new FrameRecord;
        object.root->sibling->mesh = new MeshRecord;
        Fill(*object.root->mesh, {{1, 0, 0}, {2, 0, 0}});
        Fill(*object.root->sibling->mesh, {{3, 0, 0}, {4, 0, 0}});
        // The order of this list numbers the vertices: the first mesh holds c = 0 and 1, the
        // second goes on with 2 and 3.
        object.meshList = {object.root->mesh, object.root->sibling->mesh};
        object.frameList = {object.root, object.root->sibling};
        object.animation = new model::AnimationSet;
        auto* track = new model::AnimationRecord;
        track->keyframed = 0;
        // Indexed by that running vertex number, each entry names a matrix within a row; the frame
        // picks the row.
        track->sampledFrames = {0, 1, 0, 1};
        for (int row = 0; row < 3; ++row) {
            D3DXMATRIX a = model::IdentityMatrix(), b = model::IdentityMatrix();
            // Matrix a moves x by the row number and b moves y by ten times that, so a result
            // tells both the row and the matrix used. Row 2 takes x from 1 to 3 under a, and y
            // from 0 to 20 under b.
            a._14 = float(row);  // the tables are stored for column vectors
            b._24 = 10.0f * float(row);
            track->sampledMatrices.push_back({a, b});
        }
        object.animation->firstTrack = track;
    }
};

// The fraction is dropped and rows aren't blended: frame 1.7 reads row 1, giving x0 = 1 + 1, y1 =
// 0 + 10 and x2 = 3 + 1. Frames outside the table use row 0 or row 2.
TEST(AnimationSampled, EveryVertexMovesByItsMatrixOfTheFramesRow) {
    const struct {
        float frame;
        float x0, y1, x2;
    } cases[] = {{0, 1, 0, 3},     {1.7f, 2, 10, 4},  {2, 3, 20, 5},    {7, 3, 20, 5}, {-3, 1, 0, 3},
                 {3e9f, 3, 20, 5}, {1e38f, 3, 20, 5}, {-1e38f, 1, 0, 3}};  // frames past an int still read the end rows
    for (const auto& c : cases) {
        Sampled s;
        s.object.currentFrame = c.frame;
        ApplySampledMatrixAnimation(&s.object);
        EXPECT_FLOAT_EQ(At(*s.object.meshList[0], 0).x, c.x0) << c.frame;
        EXPECT_FLOAT_EQ(At(*s.object.meshList[0], 1).y, c.y1) << c.frame;
        EXPECT_FLOAT_EQ(At(*s.object.meshList[1], 0).x, c.x2) << c.frame;
    }
}

// NaN can't be clamped to an end row by ordinary comparisons, so it must leave both the vertices
// and the changed flag as they were.
TEST(AnimationSampled, AFrameThatIsNoNumberMovesNothing) {
    Sampled s;
    s.object.currentFrame = std::numeric_limits<float>::quiet_NaN();
    ApplySampledMatrixAnimation(&s.object);
    EXPECT_FLOAT_EQ(At(*s.object.meshList[0], 0).x, 1);
    EXPECT_EQ(s.object.meshList[0]->verticesChanged, 0);
}

TEST(AnimationSampled, ShortTablesStopAtTheirEnds) {
    Sampled s;
    // Vertex 0 takes matrix 1 of row 1, which lifts y to 10. Index 7 is past the two matrices of a
    // row, so vertex 1 stays put.
    s.object.animation->firstTrack->sampledFrames = {1, 7};  // vertex 1 names no matrix; 2 and 3 none at all
    s.object.currentFrame = 1;
    ApplySampledMatrixAnimation(&s.object);
    EXPECT_FLOAT_EQ(At(*s.object.meshList[0], 0).y, 10);
    EXPECT_TRUE(Near(At(*s.object.meshList[0], 1), {2, 0, 0}));
    EXPECT_TRUE(Near(At(*s.object.meshList[1], 1), {4, 0, 0}));
}

TEST(AnimationPose, AStillObjectKeepsItsVertices) {
    // Skinned, not playing, frame unchanged, not flagged, not blending: nothing is touched.
    ObjectRecord o;
    o.root = new FrameRecord;
    o.root->mesh = new MeshRecord;
    Fill(*o.root->mesh, {{1, 2, 3}});
    o.root->mesh->bones.resize(1);
    o.root->mesh->boneCount = 1;
    o.root->mesh->bones[0].vertices = {0};
    // Half a weight makes a single skinning visible, since it would halve the position.
    o.root->mesh->bones[0].weights = {0.5f};
    o.root->mesh->bones[0].offset = model::IdentityMatrix();
    o.frameList = {o.root};
    o.meshList = {o.root->mesh};
    o.animation = new model::AnimationSet;
    o.animation->firstTrack = new model::AnimationRecord;
    o.totalFrames = 10;
    PoseObject(&o);
    EXPECT_TRUE(Near(At(*o.root->mesh, 0), {1, 2, 3}));
    o.currentFrame = 3;  // the frame moved: skinned once
    PoseObject(&o);
    EXPECT_TRUE(Near(At(*o.root->mesh, 0), {0.5f, 1, 1.5f}));
    // PoseObject stores the frame it posed; comparing with it is how a later call can tell that
    // the frame hasn't moved.
    EXPECT_EQ(o.previousFrame, 3);
}

}  // namespace
