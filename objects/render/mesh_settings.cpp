// Per-mesh settings: texture slots, colours, materials, flags and the shader binding.
#include "objects/render/mesh_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/render/render_manager.h"
#include "platform/d3dx/d3dx_image.h"
#include "runtime/core/image_links.h"

namespace vantor::objects::render {
namespace {

namespace model = vantor::objects::model;

// The last code written stays in the core, so after a failure it shows how far SetMeshTexture
// came. Without a core the code is dropped.
void Step(int code) {
    if (CoreRecord* core = Manager().core) core->lastLoadingStep = code;
}

// D3DCOLORVALUE lists red, green, blue, alpha, while the packed word has alpha in its top byte.
// 0xFF804000 becomes {1.0, 0.502, 0.251... with blue 0.0, alpha 1.0} in that field order.
D3DCOLORVALUE ColourValue(DWORD c) { return {ColorToRed(c), ColorToGreen(c), ColorToBlue(c), ColorToAlpha(c)}; }

// The image lookup is a link that may not be set. The result is then null, and SetMeshTexture
// falls back to the diffuse colour.
IDirect3DBaseTexture9* ImageTexture(int image) {
    const auto& links = vantor::core::GetImageLinks();
    return links.getImageTexture ? links.getImageTexture(image) : nullptr;
}

// The material entry the colour setters change: every group's when the mesh has groups.
template <typename Change>
void ChangeMaterial(MeshRecord* mesh, Change change) {
    // The flag is raised in both cases. In a mesh with groups mesh->material keeps its old value,
    // so a later SpreadMaterialToGroups replaces what was changed here with that older material.
    mesh->materialSet = 1;
    if (mesh->materialGroups.empty()) change(mesh->material);
    else
        for (model::MultiMaterialRecord& g : mesh->materialGroups) change(g.material);
}

// Gives null for a slot outside the vector instead of growing it, so the sampling setters leave
// unknown slots alone. The pointer goes stale as soon as the textures vector is resized.
model::TextureSlot* ExistingSlot(MeshRecord* mesh, int slot) {
    if (slot < 0 || slot >= int(mesh->textures.size())) return nullptr;
    return &mesh->textures[size_t(slot)];
}

}  // namespace

// Brings the mesh back to a single slot without texture blending and drops its effect. The image
// and texture fields of slot 0 are not assigned here; SetMeshColour clears them itself afterwards.
bool ResetMeshTextures(MeshRecord* mesh) {
    // Exactly one plain slot remains: extra slots and their cube maps go.
    if (mesh->textures.size() > 1) mesh->textures.resize(1);
    // The argument is the highest slot index needed, not a count. Index 0 makes sure that
    // textures[0] below exists, even for a mesh that had no slots.
    model::GrowTextureSlots(mesh, 0);
    mesh->textureCount = 1;
    mesh->alphaFactor = 0;
    mesh->alphaFactorOn = 0;
    model::TextureSlot& s = mesh->textures[0];
    s.ReleaseExtra();
    s.stage = 0;
    s.colourOperation = D3DTOP_SELECTARG1;
    s.colourArgument1 = 0;
    s.colourArgument2 = 0;
    s.coordinateMode = 0;
    ReleaseMeshEffect(mesh);
    return true;
}

// The effect goes before the device check, so it is lost even when the result is false.
// SetMeshVertexShader relies on that result to stop before it stores a shader.
bool SetMeshTextureCount(MeshRecord* mesh, int count) {
    ReleaseMeshEffect(mesh);
    if (!HasVertexShader11()) return false;
    // A count becomes the highest index: four textures need slots 0 to 3, so 3 is passed.
    model::GrowTextureSlots(mesh, count - 1);
    // Zero stands for "not recorded yet". The vertex format is stored once, and later calls keep
    // the first value.
    if (mesh->originalFvf == 0) mesh->originalFvf = mesh->fvf;
    return true;
}

// Puts an image on a slot and chooses the blending by whether the image has a texture. Slot -1
// means slot 0 here; other negative slots are ignored.
void SetMeshTexture(MeshRecord* mesh, int slot, int image) {
    if (slot == -1) slot = 0;
    if (slot < 0) return;
    Step(kStepSetTexture);
    // When the slots cannot grow, the mesh's slot fields stay as they were and the core's last
    // step remains kStepSetTexture.
    if (!model::GrowTextureSlots(mesh, slot)) return;
    Step(kStepSlotsGrown);
    // The reference is taken after the growth, because growing a vector can move its elements.
    model::TextureSlot& s = mesh->textures[size_t(slot)];
    s.stage = slot;
    Step(kStepSlotStaged);
    s.image = image;
    s.texture = ImageTexture(image);
    // With a texture, the texel is multiplied by the diffuse colour. Without one, the diffuse
    // colour passes through alone, so the stage does not refer to a missing texture.
    if (s.texture) {
        s.colourOperation = D3DTOP_MODULATE;
        s.colourArgument1 = D3DTA_TEXTURE;
        s.colourArgument2 = D3DTA_DIFFUSE;
    } else {
        s.colourOperation = D3DTOP_SELECTARG1;
        s.colourArgument1 = D3DTA_DIFFUSE;
    }
    s.coordinateMode = 0;
    Step(kStepTextureTaken);
    const auto& links = vantor::core::GetImageLinks();
    // The name follows the image for positive numbers. For image 0 or below the slot keeps the
    // name it had.
    if (image > 0 && links.getImageName) model::StoreName(s.name, links.getImageName(image));
    // This takes back the flag the colour setters raise. A caller that wants both a texture and a
    // set material must set the colour after the texture; the material values themselves stay.
    mesh->materialSet = 0;
    Step(kStepTextureSet);
}

// Slot -1 does more here than in SetMeshTexture: the extra slots and the effect go first, then the
// image is put on slot 0. Other slots pass straight through and leave their neighbours alone.
void SetMeshTextureOrReset(MeshRecord* mesh, int slot, int image) {
    if (slot == -1) {
        ResetMeshTextures(mesh);
        slot = 0;
    }
    SetMeshTexture(mesh, slot, image);
}

// Sets one stage with a blend operation chosen by the caller. A negative slot is refused, -1
// included, and materialSet and the slot's name are left as they are.
void SetMeshTextureStage(MeshRecord* mesh, int slot, int colourOperation, int coordinateMode, int image) {
    if (slot < 0 || !model::GrowTextureSlots(mesh, slot)) return;
    model::TextureSlot& s = mesh->textures[size_t(slot)];
    s.ReleaseExtra();
    s.stage = slot;
    s.image = image;
    s.texture = ImageTexture(image);
    s.colourOperation = colourOperation;
    s.colourArgument1 = D3DTA_TEXTURE;
    // D3DTA_CURRENT is the result of the stage before, so slots set this way build on each other.
    // In stage 0 Direct3D takes it as the diffuse colour.
    s.colourArgument2 = D3DTA_CURRENT;
    s.coordinateMode = coordinateMode;
}

// The slot holds either an image or a cube here: the image number and its texture are cleared so
// that the cube is the one source left in it.
void SetMeshCubeTexture(MeshRecord* mesh, int slot, IDirect3DBaseTexture9* cube) {
    if (slot < 0 || !model::GrowTextureSlots(mesh, slot)) return;
    model::TextureSlot& s = mesh->textures[size_t(slot)];
    s.stage = slot;
    s.image = 0;
    s.texture = nullptr;
    // The new reference is taken before the old one goes: the same cube set again survives.
    s.extraTexture = ComRef<IDirect3DBaseTexture9>::Share(cube);
    s.colourOperation = D3DTOP_MODULATE;
    s.colourArgument1 = D3DTA_TEXTURE;
    s.colourArgument2 = D3DTA_CURRENT;
    s.coordinateMode = 2;
}

// Gives the mesh a plain colour in place of textures. The colour goes into mesh->material;
// materials of groups are not changed here.
void SetMeshColour(MeshRecord* mesh, DWORD argb) {
    ResetMeshTextures(mesh);
    model::TextureSlot& s = mesh->textures[0];
    // ResetMeshTextures does not assign these two fields, so without this the slot could still
    // name the old image.
    s.image = 0;
    s.texture = nullptr;
    s.colourArgument1 = 0;
    s.colourArgument2 = 0;
    s.colourOperation = D3DTOP_SELECTARG1;
    s.coordinateMode = 0;
    mesh->materialSet = 1;
    // The default replaces the whole material, so it must come before the colour; the other way
    // round the new diffuse value would be lost.
    SetDefaultMaterial(mesh->material);
    SetMaterialColor(mesh->material, argb);
}

// Image k fills face k in Direct3D's order: +X, -X, +Y, -Y, +Z, -Z. A failure before the loop
// gives null, while a failure on one face leaves the other faces and the cube in use.
IDirect3DCubeTexture9* MakeCubeTextureFromImages(const int images[6]) {
    IDirect3DDevice9* d = Manager().device;
    const auto& links = vantor::core::GetImageLinks();
    if (!d || !links.getImageTexture) return nullptr;
    IDirect3DTexture9* first = links.getImageTexture(images[0]);
    D3DSURFACE_DESC desc{};
    if (!first || FAILED(first->GetLevelDesc(0, &desc)) || desc.Width == 0) return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    // The faces are render targets so that StretchRect below may write to them. A resource in the
    // default pool must be released before the device is reset, which falls to the owner of the
    // cube.
    if (FAILED(d->CreateCubeTexture(desc.Width, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                    nullptr)))
        return nullptr;
    for (int k = 0; k < 6; ++k) {
        IDirect3DTexture9* texture = links.getImageTexture(images[k]);
        // Both surface references live for one round of the loop, so each is released on the
        // continue paths too.
        ComRef<IDirect3DSurface9> from, to;
        if (!texture || FAILED(texture->GetSurfaceLevel(0, from.Put())) ||
            FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(k), 0, to.Put())))
            continue;  // a face without a picture is left as it is
        // Null rectangles mean whole surfaces, so an image of another size is scaled to the face's
        // edge.
        if (SUCCEEDED(
                D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_DEFAULT, 0)))
            continue;
        // A render-target face the loader cannot write takes the picture through a plain
        // surface of the device, copied on the device.
        D3DSURFACE_DESC size{};
        ComRef<IDirect3DSurface9> plain;
        // The plain surface has the picture's own size, which is why no filter is needed for this
        // load. StretchRect then scales it to the face.
        if (SUCCEEDED(from->GetDesc(&size)) &&
            SUCCEEDED(d->CreateOffscreenPlainSurface(size.Width, size.Height, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                     plain.Put(), nullptr)) &&
            SUCCEEDED(D3DXLoadSurfaceFromSurface(plain.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr,
                                                 D3DX_FILTER_NONE, 0)))
            d->StretchRect(plain.Get(), nullptr, to.Get(), nullptr, D3DTEXF_LINEAR);
    }
    return cube;
}

