// Object texture commands.
#include "objects/object/object_texture_commands.h"

#include <algorithm>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_mesh_settings.h"
#include "platform/d3dx/d3dx_image.h"

namespace model = vantor::objects::model;
using namespace vantor::objects::object;

namespace {

// A second stage over every mesh, then the renderer's marks.
void SetStage(int object, int slot, int operation, int coordinateMode, int image) {
    const bool done = ChangeEveryMesh(
        object, [&](MeshRecord& m) { SetMeshTextureStage(m, slot, operation, coordinateMode, image); });
    if (!done) return;
    CheckObjectRebatch(model::FindObjectRecord(object));
    MarkOrderDirty();
}

// Vertex edits that stay: the backups are made again from the changed vertices.
template <typename Edit>
void EditVertices(int object, Edit&& edit) {
    if (ChangeEveryMesh(object, edit)) model::RefreshObjectBackups(model::FindObjectRecord(object));
}

// One cube texture, face k from image k's first level; a face whose surface cannot be had is
// left. The caller holds the one reference it comes with.
IDirect3DCubeTexture9* MakeCubeFromImages(const int images[kCubeFaces]) {
    IDirect3DDevice9* device = GetDevice();
    const vantor::core::ImageLinks& links = ImageServices();
    if (!device || !links.getImageTexture || !links.getImageWidth) return nullptr;
    const int edge = links.getImageWidth(images[0]);
    if (edge <= 0) return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(device->CreateCubeTexture(UINT(edge), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                         nullptr)) ||
        !cube)
        return nullptr;
    for (int k = 0; k < kCubeFaces; ++k) {
        IDirect3DTexture9* texture = links.getImageTexture(images[k]);
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        if (texture && SUCCEEDED(texture->GetSurfaceLevel(0, &from)) &&
            SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(k), 0, &to)))
            D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_DEFAULT, 0);
        if (from) from->Release();
        if (to) to->Release();
    }
    return cube;
}

}  // namespace

void TextureObject(int object, int image) {
    WriteLoadingStep(kStepTextureBegin);
    const bool done = ChangeEveryMesh(object, [&](MeshRecord& m) { SetMeshTextureOrReset(m, -1, image); });
    if (done) TellRenderAppearanceChanged(model::FindObjectRecord(object));
    WriteLoadingStep(kStepTextureEnd);
}

void TextureObject(int object, int stage, int image) {
    WriteLoadingStep(kStepStageTextureBegin);
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    WriteLoadingStep(kStepStageTextureChecked);
    for (MeshRecord* m : r->meshList) {
        if (m) SetMeshTexture(*m, stage, image);
    }
    WriteLoadingStep(kStepStageTextureMeshes);
    ObjectRemovedFromRender(r);
    WriteLoadingStep(kStepStageTextureRemoved);
    CheckObjectRebatch(r);
    MarkOrderDirty();
    WriteLoadingStep(kStepStageTextureEnd);
}

void ScrollObjectTexture(int object, float u, float v) {
    EditVertices(object, [&](MeshRecord& m) { ScrollMeshUV(m, 0, u, v); });
}

void ScaleObjectTexture(int object, float u, float v) { ScaleObjectTexture(object, 0, u, v); }
void ScaleObjectTexture(int object, int stage, float u, float v) {
    EditVertices(object, [&](MeshRecord& m) { ScaleMeshUV(m, stage, u, v); });
}

void SetObjectSmoothing(int object, float percent) {
    const float threshold = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    ChangeEveryMesh(object, [&](MeshRecord& m) { SmoothMeshNormals(m, threshold); });
}

void SetObjectNormals(int object) {
    EditVertices(object, [](MeshRecord& m) { model::GenerateMeshNormals(&m); });
}

void SetObjectTexture(int object, int addressMode, int mipFilter) {
    SetObjectTexture(object, 0, addressMode, mipFilter);
}
void SetObjectTexture(int object, int stage, int addressMode, int mipFilter) {
    ChangeEveryMesh(object, [&](MeshRecord& m) { SetMeshTextureAddressing(m, stage, addressMode, mipFilter); });
}

void SetDetailMappingOn(int object, int image) { SetStage(object, 1, kTextureOpModulate, kCoordinatesSetZero, image); }
void SetSphereMappingOn(int object, int image) {
    SetStage(object, 1, kTextureOpModulate, kCoordinatesSphereMap, image);
}
void SetLightMappingOn(int object, int image) { SetStage(object, 1, kTextureOpAdd, kCoordinatesSetZero, image); }
void SetBlendMappingOn(int object, int image, int operation) {
    SetStage(object, 1, operation, kCoordinatesSetZero, image);
}
void SetBlendMappingOn(int object, int stage, int image, int coordinateMode, int operation) {
    SetStage(object, stage, operation, coordinateMode, image);
}
void SetObjectStageTexture(int object, int stage, int image) {
    SetStage(object, stage, kTextureOpModulate, kCoordinatesOwn, image);
}

void SetCubeMappingOn(int object, int image1, int image2, int image3, int image4, int image5, int image6) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    const int images[kCubeFaces] = {image1, image2, image3, image4, image5, image6};
    IDirect3DCubeTexture9* cube = MakeCubeFromImages(images);
    const vantor::core::ImageLinks& links = ImageServices();
    if (links.setImageCubeFace) {
        for (int k = 0; k < kCubeFaces; ++k) links.setImageCubeFace(images[k], cube, k);
    }
    for (MeshRecord* m : r->meshList) {
        if (m) SetMeshCubeTexture(*m, 1, cube);
    }
    // Every slot holds a reference of its own: the maker's goes.
    if (cube) cube->Release();
    CheckObjectRebatch(r);
    MarkOrderDirty();
}
