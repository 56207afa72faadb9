// The limb commands.
#include "objects/object/object_limb_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "objects/animation/animation_limits.h"
#include "objects/animation/limb_edits.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_mesh_edits.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_library.h"

namespace model = vantor::objects::model;
namespace animation = vantor::objects::animation;
namespace library = vantor::objects::object;
namespace render = vantor::objects::render;
using model::FrameRecord;
using model::MeshRecord;
using model::ObjectRecord;

namespace {

// The object and its limb after CheckLimb; null when the check failed.
FrameRecord* Limb(int object, int limb, bool allowInstance, ObjectRecord** record = nullptr) {
    // The lines below use the record and index the frame list without tests of their own, so they
    // rely on this check having passed.
    if (!model::CheckLimb(object, limb, allowInstance)) return nullptr;
    ObjectRecord* r = model::FindObjectRecord(object);
    if (record) *record = r;
    // An instance has no root of its own and borrows the frames of its source. The returned frame
    // then belongs to the source, while *record still names the instance.
    const ObjectRecord* owner = r->root ? r : r->instanceSource;
    return owner->frameList[std::size_t(limb)];
}

// Null stands for a failed check as well as for a limb that has no mesh; the texture, colour and
// normal commands below do nothing in either case.
MeshRecord* LimbMesh(int object, int limb) {
    FrameRecord* f = Limb(object, limb, false);
    return f ? f->mesh : nullptr;
}

// A copy of a mesh-table mesh through the identity matrix; null when the copy fails.
std::unique_ptr<MeshRecord> CopyTableMesh(int mesh) {
    const MeshRecord* from = model::Tables().meshes.Find(mesh);
    // The unique_ptr owns the copy until a frame takes it over, so the early returns here and in
    // the callers free it.
    auto copy = std::make_unique<MeshRecord>();
    const D3DXMATRIX identity = model::IdentityMatrix();
    if (!from || !model::CopyMeshWithMatrix(copy.get(), from, &identity)) return nullptr;
    return copy;
}

// The walk starts at the first child, so top itself does not count as part of its subtree;
// LinkLimb tests that case separately.
bool InSubtree(FrameRecord* top, const FrameRecord* frame) {
    bool found = false;
    if (top->child) model::ForEachFrame(top->child, [&](FrameRecord* f) { found |= f == frame; });
    return found;
}

// Common path of the limb queries: check the limb, bring its world matrix up to date, then let
// read pick one number from the frame. A failed check gives 0, which a caller cannot tell from a
// real 0.
template <typename Read>
float LimbValue(int object, int limb, bool allowInstance, Read&& read) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, allowInstance, &r);
    if (!f) return 0;
    // An instance places its source's frame by its own transform (made again for each query).
    model::UpdateFrameWorldMatrix(r, f);
    return read(*f);
}

enum class LimbChange { kOffset, kRotation, kScale };

// Common path of OffsetLimb, RotateLimb and ScaleLimb. One setter writes the limb, then the object
// is marked as changed and the limb's stored world pose as stale, so that later queries do not
// answer from the old pose.
void ChangeLimb(int object, int limb, float x, float y, float z, int boundsFlag, LimbChange change) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, false, &r);
    if (!f) return;
    switch (change) {
        case LimbChange::kOffset: model::SetLimbOffset(f, x, y, z); break;
        case LimbChange::kRotation: model::SetLimbRotation(f, x, y, z); break;
        // Scale arrives in percent and is stored as a factor: 150 becomes 1.5, and LimbScaleX
        // multiplies by 100 to give 150 back.
        case LimbChange::kScale: model::SetLimbScale(f, x / 100.0f, y / 100.0f, z / 100.0f); break;
    }
    r->frameChanged = 1;
    r->localsPosed = 0;
    f->combined = f->user;
    f->worldValid = 0;
    // Only a flag of exactly 1 computes the bounds here. The overloads without a flag pass 0,
    // which spares the work when many limbs are moved in a row.
    if (boundsFlag == 1) model::ComputeObjectBounds(r);
    if (change == LimbChange::kOffset) {
        // The object's scale is set again to the value it already has, turned back into percent: a
        // stored 1.5 goes in as 150. The scale does not change, so the call matters only for the
        // other work of the setter.
        const D3DXVECTOR3 s = r->transform.scale;
        model::SetObjectScale(r, s.x * 100.0f, s.y * 100.0f, s.z * 100.0f);
    }
}

