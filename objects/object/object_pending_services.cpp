// The effect re-attachment, from the effect library.
#include "objects/object/object_pending_services.h"

#include "objects/effects/mesh_effects.h"

namespace vantor::objects::object {

bool AttachMeshEffect(MeshRecord* mesh, int loadTextures) {
    return vantor::objects::effects::AttachMeshEffect(mesh, loadTextures != 0);
}

}  // namespace vantor::objects::object