// Dividing by 255 rather than 256 makes a full byte exactly 1.0. The mask leaves one byte, so the
// four results lie between 0 and 1.
float ColorToAlpha(DWORD c) { return float((c >> 24) & 0xFF) / 255.0f; }
float ColorToRed(DWORD c) { return float((c >> 16) & 0xFF) / 255.0f; }
float ColorToGreen(DWORD c) { return float((c >> 8) & 0xFF) / 255.0f; }
float ColorToBlue(DWORD c) { return float(c & 0xFF) / 255.0f; }

void SetDefaultMaterial(D3DMATERIAL9& m) { m = model::LitDefaultMaterial(); }

// The alpha byte goes into Diffuse with the colour; the other material fields stay.
void SetMaterialColor(D3DMATERIAL9& m, DWORD colour) { m.Diffuse = ColourValue(colour); }

// Like the setters below, this goes through ChangeMaterial: it changes one field in the mesh's own
// material, or in each group's when there are groups.
void SetMeshDiffuseColor(MeshRecord* mesh, DWORD c) {
    ChangeMaterial(mesh, [c](D3DMATERIAL9& m) { m.Diffuse = ColourValue(c); });
}
void SetMeshAmbientColor(MeshRecord* mesh, DWORD c) {
    ChangeMaterial(mesh, [c](D3DMATERIAL9& m) { m.Ambient = ColourValue(c); });
}
void SetMeshSpecularColor(MeshRecord* mesh, DWORD c) {
    ChangeMaterial(mesh, [c](D3DMATERIAL9& m) { m.Specular = ColourValue(c); });
}
void SetMeshEmissiveColor(MeshRecord* mesh, DWORD c) {
    ChangeMaterial(mesh, [c](D3DMATERIAL9& m) { m.Emissive = ColourValue(c); });
}
void SetMeshSpecularPower(MeshRecord* mesh, float power) {
    ChangeMaterial(mesh, [power](D3DMATERIAL9& m) { m.Power = power; });
}

