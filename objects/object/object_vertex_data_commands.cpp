// Meshes by number and the locked-mesh vertex data.
#include "objects/object/object_vertex_data_commands.h"

#include <cstring>
#include <memory>

#include "objects/bsp/bsp_compiler.h"
#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/reduced_mesh.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"
#include "objects/model/tables.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_mesh_edits.h"
#include "objects/render/buffers.h"
#include "objects/render/render_manager.h"
#include "runtime/core/errors.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

namespace {

constexpr DWORD kFvfPointSize = 0x020;
// The count of texture sets sits in bits 8 to 11 of the format: 0x0200 under this mask, shifted
// right by 8, gives 2 sets.
constexpr DWORD kFvfTextureCountMask = 0x0F00;
constexpr int kFvfTextureCountShift = 8;
// Stages are valid from 0 to one below this, and are checked against it before they are added to a
// layout index.
constexpr int kMostStages = 8;

// The pointers are borrowed, not owned. A null mesh means nothing is locked; a null object means a
// numbered mesh is locked, and then the mode has no effect.
struct Lock {
    MeshRecord* mesh = nullptr;
    ObjectRecord* object = nullptr;
    int mode = 0;
};
// One record serves the whole program. A new lock simply overwrites the former one, whose unlock
// work is then not done.
Lock& Locked() {
    static Lock lock;
    return lock;
}

// True also proves that a mesh is locked, so callers may dereference it. The data size is tested
// besides the count: 4 vertices of stride 32 need 128 bytes, and with only 96 even vertex 0 is
// refused.
bool VertexInRange(int vertex) {
    const MeshRecord* m = Locked().mesh;
    return m && vertex >= 0 && vertex < m->vertexCount &&
           m->vertexData.size() >= std::size_t(m->vertexCount) * std::size_t(m->stride);
}

// The stride counts bytes but the layout offsets count floats: vertex 2 with stride 32 and offset
// 3 is at byte 64 + 12 = 76. Nothing is checked here, so call VertexInRange first.
float* FloatAt(MeshRecord& m, int vertex, int floatOffset) {
    return reinterpret_cast<float*>(m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride)) + floatOffset;
}

// An offset of 0 stands for an absent element, yet x really does lie at offset 0. The caller
// therefore names a second entry, presence, whose offset can't be 0 when the element exists;
// position x is tested through z. Bad vertices and absent elements read as 0.
float ReadEntry(int vertex, int entry, int presence) {
    if (!VertexInRange(vertex)) return 0.0f;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*Locked().mesh, layout) || layout.entry[presence] == 0) return 0.0f;
    float f;
    std::memcpy(&f, FloatAt(*Locked().mesh, vertex, layout.entry[entry]), 4);
    return f;
}

// After an edit that changed counts or the format: a mesh that had a backup gets a fresh one,
// and the locked object is re-batched.
void AfterWholeMeshEdit(MeshRecord& m, bool hadBackup) {
    // The old backup is dropped first because it follows the former count or format. Callers must
    // note whether there was one before they edit; a mesh without a backup isn't given one.
    if (hadBackup) {
        m.vertexBackup.clear();
        model::BackupMeshVertices(&m);
    }
    if (Locked().object) vantor::objects::render::CheckObjectRebatch(Locked().object);
}

// The table is grown to reach the number before the store, and ownership of the mesh passes to the
// table.
void StoreMade(int mesh, std::unique_ptr<MeshRecord> made) {
    model::GrowMeshTable(mesh);
    model::StoreMesh(mesh, std::move(made));
}

}  // namespace

// Drops the lock without any unlock work, for a record about to go away. A null argument must
// match nothing, hence the tests: a locked numbered mesh has a null object, and would otherwise be
// forgotten whenever null is passed for the object.
void ForgetVertexDataLock(const ObjectRecord* object, const MeshRecord* mesh) {
    Lock& l = Locked();
    if ((object && l.object == object) || (mesh && l.mesh == mesh)) l = Lock{};
}

}  // namespace vantor::objects::object

using namespace vantor::objects::object;
namespace model = vantor::objects::model;

