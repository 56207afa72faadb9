// Detail levels, pose morphing, sampled matrices and skinning on the processor.
#include "objects/animation/vertex_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/animation/limb_edits.h"
#include "objects/animation/posing.h"
#include "objects/model/mesh_data.h"

namespace vantor::objects::animation {

namespace model = vantor::objects::model;

namespace {

// Chooses an object's detail level and rewrites mesh vertices on the processor to match its
// current pose. PoseObject picks the route from the kind of animation, and the per-mesh step then
// morphs, applies sampled matrices or skins. Sampled matrices and skinning read from a backup of
// the vertices and write to the live data, while morphing reads two pose meshes, so results do not
// build up from call to call. The change flag and the remembered previous frame decide whether
// work is needed, and are updated along the way.
constexpr DWORD kNormalBit = 0x010;

// Scratch kept between skinnings; it only grows.
struct SkinScratch {
    std::vector<D3DXMATRIX> bones;
    // One byte per vertex: 0 until the first bone influence of the current skinning has cleared
    // that vertex's sums.
    std::vector<std::uint8_t> reached;
};

// One instance serves all meshes, so two skinnings must not run at the same time.
SkinScratch& Scratch() {
    static SkinScratch* scratch = new SkinScratch;  // never destroyed: meshes may pose at exit
    return *scratch;
}

// The blend position counts only while interpolating is 1; otherwise a new frame number or the
// change flag is needed.
bool PoseChanged(const ObjectRecord* o) {
    return o->currentFrame != o->previousFrame || o->frameChanged ||
           (o->interpolating == 1 && o->interpolationPosition != o->previousInterpolationPosition);
}

bool SampledAnimation(const ObjectRecord* o) {
    return o->animation && o->animation->firstTrack && o->animation->firstTrack->keyframed == 0;
}

// Byte offset of the position in a vertex and how many whole vertices the data holds.
bool PositionAccess(const MeshRecord& mesh, std::size_t& offset) {
    if (mesh.stride <= 0) return false;
    model::FvfLayout layout;
    model::GetMeshVertexLayout(mesh, layout);
    if (mesh.fvf != 0 && !layout.HasPosition()) return false;
    // Layout entries count floats, hence the factor 4: entry 2 means byte 8. Without a vertex
    // format the position is taken to be at the start.
    offset = mesh.fvf != 0 ? std::size_t(layout.entry[model::kLayoutX]) * 4 : 0;
    // Three floats must fit inside one vertex, or reading the position would run into the next.
    return offset + 12 <= std::size_t(mesh.stride);
}

// A frame as an index into last + 1 poses or rows and the fraction past it, clamped before
// converting (a huge frame fits no int). False for a frame that is no number.
bool FrameIndex(float frame, int last, int& index, float& fraction) {
    if (!std::isfinite(frame)) return false;
    const float clamped = std::clamp(frame, 0.0f, float(std::max(last, 0)));
    index = int(clamped);
    fraction = clamped - float(index);
    return true;
}

// The smaller of the stated count and what the bytes hold: 10 vertices of stride 32 with 300 bytes
// give 9. The stride must be positive, since it divides.
std::size_t WholeVertices(const MeshRecord& mesh, const std::vector<std::uint8_t>& data) {
    return std::min(std::size_t(std::max(mesh.vertexCount, 0)), data.size() / std::size_t(mesh.stride));
}

}  // namespace

void UpdateDetailLevel(ObjectRecord* object) {
    if (!object) return;
    const float d = object->transform.cameraDistance;
    // With near 50 and far 200, distance 49 gives level 0, 50 gives 1 and 200 gives 2. A near
    // distance of 0 fixes level 0; a far distance of 0 rules out level 2.
    if (d < object->nearDetail || object->nearDetail == 0) object->detailLevel = 0;
    else if (d < object->farDetail || object->farDetail == 0) object->detailLevel = 1;
    else object->detailLevel = 2;
}

MeshRecord* DetailMeshOf(const ObjectRecord* object, FrameRecord* frame) {
    if (!frame) return nullptr;
    switch (object ? object->detailLevel : 0) {
        case 0: return frame->mesh;
        case 1: return frame->detailMesh1;
        default: return frame->detailMesh2;
    }
}

void PoseObject(ObjectRecord* object) {
    if (!object) return;
    if (object->animation) {
        if (SampledAnimation(object)) {
            // One call is enough here, because the sampled path walks the object's whole mesh list
            // by itself.
            if (!object->frameList.empty()) AnimateFrameMeshVertices(object, object->frameList[0]);
        } else {
            for (FrameRecord* f : object->frameList) {
                if (!f) continue;
                MeshRecord* mesh = DetailMeshOf(object, f);
                if (!mesh) continue;
                if (object->totalFrames > 0 || object->frameChanged) AnimateMeshVertices(object, f, mesh);
                RefreshFrameBoundsBox(f);
                RefreshFrameBoundsSphere(f);
            }
            object->frameChanged = 0;
        }
    } else if (!object->frameList.empty() && object->frameList[0] && (object->playing || object->frameChanged)) {
        for (FrameRecord* f : object->frameList) AnimateFrameMeshVertices(object, f);
    }
    // Stored after the vertex work, since PoseChanged compares against these values to detect a
    // new pose.
    object->previousFrame = object->currentFrame;
    object->previousInterpolationPosition = object->interpolationPosition;
}

void PoseObjectAtFrame(ObjectRecord* object, float frame) {
    if (!object) return;
    object->currentFrame = frame;
    AnimateObject(object, frame);
    UpdateObjectFrameMatrices(object);
    for (FrameRecord* f : object->frameList) {
        // Raised again for each frame because morphing clears it, and the next mesh would then be
        // skipped as unchanged.
        object->frameChanged = 1;
        AnimateFrameMeshVertices(object, f);
    }
    object->frameChanged = 1;
}

bool AnimateMeshVertices(ObjectRecord* object, FrameRecord* frame, MeshRecord* mesh) {
    if (!mesh || !object) return true;
    // Bones are checked before the kind of animation, so a mesh without any takes the morph path.
    if (mesh->boneCount <= 0) {
        MorphMeshVertices(object, frame);
        return true;
    }
    if (!PoseChanged(object)) return true;
    if (SampledAnimation(object)) ApplySampledMatrixAnimation(object);
    else if (!mesh->shaderSkinning) SkinMesh(mesh);
    return true;
}

bool AnimateFrameMeshVertices(ObjectRecord* object, FrameRecord* frame) {
    return AnimateMeshVertices(object, frame, frame ? frame->mesh : nullptr);
}

void MorphMeshVertices(ObjectRecord* object, FrameRecord* frame) {
    if (!object || !frame || !frame->mesh) return;
    MeshRecord* mesh = frame->mesh;
    // The stated count may exceed the stored poses; the smaller one bounds the indices below.
    const int poses = std::min(mesh->poseCount, int(mesh->poseFrames.size()));
    if (poses < 2 || !(object->playing || object->frameChanged)) return;
    object->frameChanged = 0;
    int p = 0;
    float t = 0;
    if (!FrameIndex(object->currentFrame, poses - 1, p, t)) return;
    // The last frame shows the last pose: the end of the blend from the one before it.
    if (p == poses - 1) p = poses - 2, t = 1;
    FrameRecord* a = mesh->poseFrames[std::size_t(p)].get();
    FrameRecord* b = mesh->poseFrames[std::size_t(p) + 1].get();
    if (!a || !b) return;
    // The stored local matrix is not blended: it steps from one pose to the next. Since it may
    // have changed, localsPosed is cleared so that the matrices are worked out again.
    frame->base = t < 1 ? a->base : b->base;
    object->localsPosed = 0;
    std::size_t offset;
    if (!a->mesh || !b->mesh || !PositionAccess(*mesh, offset)) return;
    const std::size_t stride = std::size_t(mesh->stride);
    // The poses are read at the mesh's own layout: they share it.
    if (a->mesh->stride != mesh->stride || b->mesh->stride != mesh->stride) return;
    // Limits the loop to vertices present in all three buffers. The stride checks above also keep
    // the divisions in WholeVertices away from zero.
    const std::size_t n = std::min({WholeVertices(*mesh, mesh->vertexData),
                                    WholeVertices(*a->mesh, a->mesh->vertexData),
                                    WholeVertices(*b->mesh, b->mesh->vertexData)});
    std::uint8_t* out = mesh->vertexData.data() + offset;
    const std::uint8_t* pa = a->mesh->vertexData.data() + offset;
    const std::uint8_t* pb = b->mesh->vertexData.data() + offset;
    for (std::size_t v = 0; v < n; ++v, out += stride, pa += stride, pb += stride) {
        float fa[3], fb[3], r[3];
        std::memcpy(fa, pa, 12);
        std::memcpy(fb, pb, 12);
        // Blends the position only; the other vertex data stays as it is. From 2 to 6 at t = 0.25
        // gives 3.
        for (int k = 0; k < 3; ++k) r[k] = fa[k] + (fb[k] - fa[k]) * t;
        std::memcpy(out, r, 12);
    }
    model::MarkVerticesChanged(*mesh);
}

void ApplySampledMatrixAnimation(ObjectRecord* object) {
    if (!SampledAnimation(object)) return;
    const model::AnimationRecord& track = *object->animation->firstTrack;
    const auto& rows = track.sampledMatrices;
    if (rows.empty()) return;
    // A frame past the table reads its last row; before it, its first.
    int frame = 0;
    float fraction = 0;
    // The fraction is not used: sampled rows are applied whole, without blending, so frame 3.9
    // reads row 3.
    if (!FrameIndex(object->currentFrame, int(rows.size()) - 1, frame, fraction)) return;
    const auto& row = rows[std::size_t(frame)];
    // Runs on across meshes, because the table numbers the vertices of the mesh list in one
    // sequence. If the first mesh has 100 vertices, the second starts at entry 100.
    std::size_t c = 0;
    for (MeshRecord* mesh : object->meshList) {
        if (!mesh) continue;
        model::BackupMeshVertices(mesh);
        std::size_t offset;
        // Backup and live data are addressed with the same offsets, so their sizes must agree.
        if (!PositionAccess(*mesh, offset) || mesh->vertexBackup.size() != mesh->vertexData.size()) continue;
        const std::size_t stride = std::size_t(mesh->stride);
        const std::size_t n = WholeVertices(*mesh, mesh->vertexData);
        for (std::size_t v = 0; v < n && c < track.sampledFrames.size(); ++v, ++c) {
            const int m = track.sampledFrames[c];
            // An entry outside the row leaves its vertex as it is, but still uses up its place in
            // the table.
            if (m < 0 || std::size_t(m) >= row.size()) continue;
            float p[3];
            std::memcpy(p, mesh->vertexBackup.data() + v * stride + offset, 12);
            D3DXVECTOR3 q;
            TransformPointByRows(p[0], p[1], p[2], row[std::size_t(m)], q);
            std::memcpy(mesh->vertexData.data() + v * stride + offset, &q.x, 12);
        }
        model::MarkVerticesChanged(*mesh);
    }
}

// Adds up each vertex's weighted bone results: x values 4 and 8 with weights 0.75 and 0.25 give 3
// + 2 = 5. Position and normal are taken as the first six floats of a vertex.
void SkinMesh(MeshRecord* mesh) {
    if (!mesh || mesh->stride < 12) return;
    model::BackupMeshVertices(mesh);
    if (mesh->vertexBackup.size() != mesh->vertexData.size()) return;
    // Normals need 24 bytes of stride; a mesh without a vertex format is assumed to have them if
    // it is that wide.
    const bool normals = (mesh->fvf == 0 || (mesh->fvf & kNormalBit)) && mesh->stride >= 24;
    const std::size_t count = WholeVertices(*mesh, mesh->vertexData);
    SkinScratch& s = Scratch();
    model::SkinMatrices(*mesh, s.bones);
    const std::size_t bones = s.bones.size();
    if (s.reached.size() < count) s.reached.resize(count);
    // Marks left by the previous mesh must go, or its vertices would add to old sums.
    std::fill_n(s.reached.begin(), count, std::uint8_t(0));
    const std::size_t stride = std::size_t(mesh->stride);
    std::uint8_t* data = mesh->vertexData.data();
    const std::uint8_t* backup = mesh->vertexBackup.data();
    for (std::size_t i = 0; i < bones; ++i) {
        // Indexed by the number of matrices, so SkinMatrices must not deliver more of them than
        // the mesh has bones.
        const model::BoneRecord& bone = mesh->bones[i];
        const D3DXMATRIX& m = s.bones[i];
        const std::size_t influences = std::min(bone.vertices.size(), bone.weights.size());
        for (std::size_t k = 0; k < influences; ++k) {
            const int v = bone.vertices[k];
            if (v < 0 || std::size_t(v) >= count) continue;
            float* out = reinterpret_cast<float*>(data + std::size_t(v) * stride);
            float in[6];
            std::memcpy(in, backup + std::size_t(v) * stride, normals ? 24 : 12);
            // The sums are cleared at a vertex's first influence, not for the whole mesh, so
            // vertices no bone reaches keep their live values.
            if (!s.reached[std::size_t(v)]) {
                out[0] = out[1] = out[2] = 0;
                if (normals) out[3] = out[4] = out[5] = 0;
                s.reached[std::size_t(v)] = 1;
            }
            const float w = bone.weights[k];
            out[0] += w * (in[0] * m._11 + in[1] * m._21 + in[2] * m._31 + m._41);
            out[1] += w * (in[0] * m._12 + in[1] * m._22 + in[2] * m._32 + m._42);
            out[2] += w * (in[0] * m._13 + in[1] * m._23 + in[2] * m._33 + m._43);
            if (normals) {
                // Normals are directions, so the translation row is left out.
                out[3] += w * (in[3] * m._11 + in[4] * m._21 + in[5] * m._31);
                out[4] += w * (in[3] * m._12 + in[4] * m._22 + in[5] * m._32);
                out[5] += w * (in[3] * m._13 + in[4] * m._23 + in[5] * m._33);
            }
        }
    }
    model::MarkVerticesChanged(*mesh);
    model::MarkSkinned(*mesh, s.bones.data(), bones);
}

D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* p, const D3DXMATRIX* m) {
    // Computed into a temporary first, so out and p may be the same vector.
    const D3DXVECTOR3 q(p->x * m->_11 + p->y * m->_21 + p->z * m->_31 + m->_41,
                        p->x * m->_12 + p->y * m->_22 + p->z * m->_32 + m->_42,
                        p->x * m->_13 + p->y * m->_23 + p->z * m->_33 + m->_43);
    *out = q;
    return out;
}

// With 5 in _14 of an otherwise identity matrix, (1, 2, 3) becomes (6, 2, 3). TransformPoint
// expects that 5 in _41, so the two are not interchangeable.
void TransformPointByRows(float x, float y, float z, const D3DXMATRIX& m, D3DXVECTOR3& out) {
    out = D3DXVECTOR3(m._11 * x + m._12 * y + m._13 * z + m._14, m._21 * x + m._22 * y + m._23 * z + m._24,
                      m._31 * x + m._32 * y + m._33 * z + m._34);
}

}  // namespace vantor::objects::animation