// Hands text to the caller in memory from the core's string service. Without a core or a service
// the result is null and the previous text is left alone.
char* HandOut(char* previous, const std::string& text) {
    CoreRecord* core = library::GetObjectLibraryCore();
    if (!core || !core->stringService) return nullptr;
    // Size 0 asks the service to free the text. This comes after the new text was built as a
    // std::string, so the two cannot overlap.
    if (previous) core->stringService(&previous, 0);
    char* out = nullptr;
    // The size counts the closing zero: a name of four letters asks for 5 bytes, and the copy
    // below moves the same 5.
    core->stringService(&out, int(text.size()) + 1);
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The first material group wins over the first texture slot, even when the name of that group is
// empty.
std::string TextureNameOf(const MeshRecord* mesh) {
    if (!mesh) return {};
    if (!mesh->materialGroups.empty()) return mesh->materialGroups[0].name;
    if (!mesh->textures.empty()) return mesh->textures[0].name;
    return {};
}

// Must follow each change to the frame tree or to a limb's mesh. The limb lists are rebuilt first,
// then the old bone links are dropped before new ones are made. Bounds are only marked here; a
// caller that needs them at once computes them itself.
void AfterTreeEdit(ObjectRecord* r) {
    model::RebuildLimbLists(r);
    // Bones follow frames by name; the tree they were bound in changed.
    model::ResetMeshListBoneLinks(r);
    model::BindMeshListBones(r, r->root);
    r->boundsDirty = 1;
}

}  // namespace

void AttachObjectToLimb(int object, int target, int limb) { AttachObjectToLimb(object, target, limb, 0); }

void AttachObjectToLimb(int object, int target, int limb, int mode) {
    if (!model::CheckObjectNoInstance(object) || !model::CheckLimbNoInstance(target, limb)) return;
    // Mode 1 travels as a negative limb number: limb 3 goes in as -3, and DetachObject takes the
    // absolute value to find the limb again. Limb 0 has no negative form, so there mode 1 passes
    // the same number as mode 0.
    if (!model::AttachObjectToLimb(object, target, mode == 1 ? -limb : limb)) return;
    ObjectRecord* r = model::FindObjectRecord(object);
    // Zeroed only after the attach succeeded, so a refused attach leaves the object where it was.
    if (mode == 2) model::SetObjectPosition(r, 0, 0, 0);
}

// While the target and its limb can still be found, the object takes over the limb's world
// position before the link is cut. Otherwise it keeps the position it had. Only the position is
// taken from the limb, not its rotation.
void DetachObject(int object) {
    ObjectRecord* r = library::ObjectForMeshes(object);
    if (!r) return;
    if (r->transform.attachTarget > 0 && model::IsObjectPresent(r->transform.attachTarget)) {
        ObjectRecord* t = model::FindObjectRecord(r->transform.attachTarget);
        const ObjectRecord* owner = t->root ? t : t->instanceSource;
        const int limb = std::abs(r->transform.attachLimb);
        // The target's limbs may have changed since the attach, so the number is tested against
        // the list as it is now. A miss skips the new position but still detaches.
        if (owner && limb < int(owner->frameList.size()) && owner->frameList[std::size_t(limb)]) {
            model::RefreshObjectMatrix(t);
            FrameRecord* f = owner->frameList[std::size_t(limb)];
            // The target's matrix is refreshed first because the limb's world position depends on
            // it; clearing the mark then forces the limb to be worked out again instead of reusing
            // an older pose.
            f->worldValid = 0;
            model::UpdateFrameWorldMatrix(t, f);
            r->transform.position = f->worldPosition;
        }
    }
    model::DetachObject(r);
    // Comes last, so that the matrix is built from the new position and without the link.
    model::RefreshObjectMatrix(r);
}

void CopyObjectRotation(int object, int source) { CopyObjectRotation(object, source, -1); }

