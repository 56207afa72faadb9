// The visibility walk: eye leaf, cluster bits, leaf boxes in front, face tests.
#include "levels/render/level_render.h"

namespace vantor::levels::render {

// Chooses the faces a frame may draw, without touching a device. The view volume is built once
// from the camera matrices in engine units, while the eye stays in level units, the space of the
// node planes and face normals. MarkVisibleFaces finds the eye's leaf, drops leaves by cluster bit
// and then by box, and tests the faces of the leaves that remain. Each rejection leaves a face's
// mark at 0, so another leaf listing the same face can still mark it.
CullPlane CullPlaneOfView(const D3DMATRIX& v) {
    CullPlane p;
    p.n[0] = v._13 + v._14;
    p.n[1] = v._23 + v._24;
    p.n[2] = v._33 + v._34;
    p.w = v._43 + v._44;
    return p;
}

// A box counts as behind only when none of its eight corners has a positive distance; a corner
// exactly on the plane does not save it. The bits of corner choose hi or lo per axis: corner 5
// (binary 101) is hi x, lo y, hi z.
bool BoxBehind(const CullPlane& plane, const float (&lo)[3], const float (&hi)[3]) {
    for (int corner = 0; corner < 8; ++corner) {
        const float x = corner & 1 ? hi[0] : lo[0], y = corner & 2 ? hi[1] : lo[1], z = corner & 4 ? hi[2] : lo[2];
        if (x * plane.n[0] + y * plane.n[1] + z * plane.n[2] + plane.w > 0) return false;
    }
    return true;
}

ViewVolume ViewVolumeOf(const D3DMATRIX& view, const D3DMATRIX& projection) {
    ViewVolume volume;
    volume.planes[0] = CullPlaneOfView(view);
    D3DMATRIX m{};  // view times projection: clip = (p, 1) m
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m.m[r][c] += view.m[r][k] * projection.m[k][c];
    // x >= -w, x <= w, y >= -w, y <= w: the fourth column plus or minus the first or second.
    for (int side = 0; side < 4; ++side) {
        // Sides 0 and 1 use the x column, 2 and 3 the y column, the even one with plus and the odd
        // one with minus. Side 3 therefore gives w - y, which is positive below the top edge.
        const int column = side / 2;
        const float sign = side % 2 ? -1.0f : 1.0f;
        CullPlane& p = volume.planes[1 + side];
        for (int k = 0; k < 3; ++k) p.n[k] = m.m[k][3] + sign * m.m[k][column];
        p.w = m.m[3][3] + sign * m.m[3][column];
    }
    volume.count = 5;
    return volume;
}

// One plane must reject the whole box. A box outside the view that no single plane has wholly
// behind it is kept, so the test errs towards drawing.
bool BoxOutside(const ViewVolume& volume, const float (&lo)[3], const float (&hi)[3]) {
    for (int i = 0; i < volume.count; ++i)
        if (BoxBehind(volume.planes[i], lo, hi)) return true;
    return false;
}

int32_t EyeLeaf(const bsp::LevelData& level, const bsp::Vec3& eye) {
    if (level.nodes.empty()) return -1;
    int32_t child = 0;
    // A tree (the reader checks it): at most one step per node.
    for (std::size_t steps = 0; child >= 0 && steps <= level.nodes.size(); ++steps) {
        const bsp::Node& node = level.nodes[child];
        const bsp::Plane& plane = level.planes[node.plane];
        const float side = plane.normal.x * eye.x + plane.normal.y * eye.y + plane.normal.z * eye.z - plane.distance;
        // A point exactly on the plane goes to children[0]. A negative child is a leaf and ends
        // the walk.
        child = side < 0 ? node.children[1] : node.children[0];
    }
    // Leaves are coded as -(leaf + 1), so leaf 0 can be told from node 0: child -1 gives leaf 0
    // and child -5 gives leaf 4.
    return child < 0 ? static_cast<int32_t>(-(static_cast<int64_t>(child) + 1)) : -1;
}

namespace {

// The conversion may turn a minimum into a maximum on some axis, so each axis is sorted again to
// keep lo <= hi for the plane tests.
void EngineBox(const int32_t* mins, const int32_t* maxs, float (&lo)[3], float (&hi)[3]) {
    const bsp::Vec3 a = bsp::LevelToEnginePoint(
        {static_cast<float>(mins[0]), static_cast<float>(mins[1]), static_cast<float>(mins[2])});
    const bsp::Vec3 b = bsp::LevelToEnginePoint(
        {static_cast<float>(maxs[0]), static_cast<float>(maxs[1]), static_cast<float>(maxs[2])});
    lo[0] = a.x < b.x ? a.x : b.x, hi[0] = a.x < b.x ? b.x : a.x;
    lo[1] = a.y < b.y ? a.y : b.y, hi[1] = a.y < b.y ? b.y : a.y;
    lo[2] = a.z < b.z ? a.z : b.z, hi[2] = a.z < b.z ? b.z : a.z;
}

}  // namespace

void MarkVisibleFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders, const bsp::Vec3& eye,
                      const CullPlane& plane, std::vector<uint8_t>& marks) {
    ViewVolume volume;
    volume.planes[0] = plane;
    MarkVisibleFaces(level, shaders, eye, volume, marks);
}

void MarkVisibleFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders, const bsp::Vec3& eye,
                      const ViewVolume& volume, std::vector<uint8_t>& marks) {
    marks.assign(level.worldFaces.size(), 0);
    const int32_t eyeLeaf = EyeLeaf(level, eye);
    const int32_t eyeCluster = eyeLeaf >= 0 ? level.leaves[eyeLeaf].cluster : -1;
    // An eye in no cluster (outside the level) sees every leaf; the face tests still apply.
    const bsp::Visibility& vis = level.visibility;
    for (const bsp::Leaf& leaf : level.leaves) {
        if (level.visibilityPresent && eyeCluster >= 0) {
            // The reader checked both clusters against the vectors.
            if (leaf.cluster < 0 || eyeCluster >= vis.vectorCount) continue;
            // Each cluster has a row of bytesPerVector bytes with one bit per target cluster,
            // lowest bit first. With 8 bytes per row, eye cluster 2 and leaf cluster 19 read byte
            // 2 * 8 + 2 = 18, bit 3.
            const std::size_t byte = static_cast<std::size_t>(eyeCluster) * vis.bytesPerVector + leaf.cluster / 8;
            if (!(vis.bits[byte] & (1u << (leaf.cluster % 8)))) continue;
        }
        float lo[3], hi[3];
        EngineBox(leaf.mins, leaf.maxs, lo, hi);
        if (BoxOutside(volume, lo, hi)) continue;
        for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
            const int32_t f = level.leafFaces[leaf.firstLeafFace + i];
            // Several leaves can list the same face; once marked it needs no second test.
            if (marks[f]) continue;
            const bsp::WorldFace& face = level.worldFaces[f];
            const shaders::WorldShader* shader = shaders.At(face.shader);
            if (shader && shader->sky) continue;
            const bsp::FileFace& file = level.faces[f];
            // A patch has no single facing to test, so its own box is checked instead, with the
            // first two light map vectors as opposite corners.
            if (face.type == bsp::kFacePatch) {
                const bsp::Vec3 a = bsp::LevelToEnginePoint(file.lightmapVectors[0]);
                const bsp::Vec3 b = bsp::LevelToEnginePoint(file.lightmapVectors[1]);
                const float plo[3] = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
                const float phi[3] = {a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z};
                if (BoxOutside(volume, plo, phi)) continue;
            } else if (face.type == bsp::kFacePolygon && face.vertexCount > 0) {
                const int32_t cull = shader ? shader->cullMode : shaders::kCullCounterClockwise;
                if (cull != shaders::kCullNone) {
                    // Any vertex of a flat face gives the same signed distance, so the first will
                    // do. With normal (0, 0, 1), a vertex at z 64 and the eye at z 100, s is 36:
                    // the face is kept under counter-clockwise culling and skipped under
                    // clockwise. At s = 0 it is kept either way.
                    const bsp::Vec3& p = level.fileVertices[face.firstVertex].position;
                    const float s = (eye.x - p.x) * file.normal.x + (eye.y - p.y) * file.normal.y +
                                    (eye.z - p.z) * file.normal.z;
                    if (cull == shaders::kCullClockwise && s > 0) continue;
                    if (cull == shaders::kCullCounterClockwise && s < 0) continue;
                }
            }
            marks[f] = 1;
        }
    }
}

}  // namespace vantor::levels::render
