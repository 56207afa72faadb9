// The mesh ray and its published results.
#include "objects/collision/mesh_ray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "objects/collision/collision_limits.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "platform/d3dxmath/d3dx_bounds.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"

namespace vantor::objects::collision {

namespace model = vantor::objects::model;

namespace {

// The nearest triangle found so far in one cast. It is kept apart from the shared results so that
// a cast without an accepted hit leaves those as they were.
struct Hit {
    int limb = 0;
    const model::MeshRecord* mesh = nullptr;
    int indices[3] = {};
    D3DXVECTOR3 vertices[3];
};

// The record whose frame list holds the meshes. For an instance that is its source, so callers
// place those frames with the instance and not with the returned record.
ObjectRecord& FramesOf(ObjectRecord& object) {
    return !object.root && object.instanceSource ? *object.instanceSource : object;
}

// A limb beyond the end of the instance's visibility list counts as shown, so a list shorter than
// the source's frame list hides nothing extra.
bool LimbShown(const ObjectRecord& object, int limb) {
    if (object.root || !object.instanceSource) return true;
    return limb >= int(object.instanceLimbVisible.size()) || object.instanceLimbVisible[std::size_t(limb)] != 0;
}

// Searches the bones in order and stops at the first that lists the vertex. The answer is -1 when
// no bone lists it, and also when that first bone has no frame; later bones are not tried.
int BoneLimb(const model::MeshRecord& mesh, int vertex) {
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        for (int v : mesh.bones[b].vertices) {
            if (v != vertex) continue;
            const model::FrameRecord* f = b < mesh.boneFrames.size() ? mesh.boneFrames[b] : nullptr;
            return f ? f->listIndex : -1;
        }
    }
    return -1;
}

// The row's string must already be allocated, which FillCollisionChecklist ensures first. The
// capacity leaves out the terminator, hence the + 1; longer text is cut.
void WriteRow(ChecklistEntry& row, const char* text) { std::snprintf(row.string, row.stringCapacity + 1, "%s", text); }

void WriteVectorRow(ChecklistEntry& row, const D3DXVECTOR3& v) {
    // The largest float prints in at most 47 characters with %f, so three of them and two commas
    // need 143 and fit.
    char text[kResultTextLength];
    std::snprintf(text, sizeof text, "%f,%f,%f", double(v.x), double(v.y), double(v.z));
    WriteRow(row, text);
    row.floatA = v.x;
    row.floatB = v.y;
    row.floatC = v.z;
}

// The caller guarantees a stride of at least 12 and a vertex count the data really holds; nothing
// here checks either again. Positions are the first 12 bytes of each vertex.
bool RayMeetsVertexBox(const model::MeshRecord& mesh, std::size_t vertices, const D3DXVECTOR3& start,
                       const D3DXVECTOR3& direction) {
    if (vertices == 0) return false;
    const std::uint8_t* at = mesh.vertexData.data();
    const std::size_t stride = std::size_t(mesh.stride);
    float low[3], high[3];
    std::memcpy(low, at, 12);
    std::memcpy(high, at, 12);
    for (std::size_t v = 1; v < vertices; ++v) {
        float p[3];
        std::memcpy(p, at + v * stride, 12);
        for (int k = 0; k < 3; ++k) {
            // With a NaN in p the comparison is false and the running value stays, so only a NaN
            // in the first vertex can reach the corners.
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    // A NaN corner proves nothing: the triangles decide then.
    for (int k = 0; k < 3; ++k) {
        if (!(low[k] <= high[k])) return true;
    }
    const D3DXVECTOR3 minimum(low[0], low[1], low[2]), maximum(high[0], high[1], high[2]);
    return D3DXBoxBoundProbe(&minimum, &maximum, &start, &direction) != FALSE;
}

}  // namespace

// One block for the whole program, overwritten by each successful cast. Read it before casting
// again.
CollisionResults& Results() {
    static CollisionResults results;
    return results;
}

// Carries the segment into each limb's space, tests the triangles there and compares hits in world
// units across limbs. The segment only gives start and direction: a hit beyond its end still
// counts, so a caller that wants the segment alone must compare the distance with its length.
bool IntersectObjectMeshes(ObjectRecord& object, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float& distance) {
    ObjectRecord& owner = FramesOf(object);
    const D3DXVECTOR3 span = end - start;
    const float worldLength = D3DXVec3Length(&span);
    float kept = 0;
    bool any = false;
    Hit hit;
    for (std::size_t i = 0; i < owner.frameList.size(); ++i) {
        model::FrameRecord* frame = owner.frameList[i];
        if (!frame || !frame->mesh || !LimbShown(object, int(i))) continue;
        model::MeshRecord& mesh = *frame->mesh;
        model::ConvertToTriangleList(&mesh);
        // The frame may belong to the source, so its matrix is worked out for this object just
        // before it is used.
        model::ComputeFrameWorldMatrix(&object, frame, &mesh);
        D3DXMATRIX inverse;
        // A limb scaled to nothing has no inside to hit.
        if (!D3DXMatrixInverse(&inverse, nullptr, &frame->world)) continue;
        D3DXVECTOR3 localStart, localEnd;
        // Moving two points into the limb's space saves moving every vertex into the world.
        D3DXVec3TransformCoord(&localStart, &start, &inverse);
        D3DXVec3TransformCoord(&localEnd, &end, &inverse);
        D3DXVECTOR3 localSpan = localEnd - localStart;
        const float localLength = D3DXVec3Length(&localSpan);
        // Written as a negated comparison so that a NaN length is left out too. The stride check
        // also keeps the division by the stride below from dividing by zero.
        if (!(localLength > 0) || mesh.stride < 12) continue;
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &localSpan);
        // Local distances differ from limb to limb under scale. With a limb scaled by 2, a world
        // segment of 10 is 5 long locally, the factor is 2, and a local hit at 3 lies at 6 in the
        // world.
        const float toWorld = worldLength / localLength;
        const bool indexed = mesh.indexCount > 0 && !mesh.indexData.empty();
        const int corners = indexed ? std::min(mesh.indexCount, int(mesh.indexData.size())) : mesh.vertexCount;
        const std::size_t held = mesh.vertexData.size() / std::size_t(mesh.stride);
        // The smaller of the stated count and what the data holds, with a negative count taken as
        // zero; every index is checked against it.
        const std::size_t vertices = std::min(std::size_t(std::max(mesh.vertexCount, 0)), held);
        // The box of the vertices as they are now (posed, skinned or edited) first: a ray that
        // misses it misses every triangle, and one pass over the vertices costs far less than
        // the triangle tests.
        if (!RayMeetsVertexBox(mesh, vertices, localStart, direction)) continue;
        // A trailing incomplete triangle is dropped: 7 corners give the triangles at 0 and 3, and
        // 6 fails as 8 is not below 7.
        for (int t = 0; t + 2 < corners; t += 3) {
            int index[3];
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t n = indexed ? mesh.indexData[std::size_t(t + c)] : std::uint32_t(t + c);
                // Compared while still unsigned, so an index too large for an int is rejected
                // before its cast is used.
                inside = inside && n < vertices;
                index[c] = int(n);
            }
            if (!inside) continue;
            const D3DXVECTOR3 p[3] = {model::VertexPosition(mesh, index[0]), model::VertexPosition(mesh, index[1]),
                                      model::VertexPosition(mesh, index[2])};
            float u, v, d;
            if (!D3DXIntersectTri(&p[0], &p[1], &p[2], &localStart, &direction, &u, &v, &d)) continue;
            const float world = d * toWorld;
            // Zero means nothing is kept yet, so the first hit is taken as it is and later ones
            // must be positive and nearer.
            if (kept != 0 && !(world > 0 && world < kept)) continue;
            kept = world;
            any = true;
            hit.limb = int(i);
            hit.mesh = &mesh;
            for (int c = 0; c < 3; ++c) {
                hit.indices[c] = index[c];
                hit.vertices[c] = p[c];
            }
        }
    }
    distance = kept;
    if (!any || !(kept > 0)) return false;
    CollisionResults& r = Results();
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &span);
    r.limb = hit.limb;
    r.boneLimb = BoneLimb(*hit.mesh, hit.indices[0]);
    for (int c = 0; c < 3; ++c) {
        r.indices[c] = hit.indices[c];
        r.vertices[c] = hit.vertices[c];
    }
    // The kept distance is in world units, so it is laid along the world direction and not the
    // limb's.
    r.hitPoint = start + unit * kept;
    r.further[0] = r.further[1] = {0, 0, 0};
    FillCollisionChecklist();
    return true;
}

