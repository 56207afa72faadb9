// Making objects and primitives.
#include "objects/object/object_make_commands.h"

#include <memory>

#include "objects/model/builders.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "objects/object/object_appearance_commands.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_position_commands.h"
#include "objects/object/object_texture_commands.h"
#include "runtime/core/errors.h"

namespace model = vantor::objects::model;
using vantor::objects::object::FinishNewObject;

namespace {

// Turns shape sizes, stored meshes or another object's limb into a numbered object: a record with
// a root frame is created, the root's mesh is filled, and the object is finished with a radius, a
// collision kind and an image. The simple shapes share that path through one template and differ
// in the builder and finish settings they pass; the plane, mesh and limb versions write it out
// with steps of their own. When filling the mesh fails, the fresh record is deleted again.
// Replacing an existing object's meshes runs the other way round: the new tree is complete before
// the old one is touched.
void CollideAsBoxes(int object) {
    if (model::ObjectRecord* r = model::FindObjectRecord(object)) {
        r->bounds.collisionType = 2;
        r->bounds.sphereCollision = 0;
    }
}

// A shape whose mesh could not be made leaves no object behind (the builder reported why).
void Abandon(int object) { vantor::objects::object::DeleteObjectRecord(object); }

// What differs between shapes after their mesh is built: the radius handed to FinishNewObject,
// whether collision is switched to boxes, and whether culling is turned off so that both sides are
// drawn.
struct Finish {
    float radius;
    bool boxCollision;
    bool noCulling;
};

// Nothing after FinishNewObject runs if that call fails. The mesh preparation has to stay last,
// because texture and cull settings made after it would not be part of what it prepares for.
void FinishShape(int object, const Finish& f) {
    if (!FinishNewObject(object, f.radius)) return;
    if (f.boxCollision) CollideAsBoxes(object);
    TextureObject(object, 0);
    if (f.noCulling) SetObjectCull(object, 0);
    // A made shape's programs are made with it, as it finally is (a load, not a frame).
    vantor::objects::object::PrepareMadeMeshes(object);
}

// Makes the numbered object with its root frame named, builds its mesh and finishes it.
template <typename Build>
void MakeShape(int object, const char* name, Build&& build, const Finish& finish) {
    // NewObject comes back null when it refuses the number; there is no record to delete then,
    // unlike after a failed build.
    model::ObjectRecord* r = model::NewObject(object, name);
    if (!r) return;
    if (!build(r->root->mesh)) {
        Abandon(object);
        return;
    }
    FinishShape(object, finish);
}

}  // namespace

void MakeObjectSphere(int object, float diameter) {
    MakeObjectSphere(object, diameter, vantor::objects::object::kSphereRows, vantor::objects::object::kSphereColumns);
}

void MakeObjectSphere(int object, float diameter, int rows, int columns) {
    // The builder takes a radius: a diameter of 10 gives 5, which also serves as the finishing
    // radius.
    const float radius = diameter / 2;
    MakeShape(object, "sphere",
              [&](model::MeshRecord* m) {
                  return model::BuildSphereMesh(true, m, 0, 0, 0, radius, rows, columns,
                                                vantor::objects::object::kShapeFormat, model::kWhite);
              },
              {radius, false, false});
}

void MakeObjectBox(int object, float width, float height, float depth) {
    // Half sizes put the origin in the middle: 20 by 10 by 4 runs from (-10, -5, -2) to (10, 5,
    // 2), and the finishing radius is (10 + 5) / 2 = 7.5.
    const float w = width / 2, h = height / 2, d = depth / 2;
    MakeShape(object, "box",
              [&](model::MeshRecord* m) {
                  return model::BuildBoxMesh(true, m, -w, -h, -d, w, h, d, vantor::objects::object::kShapeFormat,
                                             model::kWhite);
              },
              {(w + h) / 2, true, false});
}

void MakeObjectCube(int object, float size) { MakeObjectBox(object, size, size, size); }

void MakeObjectPyramid(int object, float size) {
    MakeShape(object, "pyramid",
              [&](model::MeshRecord* m) {
                  return model::BuildPyramidMesh(m, true, size / 2, vantor::objects::object::kPyramidFormat,
                                                 model::kWhite);
              },
              {size / 2, true, false});
}

void MakeObjectCylinder(int object, float size) {
    MakeShape(object, "cylinder", [&](model::MeshRecord* m) { return model::BuildCylinderMesh(m, size); },
              {size, true, false});
}

void MakeObjectCone(int object, float size) {
    MakeShape(object, "cone", [&](model::MeshRecord* m) { return model::BuildConeMesh(m, size); },
              {size / 2, false, false});
}

