// The object commands of this library.
#include "objects/object/object_commands.h"

#include "objects/model/tables.h"
#include "objects/object/object_library.h"

#include <vector>

namespace model = vantor::objects::model;

void DeleteObject(int object) {
    model::ObjectRecord* r = model::GetObjectChecked(object, true);
    if (!r) return;
    // A callback may delete objects itself: the record is looked up again after each.
    const std::vector<model::DeleteCallback> callbacks(r->deleteCallbacks.begin(),
                                                       r->deleteCallbacks.begin() + r->callbackCount);
    for (const model::DeleteCallback& c : callbacks) {
        if (c.function) c.function(object, c.userValue);
    }
    vantor::objects::object::DeleteObjectRecord(object);
}