// The range is tested before the lookup, so 0, negative numbers and numbers past the table give 0.
int MeshExist(int mesh) {
    const model::ObjectTables& t = model::Tables();
    return mesh >= 1 && mesh < t.meshTableLength && t.meshes.Find(mesh) ? 1 : 0;
}

void DeleteMesh(int mesh) {
    if (!model::CheckMesh(mesh)) return;
    // The lock goes first, while the record still exists; after the removal it would hold a
    // dangling pointer.
    ForgetVertexDataLock(nullptr, model::Tables().meshes.Find(mesh));
    model::Tables().meshes.Remove(mesh);
}

void MakeMeshFromObject(int mesh, int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r || !model::PrepareNewMesh(mesh)) return;
    model::MeshRecord* made = nullptr;
    if (!vantor::objects::geometry::BuildMeshFromObject(&made, r) || !made) return;
    // The builder hands back a raw pointer; wrapping it here gives it an owner. A failed build has
    // already returned, so nothing is stored.
    StoreMade(mesh, std::unique_ptr<MeshRecord>(made));
}

void ReduceMesh(int mesh, int targetVertices, int newMesh) {
    if (!model::CheckMesh(mesh)) return;
    MeshRecord* source = model::Tables().meshes.Find(mesh);
    if (!model::Tables().meshes.CheckLegal(newMesh)) return;
    model::MeshRecord* made = nullptr;
    if (!vantor::objects::geometry::ReduceMesh(source, targetVertices, &made) || !made) return;
    // Storing onto the source's own number replaces the source, so a lock on it must go before
    // that. This waits until the reduction has succeeded, since it reads the source and a failure
    // should leave the lock in place.
    if (newMesh == mesh) ForgetVertexDataLock(nullptr, source);
    StoreMade(newMesh, std::unique_ptr<MeshRecord>(made));
}

// The mode is stored as given and matters only on unlock, where a value other than 0, 1 or 2
// passes nothing on to the renderer.
void LockVertexDataForLimb(int object, int limb, int mode) {
    if (!model::CheckLimbNoInstance(object, limb)) return;
    ObjectRecord* r = model::FindObjectRecord(object);
    model::FrameRecord* frame = r->frameList[std::size_t(limb)];
    if (!frame || !frame->mesh) return;  // a limb without a mesh leaves the lock as it was
    Locked() = Lock{frame->mesh, r, mode};
}

void LockVertexDataForLimb(int object, int limb) { LockVertexDataForLimb(object, limb, 1); }

// With no object in the lock, UnlockVertexData only clears it; the 0 is just a filler for the
// mode.
void LockVertexDataForMesh(int mesh) {
    if (!model::CheckMesh(mesh)) return;
    Locked() = Lock{model::Tables().meshes.Find(mesh), nullptr, 0};
}

void UnlockVertexData() {
    Lock& l = Locked();
    // Only a limb's lock has work to do here; a numbered mesh has no object to re-batch.
    if (l.object && l.mesh) {
        switch (l.mode) {
            case 0:
                l.object->needsRebatch = 1;
                vantor::objects::render::MarkObjectRebatch(l.object);
                break;
            case 1: model::MarkVerticesChanged(*l.mesh); break;
            case 2:
                l.mesh->vertexBackup.clear();
                model::BackupMeshVertices(l.mesh);
                model::MarkVerticesChanged(*l.mesh);
                break;
            default: break;
        }
    }
    // Cleared in every case, so a second unlock finds nulls and does nothing.
    l = Lock{};
}

void SetVertexDataPosition(int vertex, float x, float y, float z) {
    // The range check also covers the case of no lock, so the mesh is dereferenced only after it
    // passes. The other per-vertex writers rely on this too.
    if (VertexInRange(vertex)) SetVertexPosition(*Locked().mesh, vertex, x, y, z);
}
void SetVertexDataNormals(int vertex, float x, float y, float z) {
    if (VertexInRange(vertex)) SetVertexNormal(*Locked().mesh, vertex, x, y, z);
}
void SetVertexDataDiffuse(int vertex, unsigned colour) {
    if (VertexInRange(vertex)) SetVertexDiffuse(*Locked().mesh, vertex, DWORD(colour));
}
void SetVertexDataUV(int vertex, float u, float v) {
    if (VertexInRange(vertex)) vantor::objects::object::SetVertexUV(*Locked().mesh, vertex, u, v);
}

