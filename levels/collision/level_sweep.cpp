// Gathering candidate faces from the BSP, the triangle test and the recursive slide.
#include <cmath>

#include "levels/collision/collision_limits.h"
#include "levels/collision/level_collision.h"
#include "platform/d3dxmath/d3dx_bounds.h"

namespace vantor::levels::collision {
namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const D3DXVECTOR3& v) { return std::sqrt(Dot(v, v)); }
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    const float length = Length(v);
    return length > 0 ? v / length : D3DXVECTOR3(0, 0, 0);
}
D3DXVECTOR3 Divide(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
D3DXVECTOR3 Multiply(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 Position(const bsp::LevelVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

D3DXVECTOR3 ClosestOnEdge(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
    const D3DXVECTOR3 e = b - a;
    const float length = Dot(e, e);
    if (length <= 0) return a;
    float t = Dot(p - a, e) / length;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return a + e * t;
}

float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    float c = Dot(a, b);
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    return std::acos(c);
}

// Integer box of a node or leaf in engine units, widened by r.
void WidenedBox(const int32_t* mins, const int32_t* maxs, float r, D3DXVECTOR3& lo, D3DXVECTOR3& hi) {
    const bsp::Vec3 a = bsp::LevelToEnginePoint(
        {static_cast<float>(mins[0]), static_cast<float>(mins[1]), static_cast<float>(mins[2])});
    const bsp::Vec3 b = bsp::LevelToEnginePoint(
        {static_cast<float>(maxs[0]), static_cast<float>(maxs[1]), static_cast<float>(maxs[2])});
    lo = {std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r};
    hi = {std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r};
}

}  // namespace

float RayPlaneDistance(const D3DXVECTOR3& normal, const D3DXVECTOR3& point, const D3DXVECTOR3& origin,
                       const D3DXVECTOR3& direction) {
    const float q = Dot(normal, direction);
    if (std::fabs(q) < kSlideParallelLimit) return -1.0f;
    return -(Dot(normal, origin) - Dot(normal, point)) / q;
}

const std::vector<uint8_t>& LevelSweep::GatherFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders,
                                                    const D3DXVECTOR3& start, const D3DXVECTOR3& end, float r) {
    candidates_.assign(level.worldFaces.size(), 0);
    if (level.nodes.empty()) return candidates_;
    const D3DXVECTOR3 forward = end - start, backward = start - end;
    auto crosses = [&](const int32_t* mins, const int32_t* maxs) {
        D3DXVECTOR3 lo, hi;
        WidenedBox(mins, maxs, r, lo, hi);
        return D3DXBoxBoundProbe(&lo, &hi, &start, &forward) && D3DXBoxBoundProbe(&lo, &hi, &end, &backward);
    };
    // The reader refuses node graphs that are not trees, so this walk visits each node once.
    pending_.assign(1, 0);
    while (!pending_.empty()) {
        const int32_t child = pending_.back();
        pending_.pop_back();
        if (child >= 0) {
            const bsp::Node& node = level.nodes[child];
            if (!crosses(node.mins, node.maxs)) continue;
            pending_.push_back(node.children[1]);  // front first
            pending_.push_back(node.children[0]);
            continue;
        }
        const bsp::Leaf& leaf = level.leaves[-(static_cast<int64_t>(child) + 1)];
        if (!crosses(leaf.mins, leaf.maxs)) continue;
        for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
            const int32_t face = level.leafFaces[leaf.firstLeafFace + i];
            if (level.worldFaces[face].type == bsp::kFacePolygon) {
                const shaders::WorldShader* shader = shaders.At(level.worldFaces[face].shader);
                if (shader && shader->nonSolid && !shader->playerClip) continue;
            }
            candidates_[face] = 1;
        }
    }
    return candidates_;
}

void LevelSweep::TestTriangle(CollisionPacket& packet, D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 n,
                              bool equalRadii) {
    float r = packet.radii.x;
    if (!equalRadii) {
        // The face's normal in ellipsoid space is n scaled by the radii; the corners' cross
        // product lies along it, but its sign follows the order the corners turn, which the
        // level does not promise. It is made to face the way the face's normal does.
        const D3DXVECTOR3 facing = Multiply(n, packet.radii);
        a = Divide(a, packet.radii);
        b = Divide(b, packet.radii);
        c = Divide(c, packet.radii);
        n = Normalised(Cross(b - a, c - a));
        if (Dot(n, facing) < 0) n = -n;
        r = 1.0f;
    }
    if (Dot(n, n) == 0) return;
    const D3DXVECTOR3 p = packet.source - n * r;
    const float s = Dot(p - a, n);
    if (!(s >= -2 * r && s <= packet.length)) return;
    const D3DXVECTOR3 dir = s >= 0 ? packet.velocity : n * r;
    const float q = Dot(dir, n);
    if (!(std::fabs(q) > kParallelLimit)) return;
    const float t = Dot(a - p, n) / q;
    if (!(t > 0 && t <= 1)) return;
    const D3DXVECTOR3 planePoint = p + dir * t;

    const D3DXVECTOR3 toA = Normalised(a - planePoint), toB = Normalised(b - planePoint),
                      toC = Normalised(c - planePoint);
    const float sum = AngleBetween(toA, toB) + AngleBetween(toB, toC) + AngleBetween(toC, toA);
    D3DXVECTOR3 polygonPoint, direction;
    if (std::fabs(sum - kFullTurn) < kFullTurnTolerance) {
        polygonPoint = planePoint;
        direction = packet.normalizedVelocity;
    } else {
        const D3DXVECTOR3 edges[3][2] = {{a, b}, {b, c}, {c, a}};
        float best = -1;
        D3DXVECTOR3 edge;
        for (const auto& e : edges) {
            const D3DXVECTOR3 point = ClosestOnEdge(e[0], e[1], planePoint);
            const float distance = Length(point - planePoint);
            if (best < 0 || distance < best) {
                best = distance;
                polygonPoint = point;
                edge = e[1] - e[0];
            }
        }
        direction = Normalised(Cross(edge, Cross(packet.normalizedVelocity, edge)));
    }
    const D3DXVECTOR3 toSource = packet.source - polygonPoint;
    const float m = Length(toSource);
    const float w = Dot(toSource, -direction);
    const float d = r * r - (m * m - w * w);
    if (d < 0) return;
    const float distance = w - std::sqrt(d);
    if (distance >= 0 && distance <= packet.length && (!packet.found || distance < packet.nearest)) {
        packet.nearest = distance;
        packet.intersection = polygonPoint;
        packet.found = true;
    }
}

