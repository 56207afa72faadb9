// Services of libraries still to come.
#include "objects/object/object_pending_services.h"

namespace vantor::objects::object {

bool AttachMeshEffect(MeshRecord*, int) { return false; }

}  // namespace vantor::objects::object
