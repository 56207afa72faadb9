// The shadow, mirror and bounds-display commands.
#include "objects/object/object_shadow_commands.h"

#include <algorithm>

#include "objects/animation/limb_edits.h"
#include "objects/geometry/shadow_mesh.h"
#include "objects/model/model_limits.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/render/buffers.h"
#include "objects/render/render_manager.h"

namespace vantor::objects::object {

namespace geometry = vantor::objects::geometry;
namespace model = vantor::objects::model;
namespace render = vantor::objects::render;

namespace {

// A volume that ended up shader-built carries its effect; every other one is the processor's.
bool ShaderBuilt(const MeshRecord& shadow) { return shadow.effect != nullptr; }

// The two kinds of volume use the bounds fields differently. A shader-built one keeps its range in
// unscaledCullRadius, where -1 selects the default; a processor-built one keeps the range in
// radius, -1 included, and unscaledCullRadius holds the mark kCpuShadowMark instead of a distance.
void SettleNewShadow(ObjectRecord& object, MeshRecord& shadow, float range) {
    if (ShaderBuilt(shadow)) {
        shadow.bounds.unscaledCullRadius = range == -1.0f ? kShaderShadowDefaultRange : range;
    } else {
        shadow.bounds.radius = range;
        shadow.bounds.unscaledCullRadius = geometry::kCpuShadowMark;
    }
    render::AddMeshToBuffers(&shadow, object.creationMode != 0);
}

// When the first placing fails, the object is taken out of the render lists altogether and placed
// once more from the start.
void PlaceAgain(ObjectRecord* object) {
    render::RemoveAndReAddObject(object);
    if (render::AddObjectToBuffers(object)) return;
    render::ObjectRemovedFromRender(object);
    render::RemoveAndReAddObject(object);
    render::AddObjectToBuffers(object);
}

}  // namespace

void HideObjectShadow(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    // The volumes stay built; only the flag changes, so SetShadowShadingOn can bring the shadow
    // back without making them again.
    if (r && r->castsShadow) r->shadowHidden = 1;
}

}  // namespace vantor::objects::object

using namespace vantor::objects::object;

void SetShadowShadingOn(int object) { SetShadowShadingOn(object, 0, -1.0f, 0); }

void SetShadowShadingOn(int object, int mesh, float range, int mode) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    MeshRecord* source = nullptr;
    // A mesh number below 1 gives each frame a volume from its own mesh; 1 or more names one mesh
    // whose volume hangs on the root frame alone.
    if (mesh >= 1) {
        if (!model::CheckMesh(mesh)) return;
        source = model::Tables().meshes.Find(mesh);
    }
    // A hidden shadow is only shown again: the mesh and mode given do not rebuild anything. An
    // explicit range in shader mode is still written to the shader-built volumes that exist.
    if (r->shadowHidden == 1) {
        r->shadowHidden = 0;
        if (mode == geometry::kShadowModeShader && range != -1.0f) {
            for (model::FrameRecord* f : r->frameList) {
                if (!f || !f->shadowMesh || !ShaderBuilt(*f->shadowMesh)) continue;
                f->shadowMesh->bounds.radius = range;
                f->shadowMesh->bounds.unscaledCullRadius = range;
            }
        }
        return;
    }
    render::RenderManager& m = render::Manager();
    CoreRecord* core = m.core;
    if (CanUseStencil() && core) {
        render::ObjectRemovedFromRender(r);
        if (!source) {
            for (model::FrameRecord* f : r->frameList) {
                if (!f || !f->mesh || !geometry::MakeFrameShadow(f, mode)) continue;
                SettleNewShadow(*r, *f->shadowMesh, range);
            }
        } else if (r->root) {
            model::FrameRecord* root = r->root;
            if (root->shadowMesh) {
                // The old volume leaves the buffers before it is deleted, so that they do not keep
                // a pointer to freed memory, and the field is nulled before the new build.
                render::RemoveMeshFromBuffers(root->shadowMesh, true);
                delete root->shadowMesh;
                root->shadowMesh = nullptr;
            }
            if (geometry::BuildShadowMesh(source, &root->shadowMesh, mode) && root->shadowMesh)
                SettleNewShadow(*r, *root->shadowMesh, range);
        }
        r->castsShadow = 1;
        r->shadowHidden = 0;
        // The margin is added to the unscaled radius and not to the current one, so repeated calls
        // do not widen it further. A radius of zero or less is left as it is.
        if (r->bounds.cullRadius > 0) r->bounds.cullRadius = r->bounds.unscaledCullRadius + model::kShadowCullMargin;
        ++core->shadowValue;
        core->specialPass = 1;
        core->renderPassCount = 1;
        if (core->specialPass == 1) {
            // The world matrix has to be current first, because each frame's volume is updated
            // from it and from the shadow light or point.
            model::BuildObjectMatrix(r, nullptr);
            for (model::FrameRecord* f : r->frameList)
                geometry::UpdateFrameShadow(m.device, f, r->transform.world, m.shadowLight, m.shadowPoint);
        }
    }
    PlaceAgain(r);
}

