// Per-mesh settings.
#include "objects/object/object_mesh_settings.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

namespace {

constexpr DWORD kFvfDiffuse = 0x040;
constexpr DWORD kFvfTextureCountMask = 0x0F00;
constexpr int kFvfTextureCountShift = 8;
constexpr int kTextureOpSelectFirst = 2;
constexpr int kTextureArgDiffuse = 0;
constexpr int kMostSmoothingNeighbours = 32;
constexpr float kDefaultSpecularPower = 10.0f;

D3DCOLORVALUE ColourValue(DWORD c) {
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float((c >> 24) & 0xFF) / 255.0f};
}

float ReadFloat(const MeshRecord& m, int vertex, int floatOffset) {
    float f;
    std::memcpy(&f, m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(floatOffset) * 4,
                4);
    return f;
}
void WriteFloat(MeshRecord& m, int vertex, int floatOffset, float f) {
    std::memcpy(m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(floatOffset) * 4, &f,
                4);
}
bool HasVertices(const MeshRecord& m) {
    return m.stride > 0 && m.vertexCount > 0 &&
           m.vertexData.size() >= std::size_t(m.vertexCount) * std::size_t(m.stride);
}

bool HasSlot(const MeshRecord& m, int slot) { return slot >= 0 && std::size_t(slot) < m.textures.size(); }

IDirect3DBaseTexture9* ImageTexture(int image) {
    const vantor::core::ImageLinks& links = ImageServices();
    return links.getImageTexture ? links.getImageTexture(image) : nullptr;
}

template <typename Edit>
void EditTextureSet(MeshRecord& m, int set, Edit&& edit) {
    m.verticesChanged = 1;
    if (m.fvf == 0 || set < 0) return;
    const int sets = int((m.fvf & kFvfTextureCountMask) >> kFvfTextureCountShift);
    if (sets < 1 || sets > 3 || set >= sets) return;
    model::FvfLayout layout;
    if (!model::GetFvfLayout(m.fvf, layout) || !HasVertices(m)) return;
    const int u = layout.entry[model::kLayoutU + set], v = layout.entry[model::kLayoutV + set];
    for (int i = 0; i < m.vertexCount; ++i) {
        float uv[2] = {ReadFloat(m, i, u), ReadFloat(m, i, v)};
        edit(uv);
        WriteFloat(m, i, u, uv[0]);
        WriteFloat(m, i, v, uv[1]);
    }
}

}  // namespace

void SetMeshCullMode(MeshRecord& mesh, int direction) {
    if (direction <= 0) {
        mesh.culling = 0;
        return;
    }
    mesh.culling = 1;
    mesh.cullDirection = direction;
}

void SetMeshDepthBias(MeshRecord& mesh, BYTE on, float slopeScale, float bias) {
    mesh.depthBiasOn = on;
    mesh.slopeScaleBias = slopeScale;
    mesh.depthBias = bias;
}

void SetMeshTextureFiltering(MeshRecord& mesh, int slot, int mode) {
    if (!HasSlot(mesh, slot)) return;
    mesh.textures[std::size_t(slot)].magnification = mode + 1;
    mesh.textures[std::size_t(slot)].minification = mode + 1;
}

void SetMeshTextureAddressing(MeshRecord& mesh, int slot, int addressMode, int mipFilter) {
    if (!HasSlot(mesh, slot)) return;
    model::TextureSlot& s = mesh.textures[std::size_t(slot)];
    s.addressU = s.addressV = addressMode;
    s.mipFilter = mipFilter;
}

void SetDefaultMaterial(D3DMATERIAL9& material) {
    material = {};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    material.Power = kDefaultSpecularPower;
}

void SetMaterialColor(D3DMATERIAL9& material, DWORD colour) { material.Diffuse = ColourValue(colour); }

void SpreadMaterialToGroups(MeshRecord& mesh) {
    for (model::MultiMaterialRecord& g : mesh.materialGroups) g.material = mesh.material;
}

