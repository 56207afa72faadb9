// Effects on meshes: attaching a loaded effect (shared from the effect table or owned by the
// mesh), re-attaching the effect a mesh names, the three built-in effects (bump mapping,
// cartoon and rainbow shading) and drawing a mesh through its effect's passes.
//
// What a caller must know: an effect that did not compile, or that has more than 8 texture
// parameters, is never attached, and the mesh is left as it was. An attached effect is
// shared (the mesh does not own it) until OwnMeshEffect gives the mesh a reference of it; the
// last owning mesh to go deletes it. Attaching changes the mesh's vertex layout (see
// effect_layouts.h), so the caller places the object in the render buffers again.
#pragma once

#include "objects/effects/special_effect.h"
#include "objects/model/records.h"

namespace vantor::objects::effects {

// Installs the render manager's effect passes and the owned-effect release (done by every
// attach; callable at set-up).
void InstallMeshEffects();

bool AttachMeshEffectObject(model::MeshRecord* mesh, int slotCount, SpecialEffect* effect);
// No effect: the mesh's effect is released, true.
bool SetMeshEffect(model::MeshRecord* mesh, SpecialEffect* effect, bool prepare);
inline bool SetMeshEffectPrepared(model::MeshRecord* mesh, SpecialEffect* effect) {
    return SetMeshEffect(mesh, effect, true);
}
// The mesh holds a reference of its effect and frees it with itself.
void OwnMeshEffect(model::MeshRecord* mesh);
// The effect named by the mesh's effect file name: the effect table's when one was loaded
// from that name (shared), else loaded for the mesh (owned). False: none attached.
bool AttachMeshEffect(model::MeshRecord* mesh, bool loadTextures);

// The files the built-in effects load.
inline constexpr const char* kBumpEffectFile = "bump.fx";
inline constexpr const char* kCartoonEffectFile = "cartoon.fx";
inline constexpr const char* kRainbowEffectFile = "rainbow.fx";
inline constexpr const char* kStencilShadowEffectFile = "stencilshadow.fx";
inline constexpr const char* kStencilShadowBoneEffectFile = "stencilshadowbone.fx";

// Built-in effects, owned by the mesh; images by number (their textures on the slots).
bool SetBumpMapping(model::MeshRecord* mesh, int image, bool generateNormals);
bool SetCartoonShading(model::MeshRecord* mesh, int image, int edgeImage);
bool SetRainbowShading(model::MeshRecord* mesh, int image);

}  // namespace vantor::objects::effects
