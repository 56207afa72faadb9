// Effects put on meshes, shared or owned, the built-in effects, and the passes a mesh is
// drawn in through its effect.
#include "objects/effects/mesh_effects.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/shadow_mesh.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/render/drawing.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"
#include "runtime/core/image_links.h"

namespace vantor::objects::effects {

using model::MeshRecord;

namespace {

// Puts effects on meshes and draws meshes through them. Attaching sets the texture slots, stores
// the effect pointer on the mesh, copies in the effect's own mesh if it has one, and then grows
// the vertex layout. A freshly loaded effect is held by a unique_ptr until it is attached, then
// released to the mesh, with OwnMeshEffect adding the reference that keeps it. For drawing,
// InstallMeshEffects hands the render manager four callbacks, used in the order begin, begin pass,
// end pass, end.
SpecialEffect* EffectOf(MeshRecord* mesh) { return static_cast<SpecialEffect*>(mesh->effect); }

// Returns the number of passes to draw. Parameters and mesh textures are set here once for the
// whole effect, not again for each pass.
unsigned BeginMeshEffect(MeshRecord* mesh) { return EffectOf(mesh)->BeginEffect(mesh); }

void BeginMeshEffectPass(MeshRecord* mesh, unsigned pass) {
    SpecialEffect* e = EffectOf(mesh);
    // Goes first because beginning a pass applies the effect's own texture states, which would
    // overwrite the replacements made below.
    e->Effect()->BeginPass(pass);
    // A texture the effect could not load gives way to the mesh's own on that stage.
    IDirect3DDevice9* device = EffectDevice();
    if (!e->failedTextureMask || !device) return;
    // Bit k of the mask stands for stage k: a mask of 5 replaces stages 0 and 2. The second bound
    // keeps the shift within the mask's 32 bits.
    for (size_t k = 0; k < mesh->textures.size() && k < size_t(kFailedTextureBits); ++k)
        if (e->failedTextureMask & (1u << k)) {
            const model::TextureSlot& slot = mesh->textures[k];
            device->SetTexture(DWORD(k), slot.extraTexture ? slot.extraTexture.Get() : slot.texture);
        }
}

void EndMeshEffectPass(MeshRecord* mesh) { EffectOf(mesh)->Effect()->EndPass(); }
void EndMeshEffect(MeshRecord* mesh) { EffectOf(mesh)->EndEffect(); }

// A slot the mesh does not have is ignored, so the slot count must be set first. Without a linked
// image lookup the number is still stored and the texture is null.
void PutImage(MeshRecord* mesh, int slot, int image) {
    if (slot >= int(mesh->textures.size())) return;
    const vantor::core::ImageLinks& images = vantor::core::GetImageLinks();
    model::TextureSlot& s = mesh->textures[size_t(slot)];
    s.image = image;
    s.texture = images.getImageTexture ? images.getImageTexture(image) : nullptr;
}

// A built-in effect: loaded before the mesh is touched, so that a file that does not compile
// changes nothing; then the slots, the format and the layout; the mesh owns it.
template <typename Setup>
bool SetBuiltInEffect(MeshRecord* mesh, const char* file, DWORD fvf, Setup setup) {
    if (!mesh) return false;
    auto effect = std::make_unique<SpecialEffect>();
    // Loaded without textures, so that the effect's texture parameters are listed and take the
    // mesh's slots instead of files. One with more than eight of them is refused.
    if (!effect->Load(file, false, false) || effect->textureParameterTotal > kMaxTextureParameters) return false;
    // A format of 0 leaves the mesh's vertices in the format they have.
    if (fvf) geometry::ChangeMeshFvf(mesh, fvf);
    // If this fails the mesh has not yet stored the pointer, so the unique_ptr can delete the
    // effect.
    if (!AttachMeshEffectObject(mesh, kEffectTextureSlots, effect.get())) return false;
    // Runs between the two steps it depends on: the slots must exist for PutImage, and
    // generateNormals must be set before PrepareMesh reads it.
    setup(*effect);
    effect->CopyEffectMesh(mesh);
    effect->PrepareMesh(mesh);
    mesh->effectFile = file;
    // From here the reference count decides the effect's life; OwnMeshEffect adds the mesh's
    // reference.
    effect.release();
    OwnMeshEffect(mesh);
    return true;
}

// The source's bones given to the volume: a vertex the volume kept from the source takes that
// vertex's influences, and a vertex it added takes those of the source vertex at its place.
void GiveBonesToShadow(const MeshRecord* source, MeshRecord* shadow) {
    const std::vector<int>& origins = geometry::ShadowVertexOriginTable();
    // Shadow vertices below this number came from the source, the rest were added. With 100 source
    // and 160 shadow vertices, 0 to 99 go by the origin table and 100 to 159 by position.
    const int kept = std::min(source->vertexCount, shadow->vertexCount);
    shadow->bones.assign(source->bones.size(), model::BoneRecord{});
    for (size_t b = 0; b < source->bones.size(); ++b) {
        const model::BoneRecord& from = source->bones[b];
        model::BoneRecord& to = shadow->bones[b];
        to.name = from.name;
        to.offset = from.offset;
        for (size_t i = 0; i < from.vertices.size() && i < from.weights.size(); ++i) {
            const int w = from.vertices[i];
            if (w < 0 || w >= source->vertexCount) continue;
            const D3DXVECTOR3 at = model::VertexPosition(*source, w);
            // The loop does not stop at a match, because one source vertex can stand behind
            // several shadow vertices.
            for (int j = 0; j < shadow->vertexCount; ++j) {
                bool mine;
                if (j < kept) {
                    // Beyond the end of the table a kept vertex is taken to have the source's
                    // number.
                    mine = size_t(j) < origins.size() ? origins[size_t(j)] == w : j == w;
                } else {
                    const D3DXVECTOR3 p = model::VertexPosition(*shadow, j);
                    mine = std::fabs(p.x - at.x) <= 0.01f && std::fabs(p.y - at.y) <= 0.01f &&
                           std::fabs(p.z - at.z) <= 0.01f;
                }
                if (!mine) continue;
                to.vertices.push_back(j);
                to.weights.push_back(from.weights[i]);
            }
        }
        // Counted from what was added, as the volume can hold more or fewer influences than the
        // source bone.
        to.influenceCount = int(to.vertices.size());
    }
    shadow->boneCount = int(shadow->bones.size());
    // The palette is cut to the shortest of the bone and matrix lists, so without these matrices
    // the volume would get no palette.
    shadow->boneFrames = source->boneFrames;
    shadow->boneMatrices = source->boneMatrices;
}

bool AttachShadowEffect(MeshRecord* source, MeshRecord* shadow) {
    const char* file = kStencilShadowEffectFile;
    if (!source->bones.empty()) {
        GiveBonesToShadow(source, shadow);
        // The table is needed by GiveBonesToShadow, so it is freed only after that call.
        geometry::FreeShadowVertexOriginTable();
        file = kStencilShadowBoneEffectFile;
    }
    // Load fails without a device, so it is set before the effect is made.
    SetEffectDevice(render::Manager().device);
    auto effect = std::make_unique<SpecialEffect>();
    if (!effect->Load(file, false, false) || !SetMeshEffectPrepared(shadow, effect.get())) return false;
    effect.release();
    OwnMeshEffect(shadow);
    return true;
}

}  // namespace

// Installs the same callbacks each time, so repeated calls do no harm.
void InstallMeshEffects() {
    render::MeshEffectCalls calls;
    calls.begin = BeginMeshEffect;
    calls.beginPass = BeginMeshEffectPass;
    calls.endPass = EndMeshEffectPass;
    calls.end = EndMeshEffect;
    render::SetMeshEffectCalls(calls);
    model::SetOwnedEffectRelease(SpecialEffect::ReleaseReference);
    geometry::SetShaderShadowAttach(AttachShadowEffect);
}

bool AttachMeshEffectObject(MeshRecord* mesh, int slotCount, SpecialEffect* effect) {
    if (!mesh || !render::SetMeshTextureCount(mesh, slotCount)) return false;
    mesh->usesShader = 1;
    if (!effect) return false;
    InstallMeshEffects();
    // Stored without adding a reference, which is why the mesh is marked as not owning it.
    mesh->effect = effect;
    // Shared until a caller gives the mesh its own reference.
    mesh->effectNotOwned = 1;
    // Texture stages are the effect's.
    mesh->pixelShader.Reset();
    mesh->usesPixelShader = 1;
    // Puts backed-up vertices back before callers change the layout, so that the conversion starts
    // from the mesh's own data.
    model::RestoreMeshVertices(mesh);
    return true;
}

// Attaches without taking ownership; the effect must outlive the mesh's use of it unless
// OwnMeshEffect follows. With prepare false the vertex layout is not converted.
bool SetMeshEffect(MeshRecord* mesh, SpecialEffect* effect, bool prepare) {
    if (!mesh) return false;
    if (!effect) {
        render::ReleaseMeshEffect(mesh);
        // Back to the fixed function, unless the mesh has shaders of its own.
        if (!mesh->vertexShader) mesh->usesShader = 0;
        if (!mesh->pixelShader) mesh->usesPixelShader = 0;
        return true;
    }
    // Refused before anything of the mesh changes.
    if (!effect->Compiled() || effect->textureParameterTotal > kMaxTextureParameters) return false;
    if (!AttachMeshEffectObject(mesh, mesh->textureCount, effect)) return false;
    // Set on the effect, so it holds for other meshes that share it too.
    if (!effect->keepMeshLayout) effect->generateNormals = 1;
    // The backup belongs to the old layout; PrepareMesh makes a new one after converting.
    mesh->vertexBackup.clear();
    effect->CopyEffectMesh(mesh);
    if (prepare) effect->PrepareMesh(mesh);
    mesh->effectFile = effect->fileName;
    return true;
}

// The not-owned mark guards the count: a second call adds no second reference.
void OwnMeshEffect(MeshRecord* mesh) {
    if (!mesh || !mesh->effect || !mesh->effectNotOwned) return;
    EffectOf(mesh)->AddReference();
    mesh->effectNotOwned = 0;
}

bool AttachMeshEffect(MeshRecord* mesh, bool loadTextures) {
    if (!mesh || mesh->effectFile.empty()) return false;
    const std::string name = mesh->effectFile;  // attaching clears it first
    SpecialEffect* shared = nullptr;
    // The walk goes over the whole table, but the first compiled effect with the name, compared
    // without case, is kept.
    model::Tables().effects.ForEach([&](long long, model::EffectEntry& entry) {
        auto* e = static_cast<SpecialEffect*>(entry.effect);
        if (!shared && e && e->Compiled() && strcasecmp(e->fileName.c_str(), name.c_str()) == 0) shared = e;
    });
    if (shared) return SetMeshEffect(mesh, shared, loadTextures);
    auto effect = std::make_unique<SpecialEffect>();
    if (!effect->Load(name, false, loadTextures) || !SetMeshEffectPrepared(mesh, effect.get())) return false;
    effect.release();
    OwnMeshEffect(mesh);
    return true;
}

bool SetBumpMapping(MeshRecord* mesh, int image, bool generateNormals) {
    // The image goes to slot 1, leaving slot 0 to the mesh's own texture.
    return SetBuiltInEffect(mesh, kBumpEffectFile, 0, [&](SpecialEffect& e) {
        PutImage(mesh, 1, image);
        if (generateNormals) e.generateNormals = 1;
    });
}

bool SetCartoonShading(MeshRecord* mesh, int image, int edgeImage) {
    // The mesh is first brought to position, normal and diffuse colour; shade image and edge image
    // then fill slots 0 and 1.
    return SetBuiltInEffect(mesh, kCartoonEffectFile, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE,
                            [&](SpecialEffect& e) {
                                PutImage(mesh, 0, image);
                                PutImage(mesh, 1, edgeImage);
                                e.generateNormals = 1;
                            });
}

bool SetRainbowShading(MeshRecord* mesh, int image) {
    return SetBuiltInEffect(mesh, kRainbowEffectFile, D3DFVF_XYZ | D3DFVF_NORMAL, [&](SpecialEffect& e) {
        // Both slots take the same image.
        PutImage(mesh, 0, image);
        PutImage(mesh, 1, image);
        e.generateNormals = 1;
    });
}

}  // namespace vantor::objects::effects
