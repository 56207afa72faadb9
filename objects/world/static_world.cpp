// The static world's records, the entry queue that copies limb meshes into world space,
// tracking and the shadow-caster list.
#include "objects/world/static_world.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "objects/geometry/voxel.h"
#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/render/buffers.h"
#include "runtime/core/core_record.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;

// Turns the shown limb meshes of objects into meshes the world owns, and answers simple questions
// about the result. A root area must exist first, since it gates every addition and bounds the
// geometry. An add call then queues limbs in entries_, and ProcessEntries copies and checks the
// whole queue before any of it reaches the mesh, collision and caster lists. The remaining methods
// keep the list of tracked objects and read the areas, nodes and counters held by the world.
StaticWorld::StaticWorld() = default;

// The tracked objects may be gone already (the world of a finished program goes last): the
// destructor does not touch them. Whoever replaces a world with objects alive untracks them.
StaticWorld::~StaticWorld() = default;

// Gives the normal for a Face value. The default case serves kFaceMinusX and also catches any
// number outside the enum, so a bad facing still yields a unit vector.
D3DXVECTOR3 FacingNormal(int facing) {
    switch (facing) {
        case kFaceMinusZ: return {0, 0, 1};
        case kFacePlusZ: return {0, 0, -1};
        case kFacePlusY: return {0, 1, 0};
        case kFaceMinusY: return {0, -1, 0};
        case kFacePlusX: return {-1, 0, 0};
        default: return {1, 0, 0};
    }
}

// Works once per world: a second call leaves the first root untouched. The sizes are halves
// measured from the origin, so halfX = 500 spans x from -500 to 500.
bool StaticWorld::MakeRootArea(float halfX, float halfY, float halfZ) {
    if (root_) return false;
    root_.reset(new (std::nothrow) WorldArea);
    if (!root_) return false;
    root_->centre = {0, 0, 0};
    root_->halfSize = {halfX, halfY, halfZ};
    return true;
}

namespace {

// An instance carries its own visibility byte per limb, and a limb past the end of that array
// counts as hidden. Other objects use the flag on the mesh. The limb must not be negative, which
// QueueLimb checks before calling.
bool LimbShown(const ObjectRecord* object, int limb, const MeshRecord* mesh) {
    if (object->instanceSource) {
        return limb < int(object->instanceLimbVisible.size()) && object->instanceLimbVisible[std::size_t(limb)] != 0;
    }
    return mesh->visible != 0;
}

// An instance has no frames of its own: it shows its source's limbs.
int LimbCount(const ObjectRecord* object) {
    return object->instanceSource ? object->instanceSource->frameCount : object->frameCount;
}

// Tests each vertex rather than the mesh bounds, and the limits are inclusive: with a half size of
// 500 about the origin, a vertex at x = 500 passes and one at 500.5 fails the whole mesh.
bool InsideBox(const MeshRecord& mesh, const WorldArea& box) {
    const D3DXVECTOR3 low = box.centre - box.halfSize, high = box.centre + box.halfSize;
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const D3DXVECTOR3 p = model::VertexPosition(mesh, v);
        if (p.x < low.x || p.y < low.y || p.z < low.z || p.x > high.x || p.y > high.y || p.z > high.z) return false;
    }
    return true;
}

// Triangle lists with indices are what the build, the rays and the batching read.
bool MakeIndexedList(MeshRecord* mesh) {
    if (mesh->primitiveType == D3DPT_TRIANGLESTRIP || mesh->primitiveType == D3DPT_TRIANGLEFAN) {
        if (!model::ConvertToTriangleList(mesh)) return false;
    }
    if (mesh->primitiveType != D3DPT_TRIANGLELIST) return false;
    // A mesh without indices gets the sequence 0, 1, 2 and so on, which draws the same triangles
    // as before. The vertex count is tested first because it becomes the index count.
    if (mesh->indexData.empty()) {
        if (mesh->vertexCount > model::kMaxIndices16) return false;
        mesh->indexData.resize(std::size_t(mesh->vertexCount));
        for (int v = 0; v < mesh->vertexCount; ++v) mesh->indexData[std::size_t(v)] = std::uint32_t(v);
        mesh->indexCount = mesh->vertexCount;
    }
    if (mesh->indexCount > model::kMaxIndices16) return false;
    for (std::uint32_t i : mesh->indexData)
        if (i >= std::uint32_t(mesh->vertexCount)) return false;
    // The draw counts must follow the indices just made or converted: 36 indices give 12
    // triangles.
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount / 3;
    return true;
}

