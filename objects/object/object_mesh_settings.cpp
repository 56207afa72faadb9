// The render library's per-mesh settings and marks, until that library is in the tree.
#include "objects/object/object_mesh_settings.h"

#include <cstring>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "platform/d3dx/d3dx_image.h"

namespace vantor::objects::render {

namespace model = vantor::objects::model;
using vantor::objects::object::kCoordinatesCubeReflection;
using vantor::objects::object::kCoordinatesOwn;
using vantor::objects::object::kTextureArgCurrent;
using vantor::objects::object::kTextureArgTexture;
using vantor::objects::object::kTextureOpModulate;

namespace {

// The Direct3D FVF bit for a packed diffuse colour in each vertex. SetMeshDiffuse and
// SetMeshColorIntensity test it to choose between writing vertices and leaving them alone.
constexpr DWORD kFvfDiffuse = 0x040;
// The number of D3DTOP_SELECTARG1: the stage passes its first argument through, so the second has
// no effect on the result.
constexpr int kTextureOpSelectFirst = 2;
constexpr int kTextureArgDiffuse = 0;
constexpr float kDefaultSpecularPower = 10.0f;

// Unpacks a colour laid out as 0xAARRGGBB into floats from 0 to 1, in the order red, green, blue,
// alpha. For example 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about 0.502.
D3DCOLORVALUE ColourValue(DWORD c) {
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float((c >> 24) & 0xFF) / 255.0f};
}

// True when the byte buffer really holds the vertices the record claims. The product is taken in
// size_t after both factors are known to be positive, so a large mesh does not overflow an int.
// Loops over vertexData rely on this test.
bool HasVertices(const MeshRecord& m) {
    return m.stride > 0 && m.vertexCount > 0 &&
           m.vertexData.size() >= std::size_t(m.vertexCount) * std::size_t(m.stride);
}

bool HasSlot(const MeshRecord& m, int slot) { return slot >= 0 && std::size_t(slot) < m.textures.size(); }

// The pointer is borrowed from the image library: no reference is added here, and the slots that
// store it do not release it. Null when the library has not supplied its link.
IDirect3DBaseTexture9* ImageTexture(int image) {
    const vantor::core::ImageLinks& links = vantor::objects::object::ImageServices();
    return links.getImageTexture ? links.getImageTexture(image) : nullptr;
}

enum class MaterialPart { kDiffuse, kAmbient, kSpecular, kEmissive };

// Shared by the four colour setters, which differ only in the part they name. The colour's alpha
// byte goes into the material as well, and the other three parts keep their values.
void SetMeshMaterialColor(MeshRecord* mesh, MaterialPart part, DWORD colour) {
    mesh->materialSet = 1;
    auto set = [&](D3DMATERIAL9& m) {
        const D3DCOLORVALUE v = ColourValue(colour);
        switch (part) {
            case MaterialPart::kDiffuse: m.Diffuse = v; break;
            case MaterialPart::kAmbient: m.Ambient = v; break;
            case MaterialPart::kSpecular: m.Specular = v; break;
            case MaterialPart::kEmissive: m.Emissive = v; break;
        }
    };
    // A mesh without groups takes the colour in its own material; a mesh with groups takes it in
    // each group, and its own material stays as it was.
    if (mesh->materialGroups.empty()) set(mesh->material);
    for (model::MultiMaterialRecord& g : mesh->materialGroups) set(g.material);
}

}  // namespace

void SetMeshCullMode(MeshRecord* mesh, int direction) {
    if (direction <= 0) {
        mesh->culling = 0;
        return;
    }
    mesh->culling = 1;
    mesh->cullDirection = direction;
}

void SetMeshDepthBias(MeshRecord* mesh, BYTE on, float slopeScale, float bias) {
    mesh->depthBiasOn = on;
    mesh->slopeScaleBias = slopeScale;
    mesh->depthBias = bias;
}