void SetVertexDataUV(int vertex, int stage, float u, float v) {
    if (!VertexInRange(vertex) || stage < 0 || stage >= kMostStages) return;
    MeshRecord& m = *Locked().mesh;
    // A format of 0 has no texture count to raise, so such a mesh is left alone.
    if (m.fvf == 0) return;
    const int sets = int((m.fvf & kFvfTextureCountMask) >> kFvfTextureCountShift);
    // Stage 2 on a mesh with one set needs three: the count bits become 0x0300 and set 1 is gained
    // along with set 2. The other format bits are kept.
    if (sets < stage + 1) {
        const bool hadBackup = !m.vertexBackup.empty();
        const DWORD wanted = (m.fvf & ~kFvfTextureCountMask) | (DWORD(stage + 1) << kFvfTextureCountShift);
        vantor::objects::geometry::ConvertMeshFvf(&m, wanted);
        // Success is judged by the format the mesh ends up with. If it isn't the wanted one, the
        // coordinates are not written.
        if (m.fvf != wanted) return;
        AfterWholeMeshEdit(m, hadBackup);
        m.needsRebatch = 1;
    }
    model::FvfLayout layout;
    // The layout is read, and the vertex checked again, only now, because a conversion changes the
    // stride, the offsets and the data size.
    if (!model::GetMeshVertexLayout(m, layout) || !VertexInRange(vertex)) return;
    *FloatAt(m, vertex, layout.entry[model::kLayoutU + stage]) = u;
    *FloatAt(m, vertex, layout.entry[model::kLayoutV + stage]) = v;
    model::MarkVerticesChanged(m);
}

void SetVertexDataSize(int vertex, float size) {
    MeshRecord* m = Locked().mesh;
    if (!m) return;
    model::FvfLayout layout;
    // A format without the point-size bit has no such field, and writing at its offset would
    // overwrite another element of the vertex.
    if (VertexInRange(vertex) && (m->fvf & kFvfPointSize) && model::GetMeshVertexLayout(*m, layout))
        *FloatAt(*m, vertex, layout.entry[model::kLayoutPointSize]) = size;
    model::MarkVerticesChanged(*m);
}

void SetIndexData(int index, int value) {
    MeshRecord* m = Locked().mesh;
    // Both the count and the real array length are tested, as they are separate fields. A bad
    // position is ignored in silence, while a bad value is reported below.
    if (!m || index < 0 || index >= m->indexCount || std::size_t(index) >= m->indexData.size()) return;
    // A value past the vertices would reach the draw, one past 16 bits would wrap: the mesh's
    // indices cannot take either.
    if (value < 0 || value >= m->vertexCount || value > 0xFFFF) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        return;
    }
    m->indexData[std::size_t(index)] = std::uint32_t(value);
    m->needsRebatch = 1;
}

// Returns 0 for a bad position or without a lock, which can't be told apart from a real index of
// 0.
unsigned GetIndexData(int index) {
    const MeshRecord* m = Locked().mesh;
    if (!m || index < 0 || index >= m->indexCount || std::size_t(index) >= m->indexData.size()) return 0;
    return m->indexData[std::size_t(index)] & 0xFFFFu;
}

