// Loading, saving, copying and deleting objects, over the model-file path of objects/formats.
#include "objects/object/object_file_commands.h"

#include "objects/render/buffers.h"
#include "objects/render/render_manager.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "objects/animation/vertex_animation.h"
#include "objects/formats/formats_limits.h"
#include "objects/formats/mdl_converter.h"
#include "objects/formats/mesh_textures.h"
#include "objects/formats/model_files.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "runtime/core/errors.h"

namespace model = vantor::objects::model;
namespace formats = vantor::objects::formats;
namespace library = vantor::objects::object;

namespace {

// Only the text is lowered, so the ending must be given in lower case: "CAR.VXO" matches ".vxo",
// while an ending written ".VXO" would match nothing.
bool EndsWithNoCase(const char* text, const char* ending) {
    const std::size_t n = std::strlen(text), m = std::strlen(ending);
    // Also protects the index below: the lengths are unsigned, and n - m would wrap round for a
    // text shorter than the ending.
    if (n < m) return false;
    for (std::size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(text[n - m + i])) != ending[i]) return false;
    return true;
}

// Places a finished record under its number; false (nothing left) when finishing fails.
bool PlaceObject(int object, std::unique_ptr<model::ObjectRecord> record) {
    model::ObjectTables& t = model::Tables();
    // The table length must be above the highest number in use, so it grows when the number equals
    // it as well.
    if (object >= t.objectTableLength) model::GrowObjectTable(object);
    t.objects.Remove(object);
    if (!t.objects.Insert(object, std::move(record))) return false;
    // On failure FinishNewObject has already removed the record, so callers must not look for it
    // after false.
    return library::FinishNewObject(object, library::kUseBoundingRadius);
}

void RunDeleteCallbacks(int object) {
    model::ObjectRecord* r = model::FindObjectRecord(object);
    if (!r) return;
    // Set before the first callback runs: a callback that asks to delete this same object finds
    // the mark in DeleteObject and is turned away.
    r->beingDeleted = 1;
    // The count is read again after each call; a callback may delete other objects.
    for (int i = 0;; ++i) {
        // Looked up afresh each time, because the previous callback may have removed the object,
        // for instance by deleting the source this instance draws.
        r = model::FindObjectRecord(object);
        if (!r || i >= r->callbackCount) break;
        // Taken as a copy, since the callback is free to change the list it came from while it
        // runs.
        const model::DeleteCallback c = r->deleteCallbacks[std::size_t(i)];
        if (c.function) c.function(object, c.userValue);
    }
}

}  // namespace

void LoadObject(const char* file, int object) { LoadObject(file, object, 0, 0); }
void LoadObject(const char* file, int object, int textureMode) { LoadObject(file, object, textureMode, 0); }

// The record is built completely before it goes into the table, so a file that cannot be loaded
// leaves the number free. Textures come last, once the object is finished and has its meshes.
void LoadObject(const char* file, int object, int textureMode, int textureFlag) {
    if (!model::CheckNewObject(object)) return;
    vantor::core::MediaFile media(file, library::GetObjectLibraryCore());
    std::unique_ptr<model::ObjectRecord> record;
    if (!formats::LoadObjectByExtension(media, record)) return;
    if (!PlaceObject(object, std::move(record))) return;
    model::ObjectRecord* r = model::FindObjectRecord(object);
    if (r->meshList.empty()) return;
    // Textures are looked for beside the model file; a studio model's skins where its
    // converter wrote them.
    const std::string name = media.Name();
    const std::size_t separator = name.find_last_of("\\/");
    // The separator stays on the folder: "models/car.x" gives "models/", and a bare "car.x" gives
    // an empty folder.
    std::string folder = separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
    if (EndsWithNoCase(name.c_str(), ".mdl")) folder = formats::MDLSkinFolder();
    for (model::MeshRecord* m : r->meshList)
        formats::LoadMeshTextures(library::ImageServices(), m, folder, textureMode, textureFlag);
}

void SaveObject(const char* file, int object) {
    model::ObjectRecord* r = model::GetObjectChecked(object, false);
    if (!r || !file || !*file) return;
    // Checked before anything is written, so a wrong ending touches no file.
    if (!EndsWithNoCase(file, ".vxo")) {
        ReportRuntimeError(formats::kErrorSaveNeedsVxo);
        return;
    }
    formats::SaveObjectFile(file, *r);
}

void CloneObject(int object, int source) { CloneObject(object, source, 0); }