void SetMeshMaterialColor(MeshRecord& mesh, MaterialPart part, DWORD colour) {
    mesh.materialSet = 1;
    auto set = [&](D3DMATERIAL9& m) {
        const D3DCOLORVALUE v = ColourValue(colour);
        switch (part) {
            case MaterialPart::kDiffuse: m.Diffuse = v; break;
            case MaterialPart::kAmbient: m.Ambient = v; break;
            case MaterialPart::kSpecular: m.Specular = v; break;
            case MaterialPart::kEmissive: m.Emissive = v; break;
        }
    };
    if (mesh.materialGroups.empty()) set(mesh.material);
    for (model::MultiMaterialRecord& g : mesh.materialGroups) set(g.material);
}

void SetMeshSpecularPower(MeshRecord& mesh, float power) {
    mesh.materialSet = 1;
    if (mesh.materialGroups.empty()) mesh.material.Power = power;
    for (model::MultiMaterialRecord& g : mesh.materialGroups) g.material.Power = power;
}

void SetMeshAlphaFactor(MeshRecord& mesh, float percent) {
    if (percent >= 100.0f) {
        mesh.alphaFactorOn = 0;
        return;
    }
    const DWORD alpha = DWORD(int(percent / 100.0f * 255.0f)) & 0xFF;
    mesh.alphaFactor = alpha << 24;
    mesh.alphaFactorOn = 1;
    SpreadMaterialToGroups(mesh);
}

void SetMeshDiffuse(MeshRecord& mesh, DWORD colour) {
    mesh.verticesChanged = 1;
    if (!(mesh.fvf & kFvfDiffuse)) return;
    model::FvfLayout layout;
    if (!model::GetFvfLayout(mesh.fvf, layout) || !HasVertices(mesh)) return;
    const std::size_t at = std::size_t(layout.entry[model::kLayoutDiffuse]) * 4;
    for (int i = 0; i < mesh.vertexCount; ++i)
        std::memcpy(mesh.vertexData.data() + std::size_t(i) * std::size_t(mesh.stride) + at, &colour, 4);
}

void SetMeshColorIntensity(MeshRecord& mesh, float intensity) {
    const DWORD c = DWORD(int(intensity * 255.0f)) & 0xFF;
    if (mesh.fvf & kFvfDiffuse) {
        SetMeshDiffuse(mesh, (c << 24) | (c << 16) | (c << 8) | c);
        return;
    }
    mesh.materialSet = 1;
    const float i = float(c) / 255.0f;
    mesh.material.Diffuse = mesh.material.Ambient = {i, i, i, 1.0f};
    mesh.material.Specular = mesh.material.Emissive = {0, 0, 0, 0};
}

void SetMeshColour(MeshRecord& mesh, DWORD colour) {
    ResetMeshTextures(mesh);
    model::TextureSlot& s = mesh.textures[0];
    s.image = 0;
    s.texture = nullptr;
    s.colourArgument1 = s.colourArgument2 = kTextureArgDiffuse;
    s.colourOperation = kTextureOpSelectFirst;
    s.coordinateMode = kCoordinatesOwn;
    mesh.materialSet = 1;
    SetDefaultMaterial(mesh.material);
    SetMaterialColor(mesh.material, colour);
}

void ResetMeshTextures(MeshRecord& mesh) {
    for (std::size_t i = 1; i < mesh.textures.size(); ++i) mesh.textures[i].ReleaseExtra();
    if (mesh.textures.size() > 1) mesh.textures.resize(1);
    model::GrowTextureSlots(&mesh, 0);
    mesh.textureCount = 1;
    mesh.alphaFactor = 0;
    mesh.alphaFactorOn = 0;
    model::TextureSlot& s = mesh.textures[0];
    s.ReleaseExtra();
    s.stage = 0;
    s.colourOperation = kTextureOpSelectFirst;
    s.colourArgument1 = s.colourArgument2 = 0;
    s.coordinateMode = kCoordinatesOwn;
}

void SetMeshTexture(MeshRecord& mesh, int slot, int image) {
    if (slot < 0) slot = 0;
    model::GrowTextureSlots(&mesh, slot);
    model::TextureSlot& s = mesh.textures[std::size_t(slot)];
    s.stage = slot;
    s.image = image;
    s.texture = ImageTexture(image);
    if (s.texture) {
        s.colourOperation = kTextureOpModulate;
        s.colourArgument1 = kTextureArgTexture;
        s.colourArgument2 = kTextureArgDiffuse;
    } else {
        s.colourOperation = kTextureOpSelectFirst;
        s.colourArgument1 = kTextureArgDiffuse;
    }
    s.coordinateMode = kCoordinatesOwn;
    if (image > 0 && ImageServices().getImageName) model::StoreName(s.name, ImageServices().getImageName(image));
    mesh.materialSet = 0;
}

