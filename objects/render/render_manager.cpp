// The render manager's record, lifecycle and per-frame update.
#include "objects/render/render_manager.h"

#include <algorithm>
#include <set>
#include <vector>

#include "objects/animation/posing.h"
#include "objects/animation/vertex_animation.h"
#include "objects/geometry/frustum.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/render/drawing.h"
#include "objects/render/passes.h"
#include "scene/camera/camera_library.h"

namespace vantor::objects::render {
namespace {

namespace model = vantor::objects::model;
namespace animation = vantor::objects::animation;

// The first mesh an object draws (its source's for an instance), or null.
const MeshRecord* FirstMesh(const ObjectRecord* object) {
    const ObjectRecord* source = object->instanceSource ? object->instanceSource : object;
    return source->meshList.empty() ? nullptr : source->meshList[0];
}

long long SortKey(const ObjectRecord* object) {
    const MeshRecord* mesh = FirstMesh(object);
    return mesh && !mesh->textures.empty() ? mesh->textures[0].image : 0;
}

template <typename T>
void Erase(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// What decides a mesh's device program, as far as the mesh decides it: its format, its
// switches and every texture stage.
using MeshKind = std::vector<int>;
MeshKind KindOf(const MeshRecord* m) {
    // The blending a ghost draws with is part of the rasteriser's compiled code.
    MeshKind kind{int(m->fvf),
                  m->lighting,
                  m->materialSet,
                  m->alphaFactorOn,
                  m->transparency,
                  m->fog,
                  MeshNeedsSpecular(m),
                  int(m->textures.size()),
                  m->ghost ? m->ghostMode + 1 : 0};
    for (const model::TextureSlot& t : m->textures) {
        kind.push_back(t.texture || t.extraTexture ? 1 : 0);
        kind.push_back(t.colourOperation);
        kind.push_back(t.coordinateMode);
    }
    return kind;
}

std::set<MeshKind>& PreparedKinds() {
    static auto* kinds = new std::set<MeshKind>;
    return *kinds;
}

// The object's meshes of a kind not prepared before; `take` counts them prepared.
std::vector<MeshRecord*> FreshMeshes(ObjectRecord* object, bool instanceAlpha, bool take) {
    std::vector<MeshRecord*> fresh;
    ForEachFrameMesh(object, [&](MeshRecord* mesh) {
        MeshKind kind = KindOf(mesh);
        kind.push_back(instanceAlpha);
        if (mesh->vertexCount > 0 && (take ? PreparedKinds().insert(kind).second : !PreparedKinds().contains(kind)))
            fresh.push_back(mesh);
    });
    return fresh;
}

// A light of the warm-up's own, one more than the scene has, turned on for a draw (and off by
// the caller); should the scene have a light of that number, the caller's state block puts it
// back.
constexpr DWORD kWarmLight = 0xFFFFFFF0u;
void SetWarmLight(IDirect3DDevice9* d, D3DLIGHTTYPE type) {
    D3DLIGHT9 light{};
    light.Type = type;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    light.Range = 1;
    light.Attenuation0 = 1;
    d->SetLight(kWarmLight, &light);
    d->LightEnable(kWarmLight, TRUE);
}

// Fog turned the other way for a warm-up draw, in the core's switch the draws read as well:
// on as FogOn turns it on, or off (twice puts it back).
void SetWarmFog(IDirect3DDevice9* d, CoreRecord* core) {
    core->fogOn = core->fogOn == 1 ? 0 : 1;
    d->SetRenderState(D3DRS_FOGENABLE, core->fogOn == 1 ? TRUE : FALSE);
    DWORD table = 0, vertex = 0;
    d->GetRenderState(D3DRS_FOGTABLEMODE, &table);
    d->GetRenderState(D3DRS_FOGVERTEXMODE, &vertex);
    if (core->fogOn == 1 && table == D3DFOG_NONE && vertex == D3DFOG_NONE)
        d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
}

}  // namespace

void StartRenderManager(IDirect3DDevice9* device, CoreRecord* core) {
    RenderManager& m = Manager();
    if (device != m.device) {
        ReleaseAllBuffers();
        m.screenQuad.Reset();
    }
    if (device != m.device) PreparedKinds().clear();
    m.device = device;
    m.core = core;
    m.caps = {};
    if (device) device->GetDeviceCaps(&m.caps);
    m.orderDirty = true;
    m.cullMode = m.defaultCullMode = kDefaultCullMode;
    m.shadowColour = kDefaultShadowColour;
    m.shadowSteps = kDefaultShadowSteps;
    m.shadowAlpha = kDefaultShadowAlpha;
    m.reflectionColour = kDefaultReflectionColour;
    m.stencilAvailable = true;
    m.rebatchPending = false;
    m.pass3.reserve(kPass3StartCapacity);
    m.projectionChanged = false;
    InstallSlotRelease();
}

void Teardown() {
    RenderManager& m = Manager();
    ReleaseAllBuffers();
    m.screenQuad.Reset();
    m.sorted.clear();
    m.visible.clear();
    m.listed.clear();
    m.sortKeys.clear();
    m.pass3.clear();
    m.programsWanted.clear();
    m.lastObjectCount = 0;
    m.orderDirty = true;
    m.placedSinceSweep = true;
    m.device = nullptr;
    ForgetCachedStates();
}

void MarkOrderDirty() { Manager().orderDirty = true; }
void SetStencilAvailable() { Manager().stencilAvailable = true; }
void ClearStencilAvailable() { Manager().stencilAvailable = false; }

bool UpdateRenderManager() {
    RenderManager& m = Manager();
    if (!m.device) return false;
    ResetStateCacheForFrame();
    if (!RebatchObjects()) return false;
    PrepareQueuedPrograms();
    AdvanceObjectAnimations();
    if (!geometry::BuildViewFrustum(m.device, 0)) return false;
    SortObjectsByTexture();
    if (!BuildAndPoseVisibleList()) return false;
    UploadChangedMeshes();
    return true;
}

bool RebatchObjects() {
    RenderManager& m = Manager();
    if (!m.rebatchPending) return true;
    auto& objects = model::Tables().objects;
    for (auto& entry : objects)
        if (entry.record->needsRebatch) RemoveObjectFromBuffers(entry.record.get());
    ReAddMarkedMeshes();
    for (auto& entry : objects) {
        if (!entry.record->needsRebatch) continue;
        AddObjectToBuffers(entry.record.get());
        entry.record->needsRebatch = 0;
    }
    m.orderDirty = true;
    m.rebatchPending = false;
    m.placedSinceSweep = true;
    return true;
}

void AdvanceObjectAnimations() {
    for (auto& entry : model::Tables().objects) {
        ObjectRecord* o = entry.record.get();
        if (o->playing) {
            o->currentFrame += o->speed;
            if (o->currentFrame >= o->endFrame) {
                if (o->looping) o->currentFrame = o->startFrame;
                else o->playing = 0;
            }
            if (o->speed < 0 && o->currentFrame < o->startFrame) {
                if (o->looping) o->currentFrame = o->endFrame;
                else o->playing = 0;
            }
            // The frame a play stops on is posed once more, though it no longer plays.
            if (!o->playing) o->frameChanged = 1;
        } else if (o->interpolating) {
            o->interpolationPosition += o->interpolationStep;
            if (o->interpolationPosition >= 1.0f) {
                o->currentFrame = o->interpolationTo;
                o->interpolating = 0;
            }
        }
        model::AnimationSet* set = o->animation;
        if (set && !set->frameRadius.empty() && !o->bounds.sphereCollision && !o->bounds.customBox) {
            model::BoundsBlock b;
            if (model::FrameBoundsAt(set, o->currentFrame, b)) {
                o->bounds.minimum = b.minimum;
                o->bounds.maximum = b.maximum;
                o->bounds.centre = b.centre;
                o->bounds.radius = b.radius;
                if (!o->meshList.empty() && o->meshList[0]) {
                    model::BoundsBlock& mb = o->meshList[0]->bounds;
                    mb.minimum = b.minimum;
                    mb.maximum = b.maximum;
                    mb.centre = b.centre;
                    mb.radius = b.radius;
                }
            }
        }
    }
}

void SortObjectsByTexture() {
    RenderManager& m = Manager();
    auto& objects = model::Tables().objects;
    const int count = int(objects.Count());
    if (count == m.lastObjectCount && !m.orderDirty) return;
    m.lastObjectCount = count;
    m.orderDirty = false;
    m.listed.clear();
    m.sortKeys.clear();
    m.sorted.clear();
    m.visible.clear();
    for (auto& entry : objects) {
        ObjectRecord* o = entry.record.get();
        // A meshless object has nothing to draw; an instance draws its source's meshes.
        if (!FirstMesh(o)) continue;
        m.sortKeys.push_back({SortKey(o), int(m.listed.size())});
        m.listed.push_back(o);
    }
    // Ascending image, creation order among equal images.
    std::sort(m.sortKeys.begin(), m.sortKeys.end());
    for (const auto& key : m.sortKeys) m.sorted.push_back(m.listed[size_t(key.second)]);
}

namespace {

// The radius an object is culled by. An instance is scaled on its own: its source's unscaled
// radius times its own largest scale (a source that is never culled keeps its instances drawn).
float CullRadius(const ObjectRecord* o) {
    if (!o->instanceSource) return o->bounds.cullRadius;
    const model::BoundsBlock& b = o->instanceSource->bounds;
    if (b.cullRadius <= 0) return b.cullRadius;
    const D3DXVECTOR3& s = o->transform.scale;
    const float largest = std::max({s.x, s.y, s.z});
    // Shadow volumes reach past the object, however it is scaled.
    if (o->instanceSource->castsShadow) return std::max(b.unscaledCullRadius * largest, b.cullRadius);
    return b.unscaledCullRadius * largest;
}

// Whether a listed object is drawn this frame: not being deleted, and locked, attached or
// inside the view.
bool TakenForDraw(ObjectRecord* o) {
    if (o->beingDeleted) return false;
    if (o->locked || o->transform.attached) {
        if (o->transform.attached && !model::IsObjectPresent(o->transform.attachTarget)) {
            o->transform.attached = 0;
            o->transform.attachTarget = 0;
            o->transform.attachLimb = 0;
        }
        return true;
    }
    const ObjectRecord* source = o->instanceSource ? o->instanceSource : o;
    const float r = CullRadius(o);
    if (r <= 0) return true;
    if (o->boundsDirty) {
        o->boundsDirty = 0;
        model::BuildObjectMatrix(o, nullptr);
        model::ComputeObjectBounds(o);
    }
    D3DXVECTOR3 centre;
    D3DXVec3TransformNormal(&centre, &source->bounds.centre, &o->transform.scaledRotation);
    o->bounds.collisionCentre = centre;
    o->bounds.collisionCentreValid = 1;
    D3DXVECTOR3 c = centre + o->transform.position;
    if (!source->frameList.empty() && source->frameList[0]) {
        const D3DXMATRIX& u = source->frameList[0]->user;
        c += D3DXVECTOR3(u._41, u._42, u._43);
    }
    return geometry::SphereInViewFrustum(c.x, c.y, c.z, r) || o->identityWorld == 1;
}

void PoseForDraw(ObjectRecord* o) {
    if (!o->visible || !o->portalVisible) return;
    // An instance shows its source's frames: the source is posed, at its own frame.
    ObjectRecord* posed = o->instanceSource ? o->instanceSource : o;
    animation::PoseFrameMatrices(posed, posed->currentFrame);
    animation::UpdateDetailLevel(o);
    animation::PoseObject(posed);
}

}  // namespace

bool BuildVisibleList() {
    RenderManager& m = Manager();
    m.visible.clear();
    m.specialVisible = 0;
    for (ObjectRecord* o : m.sorted) {
        if (!o) return false;
        if (!TakenForDraw(o)) continue;
        m.visible.push_back(o);
        m.specialVisible += o->specialDraw != 0;
    }
    return true;
}

void UpdateObjectsForDraw() {
    for (ObjectRecord* o : Manager().visible) PoseForDraw(o);
}

bool BuildAndPoseVisibleList() {
    RenderManager& m = Manager();
    // A missing entry ends the build before any object is posed.
    if (std::find(m.sorted.begin(), m.sorted.end(), nullptr) != m.sorted.end()) return BuildVisibleList();
    // Posing one object changes nothing another's test reads: each is posed as it is taken,
    // while its records are still at hand.
    m.visible.clear();
    m.specialVisible = 0;
    for (ObjectRecord* o : m.sorted) {
        if (!TakenForDraw(o)) continue;
        m.visible.push_back(o);
        m.specialVisible += o->specialDraw != 0;
        PoseForDraw(o);
    }
    return true;
}

void UploadChangedMeshes() {
    // Only a mark since the last sweep, or a mesh placed since, can have left a mesh to upload.
    RenderManager& m = Manager();
    const std::uint64_t marks = model::VerticesChangedMarks();
    if (marks == m.sweptVertexMarks && !m.placedSinceSweep) {
        UnlockVertexBuffers();
        return;
    }
    m.sweptVertexMarks = marks;
    m.placedSinceSweep = false;
    for (auto& entry : model::Tables().objects) {
        ForEachFrameMesh(entry.record.get(), [](MeshRecord* mesh) {
            if (!mesh->verticesChanged) return;
            UploadMeshVertices(mesh);
            mesh->verticesChanged = 0;
        });
    }
    UnlockVertexBuffers();
}

bool RenderAllObjects() {
    RenderManager& m = Manager();
    UpdateRenderManager();
    ResetCullMode();
    RenderStaticWorld();
    if (!m.device) return true;
    RenderPass(0);
    CoreRecord* core = m.core;
    if (!core) return true;
    if (core->specialPass == 2 && core->renderPassIndex == 0) RenderPass(1);
    if (m.stencilAvailable && core->specialPass == 1 && core->renderPassIndex == 0) {
        RenderPass(2);
        if (core->specialPass == 1) DrawStaticWorldShadows();
    }
    return true;
}

bool DrawObjectPass3() {
    if (!Manager().device) return true;
    ResetStateCacheForFrame();
    return RenderPass(3);
}

bool DrawObjectPass4() {
    if (!Manager().device) return true;
    ResetStateCacheForFrame();
    return RenderPass(4);
}

void ObjectRemovedFromRender(ObjectRecord* object) {
    RenderManager& m = Manager();
    CoreRecord* core = m.core;
    if (!object || !core) return;
    int mode = core->specialPass;
    if (object->castsShadow) {
        for (model::FrameRecord* f : object->frameList) {
            if (!f || !f->shadowMesh) continue;
            RemoveMeshFromBuffers(f->shadowMesh, true);
            delete f->shadowMesh;
            f->shadowMesh = nullptr;
        }
        m.rebatchPending = true;
        object->castsShadow = 0;
        if (--core->shadowValue <= 0) {
            core->shadowValue = 0;
            if (mode == 1) mode = 0;
        }
    }
    if (object->reflective) {
        object->reflective = 0;
        if (--core->reflectionValue <= 0) {
            core->reflectionValue = 0;
            if (mode == 2) mode = 0;
        }
    }
    if (mode != 0) return;
    // No special mode remains in force: the one still wanted, else plain one-pass drawing.
    core->specialPass = 0;
    core->renderPassCount = 1;
    if (core->shadowValue > 0) {
        core->specialPass = 1;
        core->renderPassCount = 1;
    }
    if (core->reflectionValue > 0) {
        core->specialPass = 2;
        core->renderPassCount = 2;
    }
}

void ForgetObject(ObjectRecord* object) {
    if (!object) return;
    RenderManager& m = Manager();
    object->beingDeleted = 1;
    RemoveObjectFromBuffers(object);
    ReAddMarkedMeshes();
    if (object->castsShadow || object->reflective) ObjectRemovedFromRender(object);
    Erase(m.sorted, object);
    Erase(m.visible, object);
    Erase(m.listed, object);
    Erase(m.pass3, object);
    std::erase_if(m.programsWanted, [object](const auto& wanted) { return wanted.first == object; });
    m.orderDirty = true;
}

void QueueObjectPrograms(ObjectRecord* object, bool instanceAlpha) {
    // The kinds it has now were prepared: nothing waits (whatever the kinds are by the frame,
    // as for a command that would have prepared them itself).
    if (!object || FreshMeshes(object, instanceAlpha, false).empty()) return;
    auto& wanted = Manager().programsWanted;
    const std::pair<ObjectRecord*, bool> entry{object, instanceAlpha};
    if (std::find(wanted.begin(), wanted.end(), entry) == wanted.end()) wanted.push_back(entry);
}

void PrepareQueuedPrograms() {
    std::vector<std::pair<ObjectRecord*, bool>> wanted;
    wanted.swap(Manager().programsWanted);
    for (const auto& [object, instanceAlpha] : wanted) PrepareObjectPrograms(object, instanceAlpha);
}

void PrepareObjectPrograms(ObjectRecord* object, bool instanceAlpha) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = m.device;
    if (!object || !d || !m.core) return;
    std::vector<MeshRecord*> fresh = FreshMeshes(object, instanceAlpha, true);
    // An instance with an alpha of its own draws its source's meshes by it.
    const MeshRecord* first = object->meshList.empty() ? nullptr : object->meshList[0];
    auto draw = [&](MeshRecord* mesh) {
        if (instanceAlpha) BeginInstanceAlpha(first, 0x80000000u);
        DrawMesh(mesh);
        m.instanceAlpha = false;
    };
    if (fresh.empty()) return;
    ComRef<IDirect3DStateBlock9> saved;
    if (FAILED(d->CreateStateBlock(D3DSBT_ALL, saved.Put()))) return;
    const int polygons = m.core->polygonCounter, draws = m.core->drawCounter;
    SetDefaultRenderStates();
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    const RECT nowhere{0, 0, 0, 0};
    d->SetScissorRect(&nowhere);
    for (MeshRecord* mesh : fresh) {
        // A mesh already placed is drawn where it is; a new one only for the while.
        const bool placed = SlotOf(mesh) != nullptr;
        if (!placed && !AddMeshToBuffers(mesh, true)) continue;
        // Also as it draws once the scene turns fog the other way, and, lit, once the scene
        // has one more light, directional or positional (from two lights on how many shine is
        // a uniform of the program; whether one or more, whether any is positional and whether
        // fog is on are its code).
        for (const bool fogTurned : {false, true}) {
            if (fogTurned) SetWarmFog(d, m.core);
            ResetStateCacheForFrame();
            draw(mesh);
            if (!mesh->lighting) continue;
            for (const D3DLIGHTTYPE type : {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT}) {
                ResetStateCacheForFrame();
                SetWarmLight(d, type);
                draw(mesh);
                d->LightEnable(kWarmLight, FALSE);
            }
        }
        SetWarmFog(d, m.core);  // back as the scene has it
        if (!placed) RemoveMeshFromBuffers(mesh, false);
    }
    EndPassStates();
    saved->Apply();
    ForgetCachedStates();
    m.core->polygonCounter = polygons;
    m.core->drawCounter = draws;
}

void ClearTextureRefInObjects(IDirect3DBaseTexture9* texture) {
    if (!texture) return;
    auto clearMesh = [texture](MeshRecord* mesh) {
        if (!mesh) return;
        for (model::TextureSlot& slot : mesh->textures)
            if (slot.texture == texture) slot.texture = nullptr;
        for (model::MultiMaterialRecord& group : mesh->materialGroups)
            if (group.texture == texture) group.texture = nullptr;
    };
    for (auto& entry : model::Tables().objects) {
        ForEachFrameMesh(entry.record.get(), clearMesh);
        // Shadow, bounds and detail meshes hold textures too.
        model::ForEachFrame(entry.record->root, [&](model::FrameRecord* f) {
            for (MeshRecord* m : {f->shadowMesh, f->boundsBoxMesh, f->boundsSphereMesh, f->detailMesh1, f->detailMesh2})
                clearMesh(m);
        });
    }
    for (auto& entry : model::Tables().objects)
        for (MeshRecord* mesh : entry.record->meshList) clearMesh(mesh);
    for (auto& entry : model::Tables().meshes) clearMesh(entry.record.get());
}

float DistanceToCamera(const ObjectRecord* object) {
    const vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(0);
    if (!object || !camera) return 0;
    D3DXVECTOR3 p = object->transform.position;
    if (object->transform.attached) {
        const ObjectRecord* target = model::FindObjectRecord(object->transform.attachTarget);
        if (target) {
            p = target->transform.position;
            if (target->transform.attached)
                if (const ObjectRecord* next = model::FindObjectRecord(target->transform.attachTarget))
                    p = next->transform.position;
        }
    }
    const D3DXVECTOR3 d = p - camera->position;
    return D3DXVec3Length(&d);
}

}  // namespace vantor::objects::render