// Limb -1 copies the whole rotation state of the source object. With a limb number the object
// instead takes that limb's matrix as a free rotation, and its own angles and direction vectors
// stay as they were.
void CopyObjectRotation(int object, int source, int limb) {
    ObjectRecord* r = library::ObjectForMeshes(object);
    if (!r) return;
    FrameRecord* f = nullptr;
    // From here on a null f can only mean that limb was -1, which is what picks the branch below.
    if (limb != -1 && !(f = Limb(source, limb, false))) return;
    ObjectRecord* s = library::ObjectForMeshes(source);
    if (!s) return;
    model::PositionBlock& to = r->transform;
    if (!f) {
        const model::PositionBlock& from = s->transform;
        to.freeRotation = from.freeRotation;
        to.freeRotationMatrix = from.freeRotationMatrix;
        to.freeRotationRemembered = 0;
        to.rotationOrder = from.rotationOrder;
        to.angles = from.angles;
        to.rotation = from.rotation;
        to.builtRotationOrder = -1;
        to.look = from.look;
        to.up = from.up;
        to.right = from.right;
    } else {
        to.freeRotation = 1;
        // This matrix is relative to the source object: GetLimbWorldMatrix still has to multiply
        // it by the object's world matrix. The source object's own rotation is therefore not part
        // of what is copied.
        to.freeRotationMatrix = f->combined;
        to.freeRotationRemembered = 0;
    }
}

void SetObjectToCameraOrientation(int object) {
    ObjectRecord* r = library::ObjectForRecord(object);
    CoreRecord* core = library::GetObjectLibraryCore();
    if (!r) return;
    // Without a core, camera 0 is asked for; when no camera is found the object stays unchanged.
    const vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(core ? core->currentCamera : 0);
    if (!camera) return;
    model::PositionBlock& to = r->transform;
    to.look = camera->look;
    to.up = camera->up;
    to.right = camera->right;
    to.freeRotation = camera->freeFlight;
    // The object gets the inverse of the camera's matrix, not a copy, and it is written whether or
    // not the camera is in free flight.
    D3DXMatrixInverse(&to.freeRotationMatrix, nullptr, &camera->freeFlightMatrix);
    to.freeRotationRemembered = 0;
    to.angles = {camera->angles[0], camera->angles[1], camera->angles[2]};
    // The sense is turned round: a nonzero order on the camera gives 0 on the object, and zero
    // gives 1.
    to.rotationOrder = camera->rotationOrder ? 0 : 1;
}

// An instance shares the meshes of its source, so its limbs are hidden by a flag of its own for
// each limb. Hiding the mesh instead would hide the limb on the source too.
void HideLimb(int object, int limb) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, true, &r);
    if (!f) return;
    if (r->instanceSource) {
        // A limb beyond the end of the flags is skipped without an error; LimbVisible answers 0
        // for it.
        if (std::size_t(limb) < r->instanceLimbVisible.size()) r->instanceLimbVisible[std::size_t(limb)] = 0;
    } else if (f->mesh) {
        render::HideMesh(f->mesh);
    }
}

void ShowLimb(int object, int limb) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, true, &r);
    if (!f) return;
    if (r->instanceSource) {
        if (std::size_t(limb) < r->instanceLimbVisible.size()) r->instanceLimbVisible[std::size_t(limb)] = 1;
    } else if (f->mesh) {
        render::ShowMesh(f->mesh);
    }
}

void OffsetLimb(int object, int limb, float x, float y, float z) { OffsetLimb(object, limb, x, y, z, 0); }
void OffsetLimb(int object, int limb, float x, float y, float z, int boundsFlag) {
    ChangeLimb(object, limb, x, y, z, boundsFlag, LimbChange::kOffset);
}
void RotateLimb(int object, int limb, float x, float y, float z) { RotateLimb(object, limb, x, y, z, 0); }
void RotateLimb(int object, int limb, float x, float y, float z, int boundsFlag) {
    ChangeLimb(object, limb, x, y, z, boundsFlag, LimbChange::kRotation);
}
void ScaleLimb(int object, int limb, float x, float y, float z) { ScaleLimb(object, limb, x, y, z, 0); }
void ScaleLimb(int object, int limb, float x, float y, float z, int boundsFlag) {
    ChangeLimb(object, limb, x, y, z, boundsFlag, LimbChange::kScale);
}