// The tangent frame of a declared layout turns with the mesh (positions and normals are the
// copy's own work).
void TurnTangentFrame(MeshRecord* mesh, const D3DXMATRIX& world) {
    // Only a mesh with a vertex declaration can need this; one described by an FVF code returns at
    // once. Stream 0xFF is the end marker of a Direct3D declaration.
    if (mesh->fvf != 0) return;
    for (const D3DVERTEXELEMENT9& e : mesh->declaration) {
        if (e.Stream == 0xFF) break;
        if (e.Stream != 0 || e.Type != D3DDECLTYPE_FLOAT3 ||
            (e.Usage != D3DDECLUSAGE_TANGENT && e.Usage != D3DDECLUSAGE_BINORMAL))
            continue;
        // Skips an element whose three floats would run past the vertex, since the writes below
        // would otherwise spill into the next vertex or beyond the buffer.
        if (std::size_t(e.Offset) + sizeof(D3DXVECTOR3) > std::size_t(mesh->stride)) continue;
        for (int v = 0; v < mesh->vertexCount; ++v) {
            std::uint8_t* at = mesh->vertexData.data() + std::size_t(v) * std::size_t(mesh->stride) + e.Offset;
            D3DXVECTOR3 t, turned;
            std::memcpy(&t, at, sizeof t);
            // Transforms as a direction, so the translation in the matrix has no effect, then
            // normalises to take out any scale. The memcpy calls avoid relying on the alignment of
            // the vertex bytes.
            D3DXVec3TransformNormal(&turned, &t, &world);
            D3DXVec3Normalize(&turned, &turned);
            std::memcpy(at, &turned, sizeof turned);
        }
    }
}

// A box over the bounds, twelve triangles: the collision of mode 1.
bool BuildBoundsBox(MeshRecord* box, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
    return model::BuildBoxMesh(true, box, low.x, low.y, low.z, high.x, high.y, high.z, D3DFVF_XYZ | D3DFVF_NORMAL,
                               model::kWhite);
}

}  // namespace

void CopyRenderSettings(MeshRecord* to, const MeshRecord* from) {
    to->wireframe = from->wireframe;
    to->lighting = from->lighting;
    to->culling = from->culling;
    to->cullDirection = from->cullDirection;
    to->fog = from->fog;
    to->ambient = from->ambient;
    to->transparency = from->transparency;
    to->ghost = from->ghost;
    to->ghostMode = from->ghostMode;
    to->alphaTestMode = from->alphaTestMode;
    to->visible = from->visible;
    to->depthRead = from->depthRead;
    to->depthWrite = from->depthWrite;
    to->depthBiasOn = from->depthBiasOn;
    to->slopeScaleBias = from->slopeScaleBias;
    to->depthBias = from->depthBias;
    to->materialSet = from->materialSet;
    to->material = from->material;  // a colour given to the object
    to->textureCount = from->textureCount;
    to->worldObjectNumber = from->worldObjectNumber;
    // Copies the whole bounds record, world values included. The extents are still those of the
    // source, so ProcessEntries computes them again once the vertices stand in world space.
    to->bounds = from->bounds;
    model::CopyMeshEffect(to, from);
    // Image and texture handles are shared with the source's slots.
    to->textures.clear();
    if (!from->textures.empty()) {
        to->textures.resize(1);
        model::CopyMeshTextures(to, from);
    }
    // When slot 0 has no name, the first material group supplies its name and texture. A source
    // whose textures list is empty leaves the copy without slots, and this step is then skipped.
    if (!to->textures.empty() && to->textures[0].name.empty() && !from->materialGroups.empty()) {
        to->textures[0].name = from->materialGroups[0].name;
        to->textures[0].texture = from->materialGroups[0].texture;
    }
}