// Magnification and minification get the same value. The mip filter is not touched;
// SetMeshTextureAddressing sets that one.
void SetMeshTextureFiltering(MeshRecord* mesh, int slot, int mode) {
    if (!HasSlot(*mesh, slot)) return;
    mesh->textures[std::size_t(slot)].magnification = mode + 1;
    mesh->textures[std::size_t(slot)].minification = mode + 1;
}

void SetMeshTextureAddressing(MeshRecord* mesh, int slot, int addressMode, int mipFilter) {
    if (!HasSlot(*mesh, slot)) return;
    model::TextureSlot& s = mesh->textures[std::size_t(slot)];
    s.addressU = s.addressV = addressMode;
    s.mipFilter = mipFilter;
}

void SetDefaultMaterial(D3DMATERIAL9& material) {
    // Clearing first makes specular and emissive black, so the default is white diffuse and
    // ambient at full alpha with only the power added.
    material = {};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    material.Power = kDefaultSpecularPower;
}

void SetMaterialColor(D3DMATERIAL9& material, DWORD colour) { material.Diffuse = ColourValue(colour); }

// Copies the whole material, so colours and power that a group held of its own are replaced by the
// mesh's.
void SpreadMaterialToGroups(MeshRecord* mesh) {
    for (model::MultiMaterialRecord& g : mesh->materialGroups) g.material = mesh->material;
}

void SetMeshSpecularPower(MeshRecord* mesh, float power) {
    mesh->materialSet = 1;
    if (mesh->materialGroups.empty()) mesh->material.Power = power;
    for (model::MultiMaterialRecord& g : mesh->materialGroups) g.material.Power = power;
}

void SetMeshAlphaFactor(MeshRecord* mesh, float percent) {
    // At 100 or more only the flag goes off; the stored factor keeps its last value and counts for
    // nothing until the flag is set again.
    if (percent >= 100.0f) {
        mesh->alphaFactorOn = 0;
        return;
    }
    // The fraction is cut, not rounded: 50 percent gives 127.5, kept as 127, and the next line
    // stores it as 0x7F000000. The factor sits in the alpha byte with the colour bytes zero.
    const DWORD alpha = DWORD(int(percent / 100.0f * 255.0f)) & 0xFF;
    mesh->alphaFactor = alpha << 24;
    mesh->alphaFactorOn = 1;
    SpreadMaterialToGroups(mesh);
}

void SetMeshDiffuse(MeshRecord* mesh, DWORD colour) {
    // Set before the tests, so the mark stands even when the mesh has no diffuse field to write.
    mesh->verticesChanged = 1;
    if (!(mesh->fvf & kFvfDiffuse)) return;
    model::FvfLayout layout;
    if (!model::GetFvfLayout(mesh->fvf, layout) || !HasVertices(*mesh)) return;
    // Layout entries count 4-byte words, so this is the byte offset inside one vertex. With a
    // position and a normal of three floats each in front, the entry is 6 and the offset 24.
    const std::size_t at = std::size_t(layout.entry[model::kLayoutDiffuse]) * 4;
    for (int i = 0; i < mesh->vertexCount; ++i)
        std::memcpy(mesh->vertexData.data() + std::size_t(i) * std::size_t(mesh->stride) + at, &colour, 4);
}

void SetMeshColorIntensity(MeshRecord* mesh, float intensity) {
    // Cut to a byte first, so that both branches below work from the same level: 0.5 gives 127,
    // which is 0x7F7F7F7F in the vertices, alpha included, or 127 / 255 in the material.
    const DWORD c = DWORD(int(intensity * 255.0f)) & 0xFF;
    if (mesh->fvf & kFvfDiffuse) {
        SetMeshDiffuse(mesh, (c << 24) | (c << 16) | (c << 8) | c);
        return;
    }
    mesh->materialSet = 1;
    const float i = float(c) / 255.0f;
    // Unlike the vertex branch, the material keeps full alpha whatever the intensity is.
    mesh->material.Diffuse = mesh->material.Ambient = {i, i, i, 1.0f};
    mesh->material.Specular = mesh->material.Emissive = {0, 0, 0, 0};
}

