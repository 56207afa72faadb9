// The object library: set-up, refresh, the per-frame passes, finishing and deleting objects,
// and the services other libraries keep.
#include "objects/object/object_library.h"
#include "objects/object/object_effect_commands.h"
#include "objects/object/object_mesh_edits.h"
#include "objects/object/object_shader_commands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "objects/effects/mesh_effects.h"
#include "objects/lightmap/light_mapper.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_hooks.h"
#include "objects/object/object_limits.h"
#include "objects/render/buffers.h"
#include "objects/render/passes.h"
#include "objects/render/render_manager.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "scene/camera/camera_library.h"

namespace vantor::objects::object {

namespace model = vantor::objects::model;

namespace {

// The library's whole state, reached through State(). The core record and the set-up values
// outlive a device reset, so that RefreshD3D can start the library again from them.
struct Library {
    CoreRecord* core = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DCAPS9 caps{};
    HMODULE setupValues[4] = {};
    vantor::core::ImageLinks images;
    std::unique_ptr<vantor::objects::world::StaticWorld> world;
    unsigned char collisionResults[kCollisionResultBytes] = {};
    std::vector<char> effectErrorText;
    std::string libraryText;
    int shadowLight = -1;
    D3DXVECTOR3 shadowPoint;
    int failingFinishStep = 0;
};

Library& State() {
    // Built on first use, so it does not depend on the order in which global objects are
    // constructed.
    static Library library;
    return library;
}

// SetRenderState takes its float values as raw bits in a DWORD: 1.0f becomes 0x3F800000, not 1.
// The bytes are copied because reading a float through a DWORD pointer is undefined.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

bool FailStep(int step) {
    Library& s = State();
    if (s.failingFinishStep != step) return false;
    // The request works once: it is cleared as it fires, so the next object finishes normally.
    s.failingFinishStep = 0;
    return true;
}

void DropStaticWorld();

// Serves both the first set-up and the return after a device reset, so it sets every value anew
// and keeps its arguments for the next time.
void SetupObjectLibrary(HMODULE first, HMODULE second, HMODULE third, HMODULE fourth) {
    Library& s = State();
    s.setupValues[0] = first;
    s.setupValues[1] = second;
    s.setupValues[2] = third;
    s.setupValues[3] = fourth;
    s.images = vantor::core::GetImageLinks();
    s.device = GetD3DDevice();
    // Cleared first, so that without a device the capability questions below answer no.
    s.caps = {};
    if (s.device) {
        s.device->GetDeviceCaps(&s.caps);
        s.device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        s.device->SetRenderState(D3DRS_FOGCOLOR, 0);
        s.device->SetRenderState(D3DRS_FOGVERTEXMODE, kFogModeLinear);
        s.device->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
        s.device->SetRenderState(D3DRS_FOGEND, FloatBits(kFogEnd));
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0.1f, -0.7f, 0.2f};
        light.Range = kLightRange;
        light.Attenuation0 = 1.0f;
        s.device->SetLight(0, &light);
        s.device->LightEnable(0, TRUE);
    }
    // The old world goes through DropStaticWorld, which takes its meshes out of the buffers,
    // before the new one takes its place.
    DropStaticWorld();
    // A failed allocation gives null and no exception; the code that uses the world tests for
    // that.
    s.world.reset(new (std::nothrow) vantor::objects::world::StaticWorld);
    if (s.world) s.world->MakeRootArea(kRootAreaHalfSize, kRootAreaHalfSize, kRootAreaHalfSize);
    std::memset(s.collisionResults, 0, sizeof s.collisionResults);
    s.effectErrorText.clear();
}

bool RenderWorld() {
    // The world is looked up at each call, so the hook given to the render manager stays valid
    // when the world is replaced.
    if (State().world) State().world->Render();
    return true;
}

void DrawWorldShadows() {
    if (State().world) State().world->DrawLightShadows();
}

// The world's meshes sit in the render manager's buffers: it goes before they are released.
void DropStaticWorld() {
    Library& s = State();
    if (s.world) s.world->UntrackAll();
    s.world.reset();
}

void StartObjectLibrary(CoreRecord* core) {
    Library& s = State();
    s.core = core;
    // Overwritten only when there is a device, so the one found during set-up is kept otherwise.
    if (GetD3DDevice()) s.device = GetD3DDevice();
    vantor::objects::render::StartRenderManager(s.device, core);
    vantor::objects::render::SetStaticWorldHooks({RenderWorld, DrawWorldShadows});
    if (core) {
        core->renderPassCount = 1;
        core->specialPass = 0;
        core->shadowValue = 0;
        core->reflectionValue = 0;
    }
}

// A made object that cannot be finished leaves its number free.
bool Discard(int object) {
    model::Tables().objects.Remove(object);
    // The result is fixed so that FinishNewObject can discard and report failure in one return.
    return false;
}

}  // namespace

