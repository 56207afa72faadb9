// Skinning on the processor: 1,000 skinned objects, each playing its own keyframes, posed per
// frame as the render update poses them (keys, frame matrices, skinning of 500 vertices over
// two bones), against the simplest direct loop blending the same vertices with matrices worked
// out beforehand. The engine runs headless; nothing is drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects/animation/posing.h"
#include "objects/animation/vertex_animation.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace model = vantor::objects::model;
namespace animation = vantor::objects::animation;

// Both benchmarks share the objects that Objects() builds on first use, so they work on the same
// vertices, weights and buffers. One drives them through keys, frame matrices and skinning; the
// other reads vertexBackup and writes blended positions straight into vertexData. Neither puts the
// objects back afterwards, so each leaves its last pose in vertexData and the first also leaves
// currentFrame moved on.
constexpr int kObjects = 1000;
constexpr int kVertices = 500;
constexpr int kLength = 100;

void StartOnce() { vantor::testing::StartHeadlessEngineOnce(); }

// A column of vertices from y 0 to 10 skinned over the root and a "bone" above it, the bone
// turning a quarter about z over the set.
void MakeSkinned(int object) {
    model::ObjectRecord* r = model::NewObject(object, "root");
    auto* bone = new model::FrameRecord;
    // The frame, the second mesh bone and the track all carry this name, and no pointer set here
    // joins them, so a rename has to change all three.
    bone->name = "bone";
    bone->parent = r->root;
    r->root->child = bone;
    model::MeshRecord* mesh = r->root->mesh;
    model::SetupMesh(mesh, 0x112, kVertices, 0);
    mesh->bones.resize(2);
    mesh->boneCount = 2;
    mesh->bones[0].name = "root";
    mesh->bones[1].name = "bone";
    for (int v = 0; v < kVertices; ++v) {
        const float y = 10.0f * float(v) / float(kVertices);
        model::WriteMeshVertex(mesh, v, float(v % 7) * 0.1f, y, 0, 1, 0, 0, 0, 0, 0);
        // Both bones list every vertex in order, so weights[v] belongs to vertex v; the direct
        // loop indexes the weights that way. The pair sums to 1: vertex 250 has y 5 and weights
        // 0.5 and 0.5, while vertex 0 hangs wholly on the root.
        for (int b = 0; b < 2; ++b) {
            mesh->bones[std::size_t(b)].vertices.push_back(v);
            mesh->bones[std::size_t(b)].weights.push_back(b ? y / 10 : 1 - y / 10);
        }
    }
    // The counts are taken only once the vertex lists are full.
    for (model::BoneRecord& b : mesh->bones) {
        b.influenceCount = int(b.vertices.size());
        b.offset = model::IdentityMatrix();
    }
    r->animation = new model::AnimationSet;
    r->animation->length = kLength;
    auto* track = new model::AnimationRecord;
    track->name = "bone";
    const D3DXVECTOR3 z(0, 0, 1);
    track->rotationKeys.resize(2);
    D3DXQuaternionRotationAxis(&track->rotationKeys[0].value, &z, 0);
    D3DXQuaternionRotationAxis(&track->rotationKeys[1].value, &z, D3DX_PI / 2);
    // The first key keeps its default time; this one puts the quarter turn at frame 100, the
    // length of the set.
    track->rotationKeys[1].time = kLength;
    r->animation->firstTrack = track;
    vantor::objects::object::FinishNewObject(object, 1);
}

// Later calls return the same list, so the pointers must stay valid for the whole run: deleting
// one of objects 1 to 1,000 would leave a dangling entry.
std::vector<model::ObjectRecord*>& Objects() {
    static std::vector<model::ObjectRecord*> objects;
    if (objects.empty()) {
        StartOnce();
        for (int n = 1; n <= kObjects; ++n) {
            MakeSkinned(n);
            LoopObject(n);
            objects.push_back(model::FindObjectRecord(n));
        }
    }
    return objects;
}

// The previous frame feeds into the next, and the remainder keeps the result a whole number from 0
// to 99. The 500 vertices add a multiple of 100 and so change nothing: frame 3 from a current
// frame of 3 gives 6.
void Advance(model::ObjectRecord* o, int frame) {
    // Each object at its own frame, so every one poses anew.
    o->currentFrame = float((frame + o->root->mesh->vertexCount + int(o->currentFrame)) % kLength);
}

void BM_Pose1000SkinnedAnimatedObjects(benchmark::State& state) {
    std::vector<model::ObjectRecord*>& objects = Objects();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (model::ObjectRecord* o : objects) {
            Advance(o, frame);
            animation::AnimateObject(o, o->currentFrame);
            animation::UpdateObjectFrameMatrices(o);
            animation::PoseObject(o);
        }
        benchmark::DoNotOptimize(objects.back()->root->mesh->vertexData.data());
    }
    // Each iteration counts 1,000 x 500 = 500,000 vertices, and kIsRate divides the total by the
    // measured time. The product is taken in double, so many iterations cannot overflow an int.
    state.counters["vertices"] = benchmark::Counter(double(kObjects) * kVertices * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pose1000SkinnedAnimatedObjects)->Unit(benchmark::kMillisecond);

// The same vertices blended over the same two bones, the matrices given: the floor.
void BM_DirectBlendOfTheSameVertices(benchmark::State& state) {
    std::vector<model::ObjectRecord*>& objects = Objects();
    // Two matrices per object: the root's at 2 * i, the bone's at 2 * i + 1.
    std::vector<D3DXMATRIX> matrices(std::size_t(kObjects) * 2);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        matrices[2 * i] = model::IdentityMatrix();
        // The angle is in radians and repeats every 100 objects: object index 250 gets 0.5.
        D3DXMatrixRotationZ(&matrices[2 * i + 1], float(i % kLength) / kLength);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            model::MeshRecord* mesh = objects[i]->root->mesh;
            const std::size_t stride = std::size_t(mesh->stride);
            // Reading the backup rather than the last output keeps each pass from turning vertices
            // that are already turned.
            const std::uint8_t* in = mesh->vertexBackup.data();
            std::uint8_t* out = mesh->vertexData.data();
            const model::BoneRecord& a = mesh->bones[0];
            const model::BoneRecord& b = mesh->bones[1];
            const D3DXMATRIX& ma = matrices[2 * i];
            const D3DXMATRIX& mb = matrices[2 * i + 1];
            for (int v = 0; v < kVertices; ++v) {
                float p[3];
                std::memcpy(p, in + std::size_t(v) * stride, 12);
                const float wa = a.weights[std::size_t(v)], wb = b.weights[std::size_t(v)];
                float q[3];
                // Positions are row vectors with an implied w of 1, so row 3 adds the translation.
                for (int c = 0; c < 3; ++c)
                    q[c] = wa * (p[0] * ma.m[0][c] + p[1] * ma.m[1][c] + p[2] * ma.m[2][c] + ma.m[3][c]) +
                           wb * (p[0] * mb.m[0][c] + p[1] * mb.m[1][c] + p[2] * mb.m[2][c] + mb.m[3][c]);
                // Only the three position floats at the start of each vertex are written; the rest
                // of the stride, normals included, stays as it was.
                std::memcpy(out + std::size_t(v) * stride, q, 12);
            }
        }
        benchmark::DoNotOptimize(objects.back()->root->mesh->vertexData.data());
    }
    state.counters["vertices"] = benchmark::Counter(double(kObjects) * kVertices * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectBlendOfTheSameVertices)->Unit(benchmark::kMillisecond);

}  // namespace
