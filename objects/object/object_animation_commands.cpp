// The animation and detail-level commands.
#include "objects/object/object_animation_commands.h"

#include <strings.h>
#include <algorithm>
#include <memory>

#include "objects/animation/animation_limits.h"
#include "objects/animation/limb_edits.h"
#include "objects/formats/model_files.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace model = vantor::objects::model;
namespace animation = vantor::objects::animation;
namespace library = vantor::objects::object;
using library::ObjectForMeshes;
using library::ObjectRecord;

// Rewinds to frame 0 but leaves startFrame and endFrame as earlier calls set them, so a range
// given before still stands.
void PlayObject(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->currentFrame = 0;
    r->playing = 1;
    r->looping = 0;
}

void PlayObject(int object, int start) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->playing = 1;
    r->looping = 0;
    r->currentFrame = float(start);
    // An end left behind the new start by an earlier range moves to the last frame: with endFrame
    // 20 and start 50 it becomes totalFrames, while an endFrame of 80 stays.
    if (r->endFrame < r->currentFrame) r->endFrame = r->totalFrames;
}

void PlayObject(int object, int start, int end) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->playing = 1;
    r->currentFrame = float(start);
    r->looping = 0;
    r->endFrame = float(end);
}

void LoopObject(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->currentFrame = 0;
    r->playing = 1;
    r->looping = 1;
}

// Unlike PlayObject with a start, this does not jump when the object is already at or past the
// start: with start 10, frame 25 stays and frame 4 becomes 10. endFrame is left alone.
void LoopObject(int object, int start) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->playing = 1;
    r->looping = 1;
    r->startFrame = float(start);
    if (r->currentFrame < r->startFrame) r->currentFrame = r->startFrame;
}

void LoopObject(int object, int start, int end) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->playing = 1;
    r->looping = 1;
    r->startFrame = float(start);
    r->endFrame = float(end);
    if (r->currentFrame < r->startFrame) r->currentFrame = r->startFrame;
    // A frame past the new end goes back to the start: for the range 10 to 40, frame 55 becomes 10
    // and frame 25 is kept.
    if (r->endFrame < r->currentFrame) r->currentFrame = r->startFrame;
}

// The current frame and the range are kept, so the object holds its pose and a later LoopObject
// with a start can go on from there.
void StopObject(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->playing = 0;
    r->looping = 0;
}

void SetObjectFrame(int object, float frame) { SetObjectFrame(object, frame, 0); }

void SetObjectFrame(int object, float frame, int boundsMode) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    // A playing object takes the frame at once whatever its step. Otherwise a blend starts at the
    // current frame, and calling again during a blend restarts it from there with position 0.
    if (r->interpolationStep == 1.0f || r->playing) {
        r->currentFrame = frame;
    } else {
        r->interpolating = 1;
        r->interpolationFrom = r->currentFrame;
        r->interpolationTo = frame;
        r->interpolationPosition = 0;
    }
    r->frameChanged = 1;
    if (boundsMode == 1) {
        r->fixedBounds = 1;
        // Mode 1 marks the bounds dirty on every call, mode 2 only when they were fixed until now;
        // any other mode leaves them alone.
        r->boundsDirty = 1;
    } else if (boundsMode == 2 && r->fixedBounds) {
        r->fixedBounds = 0;
        r->boundsDirty = 1;
    }
}

void SetObjectSpeed(int object, int percent) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (r) r->speed = float(percent) / 100.0f;
}

void SetObjectInterpolation(int object, int percent) {
    ObjectRecord* r = ObjectForMeshes(object);
    // For example, 25 gives a step of 0.25 and 250 gives 1.
    if (!r) return;
    // A step of 0 or below would never reach the frame, one past 1 would overshoot it.
    r->interpolationStep = std::clamp(float(percent) / 100.0f, animation::kLeastInterpolationStep, 1.0f);
    if (percent >= 100) r->interpolating = 0;
}