void CloneObject(int object, int source, int shareAnimation) {
    if (!model::CheckNewObject(object) || !model::CheckObjectAllowInstance(source)) return;
    model::ObjectRecord* from = model::FindObjectRecord(source);
    // An instance draws its source's frames and meshes, so the source is what gets copied and the
    // result is a full object.
    if (from->instanceSource) from = from->instanceSource;
    // The copy must start from the unposed vertices; otherwise the current animation frame would
    // become its rest shape.
    model::RestoreObjectVertices(from);
    std::unique_ptr<model::ObjectRecord> copy;
    if (!formats::CloneObjectRecord(*from, copy)) {
        ReportRuntimeError(model::kErrorObjectNotMade);
        return;
    }
    if (shareAnimation && copy->animation && from->animation) {
        model::AnimationRecord* mine = copy->animation->firstTrack;
        model::AnimationRecord* theirs = from->animation->firstTrack;
        // The two track lists are walked in step, which relies on the copy keeping the source's
        // track order.
        for (; mine && theirs; mine = mine->next, theirs = theirs->next) {
            // The copy's own sampled matrices are dropped, and the track refers to the source's
            // track for them instead.
            mine->matrixKeys.clear();
            mine->matrixSource = theirs;
        }
    }
    // The source was copied unposed: it shows its own frame again.
    from->previousFrame = -1.0f;
    vantor::objects::animation::PoseObject(from);
    if (!PlaceObject(object, std::move(copy))) return;
    model::ObjectRecord* made = model::FindObjectRecord(object);
    // Has to follow PlaceObject, since finishing computes new bounds and sets the collision fields
    // back to their defaults.
    made->bounds = from->bounds;
    for (std::size_t i = 0; i < made->meshList.size() && i < from->meshList.size(); ++i) {
        model::MeshRecord* to = made->meshList[i];
        model::MeshRecord* of = from->meshList[i];
        if (!to || !of) continue;
        model::ShareMeshEffect(to, of);
        // The native copy keeps each group's texture only by name: the textures are the
        // source's own.
        to->multiMaterial = of->multiMaterial;
        if (of->multiMaterial) {
            to->materialGroupCount = of->materialGroupCount;
            to->materialGroups = of->materialGroups;
        }
        model::CopyMeshTextures(to, of);
    }
    model::RestoreObjectVertices(made);
    // Copied last for the same reason as the bounds: finishing has reset the transform.
    made->transform = from->transform;
}

void InstanceObject(int object, int source) {
    if (!model::CheckNewObject(object) || !model::CheckObjectNoInstance(source)) return;
    model::NewInstance(object, model::FindObjectRecord(source));
}

void DeleteObject(int object) {
    // An illegal number is reported; a number that holds nothing is passed over silently.
    if (!model::Tables().objects.CheckLegal(object) || !model::IsObjectPresent(object)) return;
    // A callback that deletes the object it was called for is not run again.
    if (model::FindObjectRecord(object)->beingDeleted) return;
    // The callbacks run while the object still exists, so they can still read it.
    RunDeleteCallbacks(object);
    // Does nothing if a callback has already caused the object to go.
    library::DeleteObjectRecord(object);
}

void DeleteObjects(int first, int last) {
    if (first == 0 || last == 0 || last < first) return;
    // Held over the whole range so that objects are not placed again after each single deletion.
    // It is optional so that it can be let go and taken up again around callbacks.
    std::optional<vantor::objects::render::ReAddHold> hold(std::in_place);
    // Counts in 64 bits: with last at the highest int value, an int counter would overflow before
    // the loop could end.
    for (long long n = first; n <= last; ++n) {
        // Illegal numbers inside the range are skipped without the error DeleteObject would
        // report.
        if (n < model::kLowestObject || n > model::kHighestObject) continue;
        const int number = int(n);
        // Objects can disappear during the loop, by a callback or along with their source, so
        // presence is tested at each number.
        if (!model::IsObjectPresent(number) || model::FindObjectRecord(number)->beingDeleted) continue;
        if (model::FindObjectRecord(number)->callbackCount > 0) {
            // Callbacks run with every other object placed and nothing held, as after one deletion.
            hold.reset();
            RunDeleteCallbacks(number);
            hold.emplace();
        } else {
            // There are no callbacks to run here, but the call still marks the object as being
            // deleted.
            RunDeleteCallbacks(number);
        }
        library::DeleteObjectRecord(number);
    }
}

void AddObjectDeleteCallback(int object, void (*function)(int, int), int value) {
    model::ObjectRecord* r = model::GetObjectChecked(object, false);
    if (!r) return;
    r->AddDeleteCallback(function, value);
}

void ClearObjectsOfTextureRef(IDirect3DBaseTexture9* texture) {
    vantor::objects::render::ClearTextureRefInObjects(texture);
}
