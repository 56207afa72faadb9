// The commands' shared path: the render notices and the progress field.
#include "objects/object/object_command_path.h"

#include "objects/model/mesh_services.h"
#include "objects/object/object_library.h"

namespace vantor::objects::object {

// The render manager keeps no per-object state on this side yet: a removal and a new draw
// order are picked up from the object's re-batch mark when it next builds its lists.
void ObjectRemovedFromRender(ObjectRecord* object) {
    if (object) object->needsRebatch = 1;
}

void CheckObjectRebatch(ObjectRecord* object) { vantor::objects::model::MarkObjectForRebatch(object); }

void MarkOrderDirty() {}

void TellRenderAppearanceChanged(ObjectRecord* object) {
    ObjectRemovedFromRender(object);
    CheckObjectRebatch(object);
    MarkOrderDirty();
}

void WriteLoadingStep(int step) {
    if (CoreRecord* core = GetObjectLibraryCore()) core->lastLoadingStep = step;
}

}  // namespace vantor::objects::object