// Whole entries are overwritten, so colours that were set on single groups are lost. A mesh
// without groups is left unchanged.
void SpreadMaterialToGroups(MeshRecord* mesh) {
    for (model::MultiMaterialRecord& g : mesh->materialGroups) g.material = mesh->material;
}

// Stores the opacity as an alpha byte at the top of a colour word. At 100 or more the factor is
// switched off and the old alphaFactor value stays behind unused by this setter.
void SetMeshAlphaFactor(MeshRecord* mesh, float percent) {
    if (percent < 100) {
        // The fraction is cut off: 50 percent gives 127.5, stored as 127, so alphaFactor becomes
        // 0x7F000000. Negative percentages count as 0.
        const DWORD alpha = DWORD(std::max(0.0f, percent) / 100.0f * 255.0f) & 0xFF;
        mesh->alphaFactor = alpha << 24;
        mesh->alphaFactorOn = 1;
        SpreadMaterialToGroups(mesh);
    } else {
        mesh->alphaFactorOn = 0;
    }
}

// Writes one colour into the diffuse entry of the vertices in system memory. The mark at the end
// tells later code that the vertices changed.
void SetMeshDiffuse(MeshRecord* mesh, DWORD colour) {
    model::FvfLayout layout;
    if ((mesh->fvf & D3DFVF_DIFFUSE) && model::GetFvfLayout(mesh->fvf, layout) && mesh->stride > 0) {
        // Layout entries count four-byte words. With a position and a normal first, diffuse is
        // entry 6, byte 24; at a stride of 36 the colour of vertex 2 lies at 2 * 36 + 24 = 96.
        const size_t offset = size_t(layout.entry[model::kLayoutDiffuse]) * 4;
        for (int v = 0; v < mesh->vertexCount; ++v) {
            const size_t at = size_t(v) * size_t(mesh->stride) + offset;
            // Stops at the end of the data when vertexCount promises more vertices than are
            // stored.
            if (at + 4 > mesh->vertexData.size()) break;
            std::memcpy(mesh->vertexData.data() + at, &colour, 4);
        }
    }
    model::MarkVerticesChanged(*mesh);
}

