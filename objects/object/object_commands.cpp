// The object commands of this library.
#include "objects/object/object_commands.h"

#include "objects/model/tables.h"
#include "objects/object/object_library.h"

namespace model = vantor::objects::model;

int ObjectExist(int object) {
    if (!model::Tables().objects.CheckLegal(object)) return 0;
    return model::IsObjectPresent(object) ? 1 : 0;
}