D3DXVECTOR3 LevelSweep::CollideWithWorld(const bsp::LevelData& level, const D3DXVECTOR3& position,
                                         const D3DXVECTOR3& velocity, const D3DXVECTOR3& radii, bool equalRadii) {
    D3DXVECTOR3 here = position, move = velocity;
    while (true) {
        if (++steps_ > maximumSteps_) return here;
        const float length = Length(move);
        if (!(length >= kMinimumMove)) return here;
        CollisionPacket packet;
        packet.source = here;
        packet.velocity = move;
        packet.normalizedVelocity = move / length;
        packet.length = length;
        packet.radii = radii;
        for (std::size_t f = 0; f < candidates_.size(); ++f) {
            if (!candidates_[f]) continue;
            const bsp::WorldFace& face = level.worldFaces[f];
            if (face.type == bsp::kFacePolygon) {
                const bsp::LevelVertex* v = &level.vertices[face.firstVertex];
                const D3DXVECTOR3 n(v[0].normal[0], v[0].normal[1], v[0].normal[2]);
                // The mesh vertices triangulate the polygon where it has them (see the reader).
                if (face.indexCount >= 3) {
                    const uint16_t* index = &level.indices[face.firstIndex];
                    for (int32_t i = 0; i + 2 < face.indexCount; i += 3)
                        TestTriangle(packet, Position(v[index[i]]), Position(v[index[i + 1]]),
                                     Position(v[index[i + 2]]), n, equalRadii);
                } else {
                    for (int32_t i = 0; i + 2 < face.vertexCount; ++i)
                        TestTriangle(packet, Position(v[0]), Position(v[i + 1]), Position(v[i + 2]), n, equalRadii);
                }
            } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
                const bsp::PatchMesh& patch = level.patches[face.patch];
                for (std::size_t i = 0; i + 2 < patch.indices.size(); i += 3) {
                    const D3DXVECTOR3 a = Position(patch.vertices[patch.indices[i]]);
                    const D3DXVECTOR3 b = Position(patch.vertices[patch.indices[i + 1]]);
                    const D3DXVECTOR3 c = Position(patch.vertices[patch.indices[i + 2]]);
                    TestTriangle(packet, a, b, c, Normalised(Cross(b - a, c - a)), equalRadii);
                }
            }
        }
        if (!packet.found) return here + packet.normalizedVelocity * (length - kContactGap);
        D3DXVECTOR3 next = here;
        if (packet.nearest >= kContactGap) next = here + packet.normalizedVelocity * (packet.nearest - kContactGap);
        const D3DXVECTOR3 destination = here + move;
        const D3DXVECTOR3 slideNormal = Normalised(next - packet.intersection);
        const float t = RayPlaneDistance(slideNormal, packet.intersection, destination, slideNormal);
        const D3DXVECTOR3 newDestination = destination + slideNormal * t;
        hit_ = 1;
        move = newDestination - packet.intersection;
        here = next;
    }
}

int LevelSweep::CollideAndSlide(const bsp::LevelData& level, const shaders::ShaderList& shaders,
                                const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& radii,
                                D3DXVECTOR3& result, int maximumSteps) {
    steps_ = 0;
    hit_ = 0;
    maximumSteps_ = maximumSteps;
    // Zero, negative or unbounded radii would reach the divisions below.
    if (!(radii.x > 0 && radii.y > 0 && radii.z > 0) || !std::isfinite(radii.x) || !std::isfinite(radii.y) ||
        !std::isfinite(radii.z)) {
        result = end;
        return 0;
    }
    const float r = std::fmax(radii.x, std::fmax(radii.y, radii.z));
    GatherFaces(level, shaders, start, end, r);
    const bool equal = radii.x == radii.y && radii.y == radii.z;
    const D3DXVECTOR3 from = equal ? start : Divide(start, radii);
    const D3DXVECTOR3 to = equal ? end : Divide(end, radii);
    D3DXVECTOR3 out = CollideWithWorld(level, from, to - from, radii, equal);
    result = equal ? out : Multiply(out, radii);
    return hit_;
}

}  // namespace vantor::levels::collision