void SetMeshColorIntensity(MeshRecord* mesh, float level) {
    // Between black and full colour; no level at all (NaN) is black.
    const float intensity = level > 0 ? std::min(level, 1.0f) : 0.0f;
    // The level goes into all four bytes, alpha included: 0.5 gives 127, so the vertices get
    // 0x7F7F7F7F.
    const DWORD c = DWORD(intensity * 255.0f) & 0xFF;
    if (mesh->fvf & D3DFVF_DIFFUSE) {
        SetMeshDiffuse(mesh, c << 24 | c << 16 | c << 8 | c);
        return;
    }
    // Without vertex colours the brightness goes into the material. Alpha stays 1 here, and
    // specular and emissive are zeroed so that they add no light of their own.
    mesh->materialSet = 1;
    mesh->material.Diffuse = {intensity, intensity, intensity, 1.0f};
    mesh->material.Ambient = {intensity, intensity, intensity, 1.0f};
    mesh->material.Specular = {0, 0, 0, 0};
    mesh->material.Emissive = {0, 0, 0, 0};
}

// Red, green and blue hold v raised to the exponent and alpha holds u: v 0.5 with exponent 2 gives
// 0.25 in the three colours.
void FillPowerRampTexel(D3DXVECTOR4* out, float u, float v, float, float exponent) {
    if (!out) return;
    const float p = std::pow(v, exponent);
    *out = D3DXVECTOR4(p, p, p, u);
}

