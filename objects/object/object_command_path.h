// The one path every object command takes before its work: the number checks (the errors
// they store are the model's: 7006 illegal number, 7008 missing object, 7007 taken, 7021 and
// 7023 limbs, 7001 and 7003 meshes), what a failed check answers (nothing changed; 0 from a
// query; an instance refused where it is not accepted stores nothing), the flag arguments
// narrowed to their low byte, and the walk over an object's meshes. Later command families
// use these rather than checking numbers themselves.
#pragma once

#include "objects/model/records.h"
#include "objects/model/tables.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Flag arguments: only the low 8 bits count (256 acts as 0, 257 as 1).
inline BYTE NarrowFlag(int flag) { return BYTE(unsigned(flag) & 0xFFu); }

// The record of a command that changes the object's own meshes or frames (instances refused),
// or null when the check failed.
inline ObjectRecord* ObjectForMeshes(int object) { return vantor::objects::model::GetObjectChecked(object, false); }
// The record of a command that touches only the object record (instances accepted).
inline ObjectRecord* ObjectForRecord(int object) { return vantor::objects::model::GetObjectChecked(object, true); }
// The object whose frames and meshes an instance draws: its source, else itself.
inline ObjectRecord* DrawnObject(ObjectRecord* record) {
    return record && !record->root && record->instanceSource ? record->instanceSource : record;
}

// Calls change(mesh) for every mesh of the object after CheckObjectNoInstance; false when the
// check failed (nothing called).
// The device programs a changed mesh now needs, compiled at the start of the next frame
// before it draws, not inside the command.
void PrepareChangedMeshes(ObjectRecord* object);
// The programs of a newly made object, compiled now by the command that makes it.
void PrepareMadeMeshes(int object);

template <typename Change>
bool ChangeEveryMesh(int object, Change&& change) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return false;
    for (MeshRecord* m : r->meshList) {
        if (m) change(*m);
    }
    PrepareChangedMeshes(r);
    return true;
}

// A query on the checked record: read(record), or 0 when the check failed.
template <typename Result, typename Read>
Result QueryObject(int object, bool allowInstance, Read&& read) {
    ObjectRecord* r = vantor::objects::model::GetObjectChecked(object, allowInstance);
    return r ? Result(read(*r)) : Result(0);
}

// The render manager told that what is drawn changed: removed, re-batched, order dirty, as the
// colour and texture commands tell it.
void TellRenderAppearanceChanged(ObjectRecord* object);

// The core's last-step field, for the commands that leave progress numbers.
void WriteLoadingStep(int step);

}  // namespace vantor::objects::object
