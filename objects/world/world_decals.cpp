// The decal ring: one mesh of quads overwritten in turn, one draw call for every decal, each
// placed on the last ray hit.
#include <algorithm>
#include <cmath>
#include <new>

#include "objects/model/angles.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/world/static_world.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;
namespace render = vantor::objects::render;

// The first call builds the ring, and later calls only put a new image, filter and ghost mode on
// it, so their frame counts are ignored. The ring stays in a local until the buffers accept it. A
// failure on the way therefore leaves decal_ empty and the next call starts afresh.
bool StaticWorld::SetupDecals(int image, int framesAcross, int framesDown) {
    if (!decal_) {
        // No frames would divide by zero when a decal picks its frame.
        if (framesAcross < 1 || framesDown < 1) return false;
        std::unique_ptr<MeshRecord> ring(new (std::nothrow) MeshRecord);
        if (!ring || !model::SetupMesh(ring.get(), kDecalFvf, kDecalRingVertices, kDecalRingIndices)) return false;
        const int quads = kDecalRingVertices / 4;
        for (int q = 0; q < quads; ++q) {
            const float y = float(q) * kDecalQuadStep;
            void* v = ring->vertexData.data();
            model::WriteVertexPositionUV(kDecalFvf, v, 4 * q + 0, 0, y, 0, 0, 0);
            model::WriteVertexPositionUV(kDecalFvf, v, 4 * q + 1, 0, y, kDecalQuadSize, 0, 1);
            model::WriteVertexPositionUV(kDecalFvf, v, 4 * q + 2, kDecalQuadSize, y, 0, 1, 0);
            model::WriteVertexPositionUV(kDecalFvf, v, 4 * q + 3, kDecalQuadSize, y, kDecalQuadSize, 1, 1);
            // The last index of quad q is 6 * q + 5, so quads past the end of the index list keep
            // their vertices but get no triangles.
            if (6 * q + 5 >= kDecalRingIndices) continue;
            const std::uint32_t b = std::uint32_t(4 * q);
            // The two triangles share the edge b + 1, b + 2. Quad 1 gives 4, 5, 6 and 6, 5, 7, and
            // AddDecal must write its corners in this order.
            const std::uint32_t pattern[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
            std::copy(pattern, pattern + 6, ring->indexData.begin() + 6 * q);
        }
        ring->primitiveType = D3DPT_TRIANGLELIST;
        ring->drawVertexCount = kDecalRingVertices;
        // Nothing is drawn until AddDecal raises the count.
        ring->drawPrimitiveCount = 0;
        ring->transparency = 1;
        ring->depthWrite = 0;
        model::ComputeMeshBounds(ring.get());
        if (!render::AddMeshToBuffers(ring.get(), true)) return false;
        decalTriangles_ = 0;
        decalCursor_ = 0;
        // Frames are numbered from 0 along each row: 4 across and 2 down make 7 the last one.
        lastDecalFrame_ = framesAcross * framesDown - 1;
        framesAcross_ = framesAcross;
        inverseAcross_ = 1.0f / float(framesAcross);
        inverseDown_ = 1.0f / float(framesDown);
        decal_ = std::move(ring);
    }
    MeshRecord* ring = decal_.get();
    render::SetMeshTextureOrReset(ring, 0, image);
    model::SetMeshTextureFilter(ring, kDecalFilterAnisotropic, 0);
    model::SetMeshGhost(ring, 1, kDecalGhostMode);
    if (!ring->textures.empty()) {
        // The stage takes the texture colour alone, so vertex lighting does not tint the decals.
        ring->textures[0].colourOperation = D3DTOP_SELECTARG1;
        ring->textures[0].colourArgument1 = D3DTA_TEXTURE;
    }
    return true;
}

// Needs a built ring and a mesh in lastHit_. The ring changes only after all four corners have
// passed their test, so a refused decal costs no slot.
bool StaticWorld::AddDecal(float size, int frame) {
    MeshRecord* ring = decal_.get();
    if (!ring || !lastHit_.mesh) return false;
    frame = std::clamp(frame, 0, lastDecalFrame_);
    // With 4 across and 2 down, frame 5 is column 1, row 1: u runs from 0.25 to 0.5 and v from 0.5
    // to 1.
    const int column = frame % framesAcross_, row = frame / framesAcross_;
    const float left = float(column) * inverseAcross_, right = left + inverseAcross_;
    const float top = float(row) * inverseDown_, bottom = top + inverseDown_;
    const D3DXVECTOR3 n = lastHit_.normal, at = lastHit_.point + n * kDecalLift;
    float ax = 0, ay = 0, az = 0;
    model::AnglesToPoint(0, 0, 0, n.x, n.y, n.z, ax, ay, az);
    D3DXMATRIX turn;
    D3DXMatrixRotationYawPitchRoll(&turn, ay * model::kDegreesToRadians, ax * model::kDegreesToRadians,
                                   az * model::kDegreesToRadians);
    const float h = size / 2;
    const D3DXVECTOR3 local[4] = {{-h, h, 0}, {-h, -h, 0}, {h, h, 0}, {h, -h, 0}};
    D3DXVECTOR3 corners[4];
    for (int c = 0; c < 4; ++c) {
        D3DXVec3TransformCoord(&corners[c], &local[c], &turn);
        corners[c] += at;
        // Each corner is tested along the normal, from one normal's length in front to one behind,
        // against the hit mesh alone. A decal hanging over an edge is refused whole.
        if (!RayHitsMesh(lastHit_.mesh, corners[c] + n, corners[c] - n)) return false;
    }
    const float us[4] = {right, right, left, left}, vs[4] = {top, bottom, top, bottom};
    // Kept because the cursor may wrap to 0 before the upload below.
    const int first = int(decalCursor_);
    for (int c = 0; c < 4; ++c)
        model::WriteVertexPositionUV(ring->fvf, ring->vertexData.data(), first + c, corners[c].x, corners[c].y,
                                     corners[c].z, us[c], vs[c]);
    decalCursor_ += 4;
    // The count is taken before the cursor wraps, so the last quad of the ring is drawn too.
    const std::uint32_t triangles = decalCursor_ / 2;
    // Four vertices make two triangles, so a cursor of 12 means 6. The count only grows: after a
    // wrap the older quads are still drawn while new ones replace them.
    if (triangles > decalTriangles_) {
        decalTriangles_ = triangles;
        ring->drawPrimitiveCount = int(triangles);
        // The buffer slot holds its own count, which has to follow the mesh's.
        if (render::BufferSlot* slot = render::SlotOf(ring)) slot->drawPrimitiveCount = int(triangles);
    }
    if (int(decalCursor_) > ring->vertexCount - 4 || int(decalCursor_ & ~3u) >= kDecalRingVertices) decalCursor_ = 0;
    render::UploadMeshVertexRange(ring, first, first + 4);
    render::UnlockVertexBuffers();
    return true;
}

}  // namespace vantor::objects::world