// Does not go through MakeShape, since the half turn has to follow FinishNewObject and the shared
// finish has no place for it. A plane of 100 by 50 is built with half sizes 50 and 25 and finished
// with radius 37.5.
void MakeObjectPlane(int object, float width, float height) {
    const float w = width / 2, h = height / 2;
    model::ObjectRecord* r = model::NewObject(object, "plane");
    if (!r) return;
    if (!model::BuildPlainMesh(r->root->mesh, w, h)) {
        Abandon(object);
        return;
    }
    if (!FinishNewObject(object, (w + h) / 2)) return;
    YRotateObject(object, vantor::objects::object::kPlaneTurn);
    CollideAsBoxes(object);
    TextureObject(object, 0);
    SetObjectCull(object, 0);
}

void MakeObjectSquarePlane(int object, int size) { MakeObjectPlane(object, float(size), float(size)); }

// The corners reach the builder as given, without being moved around the origin. Culling is turned
// off, so the winding of the three points does not decide which side is seen.
void MakeObjectTriangle(int object, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                        float z3) {
    MakeShape(object, "triangle",
              [&](model::MeshRecord* m) {
                  return model::BuildTriangleMesh(m, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3});
              },
              {x2 - x1, true, true});
}

// The mesh number is checked before the object is created, so a bad one leaves no record to clean
// up. A failed copy is reported here, whereas the shape builders report their own failures.
void MakeObjectFromMesh(int object, int mesh, int image) {
    if (!model::CheckMesh(mesh)) return;
    model::ObjectRecord* r = model::NewObject(object, "mesh");
    if (!r) return;
    if (!model::CopyMeshWithMatrix(r->root->mesh, model::Tables().meshes.Find(mesh), nullptr)) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        Abandon(object);
        return;
    }
    if (!FinishNewObject(object, vantor::objects::object::kUseBoundingRadius)) return;
    TextureObject(object, image);
}

void MakeObjectFromLimb(int object, int source, int limb) {
    if (!model::CheckLimbAllowInstance(source, limb)) return;
    model::ObjectRecord* r = model::NewObject(object, "limbmesh");
    if (!r) return;
    // An instance has to be resolved to the object it draws, because the frame and mesh lists read
    // below are taken from that object.
    model::ObjectRecord* from = vantor::objects::object::DrawnObject(model::FindObjectRecord(source));
    model::RestoreObjectVertices(from);
    model::FrameRecord* frame = from->frameList[std::size_t(limb)];
    // A limb without a mesh falls back to the first mesh of the whole object; only an object with
    // no meshes at all ends in the error.
    model::MeshRecord* chosen = frame->mesh ? frame->mesh : (from->meshList.empty() ? nullptr : from->meshList[0]);
    if (!chosen) {
        ReportRuntimeError(model::kErrorLimbMissing);
        Abandon(object);
        return;
    }
    model::BuildObjectMatrix(from, nullptr);
    // With row vectors the left factor applies first: the limb's place within its object, then the
    // object's scale and rotation. The object's world position is not part of the product, so the
    // copy does not inherit it.
    const D3DXMATRIX copy = frame->combined * from->transform.scaledRotation;
    if (!model::CopyMeshWithMatrix(r->root->mesh, chosen, &copy)) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        Abandon(object);
        return;
    }
    if (!FinishNewObject(object, vantor::objects::object::kUseBoundingRadius)) return;
    TextureObject(object, 0);
    model::ObjectRecord* made = model::FindObjectRecord(object);
    // Has to follow the TextureObject call above, which would otherwise put image 0 over the
    // textures taken from the limb.
    model::CopyMeshTextures(made->root->mesh, chosen);
}

void MakeEmptyObject(int object, int fvf, int vertexCount, int indexCount) {
    model::ObjectRecord* r = vantor::objects::object::ObjectForMeshes(object);
    if (!r) return;
    // The new frame and mesh are made whole before the old ones go: a refusal changes nothing.
    auto root = std::make_unique<model::FrameRecord>();
    // The frame holds the new mesh from here on, and the unique_ptr holds the frame, so the early
    // return below hands nothing to the object.
    root->mesh = new model::MeshRecord;
    if (!model::SetupMesh(root->mesh, DWORD(fvf), vertexCount, indexCount)) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        return;
    }
    root->name = r->root->name;
    root->mesh->primitiveType = D3DPT_TRIANGLELIST;
    root->mesh->drawVertexCount = vertexCount;
    // Three indices make one triangle of the list: 36 indices give 12 primitives.
    root->mesh->drawPrimitiveCount = indexCount / 3;
    {
        // The old tree, the meshes the old list owned outright and the tracks that moved its
        // frames go together, each mesh once.
        model::ObjectRecord old;
        old.root = r->root;
        // The swap leaves the object's own list empty, so no pointer to a mesh that goes with the
        // old record stays behind in it.
        old.meshList.swap(r->meshList);
        old.animation = r->animation;
        r->animation = nullptr;
    }
    r->root = root.release();
    // These entries still point at frames of the old tree, so they must go before anything walks
    // the list again.
    r->frameList.clear();
    r->meshCount = r->frameCount = 0;
    if (!FinishNewObject(object, vantor::objects::object::kEmptyObjectRadius)) return;
    CollideAsBoxes(object);
    TextureObject(object, 0);
}