void SetShadingOff(int object) {
    if (ObjectRecord* r = ObjectForMeshes(object)) render::ObjectRemovedFromRender(r);
}

void SetReflectionShadingOn(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    CoreRecord* core = render::Manager().core;
    if (!r || !core || !CanUseStencil()) return;
    render::ObjectRemovedFromRender(r);
    // The pass settings are written even for an object that already reflects; the return below
    // only keeps reflectionValue from counting the same object twice.
    core->specialPass = 2;
    core->renderPassCount = 2;
    if (r->reflective) return;
    r->reflective = 1;
    r->clipPlaneAvailable = HasUserClipPlane() ? 1 : 0;
    ++core->reflectionValue;
}

void SetShadowColor(int red, int green, int blue, int alpha) {
    render::RenderManager& m = render::Manager();
    // Each component keeps its low 8 bits, so 256 becomes 0; red 255, green 128, blue 0 pack to
    // 0xFF8000. Alpha stays out of the colour and is stored separately, unmasked.
    m.shadowColour = DWORD(red & 255) << 16 | DWORD(green & 255) << 8 | DWORD(blue & 255);
    m.shadowAlpha = alpha;
}

void SetShadowShades(int shades) {
    render::Manager().shadowSteps = std::clamp(shades, kFewestShadowShades, kMostShadowShades);
}

void SetReflectionColor(int red, int green, int blue, int alpha) {
    // Here alpha is part of the colour, in the top byte: alpha 128 with pure red gives 0x80FF0000.
    render::Manager().reflectionColour = DWORD(alpha & 255) << 24 | DWORD(red & 255) << 16 | DWORD(green & 255) << 8 |
                                         DWORD(blue & 255);
}

void SetShadowPosition(int light, float x, float y, float z) {
    render::RenderManager& m = render::Manager();
    m.shadowLight = light;
    // Light -1 means a fixed point; with any other number x, y and z are ignored and the earlier
    // point is kept.
    if (light == -1) m.shadowPoint = D3DXVECTOR3(x, y, z);
}

void EnableObjectStencil() { render::SetStencilAvailable(); }
void DisableObjectStencil() { render::ClearStencilAvailable(); }

void HideObjectBounds(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    r->shownBounds = 0;
    for (model::FrameRecord* f : r->frameList)
        if (f && f->mesh) f->mesh->shownBounds = 0;
}

void ShowObjectBounds(int object) { ShowObjectBounds(object, 0); }

void ShowObjectBounds(int object, int boxesOnly) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    namespace animation = vantor::objects::animation;
    for (model::FrameRecord* f : r->frameList) {
        if (!f) continue;
        animation::MakeFrameBoundsBox(f);
        if (boxesOnly) {
            // Spheres left by an earlier call without boxesOnly are removed, from the buffers
            // first and then from memory; with no sphere, deleting null does nothing.
            if (f->boundsSphereMesh) render::RemoveMeshFromBuffers(f->boundsSphereMesh, true);
            delete f->boundsSphereMesh;
            f->boundsSphereMesh = nullptr;
        } else {
            animation::MakeFrameBoundsSphere(f);
        }
    }
    r->shownBounds = 1;
    render::MarkObjectRebatch(r);
}

void ShowLimbBounds(int object, int limb) {
    // This builds the boxes for every limb and drops the spheres; the lines below then narrow the
    // display to one limb.
    ShowObjectBounds(object, 1);
    ObjectRecord* r = model::FindObjectRecord(object);
    // Limbs count from 0 in frame list order, so an object with three frames accepts 0 to 2.
    if (!r || limb < 0 || std::size_t(limb) >= r->frameList.size()) return;
    model::FrameRecord* f = r->frameList[std::size_t(limb)];
    if (f && f->mesh) f->mesh->shownBounds = 1;
    // The object-wide flag set by ShowObjectBounds is cleared so that only limb flags remain.
    // Flags from earlier calls are kept, so several limbs can be shown until HideObjectBounds
    // clears them.
    r->shownBounds = 0;
}