int GetVertexDataVertexCount() { return Locked().mesh ? Locked().mesh->vertexCount : 0; }
int GetVertexDataIndexCount() { return Locked().mesh ? Locked().mesh->indexCount : 0; }
float GetVertexDataPositionX(int vertex) { return ReadEntry(vertex, model::kLayoutX, model::kLayoutZ); }
float GetVertexDataPositionY(int vertex) { return ReadEntry(vertex, model::kLayoutY, model::kLayoutZ); }
float GetVertexDataPositionZ(int vertex) { return ReadEntry(vertex, model::kLayoutZ, model::kLayoutZ); }
float GetVertexDataNormalsX(int vertex) { return ReadEntry(vertex, model::kLayoutNormalX, model::kLayoutNormalZ); }
float GetVertexDataNormalsY(int vertex) { return ReadEntry(vertex, model::kLayoutNormalY, model::kLayoutNormalZ); }
float GetVertexDataNormalsZ(int vertex) { return ReadEntry(vertex, model::kLayoutNormalZ, model::kLayoutNormalZ); }
unsigned GetVertexDataDiffuse(int vertex) {
    if (!VertexInRange(vertex)) return 0;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*Locked().mesh, layout) || layout.entry[model::kLayoutDiffuse] == 0) return 0;
    DWORD colour;
    // The colour is copied as raw bits and not read through ReadEntry, which would return the same
    // four bytes as a float.
    std::memcpy(&colour, FloatAt(*Locked().mesh, vertex, layout.entry[model::kLayoutDiffuse]), 4);
    return colour;
}
float GetVertexDataU(int vertex, int stage) {
    // Checked before the stage is added to the entry index, which would otherwise run into other
    // elements. Each stage is its own presence test, so a set the mesh lacks reads as 0.
    if (stage < 0 || stage >= kMostStages) return 0.0f;
    return ReadEntry(vertex, model::kLayoutU + stage, model::kLayoutU + stage);
}
float GetVertexDataV(int vertex, int stage) {
    if (stage < 0 || stage >= kMostStages) return 0.0f;
    return ReadEntry(vertex, model::kLayoutV + stage, model::kLayoutV + stage);
}
float GetVertexDataU(int vertex) { return GetVertexDataU(vertex, 0); }
float GetVertexDataV(int vertex) { return GetVertexDataV(vertex, 0); }

void AddMeshToVertexData(int mesh) {
    if (!model::CheckMesh(mesh) || !Locked().mesh) return;
    MeshRecord& m = *Locked().mesh;
    // Noted before the merge, since the merge works on the same record and may change its backup.
    const bool hadBackup = !m.vertexBackup.empty();
    if (!MergeMeshes(&m, model::Tables().meshes.Find(mesh))) return;
    AfterWholeMeshEdit(m, hadBackup);
}

void DeleteMeshFromVertexData(int firstVertex, int endVertex, int firstIndex, int endIndex) {
    if (!Locked().mesh) return;
    MeshRecord& m = *Locked().mesh;
    const bool hadBackup = !m.vertexBackup.empty();
    // A refused range returns here, leaving the backup and the batching as they were.
    if (!DeleteMeshRange(&m, firstVertex, endVertex, firstIndex, endIndex)) return;
    AfterWholeMeshEdit(m, hadBackup);
}

namespace {

// The locked mesh as A, the numbered mesh as B, both where they stand.
void PerformMeshCsg(int mesh, bool (*operation)(MeshRecord*, const D3DXMATRIX&, MeshRecord*, const D3DXMATRIX&)) {
    if (!model::CheckMesh(mesh) || !Locked().mesh) return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    MeshRecord& m = *Locked().mesh;
    // Only a result that is too large is reported as an error; other failures pass in silence.
    // Both matrices are the identity, so the two meshes meet in their own coordinates.
    if (!operation(&m, identity, model::Tables().meshes.Find(mesh), identity) &&
        vantor::objects::bsp::CsgResultTooLarge())
        ReportRuntimeError(model::kErrorMeshSetupFailed);
    m.vertexBackup.clear();
    if (Locked().object) vantor::objects::render::CheckObjectRebatch(Locked().object);
}

}  // namespace

// The three cuts differ only in the operation passed on; checks, error report and re-batching are
// shared in PerformMeshCsg.
void PerformCsgUnionOnVertexData(int mesh) { PerformMeshCsg(mesh, vantor::objects::bsp::CsgUnion); }
void PerformCsgDifferenceOnVertexData(int mesh) { PerformMeshCsg(mesh, vantor::objects::bsp::CsgDifference); }
void PerformCsgClipOnVertexData(int mesh) { PerformMeshCsg(mesh, vantor::objects::bsp::CsgClip); }
