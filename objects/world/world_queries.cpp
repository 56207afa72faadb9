// Geometric questions the world answers: rays against its meshes (the hit they record is where
// decals go and what the collision results show) and the sliding ellipsoid, which gathers the
// collision triangles of the areas around its end point for the sliding collision.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "objects/collision/mesh_ray.h"
#include "objects/collision/sliding.h"
#include "objects/model/mesh_data.h"
#include "objects/world/static_world.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;
namespace collision = vantor::objects::collision;

namespace {

D3DXVECTOR3 FirstCornerNormal(const MeshRecord& mesh, int vertex) {
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !layout.HasNormal() || vertex < 0 || vertex >= mesh.vertexCount)
        return {0, 0, 0};
    D3DXVECTOR3 n;
    std::memcpy(&n,
                mesh.vertexData.data() + std::size_t(vertex) * std::size_t(mesh.stride) +
                    std::size_t(layout.entry[model::kLayoutNormalX]) * 4,
                sizeof n);
    return n;
}

// The hit as the collision results and the checklist show it: the triangle's corners in world
// space, its first corner's normal, and that normal bent along the ray, half the distance long.
void PublishHit(const WorldRayHit& hit, const D3DXVECTOR3 corners[3], const D3DXVECTOR3& direction) {
    collision::CollisionResults& r = collision::Results();
    r.limb = 0;
    r.boneLimb = 0;
    for (int c = 0; c < 3; ++c) {
        r.indices[c] = hit.vertices[c];
        r.vertices[c] = corners[c];
    }
    r.hitPoint = hit.point;
    r.further[0] = hit.normal;
    D3DXVECTOR3 bent = hit.normal + direction;
    D3DXVec3Normalize(&bent, &bent);
    r.further[1] = bent * (hit.distance / 2);
    collision::FillCollisionChecklist();
    collision::SlideResult().hitValue = hit.mesh->bounds.worldValueA;
}

}  // namespace

bool StaticWorld::RayCastMesh(MeshRecord* mesh, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float& nearest,
                              bool record) {
    lastRayStart_ = start;
    lastRayEnd_ = end;
    if (!mesh) return false;
    D3DXVECTOR3 direction = end - start;
    D3DXVec3Normalize(&direction, &direction);
    const bool indexed = mesh->indexCount > 0;
    const int corners = indexed ? std::min(mesh->indexCount, int(mesh->indexData.size())) : mesh->vertexCount;
    bool hit = false;
    WorldRayHit found;
    D3DXVECTOR3 foundCorners[3];
    for (int t = 0; t + 2 < corners; t += 3) {
        int v[3];
        D3DXVECTOR3 p[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c) {
            v[c] = indexed ? int(mesh->indexData[std::size_t(t + c)]) : t + c;
            valid = valid && v[c] >= 0 && v[c] < mesh->vertexCount;
            if (valid) p[c] = model::VertexPosition(*mesh, v[c]);
        }
        if (!valid) continue;
        float u = 0, w = 0, distance = 0;
        if (!D3DXIntersectTri(&p[0], &p[1], &p[2], &start, &direction, &u, &w, &distance) || distance >= nearest)
            continue;
        nearest = distance;
        hit = true;
        found.mesh = mesh;
        found.triangle = t / 3;
        found.distance = distance;
        found.point = start + direction * distance;
        for (int c = 0; c < 3; ++c) {
            found.vertices[c] = v[c];
            foundCorners[c] = p[c];
        }
        found.normal = FirstCornerNormal(*mesh, v[0]);
    }
    if (hit && record) {
        lastHit_ = found;
        PublishHit(found, foundCorners, direction);
    }
    return hit;
}

bool StaticWorld::RayHitsMesh(MeshRecord* mesh, const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    float nearest = kRayNoHit;
    return RayCastMesh(mesh, start, end, nearest, false);
}

int StaticWorld::RayCast(float x1, float y1, float z1, float x2, float y2, float z2) {
    drawLastRay_ = 1;
    const D3DXVECTOR3 start(x1, y1, z1), end(x2, y2, z2);
    D3DXVECTOR3 low, high;
    D3DXVec3Minimize(&low, &start, &end);
    D3DXVec3Maximize(&high, &start, &end);
    const D3DXVECTOR3 diagonal = high - low;
    const float length = D3DXVec3Length(&diagonal);
    float nearest = kRayNoHit;
    int result = 0;
    for (const auto& node : nodes_) {
        // Inclusive: a ray along the face two nodes share still meets what lies there.
        if (!NodeBoxOverlaps(low, high, node->minimum, node->maximum)) continue;
        auto test = [&](MeshRecord* mesh) {
            if (!mesh || !NodeBoxOverlaps(low, high, mesh->bounds.minimum, mesh->bounds.maximum)) return;
            if (RayCastMesh(mesh, start, end, nearest, true) && length > nearest) result = std::max(int(nearest), 1);
        };
        if (flatView_.empty()) {
            for (WorldArea* area : node->areas)
                for (MeshRecord* mesh : area->meshes) test(mesh);
        } else {
            for (int list = 0; list < 2; ++list)
                for (MeshHolder* holder : node->meshLists[list])
                    if (holder) test(holder->mesh);
        }
    }
    return result;
}