void Constructor(HMODULE first, HMODULE second, HMODULE third, HMODULE fourth) {
    SetupObjectLibrary(first, second, third, fourth);
}

// Goes from the users to what they use: objects first, then light map pages, world, shaders and
// effects. The render manager comes last, because the deletions before it still call into it.
void Destructor() {
    DestroyAllObjects();
    vantor::objects::lightmap::GetLightMapper().ReleasePages();
    DropStaticWorld();
    ReleaseShaderSlots();
    ReleaseEffects();
    vantor::objects::render::Teardown();
}

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) {
    StartObjectLibrary(record);
    // Meshes drawn through effects and shader-built shadows need the effect library's calls.
    vantor::objects::effects::InstallMeshEffects();
}

// Mode 0 takes everything down before the device goes, and mode 1 builds the library up again;
// other values do nothing. Objects and effects are not brought back, so the program has to load
// them again.
void RefreshD3D(int mode) {
    Library& s = State();
    if (mode == 0) {
        DestroyAllObjects();
        vantor::objects::lightmap::GetLightMapper().ReleasePages();
        DropStaticWorld();
        ReleaseShaderSlots();
        ReleaseEffects();
        vantor::objects::render::Teardown();
        // GetDevice gives null from here until the set-up for mode 1 has fetched a device.
        s.device = nullptr;
    } else if (mode == 1) {
        SetupObjectLibrary(s.setupValues[0], s.setupValues[1], s.setupValues[2], s.setupValues[3]);
        StartObjectLibrary(s.core);
    }
}

// The passes are the render manager's; it renders the static world in the object pass.
void StencilPassStart() { vantor::objects::render::BeginStencilEffects(); }
void DrawAllObjects() { vantor::objects::render::RenderAllObjects(); }
void DrawObjectPass3() { vantor::objects::render::DrawObjectPass3(); }
void StencilPassEnd() { vantor::objects::render::FinishStencilEffects(); }
void DrawObjectPass4() { vantor::objects::render::DrawObjectPass4(); }

// Turns a record already in the table into a usable object: frame list, bones, animation, vertex
// backup, bounds, transform, then placing. On failure it removes the record, so pointers to it are
// dead after false.
bool FinishNewObject(int object, float radius) {
    ObjectRecord* r = model::FindObjectRecord(object);
    if (!r) return false;
    // A record whose frame list comes out empty has nothing to draw and counts as a failure too.
    if (FailStep(2) || !model::BuildFrameList(r) || r->frameList.empty()) {
        ReportRuntimeError(model::kErrorObjectNotMade);
        return Discard(object);
    }
    model::AnimationSet* set = r->animation;
    // Bones are bound for an object without animation, with an empty set, or with a keyframed
    // first track. A first track that is not keyframed skips this and keeps the links it came
    // with.
    if ((!set || !set->firstTrack || set->firstTrack->keyframed) && !r->meshList.empty()) {
        model::ResetMeshListBoneLinks(r);
        model::BindMeshListBones(r, r->root);
        // A set without tracks is dropped, so that later code can take a present set to have a
        // first track.
        if (set && !set->firstTrack) {
            delete r->animation;
            r->animation = nullptr;
        }
    }
    model::PrepareObjectAnimation(r);
    // These are the vertices RestoreObjectVertices goes back to, so the backup is taken before the
    // object is ever shown in a pose.
    for (MeshRecord* m : r->meshList) model::BackupMeshVertices(m);
    // Makes the world matrices of all frames count as out of date, so that they are worked out
    // anew.
    for (model::FrameRecord* f : r->frameList) f->worldValid = 0;
    r->bounds.cullRadius = kNewObjectCullRadius;
    r->frameChanged = 1;
    if (FailStep(7) || !model::ComputeObjectBounds(r)) return Discard(object);
    model::ResetObjectTransform(r);
    r->bounds.collisionType = 1;
    r->bounds.sphereCollision = 1;
    // The special value can be replaced only now, since the bounding radius has just been
    // computed.
    if (radius == kUseBoundingRadius) radius = r->bounds.radius;
    vantor::camera::AutoPlaceCamera(0, 0, 0, radius);
    r->creationMode = model::Tables().creationMode;
    // Placed in the buffers by the render manager's next update; its programs made now.
    vantor::objects::render::MarkObjectRebatch(r);
    vantor::objects::render::PrepareObjectPrograms(r);
    return true;
}

