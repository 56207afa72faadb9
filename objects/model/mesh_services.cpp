// Small mesh and object services.
#include "objects/model/mesh_services.h"

#include <algorithm>

#include "objects/model/frames.h"

namespace vantor::objects::model {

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

bool GrowTextureSlots(MeshRecord* mesh, int n) {
    if (!mesh || n < 0) return true;
    if (int(mesh->textures.size()) < n + 1) {
        mesh->textures.resize(std::size_t(n) + 1);
        mesh->textureCount = n + 1;
    }
    return true;
}

void CopyMeshTextures(MeshRecord* destination, const MeshRecord* source) {
    if (!destination || !source || destination->textures.empty() || source->textures.empty()) return;
    if (destination->textures.size() < source->textures.size())
        GrowTextureSlots(destination, int(source->textures.size()) - 1);
    for (std::size_t i = 0; i < source->textures.size(); ++i) {
        TextureSlot& to = destination->textures[i];
        to.ReleaseExtra();
        to = source->textures[i];
        // Each slot releases its extra texture when freed: the copy takes a reference of its own.
        if (to.extraTexture) to.extraTexture->AddRef();
    }
}

namespace {

template <typename T>
void HoldShared(T*& held, T* shared) {
    if (held == shared) return;
    if (shared) shared->AddRef();
    if (held) held->Release();
    held = shared;
}

}  // namespace

void CopyMeshEffect(MeshRecord* destination, const MeshRecord* source) {
    if (!destination || !source) return;
    destination->usesShader = source->usesShader;
    destination->usesPixelShader = source->usesPixelShader;
    // Each mesh holds its own reference of the shaders and the declaration it draws with.
    HoldShared(destination->vertexShader, source->vertexShader);
    HoldShared(destination->pixelShader, source->pixelShader);
    HoldShared(destination->declarationObject, source->declarationObject);
    destination->declaration = source->declaration;
    destination->effect = source->effect;
    destination->shaderSkinning = source->shaderSkinning;
    destination->effectFile = source->effectFile;
    destination->effectNotOwned = 1;
}

void ShareMeshEffect(MeshRecord* destination, MeshRecord* source) {
    CopyMeshEffect(destination, source);
    if (source) source->effectNotOwned = 1;
}

void GenerateMeshNormals(MeshRecord*) {}
int TestMeshCoverage(MeshRecord*, int, int, int) { return 0; }
bool BuildVoxelShellMesh(MeshRecord*, int, int, int) { return false; }

}  // namespace vantor::objects::model