// Checks one limb and queues it; false means it is out of range, has no mesh or vertices, or is
// hidden. The frame comes from the source, while the entry keeps the named object, so an instance
// is placed by its own matrix.
bool StaticWorld::QueueLimb(ObjectRecord* object, ObjectRecord* source, int objectNumber, int limb, int collisionMode,
                            int valueA, int shadowMode, int valueB) {
    if (limb < 0 || limb >= int(source->frameList.size())) return false;
    FrameRecord* frame = source->frameList[std::size_t(limb)];
    if (!frame || !frame->mesh) return false;
    MeshRecord* mesh = frame->mesh;
    if (!LimbShown(object, limb, mesh) || mesh->vertexCount <= 0) return false;
    // The two values travel on the source mesh, not in the entry; ProcessEntries reads them back
    // from there when it makes the copy.
    mesh->bounds.worldValueA = valueA;
    mesh->bounds.worldValueB = valueB;
    entries_.push_back({frame, object, objectNumber, collisionMode, shadowMode});
    return true;
}

bool StaticWorld::AddObject(int objectNumber, int collisionMode, int valueA, int shadowMode, int valueB) {
    if (!root_) return false;
    ObjectRecord* object = model::FindObjectRecord(objectNumber);
    if (!model::HoldsObject(object)) return false;
    ObjectRecord* source = object->instanceSource ? object->instanceSource : object;
    // A refused ProcessEntries returns without emptying the queue, so it must be cleared here or
    // the entries of the failed call would be added with this one.
    entries_.clear();
    const int limbs = std::min(LimbCount(object), int(source->frameList.size()));
    // The result of QueueLimb is ignored on purpose of the loop: hidden or empty limbs are passed
    // over. If no limb qualifies, the queue stays empty and the call still answers true.
    for (int limb = 0; limb < limbs; ++limb)
        QueueLimb(object, source, objectNumber, limb, collisionMode, valueA, shadowMode, valueB);
    return ProcessEntries();
}

bool StaticWorld::AddLimb(int objectNumber, int limb, int collisionMode, int valueA, int shadowMode, int valueB) {
    if (!root_) return false;
    ObjectRecord* object = model::FindObjectRecord(objectNumber);
    if (!model::HoldsObject(object)) return false;
    ObjectRecord* source = object->instanceSource ? object->instanceSource : object;
    entries_.clear();
    // Unlike AddObject, a limb that cannot be queued fails the call. A negative limb passes this
    // test and is refused inside QueueLimb.
    if (limb >= LimbCount(object)) return false;
    if (!QueueLimb(object, source, objectNumber, limb, collisionMode, valueA, shadowMode, valueB)) return false;
    return ProcessEntries();
}

