// Gathering candidate faces from the BSP, the triangle test and the recursive slide.
#include <cmath>
#include <utility>

#include "levels/collision/collision_limits.h"
#include "levels/collision/level_collision.h"
#include "platform/d3dxmath/closest_point.h"
#include "platform/d3dxmath/d3dx_bounds.h"

namespace vantor::levels::collision {
namespace {

// Moves a sphere or ellipsoid through a level and slides it along what it meets. CollideAndSlide
// gathers candidate faces from the node tree, turns them into triangles scaled to the sweep's
// space, runs the collision loop there and scales the end point back. Candidates, triangles, the
// step count and the hit flag are members refilled for each sweep, so one LevelSweep can serve
// only one sweep at a time. Level indexes are followed without tests, so the record must have
// passed the reader's checks.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const D3DXVECTOR3& v) { return std::sqrt(Dot(v, v)); }
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    const float length = Length(v);
    // A zero vector comes back as zero instead of dividing by zero; GatherTriangles recognises
    // triangles without area by it.
    return length > 0 ? v / length : D3DXVECTOR3(0, 0, 0);
}
D3DXVECTOR3 Divide(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
D3DXVECTOR3 Multiply(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 Position(const bsp::LevelVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Integer box of a node or leaf in engine units, widened by r.
void WidenedBox(const int32_t* mins, const int32_t* maxs, float r, D3DXVECTOR3& lo, D3DXVECTOR3& hi) {
    const bsp::Vec3 a = bsp::LevelToEnginePoint(
        {static_cast<float>(mins[0]), static_cast<float>(mins[1]), static_cast<float>(mins[2])});
    const bsp::Vec3 b = bsp::LevelToEnginePoint(
        {static_cast<float>(maxs[0]), static_cast<float>(maxs[1]), static_cast<float>(maxs[2])});
    // Minimum and maximum are taken again after the conversion, so lo stays below hi even if the
    // stored corners are not in order.
    lo = {std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r};
    hi = {std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r};
}

}  // namespace

float RayPlaneDistance(const D3DXVECTOR3& normal, const D3DXVECTOR3& point, const D3DXVECTOR3& origin,
                       const D3DXVECTOR3& direction) {
    // With normal (0,1,0), a plane through height 0, an origin at height 5 and direction (0,-1,0),
    // q is -1 and the distance 5. A plane behind the origin gives a negative distance too, so a
    // negative result does not by itself mean parallel.
    const float q = Dot(normal, direction);
    if (std::fabs(q) < kSlideParallelLimit) return -1.0f;
    return -(Dot(normal, origin) - Dot(normal, point)) / q;
}

const std::vector<uint8_t>& LevelSweep::GatherFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders,
                                                    const D3DXVECTOR3& start, const D3DXVECTOR3& end, float r) {
    // One byte per face, so a face listed in several leaves is still tested once. The returned
    // reference is to this member and changes with the next call.
    candidates_.assign(level.worldFaces.size(), 0);
    if (level.nodes.empty()) return candidates_;
    const D3DXVECTOR3 forward = end - start, backward = start - end;
    auto crosses = [&](const int32_t* mins, const int32_t* maxs) {
        D3DXVECTOR3 lo, hi;
        WidenedBox(mins, maxs, r, lo, hi);
        // Each probe follows a ray without an end. The one from start rejects boxes behind the
        // start, the one from end looking back rejects boxes beyond the end, and together they
        // limit the test to the segment.
        return D3DXBoxBoundProbe(&lo, &hi, &start, &forward) && D3DXBoxBoundProbe(&lo, &hi, &end, &backward);
    };
    // The reader refuses node graphs that are not trees, so this walk visits each node once.
    pending_.assign(1, 0);
    while (!pending_.empty()) {
        const int32_t child = pending_.back();
        pending_.pop_back();
        if (child >= 0) {
            const bsp::Node& node = level.nodes[child];
            // Dropping a node drops everything below it, which relies on its box enclosing those
            // of its children.
            if (!crosses(node.mins, node.maxs)) continue;
            pending_.push_back(node.children[1]);  // front first
            pending_.push_back(node.children[0]);
            continue;
        }
        // Undoes the leaf numbering: -1 is leaf 0, and -5 is leaf 4.
        const bsp::Leaf& leaf = level.leaves[-(static_cast<int64_t>(child) + 1)];
        if (!crosses(leaf.mins, leaf.maxs)) continue;
        for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
            const int32_t face = level.leafFaces[leaf.firstLeafFace + i];
            const int32_t type = level.worldFaces[face].type;
            if (type == bsp::kFacePolygon || type == bsp::kFaceMesh) {
                const shaders::WorldShader* shader = shaders.At(level.worldFaces[face].shader);
                // A non-solid shader lets the sweep through unless it is also a player clip. A
                // face without a shader blocks, and so does a patch, whose shader is not looked at
                // here.
                if (shader && shader->nonSolid && !shader->playerClip) continue;
            }
            candidates_[face] = 1;
        }
    }
    return candidates_;
}

namespace {

// The smallest root of a t^2 + b t + c in (0, limit), if any.
bool LowestRoot(float a, float b, float c, float limit, float& root) {
    const float determinant = b * b - 4 * a * c;
    // Written as a negation so that a NaN is refused along with a negative value. A zero a would
    // divide by zero below.
    if (!(determinant >= 0) || a == 0) return false;
    const float s = std::sqrt(determinant);
    float r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    // The edge test passes a negative a, which turns the order of the two roots round.
    if (r1 > r2) std::swap(r1, r2);
    // The limit is the caller's best time so far, so only an earlier contact is accepted. Roots 1
    // and 2 with limit 1.5 give 1; with limit 0.5 they give none.
    if (r1 > 0 && r1 < limit) {
        root = r1;
        return true;
    }
    if (r2 > 0 && r2 < limit) {
        root = r2;
        return true;
    }
    return false;
}

// Each side is compared with the triangle's own normal, so the winding does not matter. A point
// exactly on an edge counts as inside.
bool InsideTriangle(const D3DXVECTOR3& p, const SweepTriangle& t) {
    const D3DXVECTOR3 n = Cross(t.b - t.a, t.c - t.a);
    return Dot(Cross(t.b - t.a, p - t.a), n) >= 0 && Dot(Cross(t.c - t.b, p - t.b), n) >= 0 &&
           Dot(Cross(t.a - t.c, p - t.c), n) >= 0;
}

}  // namespace

// Times here are fractions of the move, from 0 to 1. The packet keeps the nearest contact over
// repeated calls, so one packet is passed through the whole triangle list.
void LevelSweep::TestTriangle(CollisionPacket& packet, const SweepTriangle& triangle) {
    const float r = packet.radius;
    const D3DXVECTOR3& base = packet.source;
    const D3DXVECTOR3& velocity = packet.velocity;
    // Either side of a face blocks: the plane is taken facing the sphere.
    D3DXVECTOR3 n = triangle.normal;
    float distance = Dot(base - triangle.a, n);
    if (distance < 0) {
        n = -n;
        distance = -distance;
    }
    const float approach = Dot(n, velocity);
    float t0 = 0;
    bool inPlane = false;
    if (std::fabs(approach) < kParallelLimit) {
        // Moving along the plane at a distance of the radius or more can never touch it. Closer
        // than that, only the triangle's corners and edges can be met, so the face test is
        // skipped.
        if (distance >= r) return;
        inPlane = true;
    } else {
        // The sphere overlaps the plane while its centre is within r on either side. With distance
        // 5, r 1 and approach -8, that lasts from t0 = 0.5 to t1 = 0.75. Moving away makes both
        // times negative and the triangle is left.
        t0 = (r - distance) / approach;
        float t1 = (-r - distance) / approach;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > 1 || t1 < 0) return;
        t0 = t0 < 0 ? 0 : t0;
    }
    float t = 1;
    bool found = false;
    D3DXVECTOR3 point;
    if (!inPlane) {
        // Touching the face's inside: where the sphere meets the plane (a start within the
        // radius meets it at once, at the centre's foot on the plane).
        const D3DXVECTOR3 planePoint = t0 > 0 ? base - n * r + velocity * t0 : base - n * distance;
        if (InsideTriangle(planePoint, triangle)) {
            found = true;
            t = t0;
            point = planePoint;
        }
    }
    // A contact inside the face comes when the sphere first reaches the plane, so no corner or
    // edge of the same triangle can be earlier and they are skipped.
    if (!found) {
        const float speed = Dot(velocity, velocity);
        for (const D3DXVECTOR3* corner : {&triangle.a, &triangle.b, &triangle.c}) {
            float root;
            const D3DXVECTOR3 toBase = base - *corner;
            // Solves for the time at which the centre is exactly r from the corner. Passing t as
            // the limit makes each later corner or edge beat the best one so far.
            if (LowestRoot(speed, 2 * Dot(velocity, toBase), Dot(toBase, toBase) - r * r, t, root)) {
                t = root;
                found = true;
                point = *corner;
            }
        }
        const D3DXVECTOR3* edges[3][2] = {
            {&triangle.a, &triangle.b}, {&triangle.b, &triangle.c}, {&triangle.c, &triangle.a}};
        for (const auto& e : edges) {
            const D3DXVECTOR3 edge = *e[1] - *e[0], toCorner = *e[0] - base;
            const float edgeLength = Dot(edge, edge), alongVelocity = Dot(edge, velocity),
                        alongToCorner = Dot(edge, toCorner);
            float root;
            // Solves first against the endless line through the edge; f then tells where on it the
            // contact lies, and only 0 to 1 is on the edge itself. An edge of no length makes the
            // first coefficient zero, which LowestRoot refuses, so the division by edgeLength is
            // not reached. Despite their names, speed and edgeLength hold squared lengths.
            if (!LowestRoot(edgeLength * -speed + alongVelocity * alongVelocity,
                            edgeLength * (2 * Dot(velocity, toCorner)) - 2 * alongVelocity * alongToCorner,
                            edgeLength * (r * r - Dot(toCorner, toCorner)) + alongToCorner * alongToCorner, t, root))
                continue;
            const float f = (alongVelocity * root - alongToCorner) / edgeLength;
            if (f >= 0 && f <= 1) {
                t = root;
                found = true;
                point = *e[0] + edge * f;
            }
        }
    }
    if (!found) return;
    // Turns the fraction into a distance, so packet.length has to be the length of
    // packet.velocity.
    const float along = t * packet.length;
    if (!packet.found || along < packet.nearest) {
        packet.nearest = along;
        packet.intersection = point;
        packet.found = true;
    }
}

