// The object CSG commands and their loop over the two objects' meshes.
#include "objects/object/object_csg_commands.h"

#include "objects/bsp/bsp_compiler.h"
#include "objects/bsp/csg_mesh.h"
#include "objects/model/mesh_services.h"
#include "objects/model/model_limits.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "runtime/core/errors.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;
namespace bsp = vantor::objects::bsp;

namespace {

// The frame that holds the mesh: a mesh list need not follow the frame list.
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
            // A hidden object takes no part, as none of its meshes shows.
            if (!mb || !mb->visible || !rb->visible) continue;
            const D3DXMATRIX wb = MeshWorld(rb, mb);
            bool changed = false;
            switch (operation) {
                case CsgOperation::kUnion: changed = bsp::CsgUnion(ma, wa, mb, wb); break;
                case CsgOperation::kDifference: changed = bsp::CsgDifference(ma, wa, mb, wb); break;
                case CsgOperation::kClip: changed = bsp::CsgClip(ma, wa, mb, wb); break;
                case CsgOperation::kRemoveInside: changed = bsp::CsgRemoveInside(ma, wa, mb, wb); break;
            }
            // The old unposed vertices no longer match the new geometry.
            if (changed) ma->vertexBackup = {};
            // A result no mesh can hold changes nothing, and says so.
            if (!changed && operation != CsgOperation::kRemoveInside && bsp::CsgResultTooLarge())
                ReportRuntimeError(model::kErrorMeshSetupFailed);
        }
    }
    model::MarkObjectForRebatch(ra);
    return true;
}

}  // namespace vantor::objects::object

using vantor::objects::object::CsgOperation;
using vantor::objects::object::PerformObjectCsg;

void PerformCsgUnion(int object, int other) { PerformObjectCsg(object, other, CsgOperation::kUnion); }
void PerformCsgDifference(int object, int other) { PerformObjectCsg(object, other, CsgOperation::kDifference); }
void PerformCsgClip(int object, int other) { PerformObjectCsg(object, other, CsgOperation::kClip); }
void PerformCsgClipMesh(int object, int other) { PerformObjectCsg(object, other, CsgOperation::kRemoveInside); }
