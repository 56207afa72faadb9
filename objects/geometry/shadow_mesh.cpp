// Frame shadow meshes: built from the frame's mesh, posed for the shadow light.
#include "objects/geometry/shadow_mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/mesh_data.h"
#include "platform/win32/com.h"

namespace vantor::objects::geometry {

using model::MeshRecord;
using vantor::platform::ComRef;

namespace {
// Null until an effect library installs its hook; BuildShadowMesh then falls back to a processor
// volume.
bool (*gShaderShadowAttach)(MeshRecord* source, MeshRecord* shadow) = nullptr;
}  // namespace

void SetShaderShadowAttach(bool (*attach)(MeshRecord* source, MeshRecord* shadow)) { gShaderShadowAttach = attach; }

namespace {

// The volume is built from the unposed mesh; the pose the mesh shows comes back after, so a
// skinned or morphed caster is not drawn at rest until it next moves.
class UnposedWhileBuilding {
public:
    explicit UnposedWhileBuilding(MeshRecord* mesh) : mesh_(mesh) {
        // A mesh counts as posed only when a backup of equal size differs from its vertices.
        // Otherwise nothing is saved and the destructor does nothing.
        if (mesh_->vertexBackup.size() == mesh_->vertexData.size() && mesh_->vertexBackup != mesh_->vertexData) {
            // Saved before the restore, which overwrites these bytes.
            posed_ = mesh_->vertexData;
            restored_ = model::RestoreMeshVertices(mesh_);
        }
    }
    ~UnposedWhileBuilding() {
        // If the vertex data changed size during the build, the saved pose no longer fits it and
        // is dropped.
        if (!restored_ || posed_.size() != mesh_->vertexData.size()) return;
        mesh_->vertexData.swap(posed_);
        model::MarkVerticesChanged(*mesh_);
    }
    // A copy would put the pose back a second time.
    UnposedWhileBuilding(const UnposedWhileBuilding&) = delete;
    UnposedWhileBuilding& operator=(const UnposedWhileBuilding&) = delete;

private:
    MeshRecord* mesh_;
    std::vector<std::uint8_t> posed_;
    bool restored_ = false;
};

}  // namespace

bool BuildShadowMesh(MeshRecord* mesh, MeshRecord** shadow, int mode) {
    if (!mesh) return true;
    if (!shadow) return false;
    // Lives to the end of the function, so the pose returns on every exit, and both the attach
    // hook and the first extrusion still see the unposed mesh.
    const UnposedWhileBuilding unposed(mesh);
    ComRef<ID3DXMesh> copy = ComRef<ID3DXMesh>::Adopt(MeshToD3DXMesh(mesh, nullptr, mesh->originalFvf));
    if (!copy) return false;
    ComRef<ID3DXMesh> volume;
    if (FAILED(GenerateShadowVolumeMesh(copy.Get(), volume.Put())) || !volume) return false;
    // Owns a new record until success, so a failure frees it and leaves the caller's pointer null.
    // An existing record is refilled in place.
    std::unique_ptr<MeshRecord> made;
    MeshRecord* into = *shadow;
    if (!into) {
        made = std::make_unique<MeshRecord>();
        into = made.get();
    }
    if (!D3DXMeshToMesh(into, volume.Get())) return false;
    into->primitiveType = D3DPT_TRIANGLELIST;
    into->drawVertexCount = into->vertexCount;
    into->drawPrimitiveCount = (into->indexCount ? into->indexCount : into->vertexCount) / 3;
    // Must run before another volume is generated, since each generation overwrites the shared
    // table of vertex origins. A refusal falls through to the processor path.
    if (mode == kShadowModeShader && gShaderShadowAttach && gShaderShadowAttach(mesh, into)) {
        if (made) *shadow = made.release();
        return true;
    }
    if (into->effect) {
        // A volume the shader drew before is the processor's now.
        model::ReleaseOwnedEffect(*into);
        into->usesShader = into->usesPixelShader = 0;
    }
    // UpdateFrameShadow poses only volumes carrying this mark and takes the others for
    // shader-built.
    into->bounds.unscaledCullRadius = kCpuShadowMark;
    // Its colour is never written, so the device need not light its vertices.
    into->lighting = 0;
    // The old backup belongs to the previous volume. The new one must be taken before the
    // extrusion below moves the vertices, because later poses start from it.
    into->vertexBackup.clear();
    model::BackupMeshVertices(into);
    const D3DXMATRIX identity = model::IdentityMatrix();
    // A first pose from the object's origin; range -1 selects the default range.
    ExtrudeShadowVolumeMesh(D3DXVECTOR3(0, 0, 0), mesh, -1.0f, into, &identity);
    if (made) *shadow = made.release();
    return true;
}

bool MakeFrameShadow(model::FrameRecord* frame, int mode) {
    if (!frame || !frame->mesh) return false;
    return BuildShadowMesh(frame->mesh, &frame->shadowMesh, mode) && frame->shadowMesh;
}

ShadowLight FindShadowLight(IDirect3DDevice9* device, int light, const D3DXVECTOR3& point, float ownRange,
                            const D3DXVECTOR3& volumeOrigin) {
    D3DLIGHT9 from{};
    // The sign is tested before the cast, which would turn -1 into a huge light index.
    if (light < 0 || !device || FAILED(device->GetLight(DWORD(light), &from))) return {point, ownRange};
    if (from.Type == D3DLIGHT_DIRECTIONAL) {
        D3DXVECTOR3 direction(from.Direction.x, from.Direction.y, from.Direction.z);
        D3DXVec3Normalize(&direction, &direction);
        // For direction (0, -2, 0) and origin (10, 0, 5), normalizing gives (0, -1, 0) and the
        // light stands at (10, 100000, 5).
        return {volumeOrigin - direction * kDirectionalShadowDistance, from.Range};
    }
    return {D3DXVECTOR3(from.Position.x, from.Position.y, from.Position.z), from.Range};
}

bool UpdateFrameShadow(IDirect3DDevice9* device, model::FrameRecord* frame, const D3DXMATRIX& world, int light,
                       const D3DXVECTOR3& point) {
    if (!frame || !frame->mesh || !frame->shadowMesh) return false;
    if (frame->shadowMesh->bounds.unscaledCullRadius != kCpuShadowMark) return true;
    // The same placement UpdateFrameShadowVolume uses, so a directional light is set back from the
    // origin the volume is really posed at.
    const D3DXMATRIX placed = ShadowVolumePlacement(*frame, world);
    const ShadowLight l = FindShadowLight(device, light, point, frame->shadowMesh->bounds.radius,
                                          D3DXVECTOR3(placed._41, placed._42, placed._43));
    // Takes the plain world matrix because the callee works out the placement itself; passing the
    // placed one would apply an unskinned frame's transform twice.
    return UpdateFrameShadowVolume(frame, world, l.position, l.range);
}

}  // namespace vantor::objects::geometry
