// The object library's wiring.
#include "objects/object/object_wiring.h"

#include "media2d/image/image_library.h"
#include "objects/animation/vertex_animation.h"
#include "objects/model/frames.h"
#include "objects/model/tables.h"
#include "objects/object/object_file_commands.h"
#include "objects/object/object_library.h"
#include "objects/render/render_manager.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/object_links.h"
#include "runtime/core/refresh_entries.h"

namespace vantor::objects::object {

// Connects both directions: the slot table receives the entry points through which the core drives
// this library, and the object links give other libraries a few questions and calls without
// including its headers. Nothing is drawn or created here.
void Wire(vantor::core::LibrarySlotTable& t) {
    t.object.constructor = Constructor;
    t.object.destructor = Destructor;
    t.object.setErrorHandler = SetErrorHandler;
    t.object.passCoreData = PassCoreData;
    t.object.stencilPassStart = StencilPassStart;
    t.object.drawAllObjects = DrawAllObjects;
    t.object.drawObjectPass3 = DrawObjectPass3;
    t.object.stencilPassEnd = StencilPassEnd;
    t.object.drawObjectPass4 = DrawObjectPass4;
    t.object.collisionFrameStart = CollisionFrameStart;
    t.object.collisionFrameEnd = CollisionFrameEnd;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefresh3DObject, RefreshD3D);
    vantor::core::ObjectLinks links;
    links.getObjectOrientation = GetObjectOrientation;
    // Turns the presence test into the 1 or 0 used by the link.
    links.objectExists = [](int object) { return vantor::objects::model::IsObjectPresent(object) ? 1 : 0; };
    // Looks the number up directly, without the range test that the MeshExist command makes first.
    links.meshExists = [](int mesh) { return vantor::objects::model::Tables().meshes.Find(mesh) ? 1 : 0; };
    // Every slot, group and mesh lets go of an image's texture before the image releases it.
    links.clearObjectsOfTextureRef = [](IDirect3DTexture9* texture) { ClearObjectsOfTextureRef(texture); };
    // Published only after the links above are filled in.
    vantor::core::PublishObjectLinks(links);
    // Bounds sample an animation through the animation library's posing.
    vantor::objects::model::SetObjectPoser(vantor::objects::animation::PoseObjectAtFrame);
}

}  // namespace vantor::objects::object