void SetMeshColour(MeshRecord* mesh, DWORD colour) {
    // Comes first because it guarantees that slot 0 exists and is the only one. It leaves that
    // slot's image and texture in place, so they are cleared here afterwards.
    ResetMeshTextures(mesh);
    model::TextureSlot& s = mesh->textures[0];
    s.image = 0;
    s.texture = nullptr;
    s.colourArgument1 = s.colourArgument2 = kTextureArgDiffuse;
    s.colourOperation = kTextureOpSelectFirst;
    s.coordinateMode = kCoordinatesOwn;
    mesh->materialSet = 1;
    // The default has to go in before the colour: it rewrites the whole material, and in the other
    // order its white would replace the diffuse just set.
    SetDefaultMaterial(mesh->material);
    SetMaterialColor(mesh->material, colour);
}

bool ResetMeshTextures(MeshRecord* mesh) {
    // The slots about to be dropped give back the cube references they own before the resize
    // discards them. Slot 0 survives and releases its own below.
    for (std::size_t i = 1; i < mesh->textures.size(); ++i) mesh->textures[i].ReleaseExtra();
    if (mesh->textures.size() > 1) mesh->textures.resize(1);
    // Makes slot 0 exist for a mesh that had no slots at all; the access to textures[0] below
    // depends on it.
    model::GrowTextureSlots(mesh, 0);
    mesh->textureCount = 1;
    mesh->alphaFactor = 0;
    mesh->alphaFactorOn = 0;
    model::TextureSlot& s = mesh->textures[0];
    s.ReleaseExtra();
    s.stage = 0;
    s.colourOperation = kTextureOpSelectFirst;
    s.colourArgument1 = s.colourArgument2 = 0;
    s.coordinateMode = kCoordinatesOwn;
    return true;
}

// A negative slot is taken as slot 0 here, while the stage and cube setters ignore the call. The
// vector may grow, so the slot reference is taken only after GrowTextureSlots.
void SetMeshTexture(MeshRecord* mesh, int slot, int image) {
    if (slot < 0) slot = 0;
    model::GrowTextureSlots(mesh, slot);
    model::TextureSlot& s = mesh->textures[std::size_t(slot)];
    s.stage = slot;
    s.image = image;
    s.texture = ImageTexture(image);
    // With a texture the stage multiplies it by the diffuse colour. Without one it shows the
    // diffuse colour alone, although the image number is still stored in the slot.
    if (s.texture) {
        s.colourOperation = kTextureOpModulate;
        s.colourArgument1 = kTextureArgTexture;
        s.colourArgument2 = kTextureArgDiffuse;
    } else {
        s.colourOperation = kTextureOpSelectFirst;
        s.colourArgument1 = kTextureArgDiffuse;
    }
    s.coordinateMode = kCoordinatesOwn;
    // The name is refreshed only for a positive image number and when the name link exists;
    // otherwise the slot keeps the name it had.
    if (image > 0 && vantor::objects::object::ImageServices().getImageName)
        model::StoreName(s.name, vantor::objects::object::ImageServices().getImageName(image));
    mesh->materialSet = 0;
}

void SetMeshTextureOrReset(MeshRecord* mesh, int slot, int image) {
    // Only -1 asks for the reset. Another negative slot passes through to SetMeshTexture, which
    // turns it into slot 0 and leaves the other slots alone.
    if (slot == -1) {
        ResetMeshTextures(mesh);
        slot = 0;
    }
    SetMeshTexture(mesh, slot, image);
}