// Every entry is copied and checked before any joins the world: one refused limb leaves the
// world as it was and the call answers false.
bool StaticWorld::ProcessEntries() {
    if (!root_) return false;
    struct Prepared {
        std::unique_ptr<MeshRecord> mesh, collision;
        int collisionMode = 0;
        int shadowMode = 0;
        ObjectRecord* object = nullptr;
    };
    // Holds the finished copies until all have passed. An early return destroys them through their
    // unique_ptr members, which is what leaves the world's lists unchanged.
    std::vector<Prepared> prepared;
    prepared.reserve(entries_.size());
    for (const StaticWorldEntry& entry : entries_) {
        const MeshRecord* from = entry.frame->mesh;
        Prepared p;
        p.mesh.reset(new (std::nothrow) MeshRecord);
        if (!p.mesh) return false;
        model::RefreshObjectMatrix(entry.object);
        // A mesh already placed in the world has its vertices in world space, so it is copied
        // without a matrix; applying one would move it twice.
        const bool place = !from->placedInWorld;
        D3DXMATRIX world = model::IdentityMatrix();
        if (place) {
            model::ComputeFrameWorldMatrix(entry.object, entry.frame, from);
            // Taken by value at once, because the frame belongs to the source object and its
            // matrix is written again for the next instance that shares it.
            world = entry.frame->world;
        }
        if (!model::CopyMeshWithMatrix(p.mesh.get(), from, place ? &world : nullptr)) return false;
        MeshRecord* copy = p.mesh.get();
        if (place) TurnTangentFrame(copy, world);
        CopyRenderSettings(copy, from);
        copy->bounds.worldValueA = from->bounds.worldValueA;
        copy->bounds.worldValueB = from->bounds.worldValueB;
        copy->worldObjectNumber = entry.objectNumber;
        copy->placedInWorld = 1;
        if (!MakeIndexedList(copy)) return false;
        model::ComputeMeshBounds(copy);
        if (!InsideBox(*copy, *root_)) return false;
        // The shell wins over the box: a limb asking for box collision together with a shadow from
        // its collision mesh gets a voxel shell. It starts from the copy, already in world space,
        // hence the null matrix.
        const bool shell = entry.collisionMode == kCollisionVoxelShell || entry.shadowMode == kShadowFromCollisionMesh;
        if (shell || entry.collisionMode == kCollisionBox) {
            p.collision.reset(new (std::nothrow) MeshRecord);
            if (!p.collision) return false;
            bool made = false;
            if (shell) {
                made = model::CopyMeshWithMatrix(p.collision.get(), copy, nullptr) &&
                       MakeIndexedList(p.collision.get());
                if (made)
                    geometry::BuildVoxelShellMesh(p.collision.get(), kVoxelCellsAcross, kVoxelCellsUp,
                                                  kVoxelCellsAcross);
            } else {
                // The box of the source's own bounds, placed as the mesh is.
                MeshRecord box;
                // Built in the source's own space and then transformed, so the box turns with the
                // limb instead of growing into a larger axis-aligned one.
                made = BuildBoundsBox(&box, from->bounds.minimum, from->bounds.maximum) &&
                       model::CopyMeshWithMatrix(p.collision.get(), &box, place ? &world : nullptr);
            }
            if (!made) return false;
            model::ComputeMeshBounds(p.collision.get());
        }
        copy->worldShadowMode = entry.shadowMode;
        p.collisionMode = entry.collisionMode;
        p.shadowMode = entry.shadowMode;
        p.object = entry.object;
        prepared.push_back(std::move(p));
    }
    // After the loop, placed counts the meshes that went in. If the third of four fails it is 2,
    // and only the first two are taken out again.
    std::size_t placed = 0;
    for (; placed < prepared.size(); ++placed)
        if (!vantor::objects::render::AddMeshToBuffers(prepared[placed].mesh.get(), false)) break;
    if (placed < prepared.size()) {
        for (std::size_t i = 0; i < placed; ++i)
            vantor::objects::render::RemoveMeshFromBuffers(prepared[i].mesh.get(), true);
        return false;
    }
    // Nothing here refuses an entry any more. Casters are registered before the moves, which empty
    // the pointers in p; the records themselves stay at the same address. One element goes into
    // each of the four lists per entry, null where there is no collision mesh, so that an index
    // means the same limb in all of them.
    for (Prepared& p : prepared) {
        p.object->inStaticWorld = 1;
        if (p.shadowMode == kShadowFromCollisionMesh && p.collision) AddShadowCaster(p.collision.get(), nullptr);
        if (p.shadowMode == kShadowFromMesh) AddShadowCaster(p.mesh.get(), nullptr);
        collisionMeshView_.push_back(p.collision.get());
        collisionMeshes_.push_back(std::move(p.collision));
        collisionModes_.push_back(p.collisionMode);
        meshes_.push_back(std::move(p.mesh));
    }
    entries_.clear();
    return true;
}

