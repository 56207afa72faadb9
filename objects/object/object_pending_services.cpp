// Services of libraries still to come, the effect re-attachment, and the object CSG loop.
#include "objects/object/object_pending_services.h"

#include "objects/effects/mesh_effects.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

bool AttachMeshEffect(MeshRecord* mesh, int loadTextures) {
    return vantor::objects::effects::AttachMeshEffect(mesh, loadTextures != 0);
}
bool CsgUnion(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&) { return false; }
bool CsgDifference(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&) { return false; }
bool CsgClip(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&) { return false; }
int RemoveTrianglesInsideMesh(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&) { return 0; }

namespace {

// The frame that holds the mesh (a mesh list need not follow the frame list).
model::FrameRecord* FrameHolding(ObjectRecord* object, const MeshRecord* mesh) {
    for (model::FrameRecord* f : object->frameList) {
        if (f && f->mesh == mesh) return f;
    }
    return nullptr;
}

D3DXMATRIX MeshWorld(ObjectRecord* object, MeshRecord* mesh) {
    model::FrameRecord* frame = FrameHolding(object, mesh);
    if (!frame) return object->transform.world;
    model::ComputeFrameWorldMatrix(object, frame, mesh);
    return frame->world;
}

}  // namespace

bool PerformObjectCsg(int a, int b, CsgOperation operation) {
    ObjectRecord* ra = ObjectForMeshes(a);
    if (!ra) return false;
    ObjectRecord* rb = ObjectForMeshes(b);
    if (!rb) return false;
    model::RefreshObjectMatrix(ra);
    model::RefreshObjectMatrix(rb);
    for (MeshRecord* ma : ra->meshList) {
        if (!ma) continue;
        const D3DXMATRIX wa = MeshWorld(ra, ma);
        for (MeshRecord* mb : rb->meshList) {
            if (!mb || !mb->visible) continue;
            const D3DXMATRIX wb = MeshWorld(rb, mb);
            bool changed = false;
            switch (operation) {
                case CsgOperation::kUnion: changed = CsgUnion(ma, wa, mb, wb); break;
                case CsgOperation::kDifference: changed = CsgDifference(ma, wa, mb, wb); break;
                case CsgOperation::kClip: changed = CsgClip(ma, wa, mb, wb); break;
                case CsgOperation::kRemoveInside: changed = RemoveTrianglesInsideMesh(ma, wa, mb, wb) > 0; break;
            }
            // The old unposed vertices no longer match the new geometry.
            if (changed) ma->vertexBackup = {};
        }
    }
    model::MarkObjectForRebatch(ra);
    return true;
}

}  // namespace vantor::objects::object