// A wrong limb number is reported but does not stop the command: with five limbs, asking for 7
// reports an error and the new limb is still added. A negative number takes the next free one
// without a report.
void AddLimb(int object, int limb, int mesh) {
    ObjectRecord* r = library::ObjectForMeshes(object);
    if (!r || !model::CheckMesh(mesh)) return;
    // The limb always takes the next free number; another one asked for is reported.
    if (limb >= 0 && limb != r->frameCount) ReportRuntimeError(animation::kErrorLimbNotNext);
    std::unique_ptr<MeshRecord> copy = CopyTableMesh(mesh);
    // The frame receives the bare pointer, but ownership moves only on success, at the release
    // below. On failure the unique_ptr frees the copy, so a failed call must not leave a frame
    // pointing at it.
    if (!copy || !animation::AddLimbFrame(r, copy.get(), animation::kNewLimbName)) {
        ReportRuntimeError(animation::kErrorLimbNotAdded);
        return;
    }
    copy.release();  // the frame holds it
    AfterTreeEdit(r);
    render::MarkObjectRebatch(r);
}

void RemoveLimb(int object, int limb) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, false, &r);
    if (!f) return;
    // Limb 0 is the root that the other limbs hang from, so it cannot be taken out.
    if (limb == 0) {
        ReportRuntimeError(model::kErrorLimbNumberIllegal);
        return;
    }
    // Done while the frame still holds its mesh; once the frame is removed, neither f nor its mesh
    // may be used.
    if (f->mesh) render::RemoveMeshFromBuffers(f->mesh, true);
    if (!animation::RemoveLimbFrame(r, f)) {
        ReportRuntimeError(model::kErrorLimbMissing);
        return;
    }
    AfterTreeEdit(r);
    render::MarkObjectRebatch(r);
}

// Moves child, with whatever hangs below it, under parent. If limb 2 hangs below limb 1, asking
// for limb 1 under limb 2 is refused, because the tree would turn into a loop and walks over it
// would not end.
void LinkLimb(int object, int parent, int child) {
    ObjectRecord* r = nullptr;
    FrameRecord* c = Limb(object, child, false, &r);
    if (!c) return;
    FrameRecord* p = Limb(object, parent, false);
    if (!p) return;
    // The root stays the root, and a limb cannot hang below itself.
    if (child == 0 || p == c || InSubtree(c, p)) {
        ReportRuntimeError(model::kErrorLimbNumberIllegal);
        return;
    }
    if (!model::LinkLimbFrame(r, c, p)) {
        ReportRuntimeError(model::kErrorLimbMissing);
        return;
    }
    AfterTreeEdit(r);
}

// Without a stage, -1 is passed on in its place, whereas the scroll and scale commands default to
// stage 0.
void TextureLimb(int object, int limb, int image) {
    if (MeshRecord* m = LimbMesh(object, limb)) render::SetMeshTextureOrReset(m, -1, image);
}
void TextureLimb(int object, int limb, int stage, int image) {
    if (!model::CheckTextureStage(stage, true)) return;
    if (MeshRecord* m = LimbMesh(object, limb)) render::SetMeshTexture(m, stage, image);
}
void ColorLimb(int object, int limb, DWORD colour) {
    if (MeshRecord* m = LimbMesh(object, limb)) render::SetMeshColour(m, colour);
}
void ScrollLimbTexture(int object, int limb, float u, float v) { ScrollLimbTexture(object, limb, 0, u, v); }
void ScrollLimbTexture(int object, int limb, int stage, float u, float v) {
    // The stage is tested before the limb, so a call with both wrong stops at the stage.
    if (!model::CheckTextureStage(stage)) return;
    if (MeshRecord* m = LimbMesh(object, limb)) library::ScrollMeshUV(*m, stage, u, v);
}
void ScaleLimbTexture(int object, int limb, float u, float v) { ScaleLimbTexture(object, limb, 0, u, v); }
void ScaleLimbTexture(int object, int limb, int stage, float u, float v) {
    if (!model::CheckTextureStage(stage)) return;
    if (MeshRecord* m = LimbMesh(object, limb)) library::ScaleMeshUV(*m, stage, u, v);
}
// Percent is clamped before it becomes a fraction: 150 gives 1.0, 25 gives 0.25 and -20 gives 0.
void SetLimbSmoothing(int object, int limb, float percent) {
    if (MeshRecord* m = LimbMesh(object, limb))
        library::SmoothMeshNormals(*m, std::clamp(percent, 0.0f, 100.0f) / 100.0f);
}
void SetLimbNormals(int object, int limb) {
    if (MeshRecord* m = LimbMesh(object, limb)) model::GenerateMeshNormals(m);
}