// Converts every limb's mesh before casting, hidden limbs included, because the cast converts
// meshes as well but does not mark anything for a re-batch.
float IntersectObject(ObjectRecord& object, const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    ObjectRecord& owner = FramesOf(object);
    bool changed = false;
    for (model::FrameRecord* f : owner.frameList) {
        if (f && f->mesh && model::ConvertToTriangleList(f->mesh)) {
            f->mesh->needsRebatch = 1;
            changed = true;
        }
    }
    if (changed) model::MarkObjectForRebatch(&owner);
    float distance = 0;
    return IntersectObjectMeshes(object, start, end, distance) ? distance : 0.0f;
}

// All nine rows are ensured before anything is written. If one cannot be had, the checklist's
// flags, count and rows keep their earlier contents.
void FillCollisionChecklist() {
    CoreRecord* core = GetCoreRecord();
    for (int i = 0; i < kResultRows; ++i) {
        if (!EnsureChecklistEntry(unsigned(i), kResultTextLength)) return;
    }
    core->checklistPresent = 1;
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    core->checklistCount = kResultRows;
    const CollisionResults& r = Results();
    ChecklistEntry* rows = core->checklist;
    char text[kResultTextLength];
    std::snprintf(text, sizeof text, "%d,%d", r.limb, r.boneLimb);
    WriteRow(rows[0], text);
    rows[0].valueA = r.limb;
    rows[0].valueB = r.boneLimb;
    std::snprintf(text, sizeof text, "%d,%d,%d", r.indices[0], r.indices[1], r.indices[2]);
    WriteRow(rows[1], text);
    rows[1].valueA = r.indices[0];
    rows[1].valueB = r.indices[1];
    rows[1].valueC = r.indices[2];
    for (int c = 0; c < 3; ++c) WriteVectorRow(rows[2 + c], r.vertices[c]);
    WriteVectorRow(rows[5], r.hitPoint);
    WriteVectorRow(rows[6], r.further[0]);
    WriteVectorRow(rows[7], r.further[1]);
    // The ninth row repeats the seventh.
    WriteVectorRow(rows[8], r.further[0]);
}

}  // namespace vantor::objects::collision