void SetMeshWireframe(MeshRecord* mesh, BYTE on) { mesh->wireframe = on; }
void SetMeshTransparency(MeshRecord* mesh, BYTE on) { mesh->transparency = on; }
// Changes the switch alone and keeps cullDirection, so culling turned on again uses the direction
// set last by SetMeshCullMode.
void SetMeshCulling(MeshRecord* mesh, BYTE on) { mesh->culling = on; }
void SetMeshDepthRead(MeshRecord* mesh, BYTE on) { mesh->depthRead = on; }
void SetMeshDepthWrite(MeshRecord* mesh, BYTE on) { mesh->depthWrite = on; }
void SetMeshLighting(MeshRecord* mesh, BYTE on) { mesh->lighting = on; }
void SetMeshFog(MeshRecord* mesh, BYTE on) { mesh->fog = on; }
void SetMeshAmbient(MeshRecord* mesh, BYTE on) { mesh->ambient = on; }
void SetMeshAlphaTestMode(MeshRecord* mesh, int mode) { mesh->alphaTestMode = mode; }
void HideMesh(MeshRecord* mesh) { mesh->visible = 0; }
void ShowMesh(MeshRecord* mesh) { mesh->visible = 1; }

// Zero or less turns culling off without touching the stored direction; a positive value sets
// both.
void SetMeshCullMode(MeshRecord* mesh, int direction) {
    if (direction <= 0) {
        mesh->culling = 0;
        return;
    }
    mesh->culling = 1;
    mesh->cullDirection = direction;
}

// The two bias values are stored even when the switch is off.
void SetMeshDepthBias(MeshRecord* mesh, BYTE on, float slopeScaleBias, float depthBias) {
    mesh->depthBiasOn = on;
    mesh->slopeScaleBias = slopeScaleBias;
    mesh->depthBias = depthBias;
}

void SetMeshTextureFiltering(MeshRecord* mesh, int slot, int mode) {
    // One number serves both filters, stored one higher: mode 0 becomes 1, mode 1 becomes 2.
    if (model::TextureSlot* s = ExistingSlot(mesh, slot)) s->magnification = s->minification = mode + 1;
}

void SetMeshTextureAddressing(MeshRecord* mesh, int slot, int addressMode, int mipFilter) {
    if (model::TextureSlot* s = ExistingSlot(mesh, slot)) {
        // Both axes share the address mode. Unlike the filter mode above, mipFilter is stored
        // without a shift.
        s->addressU = s->addressV = addressMode;
        s->mipFilter = mipFilter;
    }
}

// Without an effect nothing happens, so shaders set directly on the mesh survive. An owned effect
// takes the mesh's shaders with it; one that is not owned leaves them in place.
void ReleaseMeshEffect(MeshRecord* mesh) {
    if (!mesh->effect) return;
    if (!mesh->effectNotOwned) {
        ClearMeshVertexShader(mesh);
        ClearMeshPixelShader(mesh);
        mesh->usesShader = 0;
    }
    model::ReleaseOwnedEffect(*mesh);
    mesh->effectFile.clear();
}

// Gives up the mesh's references to the shader and its declaration together. The pixel shader is
// separate and stays.
void ClearMeshVertexShader(MeshRecord* mesh) {
    mesh->usesShader = 0;
    mesh->vertexShader.Reset();
    mesh->declarationObject.Reset();
}

