// The object library's tables: objects and meshes by number on the record store, effects by
// number, and the number checks every command runs first. The store holds only the records
// that exist (numbers up to 22,000,000 cost nothing until used); beside each store the table
// length the library reports is kept: it grows by kObjectTableStep, or to the number +
// kTableMargin, and loops over "every number below the length" walk the store instead. The
// store's order is the creation order (the object number list drawing and collision walk).
#pragma once

#include <memory>

#include "objects/model/model_limits.h"
#include "objects/model/records.h"
#include "runtime/core/errors.h"
#include "runtime/core/numbered_store.h"

namespace vantor::objects::model {

// One loaded effect; the effect library fills it and names how it is freed, so that an entry
// the table drops (deleted, cleared, or at exit) takes its effect with it.
struct EffectEntry {
    EffectEntry() = default;
    EffectEntry(const EffectEntry&) = delete;
    EffectEntry& operator=(const EffectEntry&) = delete;
    ~EffectEntry() {
        if (release) release(effect);
    }
    void* effect = nullptr;
    void (*release)(void* effect) = nullptr;
};

struct ObjectTables {
    ObjectTables();
    vantor::core::NumberedStore<ObjectRecord> objects;
    int objectTableLength = 0;
    vantor::core::NumberedStore<MeshRecord> meshes;
    int meshTableLength = 0;
    vantor::core::NumberedStore<EffectEntry> effects;
    BYTE instanceAccept = 0;  // 1: every check accepts instances
    BYTE creationMode = 1;    // copied into new objects
};

// Inline: every command's number check starts here.
inline ObjectTables& Tables() {
    static ObjectTables tables;
    return tables;
}
// Frees every object, mesh and effect entry and sets both lengths to 0.
void ResetTables();

// The record of a number, or null; reports nothing and ignores whether it holds an object.
ObjectRecord* FindObjectRecord(int object);

// Number checks: each reports its error and gives false (or null).
bool CheckObject(int object, bool allowInstance);
bool CheckObjectAllowInstance(int object);
bool CheckObjectNoInstance(int object);
bool IsObjectPresent(int object);  // silent
bool CheckNewObject(int object);
bool CheckLimb(int object, int limb, bool allowInstance);
bool CheckLimbAllowInstance(int object, int limb);
bool CheckLimbNoInstance(int object, int limb);
bool CheckMesh(int mesh);
bool PrepareNewMesh(int mesh);  // frees a mesh of that number
bool CheckEffect(int effect);
// A texture stage the device has (0..kTextureStages - 1); -1 as well where the mesh operation
// takes it for stage 0 (the stage forms of TextureObject and TextureLimb).
bool CheckTextureStage(int stage, bool minusOneIsZero = false);
bool CheckNewEffect(int effect);

// The checked record (CheckObject with the instance rule given), or null. Inline, since
// every object command runs it once or twice before its work.
inline ObjectRecord* GetObjectChecked(int object, bool allowInstance) {
    ObjectTables& t = Tables();
    if (!t.objects.CheckLegal(object)) return nullptr;
    ObjectRecord* r = t.objects.Find(object);
    if (!HoldsObject(r)) {
        ReportRuntimeError(kErrorObjectMissing);
        return nullptr;
    }
    // An instance that is not accepted fails without an error.
    if (!r->root && r->instanceSource && !allowInstance && !t.instanceAccept) return nullptr;
    return r;
}

// Table lengths.
void GrowObjectTable(int object);
void GrowMeshTable(int mesh);

// A new record with a root frame holding one new mesh; the name is the root frame's.
std::unique_ptr<ObjectRecord> CreateObjectRecord(const char* name);
// CheckNewObject, table growth, the record, entry in the table. The new record or null.
ObjectRecord* NewObject(int object, const char* name);
// As NewObject, then frameCount - 1 further frames, each the child of the one before, each
// with a new mesh.
ObjectRecord* NewObjectWithFrames(int object, const char* name, int frameCount);
// An instance of a source object under a new number: it draws the source's frames and meshes,
// every limb shown. The source counts its instances, so deleting it finds them.
ObjectRecord* NewInstance(int object, ObjectRecord* source);
// A mesh record in the mesh table (the number prepared first); null when it fails.
MeshRecord* StoreMesh(int mesh, std::unique_ptr<MeshRecord> record);

}  // namespace vantor::objects::model
