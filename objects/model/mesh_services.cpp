// Small mesh and object services.
#include "objects/model/mesh_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"
#include "platform/d3dxmath/d3dx_normals.h"

namespace vantor::objects::model {

// Changes mesh and object records in place: rebatch marks, animation length, ghost and filter
// settings, texture slots, effects and vertex normals. The functions stand largely alone; copying
// textures first grows the destination's slots, and sharing an effect is a copy that then disowns
// the source as well. Rebuilding normals is the longest path: it looks up the vertex layout, turns
// lists, strips and fans into one triangle list, computes on separate arrays, writes the result
// back into the vertex bytes and marks the vertices changed.
void MarkObjectForRebatch(ObjectRecord* object) {
    if (!object) return;
    for (MeshRecord* m : object->meshList) {
        if (m && m->needsRebatch == 1) {
            m->needsRebatch = 0;
            break;
        }
    }
    object->needsRebatch = 1;
}

// The longest pose count among the meshes is stored first, so an object without tracks still gets
// a length although the result is false. The first track of the first set then decides whether its
// samples give the length or PrepareObjectAnimation takes over.
bool RebindTracksAndLength(ObjectRecord* object) {
    if (!object) return false;
    float longest = 0;
    for (MeshRecord* m : object->meshList) {
        if (m) longest = std::max(longest, float(std::max(m->poseCount, 0)));
    }
    object->totalFrames = object->endFrame = longest;
    AnimationSet* set = object->animation;
    if (!set || !set->firstTrack) return false;
    if (set->firstTrack->keyframed == 0) {
        // Frames count from 0, so 31 sampled matrices end at frame 30.
        object->totalFrames = object->endFrame = float(set->firstTrack->sampledMatrices.size()) - 1.0f;
        return true;
    }
    return PrepareObjectAnimation(object);
}

void SetMeshGhost(MeshRecord* mesh, BYTE on, int ghostMode) {
    if (!mesh) return;
    mesh->ghost = on;
    if (ghostMode != -1) mesh->ghostMode = ghostMode;
}

void SetMeshTextureFilter(MeshRecord* mesh, int filter, int mipFilter) {
    if (!mesh || mesh->textures.empty()) return;
    mesh->textures[0].minification = filter;
    mesh->textures[0].magnification = filter;
    mesh->textures[0].mipFilter = mipFilter;
}

// Stage n needs n + 1 slots: stage 2 on a mesh with one slot grows it to three. A null mesh or
// negative stage counts as success, since there is nothing to grow.
bool GrowTextureSlots(MeshRecord* mesh, int n) {
    if (!mesh || n < 0) return true;
    // One slot per device stage at most: a stage number past them grows nothing.
    if (n >= kTextureStages) return false;
    if (int(mesh->textures.size()) < n + 1) {
        mesh->textures.resize(std::size_t(n) + 1);
        mesh->textureCount = n + 1;
    }
    return true;
}

void CopyMeshTextures(MeshRecord* destination, const MeshRecord* source) {
    // A destination without slots is left alone, so it needs at least one before the call. Slots
    // past the source's count keep their contents.
    if (!destination || !source || destination->textures.empty() || source->textures.empty()) return;
    if (destination->textures.size() < source->textures.size())
        GrowTextureSlots(destination, int(source->textures.size()) - 1);
    for (std::size_t i = 0; i < source->textures.size(); ++i) {
        // The copied slot holds a reference of its own on the extra texture.
        destination->textures[i] = source->textures[i];
    }
}

void CopyMeshEffect(MeshRecord* destination, const MeshRecord* source) {
    if (!destination || !source) return;
    destination->usesShader = source->usesShader;
    destination->usesPixelShader = source->usesPixelShader;
    // Each mesh holds its own reference of the shaders and the declaration it draws with.
    destination->vertexShader = source->vertexShader;
    destination->pixelShader = source->pixelShader;
    destination->declarationObject = source->declarationObject;
    destination->declaration = source->declaration;
    destination->effect = source->effect;
    destination->shaderSkinning = source->shaderSkinning;
    destination->effectFile = source->effectFile;
    // With this set, ReleaseOwnedEffect only drops the pointer, so freeing this mesh cannot
    // destroy an effect another mesh still draws with.
    destination->effectNotOwned = 1;
}

void ShareMeshEffect(MeshRecord* destination, MeshRecord* source) {
    CopyMeshEffect(destination, source);
    if (source) source->effectNotOwned = 1;
}

void GenerateMeshNormals(MeshRecord* mesh) {
    FvfLayout layout;
    if (!mesh || !GetMeshVertexLayout(*mesh, layout) || !layout.HasPosition() || !layout.HasNormal()) return;
    const int count = mesh->vertexCount, stride = mesh->stride;
    if (count <= 0 || stride <= 0 || mesh->vertexData.size() < std::size_t(count) * std::size_t(stride)) return;
    // The layout counts in floats and the copies below in bytes: a normal at float 3 starts at
    // byte 12.
    const int x = layout.entry[kLayoutX] * 4, n = layout.entry[kLayoutNormalX] * 4;
    auto at = [&](int v) -> std::uint8_t* { return mesh->vertexData.data() + std::size_t(v) * std::size_t(stride); };
    auto position = [&](int v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, at(v) + x, 12);
        return p;
    };
    // The corners of every triangle, from the indices when there are any.
    const bool indexed = mesh->indexCount > 0 && mesh->indexData.size() >= std::size_t(mesh->indexCount);
    // Without usable indices the vertices themselves are the corners, taken in order.
    const int corners = indexed ? mesh->indexCount : count;
    auto corner = [&](int i) { return indexed ? int(mesh->indexData[std::size_t(i)]) : i; };
    const bool strip = mesh->primitiveType == D3DPT_TRIANGLESTRIP;
    const bool fan = mesh->primitiveType == D3DPT_TRIANGLEFAN;
    if (!strip && !fan && mesh->primitiveType != D3DPT_TRIANGLELIST) return;
    // Six corners make four triangles in a strip or fan but two in a list; leftover corners of a
    // list are dropped.
    const int triangles = strip || fan ? std::max(0, corners - 2) : corners / 3;
    std::vector<std::uint32_t> list;
    list.reserve(std::size_t(triangles) * 3);
    for (int t = 0; t < triangles; ++t) {
        // For t = 1 a fan gives 0, 2, 3 and a strip 1, 2, 3, which the swap below turns into 1, 3,
        // 2.
        int a = corner(fan ? 0 : strip ? t : t * 3);
        int b = corner(fan || strip ? t + 1 : t * 3 + 1), c = corner(fan || strip ? t + 2 : t * 3 + 2);
        if (strip && (t & 1)) std::swap(b, c);  // odd strip triangles run the other way
        // An index above the int range turns negative in the cast, hence the tests below zero.
        // Skipping a triangle does not upset the strip's winding, which follows t.
        if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
        list.insert(list.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
    }
    const std::size_t size = std::size_t(count);
    std::vector<D3DXVECTOR3> positions(size), normals(size);
    for (int v = 0; v < count; ++v) {
        positions[std::size_t(v)] = position(v);
        // The present normals are loaded first, so an entry the computation leaves alone is
        // written back as it was.
        std::memcpy(&normals[std::size_t(v)], at(v) + n, 12);
    }
    vantor::d3dx::ComputeVertexNormals(positions.data(), positions.size(), list.data(), list.size() / 3,
                                       normals.data());
    for (int v = 0; v < count; ++v) std::memcpy(at(v) + n, &normals[std::size_t(v)], 12);
    MarkVerticesChanged(*mesh);
}

}  // namespace vantor::objects::model