bool LevelSweep::PushOut(D3DXVECTOR3& centre, float radius) const {
    bool moved = false;
    // Pushing out of one triangle can push into another handled earlier, so the list is gone
    // through again until a pass moves nothing or the passes run out.
    for (int pass = 0; pass < kPushOutPasses; ++pass) {
        bool again = false;
        for (const SweepTriangle& triangle : triangles_) {
            const D3DXVECTOR3 nearest = vantor::d3dxmath::ClosestPointOnTriangle(
                centre, triangle.a, triangle.b, triangle.c,
                [](const D3DXVECTOR3& x, const D3DXVECTOR3& y) { return Dot(x, y); });
            const D3DXVECTOR3 away = centre - nearest;
            const float distance = Length(away);
            if (distance >= radius) continue;
            // A centre on the face goes out the way the face looks.
            const D3DXVECTOR3 n = distance > kParallelLimit ? away / distance : triangle.normal;
            // Goes a little beyond the radius so that rounding does not leave the centre inside
            // again. With radius 1, a centre 0.4 above a floor ends 1.001 above it.
            centre = nearest + n * (radius + kContactGap);
            again = true;
        }
        moved = moved || again;
        if (!again) break;
    }
    return moved;
}

D3DXVECTOR3 LevelSweep::CollideWithWorld(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float radius) {
    D3DXVECTOR3 here = position, move = velocity;
    const float gap = kContactGap;
    while (true) {
        // The count is tested before any work: a limit of 5 allows five rounds and the sixth
        // returns the position reached. A limit of 0 returns the start unmoved, without a
        // push-out.
        if (++steps_ > maximumSteps_) return here;
        // A start within the radius of a face (embedded, or touching after rounding) is put
        // back outside along the face's normal first.
        if (PushOut(here, radius)) hit_ = 1;
        const float length = Length(move);
        // Comes after the push-out, so an embedded sphere that hardly moves is still freed. The
        // negated test also ends the loop on a NaN length.
        if (!(length >= kMinimumMove)) return here;
        CollisionPacket packet;
        packet.source = here;
        packet.velocity = move;
        packet.normalizedVelocity = move / length;
        packet.length = length;
        packet.radius = radius;
        for (const SweepTriangle& triangle : triangles_) TestTriangle(packet, triangle);
        // A free move also stops the gap short of its end. The length is at least 0.003 here and
        // the gap 0.001, so the step stays forward.
        if (!packet.found) return here + packet.normalizedVelocity * (length - gap);
        // At contact, then backed off along the contact normal (not the velocity), so even a
        // grazing contact leaves the gap to the face.
        const D3DXVECTOR3 contact = here + packet.normalizedVelocity * packet.nearest;
        const D3DXVECTOR3 slideNormal = Normalised(contact - packet.intersection);
        const D3DXVECTOR3 next = contact + slideNormal * gap;
        const D3DXVECTOR3 destination = here + move;
        // The ray runs along the plane's own normal, so t is how far the destination must be
        // lifted to lie on the sliding plane.
        const float t = RayPlaneDistance(slideNormal, next, destination, slideNormal);
        hit_ = 1;
        // From next (0, 1.001, 0) towards (3, -2, 0) with normal (0, 1, 0), t is 3.001 and the new
        // move is (3, 0, 0): the part into the floor is gone and the part along it stays.
        move = destination + slideNormal * t - next;
        here = next;
    }
}