void SetMeshTextureStage(MeshRecord* mesh, int slot, int operation, int coordinateMode, int image) {
    if (slot < 0) return;
    model::GrowTextureSlots(mesh, slot);
    model::TextureSlot& s = mesh->textures[std::size_t(slot)];
    // Gives back a cube the slot may own, so that the slot goes over to the image's texture and no
    // longer holds the reference.
    s.ReleaseExtra();
    s.stage = slot;
    s.image = image;
    s.texture = ImageTexture(image);
    s.colourOperation = operation;
    s.colourArgument1 = kTextureArgTexture;
    // The second argument is the result of the stage before, not the diffuse colour as in
    // SetMeshTexture, so the slot is blended over what the lower slots produced.
    s.colourArgument2 = kTextureArgCurrent;
    s.coordinateMode = coordinateMode;
}

void SetMeshCubeTexture(MeshRecord* mesh, int slot, IDirect3DBaseTexture9* cube) {
    if (slot < 0) return;
    model::GrowTextureSlots(mesh, slot);
    model::TextureSlot& s = mesh->textures[std::size_t(slot)];
    if (cube) cube->AddRef();  // before the release: the slot may hold this cube already
    s.ReleaseExtra();
    s.stage = slot;
    s.image = 0;
    s.texture = nullptr;
    // The slot keeps the reference added above, and the caller still has to release its own. A
    // null cube is accepted and leaves the slot with no texture of either kind.
    s.extraTexture = cube;
    s.colourOperation = kTextureOpModulate;
    s.colourArgument1 = kTextureArgTexture;
    s.colourArgument2 = kTextureArgCurrent;
    s.coordinateMode = kCoordinatesCubeReflection;
}

void SetMeshDiffuseColor(MeshRecord* mesh, DWORD colour) { SetMeshMaterialColor(mesh, MaterialPart::kDiffuse, colour); }
void SetMeshAmbientColor(MeshRecord* mesh, DWORD colour) { SetMeshMaterialColor(mesh, MaterialPart::kAmbient, colour); }
void SetMeshSpecularColor(MeshRecord* mesh, DWORD colour) {
    SetMeshMaterialColor(mesh, MaterialPart::kSpecular, colour);
}
void SetMeshEmissiveColor(MeshRecord* mesh, DWORD colour) {
    SetMeshMaterialColor(mesh, MaterialPart::kEmissive, colour);
}

IDirect3DCubeTexture9* MakeCubeTextureFromImages(const int images[6]) {
    IDirect3DDevice9* device = vantor::objects::object::GetDevice();
    const vantor::core::ImageLinks& links = vantor::objects::object::ImageServices();
    if (!device || !links.getImageTexture || !links.getImageWidth) return nullptr;
    // The first image alone decides the size of the six square faces; images of another size are
    // stretched to it when copied.
    const int edge = links.getImageWidth(images[0]);
    if (edge <= 0) return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    // A texture in the default pool does not survive a device reset, so whoever holds the cube
    // must release it before the device is reset.
    if (FAILED(device->CreateCubeTexture(UINT(edge), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                         nullptr)) ||
        !cube)
        return nullptr;
    // A face whose surface cannot be had is left.
    for (int k = 0; k < 6; ++k) {
        IDirect3DTexture9* texture = links.getImageTexture(images[k]);
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        // Face k follows Direct3D's numbering: +X, -X, +Y, -Y, +Z, -Z for 0 to 5. The second
        // surface is asked for only if the first was had, which is why both pointers start as
        // null.
        if (texture && SUCCEEDED(texture->GetSurfaceLevel(0, &from)) &&
            SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(k), 0, &to)))
            D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_DEFAULT, 0);
        // Runs on the failed paths too: the first surface may have been obtained when the second
        // was not. The texture itself is borrowed and is not released.
        if (from) from->Release();
        if (to) to->Release();
    }
    return cube;
}

// No render manager keeps per-object lists here: a removal and a new draw order are taken up
// from the object's re-batch mark when the lists are next built.
void ObjectRemovedFromRender(ObjectRecord* object) {
    if (object) object->needsRebatch = 1;
}

void CheckObjectRebatch(ObjectRecord* object) { vantor::objects::model::MarkObjectForRebatch(object); }

void MarkOrderDirty() {}

}  // namespace vantor::objects::render
