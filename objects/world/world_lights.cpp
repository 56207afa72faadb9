// World lights and the stencil shadow volumes their casters throw.
#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/mesh_data.h"
#include "objects/render/buffers.h"
#include "objects/render/drawing.h"
#include "objects/render/passes.h"
#include "objects/world/static_world.h"
#include "platform/win32/com.h"

namespace vantor::objects::world {

namespace geometry = vantor::objects::geometry;
namespace render = vantor::objects::render;
namespace model = vantor::objects::model;

// The volume is made from the caster's mesh and pushed away from this light: from the
// caster's centre the light is a direction, and the faces turned to it move by the range.
bool StaticWorld::BuildLightShadow(WorldLight& light, int caster) {
    const ShadowCaster& c = casters_[std::size_t(caster)];
    if (!c.mesh || c.mesh->vertexCount <= 0) return false;
    auto source = ComRef<ID3DXMesh>::Adopt(geometry::MeshToD3DXMesh(c.mesh, nullptr, D3DFVF_XYZ | D3DFVF_NORMAL));
    if (!source) return false;
    ComRef<ID3DXMesh> volume;
    if (FAILED(geometry::GenerateShadowVolumeMesh(source.Get(), volume.Put())) || !volume) return false;
    // Ownership stays with this pointer until the very end, so every early return frees the
    // half-built record.
    std::unique_ptr<MeshRecord> shadow(new (std::nothrow) MeshRecord);
    if (!shadow || !geometry::D3DXMeshToMesh(shadow.get(), volume.Get())) return false;
    shadow->drawVertexCount = shadow->vertexCount;
    // Without indices each three vertices make one triangle; either way the count is divided by
    // three, so 36 indices give 12 primitives.
    shadow->drawPrimitiveCount = (shadow->indexCount > 0 ? shadow->indexCount : shadow->vertexCount) / 3;
    model::ComputeMeshBounds(shadow.get());
    D3DXMATRIX atCaster;
    const D3DXVECTOR3 centre = c.mesh->bounds.centre;
    D3DXMatrixTranslation(&atCaster, centre.x, centre.y, centre.z);
    // D3DX matrices act on row vectors, so this product applies the caster's world matrix first
    // and the move by the centre second.
    atCaster = c.world * atCaster;
    geometry::ExtrudeShadowVolumeMesh(light.position, c.mesh, light.range, shadow.get(), &atCaster);
    shadow->verticesChanged = 0;
    if (!render::AddMeshToBuffers(shadow.get(), false)) return false;
    // Both lists grow together, and only after every step has succeeded, so one index names a
    // caster and its volume.
    light.casters.push_back(caster);
    light.shadowMeshes.push_back(std::move(shadow));
    return true;
}

bool StaticWorld::SetLight(int index, float x, float y, float z, float range, int castShadows) {
    // Light numbers are used directly as subscripts: setting light 5 first grows the list to six
    // entries, and entry 0 is never set.
    if (index < 1 || index > kHighestLight) return false;
    if (int(lights_.size()) <= index) lights_.resize(std::size_t(index) + 1);
    WorldLight& light = lights_[std::size_t(index)];
    light.position = {x, y, z};
    light.range = range;
    // Volumes are built only while the light has none. The result for a single caster is ignored,
    // so one that fails does not keep the others from getting theirs.
    if (castShadows == 1 && light.shadowMeshes.empty())
        for (int c = 0; c < int(casters_.size()); ++c) BuildLightShadow(light, c);
    for (const auto& shadow : light.shadowMeshes) render::UploadMeshVertices(shadow.get());
    // One unlock after the loop serves all the uploads above.
    render::UnlockVertexBuffers();
    return true;
}

void StaticWorld::DrawLightShadows() {
    // Looks for a volume first, so that the render states are left alone when no light has one.
    bool any = false;
    for (const WorldLight& light : lights_) any = any || !light.shadowMeshes.empty();
    if (!any) return;
    // The identity matrix makes the volumes' vertices count as world coordinates.
    render::SetWorldCached(model::IdentityMatrix());
    render::BeginShadowVolumeStates();
    for (const WorldLight& light : lights_)
        for (const auto& shadow : light.shadowMeshes) render::DrawShadowVolumes(0, nullptr, shadow.get());
    render::EndShadowVolumeStates();
}

}  // namespace vantor::objects::world