// Removes the record without running delete callbacks; DeleteObject and DeleteObjects run them
// beforehand. Gives false when the number holds nothing.
bool DeleteObjectRecord(int object) {
    if (!model::IsObjectPresent(object)) return false;
    model::ObjectTables& t = model::Tables();
    ObjectRecord* r = t.objects.Find(object);
    r->beingDeleted = 1;
    if (r->instanceSource) {
        r->instanceLimbVisible.clear();
        --r->instanceSource->instanceCount;  // a source deletes its instances first: it is there
    } else if (r->instanceCount > 0) {
        // Its instances draw its frames and meshes: they go first.
        std::vector<int> instances;
        // The numbers are collected before anything is deleted, because each deletion removes an
        // entry from the table being walked.
        for (auto& entry : t.objects) {
            if (entry.record->instanceSource == r) instances.push_back(entry.number);
        }
        // Goes one level deep: an instance takes the branch above, which lowers this object's
        // instance count and deletes nothing further.
        for (int n : instances) DeleteObjectRecord(n);
    }
    // The world, the render manager and the vertex data lock all refer to the record, so each must
    // let go before the table frees it.
    if (State().world) State().world->UntrackObject(r);
    vantor::objects::render::ForgetObject(r);
    ForgetVertexDataLock(r, nullptr);
    t.objects.Remove(object);
    return true;
}

void DestroyAllObjects() {
    Library& s = State();
    model::ObjectTables& t = model::Tables();
    // In number order, as a walk over the table would; instances go with their sources.
    std::vector<int> numbers;
    for (auto& entry : t.objects) numbers.push_back(entry.number);
    std::sort(numbers.begin(), numbers.end());
    {
        // Nothing survives, so nothing is placed again between the deletions.
        vantor::objects::render::ReAddHold hold;
        // A number whose object already went with its source is simply passed over, since
        // DeleteObjectRecord tests for presence first.
        for (int n : numbers) DeleteObjectRecord(n);
    }
    if (s.world) s.world->UntrackAll();
    s.world.reset();
    t.objects.Clear();
    // While the core reports an activated window the mesh table is kept; without a core or that
    // mark it is emptied as well.
    if (!s.core || !s.core->windowActivated) {
        // The meshes go with their table: the length starts again from 0.
        t.meshes.Clear();
        t.meshTableLength = 0;
    }
}

ObjectRecord* GetObjectPointer(int object) { return model::GetObjectChecked(object, false); }

// Mode 1 hands out a new block that belongs to the caller; a call with another mode frees the
// block and clears the pointer. Both must go through here, so that the same library allocates and
// frees it.
void GetMeshData(int mesh, DWORD* fvf, DWORD* stride, DWORD* vertexCount, BYTE** data, DWORD* size, int mode) {
    if (mode != 1) {
        if (data) {
            delete[] * data;
            *data = nullptr;
        }
        return;
    }
    if (!model::CheckMesh(mesh) || !fvf || !stride || !vertexCount || !data || !size) return;
    const MeshRecord* source = model::Tables().meshes.Find(mesh);
    // A plain copy: the vertices leave as they are (a copy through a matrix would renormalise
    // the normals).
    MeshRecord copy;
    if (!model::CloneMeshGeometry(&copy, source)) return;
    // The caller gets no indices, so each triangle must carry its own three vertices: a box of 24
    // vertices and 36 indices leaves as 36 vertices.
    model::UnindexMesh(&copy);
    // At least one byte is asked for, so that an empty mesh still gives a real block.
    BYTE* block = new (std::nothrow) BYTE[copy.vertexData.size() ? copy.vertexData.size() : 1];
    // The caller's values are written only after this point, so a failure leaves them untouched.
    if (!block) return;
    std::copy(copy.vertexData.begin(), copy.vertexData.end(), block);
    *fvf = copy.fvf;
    *stride = DWORD(copy.stride);
    *vertexCount = DWORD(copy.vertexCount);
    *data = block;
    *size = DWORD(copy.vertexData.size());
}

void MakeMeshFromData(int mesh, DWORD fvf, DWORD stride, const BYTE* data, DWORD vertexCount) {
    if (!model::PrepareNewMesh(mesh)) return;
    auto record = std::make_unique<MeshRecord>();
    // Both numbers are cast to int below, and anything above INT32_MAX would turn negative there.
    // The data is read as a triangle list, the same layout GetMeshData hands out.
    if (vertexCount > DWORD(INT32_MAX) || stride > DWORD(INT32_MAX) ||
        !model::FillMeshFromVertices(record.get(), fvf, int(stride), data, int(vertexCount), D3DPT_TRIANGLELIST)) {
        ReportRuntimeError(model::kErrorMeshSetupFailed);
        return;
    }
    model::StoreMesh(mesh, std::move(record));
}