void AppendObjectAnimation(const char* file, int object, int frame) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    if (!r->animation) {
        ReportRuntimeError(animation::kErrorAnimationMissing);
        return;
    }
    // Held as long long so that length + 1 below cannot overflow. With a length of 100, frames 100
    // and 101 pass, 99 is inside the set and 102 would leave a gap.
    const long long length = r->animation->length;
    if (frame < length) {
        ReportRuntimeError(animation::kErrorAppendInsideSet);
        return;
    }
    if (frame > length + 1) {
        ReportRuntimeError(animation::kErrorAnimationMissing);
        return;
    }
    vantor::core::MediaFile media(file, library::GetObjectLibraryCore());
    std::unique_ptr<ObjectRecord> source;
    // The order matters: source may be read only once the load has succeeded. All three failures
    // report the same error.
    if (!vantor::objects::formats::LoadObjectByExtension(media, source) || !source->animation ||
        !animation::AppendAnimationFrom(r, *source, frame)) {
        ReportRuntimeError(animation::kErrorAppendFailed);
        return;
    }
    model::ComputeObjectBounds(r);
    // The end moves to the new length, replacing any end frame an earlier play or loop range had
    // set.
    r->endFrame = float(r->animation->length);
}

int TotalObjectFrames(int object) {
    return library::QueryObject<int>(object, false, [](ObjectRecord& r) { return int(r.totalFrames); });
}
int ObjectPlaying(int object) {
    return library::QueryObject<int>(object, false, [](ObjectRecord& r) { return int(r.playing); });
}
int ObjectLooping(int object) {
    return library::QueryObject<int>(object, false, [](ObjectRecord& r) { return int(r.looping); });
}
float ObjectFrame(int object) {
    return library::QueryObject<float>(object, false, [](ObjectRecord& r) { return r.currentFrame; });
}
float ObjectSpeed(int object) {
    return library::QueryObject<float>(object, false,
                                       [](ObjectRecord& r) { return r.speed * animation::kPercentReadBack; });
}
// Reads back the clamped step, not the percentage once given: after 250 it answers as after 100.
float ObjectInterpolation(int object) {
    return library::QueryObject<float>(
        object, false, [](ObjectRecord& r) { return r.interpolationStep * animation::kPercentReadBack; });
}

// Pairs source and target frames by name and gives each matching target frame its own copy of the
// source mesh. The switch and distance are stored first, so they change even when no frame
// matches.
void AddLodToObject(int object, int source, int level, float distance) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    ObjectRecord* from = ObjectForMeshes(source);
    if (!from) return;
    level = std::clamp(level, 0, 1);
    // Must come before the copying below, which reads the source's vertices.
    model::RestoreObjectVertices(from);
    r->detailOn = 1;
    (level == 0 ? r->nearDetail : r->farDetail) = distance;
    r->detailLevel = 0;
    if (from->meshList.empty()) return;
    const D3DXMATRIX identity = model::IdentityMatrix();
    for (model::FrameRecord* sf : from->frameList) {
        if (!sf || !sf->mesh) continue;
        for (model::FrameRecord* of : r->frameList) {
            if (!of || !of->mesh || strcasecmp(of->name.c_str(), sf->name.c_str()) != 0) continue;
            model::MeshRecord*& slot = level == 0 ? of->detailMesh1 : of->detailMesh2;
            // The first match wins: a filled slot keeps its mesh, so a second call for the same
            // level changes the distance but replaces no mesh.
            if (slot) continue;
            auto mesh = std::make_unique<model::MeshRecord>();
            if (!model::CopyMeshWithMatrix(mesh.get(), sf->mesh, &identity)) continue;
            model::BackupMeshVertices(mesh.get());
            vantor::objects::render::CopyMeshProperties(mesh.get(), sf->mesh);
            mesh->bones = sf->mesh->bones;
            mesh->boneCount = sf->mesh->boneCount;
            // The bones came from the source's mesh, so their links are reset and then bound again
            // under this object's root.
            model::ResetBoneLinks(mesh.get());
            model::BindMeshBones(mesh.get(), r->root);
            // A detail mesh draws with the textures of the mesh it stands in for.
            mesh->textures.clear();
            mesh->textureCount = 0;
            // Takes the highest slot index, not a count: 3 textures pass 2. An empty list would
            // pass -1 and is skipped.
            if (!of->mesh->textures.empty()) model::GrowTextureSlots(mesh.get(), int(of->mesh->textures.size()) - 1);
            model::CopyMeshTextures(mesh.get(), of->mesh);
            // The slot is a reference to the frame's own pointer, so the frame holds the mesh from
            // here on; until then an early continue frees the copy.
            slot = mesh.release();
            vantor::objects::render::AddMeshToBuffers(slot, false);
        }
    }
}
