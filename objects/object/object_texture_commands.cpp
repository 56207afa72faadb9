// Object texture commands.
#include "objects/object/object_texture_commands.h"

#include <algorithm>

#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_mesh_edits.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"

namespace model = vantor::objects::model;
using namespace vantor::objects::object;
namespace render = vantor::objects::render;

namespace {

// A second stage over every mesh, then the renderer's marks.
void SetStage(int object, int slot, int operation, int coordinateMode, int image) {
    // The stage check comes first, so a refused slot returns before a single mesh is touched or
    // the renderer is told anything.
    if (!model::CheckTextureStage(slot)) return;
    const bool done = ChangeEveryMesh(
        object, [&](MeshRecord& m) { render::SetMeshTextureStage(&m, slot, operation, coordinateMode, image); });
    // A false result from ChangeEveryMesh ends the call here, so the lookup by number and the
    // renderer's marks below are reached only after an edit that went through.
    if (!done) return;
    render::CheckObjectRebatch(model::FindObjectRecord(object));
    render::MarkOrderDirty();
}

// Vertex edits that stay: the backups are made again from the changed vertices.
template <typename Edit>
void EditVertices(int object, Edit&& edit) {
    // The edit must run before the refresh, which reads the vertices as they stand then.
    // Scrolling, scaling and regenerated normals go through here; a refused edit leaves the
    // backups alone.
    if (ChangeEveryMesh(object, edit)) model::RefreshObjectBackups(model::FindObjectRecord(object));
}

}  // namespace

// Begin and end steps are written whether or not the edit succeeds. The appearance change is
// reported only for an edit that was made.
void TextureObject(int object, int image) {
    WriteLoadingStep(kStepTextureBegin);
    const bool done = ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshTextureOrReset(&m, -1, image); });
    if (done) TellRenderAppearanceChanged(model::FindObjectRecord(object));
    WriteLoadingStep(kStepTextureEnd);
}

// Walks the mesh list itself and writes a loading step after each phase, so the last step written
// tells how far the call got. A missing object or a refused stage returns with only the begin step
// written.
void TextureObject(int object, int stage, int image) {
    WriteLoadingStep(kStepStageTextureBegin);
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r || !model::CheckTextureStage(stage, true)) return;
    WriteLoadingStep(kStepStageTextureChecked);
    for (MeshRecord* m : r->meshList) {
        // The mesh list can hold null entries, which are skipped.
        if (m) render::SetMeshTexture(m, stage, image);
    }
    WriteLoadingStep(kStepStageTextureMeshes);
    PrepareChangedMeshes(r);
    render::ObjectRemovedFromRender(r);
    WriteLoadingStep(kStepStageTextureRemoved);
    render::CheckObjectRebatch(r);
    render::MarkOrderDirty();
    WriteLoadingStep(kStepStageTextureEnd);
}

// The form without a stage works on stage 0, the first set of texture coordinates.
void ScrollObjectTexture(int object, float u, float v) { ScrollObjectTexture(object, 0, u, v); }
void ScrollObjectTexture(int object, int stage, float u, float v) {
    if (!model::CheckTextureStage(stage)) return;
    EditVertices(object, [&](MeshRecord& m) { ScrollMeshUV(m, stage, u, v); });
}

void ScaleObjectTexture(int object, float u, float v) { ScaleObjectTexture(object, 0, u, v); }
void ScaleObjectTexture(int object, int stage, float u, float v) {
    if (!model::CheckTextureStage(stage)) return;
    EditVertices(object, [&](MeshRecord& m) { ScaleMeshUV(m, stage, u, v); });
}

void SetObjectSmoothing(int object, float percent) {
    // Clamped before scaling, so the threshold stays within 0 and 1: 25 gives 0.25, 150 gives 1
    // and -5 gives 0.
    const float threshold = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    ChangeEveryMesh(object, [&](MeshRecord& m) { SmoothMeshNormals(m, threshold); });
}

void SetObjectNormals(int object) {
    EditVertices(object, [](MeshRecord& m) { model::GenerateMeshNormals(&m); });
}

void SetObjectTexture(int object, int addressMode, int mipFilter) {
    SetObjectTexture(object, 0, addressMode, mipFilter);
}
// Mind the argument order: with four arguments the second is the stage, with three it is the
// address mode. All are ints, so a dropped argument still compiles and picks the other overload.
void SetObjectTexture(int object, int stage, int addressMode, int mipFilter) {
    if (!model::CheckTextureStage(stage)) return;
    ChangeEveryMesh(object,
                    [&](MeshRecord& m) { render::SetMeshTextureAddressing(&m, stage, addressMode, mipFilter); });
}

// Detail, sphere, light, cube and the short form of blend mapping all use slot 1, so they are
// alternatives for one slot and not layers to be stacked.
void SetDetailMappingOn(int object, int image) { SetStage(object, 1, kTextureOpModulate, kCoordinatesSetZero, image); }
void SetSphereMappingOn(int object, int image) {
    SetStage(object, 1, kTextureOpModulate, kCoordinatesSphereMap, image);
}
// Differs from detail mapping only in the operation: the image is added to the stage below, not
// multiplied with it.
void SetLightMappingOn(int object, int image) { SetStage(object, 1, kTextureOpAdd, kCoordinatesSetZero, image); }
void SetBlendMappingOn(int object, int image, int operation) {
    SetStage(object, 1, operation, kCoordinatesSetZero, image);
}
// The coordinate mode comes before the operation here but after it in SetStage. Both are ints, so
// swapping them by mistake would compile without a complaint.
void SetBlendMappingOn(int object, int stage, int image, int coordinateMode, int operation) {
    SetStage(object, stage, operation, coordinateMode, image);
}
void SetObjectStageTexture(int object, int stage, int image) {
    SetStage(object, stage, kTextureOpModulate, kCoordinatesOwn, image);
}

void SetCubeMappingOn(int object, int image1, int image2, int image3, int image4, int image5, int image6) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    // The position in this array is the face number handed on below: image1 is face 0 and image6
    // is face 5.
    const int images[kCubeFaces] = {image1, image2, image3, image4, image5, image6};
    // Every slot takes a reference of its own; the maker's goes at the end.
    const ComRef<IDirect3DCubeTexture9> cube = ComRef<IDirect3DCubeTexture9>::Adopt(
        render::MakeCubeTextureFromImages(images));
    const vantor::core::ImageLinks& links = ImageServices();
    // The link is optional; without it the images are not told of their faces, and the meshes
    // still get the cube.
    if (links.setImageCubeFace) {
        for (int k = 0; k < kCubeFaces; ++k) links.setImageCubeFace(images[k], cube.Get(), k);
    }
    for (MeshRecord* m : r->meshList) {
        if (m) render::SetMeshCubeTexture(m, 1, cube.Get());
    }
    // The loop above wrote to the meshes directly, so the change is passed on by hand, in the same
    // order as in the stage form of TextureObject.
    PrepareChangedMeshes(r);
    render::CheckObjectRebatch(r);
    render::MarkOrderDirty();
}
