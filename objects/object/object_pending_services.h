// Services of object libraries still to come, in the form their callers rely on: the effect
// library's re-attachment of a mesh's named effect. Until that library lands it answers false
// and changes nothing.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

using vantor::objects::model::MeshRecord;

// Re-attaches the effect named in the mesh's effect file name; false: none attached.
bool AttachMeshEffect(MeshRecord* mesh, int loadTextures);

}  // namespace vantor::objects::object
