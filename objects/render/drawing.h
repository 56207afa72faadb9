// Render states and mesh drawing. Every mesh carries its own render flags; the manager keeps
// the device states it last set (render, texture-stage and sampler states, streams, shader,
// declaration, material, textures), so consecutive meshes with equal flags cost no device
// calls. The cache is forgotten at every pass start, since other passes change the device.
#pragma once

#include "objects/model/records.h"

namespace vantor::display {
class PassStateScope;
}

namespace vantor::objects::render {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

bool ResetStateCacheForFrame();
bool ResetCullMode();
bool SetDefaultRenderStates();
bool EndPassStates();

// Device states through the cache: a call is made only when the value differs from the one
// last set in this pass.
void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value);
void SetTextureStageStateCached(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
void SetSamplerStateCached(int stage, D3DSAMPLERSTATETYPE state, DWORD value);
// The world transform through the cache: objects of one frame set it twice (the object's,
// then the frame's), and the second is mostly the same.
bool SetWorldCached(const D3DXMATRIX& world);
// The scope of the pass being drawn (null between passes): the states set through the cache
// go through it, so the pass leaves the device as it found it.
void SetPassScope(vantor::display::PassStateScope* scope);
// Forgets what was set (the next call of each state reaches the device).
void ForgetCachedStates();

// The vertices a draw of that many primitives of the type advances by (where the next piece of
// a long unindexed draw starts).
int PieceVertexAdvance(int primitiveType, int primitives);

// Whether specular light can add anything to the mesh: a lit mesh's specular colour is its
// material's (black in the default one), an unlit mesh's its vertices'. Where it cannot, the
// mesh is drawn with specular off, so the device's program leaves the specular terms out.
bool MeshNeedsSpecular(const MeshRecord* mesh);

bool ApplyMeshShader(const MeshRecord* mesh);
bool ApplyMeshStreams(const MeshRecord* mesh);
bool ApplyMeshRenderStates(const MeshRecord* mesh);
bool ApplyMeshMaterial(const MeshRecord* mesh, const D3DMATERIAL9* material);
bool ApplyMeshTextureStages(const MeshRecord* mesh);
// How a mesh that has an effect is drawn, installed by the effect library: begin gives the pass
// count (0 draws nothing), and each pass's draw calls sit between beginPass and endPass.
struct MeshEffectCalls {
    unsigned (*begin)(MeshRecord* mesh) = nullptr;
    void (*beginPass)(MeshRecord* mesh, unsigned pass) = nullptr;
    void (*endPass)(MeshRecord* mesh) = nullptr;
    void (*end)(MeshRecord* mesh) = nullptr;
};
void SetMeshEffectCalls(const MeshEffectCalls& calls);
bool DrawMesh(MeshRecord* mesh);
// An instance's own alpha over its source's first mesh's stage 0, for the meshes drawn next
// (DrawObject ends it).
void BeginInstanceAlpha(const MeshRecord* first, DWORD alpha);
bool DrawObject(ObjectRecord* object);

// The camera being rendered draws through a field of view other than its own (per-object
// field of view, locked objects); only the device's projection changes, the camera keeps its
// own, and RestoreRenderedCameraProjection puts it back.
void SetRenderedCameraFieldOfView(float degrees);
void RestoreRenderedCameraProjection();
float CameraFieldOfView(int camera);

}  // namespace vantor::objects::render