void LevelSweep::GatherTriangles(const bsp::LevelData& level, const D3DXVECTOR3& scale) {
    triangles_.clear();
    auto add = [&](const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
        SweepTriangle t{Divide(a, scale), Divide(b, scale), Divide(c, scale), {}};
        // The normal is taken after the division, because unequal radii tilt a face and its old
        // normal would no longer be at right angles to it.
        t.normal = Normalised(Cross(t.b - t.a, t.c - t.a));
        // Triangles without area have no direction to push or block along and are left out.
        if (Dot(t.normal, t.normal) > 0) triangles_.push_back(t);
    };
    for (std::size_t f = 0; f < candidates_.size(); ++f) {
        if (!candidates_[f]) continue;
        const bsp::WorldFace& face = level.worldFaces[f];
        if (face.type == bsp::kFacePolygon || face.type == bsp::kFaceMesh) {
            const bsp::LevelVertex* v = &level.vertices[face.firstVertex];
            // The mesh vertices triangulate the polygon where it has them (see the reader).
            if (face.indexCount >= 3) {
                // The indices count from the face's first vertex, which is where v points.
                const uint16_t* index = &level.indices[face.firstIndex];
                for (int32_t i = 0; i + 2 < face.indexCount; i += 3)
                    add(Position(v[index[i]]), Position(v[index[i + 1]]), Position(v[index[i + 2]]));
            } else if (face.type == bsp::kFacePolygon) {
                // A fan around the first vertex: four vertices give 0, 1, 2 and 0, 2, 3.
                for (int32_t i = 0; i + 2 < face.vertexCount; ++i)
                    add(Position(v[0]), Position(v[i + 1]), Position(v[i + 2]));
            }
        } else if (face.type == bsp::kFacePatch && face.patch >= 0) {
            // A patch's indices refer to its own vertex list, not to the level's.
            const bsp::PatchMesh& patch = level.patches[face.patch];
            for (std::size_t i = 0; i + 2 < patch.indices.size(); i += 3)
                add(Position(patch.vertices[patch.indices[i]]), Position(patch.vertices[patch.indices[i + 1]]),
                    Position(patch.vertices[patch.indices[i + 2]]));
        }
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
    // Gathering works in engine units, before any scaling, so the largest radius is used to widen
    // the boxes; a smaller one could miss faces along the longest axis.
    const float r = std::fmax(radii.x, std::fmax(radii.y, radii.z));
    GatherFaces(level, shaders, start, end, r);
    // A sphere stays in engine units; an ellipsoid works as the unit sphere of its space.
    const bool equal = radii.x == radii.y && radii.y == radii.z;
    // Radii (2, 4, 2) turn a start of (10, 8, 6) into (5, 2, 3), and the ellipsoid into a sphere
    // of radius 1. Triangles, start and end must be divided by the same scale.
    const D3DXVECTOR3 scale = equal ? D3DXVECTOR3(1, 1, 1) : radii;
    GatherTriangles(level, scale);
    const D3DXVECTOR3 from = Divide(start, scale);
    const D3DXVECTOR3 out = CollideWithWorld(from, Divide(end, scale) - from, equal ? radii.x : 1.0f);
    result = Multiply(out, scale);
    return hit_;
}

}  // namespace vantor::levels::collision