void SetMeshTextureOrReset(MeshRecord& mesh, int slot, int image) {
    if (slot == -1) {
        ResetMeshTextures(mesh);
        slot = 0;
    }
    SetMeshTexture(mesh, slot, image);
}

void SetMeshTextureStage(MeshRecord& mesh, int slot, int operation, int coordinateMode, int image) {
    if (slot < 0) return;
    model::GrowTextureSlots(&mesh, slot);
    model::TextureSlot& s = mesh.textures[std::size_t(slot)];
    s.ReleaseExtra();
    s.stage = slot;
    s.image = image;
    s.texture = ImageTexture(image);
    s.colourOperation = operation;
    s.colourArgument1 = kTextureArgTexture;
    s.colourArgument2 = kTextureArgCurrent;
    s.coordinateMode = coordinateMode;
}

void SetMeshCubeTexture(MeshRecord& mesh, int slot, IDirect3DBaseTexture9* cube) {
    if (slot < 0) return;
    model::GrowTextureSlots(&mesh, slot);
    model::TextureSlot& s = mesh.textures[std::size_t(slot)];
    if (cube) cube->AddRef();  // before the release: the slot may hold this cube already
    s.ReleaseExtra();
    s.stage = slot;
    s.image = 0;
    s.texture = nullptr;
    s.extraTexture = cube;
    s.colourOperation = kTextureOpModulate;
    s.colourArgument1 = kTextureArgTexture;
    s.colourArgument2 = kTextureArgCurrent;
    s.coordinateMode = kCoordinatesCubeReflection;
}

void ScrollMeshUV(MeshRecord& mesh, int set, float du, float dv) {
    EditTextureSet(mesh, set, [&](float* uv) {
        uv[0] += du;
        uv[1] += dv;
    });
}

void ScaleMeshUV(MeshRecord& mesh, int set, float su, float sv) {
    EditTextureSet(mesh, set, [&](float* uv) {
        uv[0] *= su;
        uv[1] *= sv;
    });
}

void SmoothMeshNormals(MeshRecord& mesh, float threshold) {
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !layout.HasPosition() || !layout.HasNormal() || !HasVertices(mesh))
        return;
    const int x = layout.entry[model::kLayoutX], n = layout.entry[model::kLayoutNormalX];
    const int count = mesh.vertexCount;
    auto read3 = [&](int i, int at) {
        return D3DXVECTOR3(ReadFloat(mesh, i, at), ReadFloat(mesh, i, at + 1), ReadFloat(mesh, i, at + 2));
    };
    std::vector<D3DXVECTOR3> normals(static_cast<std::size_t>(count));
    std::vector<D3DXVECTOR3> smoothed(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) normals[std::size_t(i)] = smoothed[std::size_t(i)] = read3(i, n);
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3 p = read3(i, x), own = normals[std::size_t(i)];
        D3DXVECTOR3 sum = own;
        int found = 0, used = 1;
        for (int j = 0; j < count && found < kMostSmoothingNeighbours; ++j) {
            if (j == i || read3(j, x) != p) continue;
            ++found;
            const D3DXVECTOR3& other = normals[std::size_t(j)];
            const float difference = (std::fabs(other.x - own.x) + std::fabs(other.y - own.y) +
                                      std::fabs(other.z - own.z)) /
                                     3.0f;
            if (difference <= threshold) {
                sum += other;
                ++used;
            }
        }
        if (found > 0) smoothed[std::size_t(i)] = sum / float(used);
    }
    for (int i = 0; i < count; ++i) {
        const D3DXVECTOR3& v = smoothed[std::size_t(i)];
        WriteFloat(mesh, i, n, v.x);
        WriteFloat(mesh, i, n + 1, v.y);
        WriteFloat(mesh, i, n + 2, v.z);
    }
    mesh.verticesChanged = 1;
}

}  // namespace vantor::objects::object