// Keeps a copy of the matrix but only a pointer to the mesh, which must outlive the caster entry.
// A null matrix means the vertices are already in world space. Each call also switches on the
// special pass in the core record and raises its shadowValue by one.
void StaticWorld::AddShadowCaster(MeshRecord* mesh, const D3DXMATRIX* world) {
    if (CoreRecord* core = ::GetCoreRecord()) {
        core->renderPassCount = 1;
        core->specialPass = 1;
        core->shadowValue += 1;
    }
    casters_.push_back({world ? *world : model::IdentityMatrix(), mesh});
}

// Null and already tracked objects are ignored, yet the answer is still true. Keeping each object
// once lets the list be walked without handling repeats.
bool StaticWorld::TrackObject(ObjectRecord* object) {
    if (object && !IsTracked(object)) tracked_.push_back(object);
    return true;
}

// Writes to the object, so it must still be alive. The visible byte is set even if the object was
// not tracked.
bool StaticWorld::UntrackObject(ObjectRecord* object) {
    if (!object) return true;
    tracked_.erase(std::remove(tracked_.begin(), tracked_.end(), object), tracked_.end());
    object->portalVisible = 1;
    return true;
}

bool StaticWorld::IsTracked(const ObjectRecord* object) const {
    return std::find(tracked_.begin(), tracked_.end(), object) != tracked_.end();
}

// Touches every tracked object, so it has to run while they all still exist.
void StaticWorld::UntrackAll() {
    for (ObjectRecord* o : tracked_) o->portalVisible = 1;
    tracked_.clear();
}

// Appends to the caller's vector without clearing it. The third list is left out because it only
// refers to batches of other nodes, which would then appear twice. A null holder adds a null
// entry.
void StaticWorld::GetNodeMeshes(std::vector<MeshRecord*>& meshes) {
    for (const auto& node : nodes_)
        for (int list = 0; list < 2; ++list)
            for (MeshHolder* h : node->meshLists[list]) meshes.push_back(h ? h->mesh : nullptr);
}

void StaticWorld::GetAreaMeshes(std::vector<MeshRecord*>& meshes) {
    // Bounded by areaCount_ rather than the array size, as the array holds one area more. A mesh
    // overlapping several areas is appended once for each.
    for (int a = 0; a < areaCount_; ++a)
        meshes.insert(meshes.end(), areas_[std::size_t(a)].meshes.begin(), areas_[std::size_t(a)].meshes.end());
}

// Compares addresses, so the pointer must come from areas_ itself. An answer of 0 may mean the
// first area or none found.
int StaticWorld::AreaIndex(const WorldArea* area) const {
    for (std::size_t i = 0; i < areas_.size(); ++i)
        if (&areas_[i] == area) return int(i);
    return 0;
}

const WorldArea* StaticWorld::AreaAtCell(int ix, int iy, int iz) const {
    // Each axis is checked by itself because a slot number alone can mislead: with 4 cells along
    // x, cell (4, 0, 0) would give slot 4, which belongs to (0, 1, 0).
    if (ix < 0 || iy < 0 || iz < 0 || ix >= cells_[0] || iy >= cells_[1] || iz >= cells_[2]) return nullptr;
    return cellGrid_.empty() ? nullptr : cellGrid_[std::size_t(CellSlot(ix, iy, iz))];
}

WorldArea* StaticWorld::CellArea(int ix, int iy, int iz) {
    return const_cast<WorldArea*>(std::as_const(*this).AreaAtCell(ix, iy, iz));
}

int StaticWorld::ReadStatistic(int kind) {
    if (kind == 3) return statistics_.cameraNode;
    if (kind == 4) return statistics_.nodeCount;
    if (kind < 6 || kind > 9) return 0;
    // Kinds 6 to 9 map to counters 0 to 3. The value is saved before the reset, so if counter 2
    // holds 12, kind 8 answers 12 and then 0 until it is raised again.
    int& counter = statistics_.counters[kind - 6];
    const int value = counter;
    if (kind >= 8) counter = 0;
    return value;
}

bool StaticWorldStub(int) { return true; }

}  // namespace vantor::objects::world