bool StaticWorld::SlideEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float heightScale) {
    return GatherAndSlide({x1, y1, z1}, {x2, y2, z2}, heightScale);
}

// A triangle lies in every area it touches: only its first copy is kept, in gathering order.
void StaticWorld::DropRepeatedTriangles() {
    const std::size_t count = gatheredValues_.size();
    if (count < 2) return;
    const float* floats = gatheredFloats_.data();
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const int order = std::memcmp(floats + 9 * std::size_t(a), floats + 9 * std::size_t(b), 9 * sizeof(float));
        if (order != 0) return order < 0;
        if (gatheredValues_[a] != gatheredValues_[b]) return gatheredValues_[a] < gatheredValues_[b];
        return a < b;
    };
    try {
        gatherOrder_.resize(count);
        gatherKept_.assign(count, 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) gatherOrder_[i] = std::uint32_t(i);
    std::sort(gatherOrder_.begin(), gatherOrder_.end(), less);
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t a = gatherOrder_[i - 1], b = gatherOrder_[i];
        if (gatheredValues_[a] == gatheredValues_[b] &&
            std::memcmp(floats + 9 * std::size_t(a), floats + 9 * std::size_t(b), 9 * sizeof(float)) == 0)
            gatherKept_[b] = 0;  // a comes first: the sort keeps equal triangles in index order
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!gatherKept_[i]) continue;
        if (kept != i) {
            std::copy_n(gatheredFloats_.begin() + std::ptrdiff_t(9 * i), 9,
                        gatheredFloats_.begin() + std::ptrdiff_t(9 * kept));
            gatheredValues_[kept] = gatheredValues_[i];
        }
        ++kept;
    }
    gatheredFloats_.resize(9 * kept);
    gatheredValues_.resize(kept);
}

bool StaticWorld::GatherAndSlide(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float heightScale) {
    gatheredFloats_.clear();
    gatheredValues_.clear();
    // The box the ellipsoid sweeps from start to end, with room to spare: every area it
    // overlaps gives the triangles inside it, so a long move meets the walls it passes and a
    // move ending outside every area still meets those on its way.
    const float tall = std::max(kSlideReach[1],
                                kSlideRadii[1] * std::fabs(heightScale) + kSlideReach[1] - kSlideRadii[1]);
    const D3DXVECTOR3 reach(kSlideReach[0], std::isfinite(tall) ? tall : kSlideReach[1], kSlideReach[2]);
    D3DXVECTOR3 low, high;
    D3DXVec3Minimize(&low, &start, &end);
    D3DXVec3Maximize(&high, &start, &end);
    low -= reach;
    high += reach;
    // Scaled back to collision space, where the triangles are kept.
    const D3DXVECTOR3 lowScaled(low.x / kSlideRadii[0], low.y / kSlideRadii[1], low.z / kSlideRadii[2]);
    const D3DXVECTOR3 highScaled(high.x / kSlideRadii[0], high.y / kSlideRadii[1], high.z / kSlideRadii[2]);
    auto take = [&](const WorldArea& area) {
        if (area.triangles.empty() || !NodeBoxOverlaps(low, high, area.triangleMinimum, area.triangleMaximum)) return;
        for (const WorldTriangle& t : area.triangles) {
            D3DXVECTOR3 tlow = t.corners[0], thigh = t.corners[0];
            for (int c = 1; c < 3; ++c) {
                D3DXVec3Minimize(&tlow, &tlow, &t.corners[c]);
                D3DXVec3Maximize(&thigh, &thigh, &t.corners[c]);
            }
            if (!NodeBoxOverlaps(lowScaled, highScaled, tlow, thigh)) continue;
            try {
                if (gatheredFloats_.capacity() < gatheredFloats_.size() + 9) {
                    std::size_t room = std::max(gatheredFloats_.capacity(), kGatherFirstFloats);
                    while (room < gatheredFloats_.size() + 9) room += kGatherGrowFloats;
                    gatheredFloats_.reserve(room);
                    gatheredValues_.reserve(room / 9);
                }
                for (const D3DXVECTOR3& c : t.corners) gatheredFloats_.insert(gatheredFloats_.end(), {c.x, c.y, c.z});
                gatheredValues_.push_back(t.value);
            } catch (const std::bad_alloc&) {
                // Slides against what was gathered whole.
                gatheredFloats_.resize(9 * gatheredValues_.size());
                return;
            }
        }
    };
    for (int a = 0; a < areaCount_; ++a) take(areas_[std::size_t(a)]);
    DropRepeatedTriangles();
    const D3DXVECTOR3 radii(kSlideRadii[0], kSlideRadii[1], kSlideRadii[2]);
    const int hit = collision::SlideEllipsoidAgainst(start, end, radii, heightScale, gatheredFloats_, gatheredValues_);
    if (!gatheredValues_.empty()) {
        statistics_.counters[2] += int(gatheredValues_.size());
        statistics_.counters[3] += 1;
    }
    return hit != 0;
}

}  // namespace vantor::objects::world
