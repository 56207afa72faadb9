// Services the object library takes from the libraries beside it, in the form their callers
// rely on: the effect library's re-attachment of a mesh's named effect.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;

// Re-attaches the effect named in the mesh's effect file name; false: none attached.
bool AttachMeshEffect(MeshRecord* mesh, int loadTextures);

}  // namespace vantor::objects::object