void ScaleChangedHook(void*) {}

void SetInstanceAccept(BYTE accept) { model::Tables().instanceAccept = accept; }

char* GetLibraryText(char* previous) {
    Library& s = State();
    if (!s.core || !s.core->stringService) return nullptr;
    if (previous) s.core->stringService(&previous, 0);
    char* text = nullptr;
    // One byte more than the text is asked for, to hold the closing zero that is copied with it.
    s.core->stringService(&text, int(s.libraryText.size()) + 1);
    if (text) std::memcpy(text, s.libraryText.c_str(), s.libraryText.size() + 1);
    return text;
}

bool GetObjectOrientation(int object, vantor::core::ObjectOrientation* out) {
    ObjectRecord* r = model::FindObjectRecord(object);
    if (!model::HoldsObject(r) || !out) return false;
    // Called first because the look, up and right vectors are copied out just below.
    model::ResetObjectDirections(r);
    const model::PositionBlock& b = r->transform;
    out->look = b.look;
    out->up = b.up;
    out->right = b.right;
    out->angles[0] = b.angles.x;
    out->angles[1] = b.angles.y;
    out->angles[2] = b.angles.z;
    out->freeFlight = b.freeRotation;
    out->freeRotation = b.freeRotationMatrix;
    out->rotationOrder = BYTE(b.rotationOrder);
    return true;
}

bool CanUseStencil() {
    Library& s = State();
    if (!s.device) return false;
    const DWORD wanted = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCR |
                         D3DSTENCILCAPS_DECR;
    if (!(s.caps.StencilCaps & wanted)) return false;
    // GetDepthStencilSurface adds a reference to the surface; the holder gives it back on every
    // way out.
    ComRef<IDirect3DSurface9> depth;
    if (FAILED(s.device->GetDepthStencilSurface(depth.Put())) || !depth) return false;
    D3DSURFACE_DESC desc{};
    depth->GetDesc(&desc);
    // These formats carry 8, 1 and 4 stencil bits. The surface in use has to have them; what the
    // device could do with another surface does not count.
    return desc.Format == D3DFMT_D24S8 || desc.Format == D3DFMT_D15S1 || desc.Format == D3DFMT_D24X4S4;
}

bool HasUserClipPlane() { return State().caps.MaxUserClipPlanes >= 1; }

bool HasBumpEnvMap() {
    const D3DCAPS9& c = State().caps;
    return (c.TextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE)) &&
           c.MaxTextureBlendStages > 2;
}

bool HasBlendDiffuseAlpha() {
    return State().caps.TextureOpCaps &
           (D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_PREMODULATE | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR);
}

bool HasDotProduct3() {
    const D3DCAPS9& c = State().caps;
    return (c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) && c.MaxTextureBlendStages > 1;
}

int FormatBitsPerPixel(int format) { return vantor::display::BitsPerPixel(static_cast<D3DFORMAT>(format)); }

// Packs a direction into a colour, as normal maps store it: -1 becomes 1, 0 becomes 128 and 1
// becomes 255. The vector (0, 0, 1) with alpha 1 gives 0xFF8080FF. Components are expected within
// -1 to 1.
DWORD VectorToColour(const D3DXVECTOR3& v, float alpha) {
    const DWORD a = DWORD(alpha * 255.0f) & 0xFF;
    const DWORD r = DWORD(127.0f * v.x + 128.0f) & 0xFF;
    const DWORD g = DWORD(127.0f * v.y + 128.0f) & 0xFF;
    const DWORD b = DWORD(127.0f * v.z + 128.0f) & 0xFF;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

vantor::objects::world::StaticWorld* GetStaticWorld() { return State().world.get(); }

// True only when a new world stands; a call that just removes the old one gives false. Unlike the
// set-up, this makes no root area in the new world.
bool ReplaceStaticWorld(bool makeNew) {
    DropStaticWorld();
    if (!makeNew) return false;
    State().world.reset(new (std::nothrow) vantor::objects::world::StaticWorld);
    return State().world != nullptr;
}
IDirect3DDevice9* GetDevice() { return State().device; }
CoreRecord* GetObjectLibraryCore() { return State().core; }
const D3DCAPS9& DeviceCaps() { return State().caps; }
const vantor::core::ImageLinks& ImageServices() { return State().images; }

}  // namespace vantor::objects::object

// Takes effect at the next object that reaches the named step, and stays set until then.
void vantor::testing::FailObjectFinishStep(int step) { vantor::objects::object::State().failingFinishStep = step; }