// Works on a private copy of the table mesh, so later edits to the limb do not reach the table.
// The limb must already have a mesh, since the copy takes its look from it; an empty limb is
// reported and left as it is.
void ChangeLimbMesh(int object, int limb, int mesh) {
    if (!model::CheckMesh(mesh)) return;
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, false, &r);
    if (!f) return;
    std::unique_ptr<MeshRecord> copy = CopyTableMesh(mesh);
    if (!copy) return;
    if (!f->mesh) {
        ReportRuntimeError(animation::kErrorLimbHasNoMesh);
        return;
    }
    // The replacement keeps the old mesh's textures, flags and material.
    if (!f->mesh->textures.empty()) model::GrowTextureSlots(copy.get(), int(f->mesh->textures.size()) - 1);
    // The slots were grown first so that each old texture has a place. The growth call takes the
    // highest slot index, not a count: three textures pass 2.
    model::CopyMeshTextures(copy.get(), f->mesh);
    render::CopyMeshProperties(copy.get(), f->mesh);
    // Must come before the swap, while f->mesh still names the old mesh.
    render::RemoveMeshFromBuffers(f->mesh, true);
    if (!animation::ReplaceLimbMesh(f, copy.get())) return;
    copy.release();
    AfterTreeEdit(r);
    // The new mesh may differ in size, so the bounds are computed now instead of staying only
    // marked as dirty.
    model::ComputeObjectBounds(r);
    render::CheckObjectRebatch(r);
}

// On failure out keeps what the caller had in it.
void GetLimbWorldMatrix(int object, int limb, D3DXMATRIX& out) {
    ObjectRecord* r = library::ObjectForMeshes(object);
    if (!r) return;
    FrameRecord* f = Limb(object, limb, false);
    if (!f) return;
    model::RefreshObjectMatrix(r);
    // D3DX matrices act on row vectors, so the limb's matrix stands first and the object's world
    // matrix second; swapping them would place the limb wrongly.
    out = f->combined * r->transform.world;
}

// Answers from the limb count, and a legal number that is merely absent gives 0 without an error:
// with four limbs, 3 gives 1 and 4 gives 0. Numbers outside 0..kHighestLimb are reported.
int LimbExist(int object, int limb) {
    if (!model::CheckObjectAllowInstance(object)) return 0;
    if (limb < 0 || limb > model::kHighestLimb) {
        ReportRuntimeError(model::kErrorLimbNumberIllegal);
        return 0;
    }
    const ObjectRecord* r = model::FindObjectRecord(object);
    const ObjectRecord* owner = r->root ? r : r->instanceSource;
    return owner && limb < owner->frameCount ? 1 : 0;
}

// Goes through the full limb check, unlike LimbExist, and does not allow instances.
int LimbValid(int object, int limb) { return Limb(object, limb, false) ? 1 : 0; }

