// The commands' shared path: the render notices and the progress field.
#include "objects/object/object_command_path.h"

#include "objects/model/tables.h"
#include "objects/object/object_library.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"

namespace vantor::objects::object {

// Passes object changes on to the render manager and writes progress into the core. For a changed
// appearance the order is fixed: the object leaves the render, is checked for re-batching, and
// then the draw order is marked dirty.
void TellRenderAppearanceChanged(ObjectRecord* object) {
    vantor::objects::render::ObjectRemovedFromRender(object);
    vantor::objects::render::CheckObjectRebatch(object);
    vantor::objects::render::MarkOrderDirty();
}

void PrepareChangedMeshes(ObjectRecord* object) { vantor::objects::render::QueueObjectPrograms(object); }

void PrepareMadeMeshes(int object) {
    vantor::objects::render::PrepareObjectPrograms(vantor::objects::model::FindObjectRecord(object));
}

void WriteLoadingStep(int step) {
    // Without a core the step is dropped silently.
    if (CoreRecord* core = GetObjectLibraryCore()) core->lastLoadingStep = step;
}

}  // namespace vantor::objects::object
