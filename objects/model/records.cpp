// Start values and release of the object records.
#include "objects/model/records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "objects/model/record_pool.h"

namespace vantor::objects::model {

// Records start on a cache line (record_pool.h); the placement is laid out from a line's start.
static_assert(offsetof(ObjectRecord, transform) % 64 == 0);

namespace {
// Governs how mesh, frame, animation and object records are allocated and torn down, and keeps the
// change counts that skinning is checked against. Meshes, frames and objects come from a pool per
// kind. Freeing runs downward: an object deletes its frame tree, a frame the meshes it holds, and
// a mesh its contents, with buffer slots and owned effects passed to release functions registered
// at run time. Because a mesh can be named by both a frame and the object's list, ownership is
// settled before anything is deleted.
std::uint64_t gVerticesChangedMarks = 0;
}  // namespace

// The byte is a flag, while the mesh's counter lets HoldsSkinOf notice a change made after the
// last skinning. Code that writes vertex data directly has to call this, or an outdated skin would
// still pass as current.
void MarkVerticesChanged(MeshRecord& mesh) {
    mesh.verticesChanged = 1;
    ++mesh.vertexChanges;
    ++gVerticesChangedMarks;
}

// Uses the smaller of boneCount and the bones present, with a negative count taken as 0: a count
// of 4 with 3 bones gives 3 matrices. The offset is multiplied first, then the bone's matrix; a
// bone without a matrix gets its offset alone.
void SkinMatrices(const MeshRecord& mesh, std::vector<D3DXMATRIX>& out) {
    const std::size_t bones = std::min(std::size_t(std::max(mesh.boneCount, 0)), mesh.bones.size());
    out.resize(bones);
    for (std::size_t i = 0; i < bones; ++i) {
        const D3DXMATRIX* bone = i < mesh.boneMatrices.size() ? mesh.boneMatrices[i] : nullptr;
        out[i] = bone ? mesh.bones[i].offset * *bone : mesh.bones[i].offset;
    }
}

// Call this after MarkVerticesChanged for the skinned vertices. In the other order the counter
// moves past the value stored here and the skin is at once taken as outdated.
void MarkSkinned(MeshRecord& mesh, const D3DXMATRIX* bones, std::size_t count) {
    mesh.skinnedAtChange = mesh.vertexChanges;
    mesh.skinnedBones.assign(bones, bones + count);
}

// True only if no vertex change was marked since MarkSkinned and the matrices match byte for byte.
// The byte comparison is strict: 0.0 and -0.0 differ, which costs a repeated skinning but never
// keeps a wrong one. An empty stored list never matches.
bool HoldsSkinOf(const MeshRecord& mesh, const std::vector<D3DXMATRIX>& bones) {
    return mesh.vertexChanges == mesh.skinnedAtChange && !mesh.skinnedBones.empty() &&
           mesh.skinnedBones.size() == bones.size() &&
           std::memcmp(mesh.skinnedBones.data(), bones.data(), bones.size() * sizeof(D3DXMATRIX)) == 0;
}

std::uint64_t VerticesChangedMarks() { return gVerticesChangedMarks; }

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The target is cleared first, so a null or overlong name leaves it empty, not cut short: 255
// characters are stored, 256 are not. The bounded length count reads no further than kNameCapacity
// characters.
void StoreName(std::string& target, const char* name) {
    target.clear();
    if (!name) return;
    const std::size_t length = strnlen(name, kNameCapacity);
    if (length < kNameCapacity) target.assign(name, length);
}

D3DMATERIAL9 LitDefaultMaterial() {
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Power = 10.0f;
    return m;
}

void TextureSlot::ReleaseExtra() { extraTexture.Reset(); }

namespace {

D3DMATERIAL9 WhiteMaterial() {
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Specular = {1, 1, 1, 1};
    m.Emissive = {1, 1, 1, 1};
    m.Power = 0;
    return m;
}

void (*gBufferSlotRelease)(MeshRecord&) = nullptr;
void (*gOwnedEffectRelease)(void*) = nullptr;

void DeleteMesh(MeshRecord*& mesh) {
    delete mesh;
    mesh = nullptr;
}

}  // namespace

// Each record kind's own pool (never destroyed: records may be freed at exit), or the
// general heap in sanitizer builds.
// clang-format off
#if VANTOR_RECORD_POOL_OFF
#define VANTOR_POOLED(Record)                                                                      \
    void* Record::operator new(std::size_t bytes) { return ::operator new(bytes); }               \
    void* Record::operator new(std::size_t bytes, const std::nothrow_t& n) noexcept {             \
        return ::operator new(bytes, n);                                                           \
    }                                                                                              \
    void Record::operator delete(void* record) noexcept { ::operator delete(record); }            \
    void Record::operator delete(void* record, const std::nothrow_t&) noexcept {                  \
        ::operator delete(record);                                                                 \
    }
#else
// The throwing form goes through the nothrow form and turns null into bad_alloc, so both draw on
// the same pool. The requested byte count is ignored because each place is sized for the record
// itself; a larger derived type must not use these operators. The nothrow delete is the one the
// language calls when a constructor throws after a nothrow new.
#define VANTOR_POOLED(Record)                                                                      \
    namespace {                                                                                    \
    RecordPool& Record##Pool() {                                                                   \
        static RecordPool* const pool = new RecordPool(sizeof(Record));                            \
        return *pool;                                                                              \
    }                                                                                              \
    }                                                                                              \
    void* Record::operator new(std::size_t bytes) {                                                \
        void* record = Record::operator new(bytes, std::nothrow);                                  \
        if (!record) throw std::bad_alloc();                                                       \
        return record;                                                                             \
    }                                                                                              \
    void* Record::operator new(std::size_t, const std::nothrow_t&) noexcept {                      \
        return Record##Pool().Take();                                                              \
    }                                                                                              \
    void Record::operator delete(void* record) noexcept { Record##Pool().Give(record); }          \
    void Record::operator delete(void* record, const std::nothrow_t&) noexcept {                  \
        Record##Pool().Give(record);                                                               \
    }
#endif
// clang-format on
VANTOR_POOLED(MeshRecord)
VANTOR_POOLED(FrameRecord)
VANTOR_POOLED(ObjectRecord)

MeshRecord::MeshRecord() : material(WhiteMaterial()) {}

MeshRecord::~MeshRecord() { FreeMeshContents(*this); }

void SetBufferSlotRelease(void (*release)(MeshRecord& mesh)) { gBufferSlotRelease = release; }
void SetOwnedEffectRelease(void (*release)(void* effect)) { gOwnedEffectRelease = release; }

// The registered function runs only for an effect this mesh owns. Pointer and flag are reset in
// either case, so a second call does nothing and an effect assigned later counts as owned until
// marked otherwise.
void ReleaseOwnedEffect(MeshRecord& mesh) {
    if (mesh.effect && !mesh.effectNotOwned && gOwnedEffectRelease) gOwnedEffectRelease(mesh.effect);
    mesh.effect = nullptr;
    mesh.effectNotOwned = 0;
}

void FreeMeshContents(MeshRecord& mesh) {
    // Runs first, while the mesh still has its data, counts and shaders for the release function
    // to look at.
    if (mesh.bufferSlot && gBufferSlotRelease) gBufferSlotRelease(mesh);
    ReleaseOwnedEffect(mesh);
    mesh.vertexShader.Reset();
    mesh.pixelShader.Reset();
    mesh.declarationObject.Reset();
    for (TextureSlot& slot : mesh.textures) slot.ReleaseExtra();
    mesh.textures.clear();
    mesh.textureCount = 0;
    mesh.vertexBackup = {};
    mesh.shadowPlan = {};
    mesh.vertexData = {};
    mesh.indexData = {};
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    mesh.bones.clear();
    mesh.boneCount = 0;
    mesh.boneFrames.clear();
    mesh.boneMatrices.clear();
    mesh.perMaterial.clear();
    mesh.materialGroups.clear();
    mesh.materialGroupCount = 0;
    mesh.faceAttributes.clear();
    mesh.poseFrames.clear();
    mesh.poseCount = 0;
}

FrameRecord::FrameRecord() = default;

FrameRecord::~FrameRecord() {
    DeleteMesh(mesh);
    DeleteMesh(shadowMesh);
    DeleteMesh(boundsBoxMesh);
    DeleteMesh(boundsSphereMesh);
    DeleteMesh(detailMesh1);
    DeleteMesh(detailMesh2);
    // Children and siblings go through DeleteFrameTree, which unlinks them first.
    if (child || sibling) {
        // Reached with links still set only when a frame is deleted directly; DeleteFrameTree
        // clears them beforehand. Each link is cleared before its tree is deleted, so this frame
        // no longer points at freed frames. Deleting a frame this way also deletes the siblings
        // after it.
        FrameRecord* rest = child;
        child = nullptr;
        if (rest) DeleteFrameTree(rest);
        rest = sibling;
        sibling = nullptr;
        if (rest) DeleteFrameTree(rest);
    }
}

// Walks the tree with its own stack instead of recursing, so a deep hierarchy or a long sibling
// chain cannot exhaust the call stack. Links are saved and cleared before each delete, which keeps
// the frame's destructor from deleting the same frames again. The siblings of the starting frame
// go too.
void DeleteFrameTree(FrameRecord* frame) {
    std::vector<FrameRecord*> pending;
    if (frame) pending.push_back(frame);
    while (!pending.empty()) {
        FrameRecord* f = pending.back();
        pending.pop_back();
        if (f->child) pending.push_back(f->child);
        if (f->sibling) pending.push_back(f->sibling);
        f->child = nullptr;
        f->sibling = nullptr;
        delete f;
    }
}

// Unlinks each following record before deleting it, so its destructor finds no next and the chain
// is freed in a loop, not by nested calls.
AnimationRecord::~AnimationRecord() {
    AnimationRecord* rest = next;
    next = nullptr;
    while (rest) {
        AnimationRecord* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

AnimationSet::~AnimationSet() {
    // Deleting the first track frees the whole chain of tracks behind it; the sets that follow are
    // then freed one by one.
    delete firstTrack;
    firstTrack = nullptr;
    AnimationSet* rest = next;
    next = nullptr;
    while (rest) {
        AnimationSet* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

ObjectRecord::ObjectRecord() = default;

ObjectRecord::~ObjectRecord() { FreeObject(*this); }

// The table gets its full size on the first call. Once kDeleteCallbackCapacity entries are in use,
// further ones are refused and the stored ones stay.
bool ObjectRecord::AddDeleteCallback(void (*function)(int, int), int userValue) {
    if (deleteCallbacks.empty()) deleteCallbacks.resize(kDeleteCallbackCapacity);
    if (callbackCount >= kDeleteCallbackCapacity) return false;
    deleteCallbacks[callbackCount++] = {function, userValue};
    return true;
}

void FreeObject(ObjectRecord& object) {
    // Meshes held by a frame are the frame's; the list frees only the others.
    std::vector<MeshRecord*> held;
    // Collected while the frames still exist, since deleting the tree frees these meshes and the
    // list's pointers to them could no longer be told from owned ones.
    ForEachFrame(object.root, [&](FrameRecord* f) {
        for (MeshRecord* m :
             {f->mesh, f->shadowMesh, f->boundsBoxMesh, f->boundsSphereMesh, f->detailMesh1, f->detailMesh2}) {
            if (m) held.push_back(m);
        }
    });
    // An instance shares its source's frames and meshes.
    if (object.instanceSource) {
        // Dropping the pointers here makes the deletions below find no frames or meshes, so the
        // source keeps its own.
        object.root = nullptr;
        object.meshList.clear();
    }
    for (MeshRecord*& m : object.meshList) {
        for (MeshRecord* h : held) {
            if (m == h) {
                // Cleared before the tree is deleted, or the loop further down would free the mesh
                // a second time.
                m = nullptr;
                break;
            }
        }
    }
    object.instanceLimbVisible.clear();
    DeleteFrameTree(object.root);
    object.root = nullptr;
    delete object.animation;
    object.animation = nullptr;
    object.frameList.clear();
    object.frameCount = 0;
    object.localsPosed = 0;
    // The same owned mesh may sit in the list twice; free it once.
    for (std::size_t i = 0; i < object.meshList.size(); ++i) {
        MeshRecord* m = object.meshList[i];
        if (!m) continue;
        for (std::size_t j = i + 1; j < object.meshList.size(); ++j) {
            // Later copies of the pointer are cleared before the delete: a list of A, B, A becomes
            // A, B, null, and A is freed once.
            if (object.meshList[j] == m) object.meshList[j] = nullptr;
        }
        delete m;
    }
    object.meshList.clear();
    object.meshCount = 0;
    object.userData.clear();
    // The callbacks are dropped here without being called.
    object.deleteCallbacks.clear();
    object.callbackCount = 0;
}

}  // namespace vantor::objects::model