float LimbOffsetX(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.offset.x; });
}
float LimbOffsetY(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.offset.y; });
}
float LimbOffsetZ(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.offset.z; });
}
float LimbAngleX(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.rotation.x; });
}
float LimbAngleY(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.rotation.y; });
}
float LimbAngleZ(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.rotation.z; });
}
// The position queries accept instances; the offset, angle, direction and scale queries do not.
float LimbPositionX(int o, int l) {
    return LimbValue(o, l, true, [](FrameRecord& f) { return f.worldPosition.x; });
}
float LimbPositionY(int o, int l) {
    return LimbValue(o, l, true, [](FrameRecord& f) { return f.worldPosition.y; });
}
float LimbPositionZ(int o, int l) {
    return LimbValue(o, l, true, [](FrameRecord& f) { return f.worldPosition.z; });
}
// Reads the world angles, while LimbAngleX reads the limb's own rotation, so the two can differ
// when a parent limb or the object is turned.
float LimbDirectionX(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.worldAngles.x; });
}
float LimbDirectionY(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.worldAngles.y; });
}
float LimbDirectionZ(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.worldAngles.z; });
}
float LimbScaleX(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.scale.x * 100.0f; });
}
float LimbScaleY(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.scale.y * 100.0f; });
}
float LimbScaleZ(int o, int l) {
    return LimbValue(o, l, false, [](FrameRecord& f) { return f.scale.z * 100.0f; });
}

int LimbTexture(int object, int limb) { return LimbTexture(object, limb, 0); }
int LimbTexture(int object, int limb, int stage) {
    FrameRecord* f = Limb(object, limb, false);
    // A failed check, a limb without a mesh and a stage outside the slots all give 0; a bad stage
    // is not reported here.
    if (!f || !f->mesh || stage < 0 || std::size_t(stage) >= f->mesh->textures.size()) return 0;
    return f->mesh->textures[std::size_t(stage)].image;
}

int LimbVisible(int object, int limb) {
    ObjectRecord* r = nullptr;
    FrameRecord* f = Limb(object, limb, true, &r);
    if (!f) return 0;
    if (r->instanceSource)
        return std::size_t(limb) < r->instanceLimbVisible.size() ? r->instanceLimbVisible[std::size_t(limb)] : 0;
    // A limb without a mesh counts as hidden.
    return f->mesh && f->mesh->visible ? 1 : 0;
}

char* LimbTextureName(int object, int limb) { return LimbTextureName(nullptr, object, limb); }
char* LimbTextureName(char* previous, int object, int limb) {
    FrameRecord* f = Limb(object, limb, false);
    // A failed check still goes through HandOut with an empty text, so the previous text is freed
    // as usual.
    return HandOut(previous, f ? TextureNameOf(f->mesh) : std::string());
}
char* LimbName(int object, int limb) { return LimbName(nullptr, object, limb); }
char* LimbName(char* previous, int object, int limb) {
    FrameRecord* f = Limb(object, limb, false);
    return HandOut(previous, f ? f->name : std::string());
}

int TotalObjectLimbs(int object) {
    return library::QueryObject<int>(object, false, [](ObjectRecord& r) { return r.frameCount; });
}

// Writes one checklist row for each limb: its name, its own number, then the numbers of its
// parent, next sibling and first child, with -1 where there is none. From these links the caller
// can rebuild the tree.
void PerformChecklistForObjectLimbs(int object) {
    ObjectRecord* r = library::ObjectForMeshes(object);
    CoreRecord* core = library::GetObjectLibraryCore();
    if (!r || !core) return;
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    std::size_t longest = 0;
    for (const FrameRecord* f : r->frameList)
        if (f) longest = std::max(longest, f->name.size());
    const int count = int(r->frameList.size());
    // The rows are all prepared before the first is filled. If one cannot be had, the command
    // stops with the old count and present mark still in place.
    for (int i = 0; i < count; ++i) {
        if (!EnsureChecklistEntry(unsigned(i), unsigned(longest))) return;
    }
    auto number = [](const FrameRecord* f) { return f ? f->listIndex : -1; };
    for (int i = 0; i < count; ++i) {
        const FrameRecord* f = r->frameList[std::size_t(i)];
        ChecklistEntry& row = core->checklist[i];
        // An empty slot still gets its row, with an empty name and -1 for its links, so row
        // numbers and limb numbers stay the same.
        std::memcpy(row.string, f ? f->name.c_str() : "", (f ? f->name.size() : 0) + 1);
        row.valueA = i;
        row.valueB = number(f ? f->parent : nullptr);
        row.valueC = number(f ? f->sibling : nullptr);
        row.valueD = number(f ? f->child : nullptr);
    }
    // Set only once the rows are filled; an object with no limbs gives 0 for both.
    core->checklistCount = count;
    core->checklistPresent = count > 0 ? 1 : 0;
}