// The flag is raised whatever pointer is passed, so use ClearMeshPixelShader to remove a shader.
void SetMeshPixelShader(MeshRecord* mesh, IDirect3DPixelShader9* shader) {
    mesh->pixelShader = ComRef<IDirect3DPixelShader9>::Share(shader);
    mesh->usesPixelShader = 1;
}

void ClearMeshPixelShader(MeshRecord* mesh) {
    mesh->pixelShader.Reset();
    mesh->usesPixelShader = 0;
}

bool SetMeshVertexShader(MeshRecord* mesh, IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         int count) {
    ResetMeshTextures(mesh);
    // A shader the mesh had without an effect goes too: the mesh holds only what it draws with.
    ClearMeshVertexShader(mesh);
    // On failure the mesh is left with one plain slot and no vertex shader, as the clearing above
    // has already been done.
    if (!SetMeshTextureCount(mesh, count)) return false;
    mesh->vertexShader = ComRef<IDirect3DVertexShader9>::Share(shader);
    mesh->declarationObject = ComRef<IDirect3DVertexDeclaration9>::Share(declaration);
    mesh->usesShader = 1;
    // The second bound keeps the loop inside the slots that really exist, should fewer be there
    // than were asked for.
    for (int i = 0; i < count && i < int(mesh->textures.size()); ++i) {
        model::TextureSlot& slot = mesh->textures[size_t(i)];
        slot.stage = i;
        slot.colourOperation = D3DTOP_MODULATE;
        slot.colourArgument1 = D3DTA_TEXTURE;
        // With three stages, slot 0 multiplies its texture by the diffuse colour, and slots 1 and
        // 2 multiply theirs by the result so far.
        slot.colourArgument2 = i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT;
        slot.coordinateMode = 0;
    }
    return true;
}

// Direct3D packs a vertex shader version as 0xFFFE, then major and minor bytes, so a plain
// comparison works: 3.0 is 0xFFFE0300 and passes. Pixel shader versions start with 0xFFFF instead.
bool HasVertexShader11() { return Manager().caps.VertexShaderVersion >= 0xFFFE0101u; }
bool HasPixelShader11() { return Manager().caps.PixelShaderVersion >= 0xFFFF0101u; }

// Copies flags and values. Texture slots, shader objects, the effect, visibility and cullDirection
// stay the target's own. A null on either side makes the call do nothing.
void CopyMeshProperties(MeshRecord* to, const MeshRecord* from) {
    if (!to || !from) return;
    to->alphaFactorOn = from->alphaFactorOn;
    to->alphaFactor = from->alphaFactor;
    to->ambient = from->ambient;
    to->culling = from->culling;
    to->fog = from->fog;
    to->lighting = from->lighting;
    to->ghost = from->ghost;
    to->transparency = from->transparency;
    to->wireframe = from->wireframe;
    to->depthRead = from->depthRead;
    to->depthWrite = from->depthWrite;
    to->depthBiasOn = from->depthBiasOn;
    to->slopeScaleBias = from->slopeScaleBias;
    to->depthBias = from->depthBias;
    to->mipBias = from->mipBias;
    to->alphaTestMode = from->alphaTestMode;
    to->usesShader = from->usesShader;
    to->usesPixelShader = from->usesPixelShader;
    to->effectNotOwned = from->effectNotOwned;
    to->shaderSkinning = from->shaderSkinning;
    to->multiMaterial = from->multiMaterial;
    to->materialSet = from->materialSet;
    to->material = from->material;
    to->materialGroupCount = from->materialGroupCount;
    to->poseCount = from->poseCount;
    to->worldShadowMode = from->worldShadowMode;
    to->worldObjectNumber = from->worldObjectNumber;
    // Comes after the material is copied, so that groups already in the target take the new
    // material instead of the old one.
    SpreadMaterialToGroups(to);
}

}  // namespace vantor::objects::render
