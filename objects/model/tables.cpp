// The object, mesh and effect tables and the number checks.
#include "objects/model/tables.h"

#include <algorithm>
#include <new>

#include "runtime/core/errors.h"

namespace vantor::objects::model {

namespace {

// The limits and error codes the object table checks numbers with; all four errors are set, since
// a new object may not take a number in use.
vantor::core::NumberRules ObjectRules() {
    vantor::core::NumberRules r;
    r.lowest = kLowestObject;
    r.highest = kHighestObject;
    r.illegalError = kErrorObjectNumberIllegal;
    r.existsError = kErrorObjectExists;
    r.missingError = kErrorObjectMissing;
    r.memoryError = kErrorObjectNotMade;
    return r;
}

// No existsError is set: PrepareNewMesh empties a used mesh number instead of refusing it.
vantor::core::NumberRules MeshRules() {
    vantor::core::NumberRules r;
    r.lowest = kLowestMesh;
    r.highest = kHighestMesh;
    r.illegalError = kErrorMeshNumberIllegal;
    r.missingError = kErrorMeshMissing;
    r.memoryError = kErrorMeshSetupFailed;
    return r;
}

vantor::core::NumberRules EffectRules() {
    vantor::core::NumberRules r;
    r.lowest = kLowestEffect;
    r.highest = kHighestEffect;
    r.illegalError = kErrorEffectNumberIllegal;
    r.existsError = kErrorEffectExists;
    r.missingError = kErrorEffectMissing;
    return r;
}

}  // namespace

ObjectTables::ObjectTables() : objects(ObjectRules()), meshes(MeshRules()), effects(EffectRules()) {}

// The object and mesh lengths are kept beside their tables, so clearing the tables does not reset
// them; each is set to 0 by hand.
void ResetTables() {
    ObjectTables& t = Tables();
    t.objects.Clear();
    t.objectTableLength = 0;
    t.meshes.Clear();
    t.meshTableLength = 0;
    t.effects.Clear();
}

ObjectRecord* FindObjectRecord(int object) { return Tables().objects.Find(object); }

bool CheckObject(int object, bool allowInstance) { return GetObjectChecked(object, allowInstance) != nullptr; }
bool CheckObjectAllowInstance(int object) { return CheckObject(object, true); }
bool CheckObjectNoInstance(int object) { return CheckObject(object, false); }

bool IsObjectPresent(int object) { return HoldsObject(Tables().objects.Find(object)); }

// A number is free when its record holds neither a root frame nor an instance source, so an empty
// record left in the table does not block a new object.
bool CheckNewObject(int object) {
    ObjectTables& t = Tables();
    if (!t.objects.CheckLegal(object)) return false;
    if (HoldsObject(t.objects.Find(object))) {
        ReportRuntimeError(kErrorObjectExists);
        return false;
    }
    return true;
}

bool CheckLimb(int object, int limb, bool allowInstance) {
    ObjectRecord* r = GetObjectChecked(object, allowInstance);
    if (!r) return false;
    if (limb < 0 || limb > kHighestLimb) {
        ReportRuntimeError(kErrorLimbNumberIllegal);
        return false;
    }
    // An instance has no frames of its own, so its limbs are looked up in its source.
    const ObjectRecord* owner = r->root ? r : r->instanceSource;
    // Both the count and the list size are tested because the count is kept separately and may be
    // negated before a rebuild; while it is negative, every limb is reported missing.
    if (!owner || limb >= owner->frameCount || limb >= int(owner->frameList.size()) ||
        !owner->frameList[std::size_t(limb)]) {
        ReportRuntimeError(kErrorLimbMissing);
        return false;
    }
    return true;
}
bool CheckLimbAllowInstance(int object, int limb) { return CheckLimb(object, limb, true); }
bool CheckLimbNoInstance(int object, int limb) { return CheckLimb(object, limb, false); }

bool CheckMesh(int mesh) { return Tables().meshes.Get(mesh) != nullptr; }

// With minusOneIsZero, stage -1 passes too, but only a yes or no comes back: the caller must turn
// -1 into 0 itself.
bool CheckTextureStage(int stage, bool minusOneIsZero) {
    if ((stage >= 0 && stage < kTextureStages) || (minusOneIsZero && stage == -1)) return true;
    ReportRuntimeError(kErrorTextureStageIllegal);
    return false;
}

// A legal number is emptied at once, so pointers to the mesh it held must not be used afterwards.
bool PrepareNewMesh(int mesh) {
    ObjectTables& t = Tables();
    if (!t.meshes.CheckLegal(mesh)) return false;
    t.meshes.Remove(mesh);
    return true;
}

bool CheckEffect(int effect) { return Tables().effects.Get(effect) != nullptr; }
bool CheckNewEffect(int effect) { return Tables().effects.CheckFree(effect); }

// Adds one step, or goes past the number when a step is not enough. From length 0, object number
// kObjectTableStep is not below the grown length, so the length becomes that number plus
// kTableMargin.
void GrowObjectTable(int object) {
    ObjectTables& t = Tables();
    const int grown = t.objectTableLength + kObjectTableStep;
    t.objectTableLength = grown > object ? grown : object + kTableMargin;
}

void GrowMeshTable(int mesh) {
    ObjectTables& t = Tables();
    if (mesh >= t.meshTableLength) t.meshTableLength = mesh + kTableMargin;
}

// On a failed allocation the early return destroys the record, whose destructor frees the parts
// already attached.
std::unique_ptr<ObjectRecord> CreateObjectRecord(const char* name) {
    std::unique_ptr<ObjectRecord> record(new (std::nothrow) ObjectRecord);
    if (!record) return nullptr;
    record->root = new (std::nothrow) FrameRecord;
    if (!record->root) return nullptr;
    record->root->mesh = new (std::nothrow) MeshRecord;
    if (!record->root->mesh) return nullptr;
    StoreName(record->root->name, name);
    return record;
}

// The new record is complete before the old one is removed, so running out of memory leaves the
// table as it was.
ObjectRecord* NewObject(int object, const char* name) {
    if (!CheckNewObject(object)) return nullptr;
    ObjectTables& t = Tables();
    std::unique_ptr<ObjectRecord> record = CreateObjectRecord(name);
    if (!record) {
        ReportRuntimeError(kErrorObjectNotMade);
        return nullptr;
    }
    // A record left without a root frame holds no object; it gives way to the new one.
    t.objects.Remove(object);
    ObjectRecord* placed = t.objects.Insert(object, std::move(record));
    if (placed && object >= t.objectTableLength) GrowObjectTable(object);
    return placed;
}

// Makes a single chain, each frame the child of the one before: a frameCount of 3 gives root,
// child and grandchild, and 1 or less gives the root alone. The limb lists are not filled here.
ObjectRecord* NewObjectWithFrames(int object, const char* name, int frameCount) {
    ObjectRecord* r = NewObject(object, name);
    if (!r) return nullptr;
    FrameRecord* last = r->root;
    for (int i = 1; i < frameCount; ++i) {
        FrameRecord* f = new (std::nothrow) FrameRecord;
        if (f) f->mesh = new (std::nothrow) MeshRecord;
        if (!f || !f->mesh) {
            // This frame is not linked to the tree yet, so removing the object would not free it.
            delete f;
            Tables().objects.Remove(object);
            ReportRuntimeError(kErrorObjectNotMade);
            return nullptr;
        }
        f->parent = last;
        last->child = f;
        last = f;
    }
    return r;
}

// The source must have its own root, so an instance cannot be made from another instance.
ObjectRecord* NewInstance(int object, ObjectRecord* source) {
    if (!source || !source->root || !CheckNewObject(object)) return nullptr;
    ObjectTables& t = Tables();
    std::unique_ptr<ObjectRecord> record(new (std::nothrow) ObjectRecord);
    if (!record) {
        ReportRuntimeError(kErrorObjectNotMade);
        return nullptr;
    }
    record->instanceSource = source;
    // Each limb starts visible. A negated count is held to 0, as a negative one cast to size_t
    // would ask for a huge list: 5 gives five entries, -5 none.
    record->instanceLimbVisible.assign(std::size_t(std::max(source->frameCount, 0)), 1);
    t.objects.Remove(object);
    ObjectRecord* placed = t.objects.Insert(object, std::move(record));
    if (!placed) return nullptr;
    // Counted only once the instance is in the table, so a failed insert leaves the source's count
    // unchanged.
    ++source->instanceCount;
    if (object >= t.objectTableLength) GrowObjectTable(object);
    return placed;
}

// The number is prepared before the record is tested, so a null record still empties a legal
// number.
MeshRecord* StoreMesh(int mesh, std::unique_ptr<MeshRecord> record) {
    if (!PrepareNewMesh(mesh) || !record) return nullptr;
    MeshRecord* placed = Tables().meshes.Insert(mesh, std::move(record));
    if (placed) GrowMeshTable(mesh);
    return placed;
}

}  // namespace vantor::objects::model
