// The render passes and the stencil effects.
#include "objects/render/passes.h"

#include <algorithm>

#include "objects/geometry/shadow_mesh.h"
#include "objects/geometry/shadow_volume.h"
#include "objects/model/transform.h"
#include "objects/render/drawing.h"
#include "objects/render/prefetch.h"
#include "objects/render/render_manager.h"
#include "runtime/display/pass_states.h"
#include "scene/camera/camera_library.h"

namespace vantor::objects::render {
namespace {

namespace model = vantor::objects::model;

// XYZRHW vertices are already in screen coordinates, so Direct3D skips transforms and lighting for
// them and the quad does not depend on the current matrices.
constexpr DWORD kScreenQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The field order must match kScreenQuadFvf: four floats of position, then the colour, 20 bytes in
// all. Its size is also the stream stride.
struct QuadVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// Set through SetStaticWorldHooks. The two functions that use it test their hook first, so an
// unset hook means no drawing.
StaticWorldHooks gWorld;

IDirect3DDevice9* Device() { return Manager().device; }

// Each camera has one bit in the object's mask: 0x5 shows it to cameras 0 and 2. The mask of 31
// keeps the shift in range, so camera 33 shares bit 1, and without a core camera 0 is assumed.
bool ForThisCamera(const ObjectRecord* o) {
    const CoreRecord* core = Manager().core;
    const int camera = core ? core->cameraBeingRendered : 0;
    return (o->cameraMask >> (camera & 31)) & 1u;
}

// Draws the ordinary objects and brings shadow volumes up to date for Pass2. Objects of the static
// world are left out, as are reflective ones, which Pass1 draws, and special ones, which belong to
// the later passes.
bool Pass0() {
    RenderManager& m = Manager();
    const CoreRecord* core = m.core;
    ObjectPrefetch ahead(m.visible);
    for (std::size_t i = 0; i < m.visible.size(); ++i) {
        ahead.Ahead(std::ptrdiff_t(i));
        ObjectRecord* o = m.visible[i];
        if (!ForThisCamera(o) || o->inStaticWorld || o->specialDraw || o->reflective) continue;
        // The distance is refreshed before the draw, so DrawObject finds the value for this camera
        // when detail levels are on.
        if (o->detailOn) o->transform.cameraDistance = DistanceToCamera(o);
        if (!DrawObject(o)) return false;
        // Casters' processor-made volumes follow the light (and the pose just drawn).
        if (!core || core->specialPass != 1 || !m.stencilAvailable || !o->visible || !o->castsShadow) continue;
        // Done after DrawObject because the volume has to match the pose of this draw. Pass2 then
        // uploads the volumes whose vertices changed.
        for (model::FrameRecord* f : o->frameList)
            vantor::objects::geometry::UpdateFrameShadow(Device(), f, o->transform.world, m.shadowLight, m.shadowPoint);
    }
    return true;
}

// Marks the visible pixels of the mirrors with 1 in the stencil buffer and notes the mirror's
// plane. BeginStencilEffects later reads the plane and the marks to draw the reflection.
bool Pass1() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    bool any = false;
    for (ObjectRecord* o : m.visible) {
        if (!ForThisCamera(o) || !o->reflective) continue;
        // The first reflective object supplies the one plane that is kept; further mirrors are
        // marked as well but reflect about that same plane. With no mirror in view, neither the
        // states nor the stencil are touched.
        if (!any) {
            const D3DXVECTOR3 p = o->transform.position, n = o->transform.look;
            // The object's position is a point on the plane and its look vector is the normal, so
            // the mirror faces along its look direction.
            D3DXPlaneFromPointNormal(&m.mirrorPlane, &p, &n);
            m.mirrorPoint = p;
            m.mirrorClipPlane = o->clipPlaneAvailable != 0;
            SetRenderStateCached(D3DRS_STENCILENABLE, TRUE);
            SetRenderStateCached(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            SetRenderStateCached(D3DRS_STENCILREF, 1);
            SetRenderStateCached(D3DRS_STENCILMASK, 0xFFFFFFFF);
            SetRenderStateCached(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
            SetRenderStateCached(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
            // The stencil test is set to pass everywhere, so the depth test decides: a hidden
            // pixel keeps its 0, and a visible one is replaced by the reference value 1.
            SetRenderStateCached(D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO);
            SetRenderStateCached(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
            // Source times zero plus destination times one leaves the picture as it is, so the
            // draw changes the stencil without changing colours.
            SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
            d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            // The cache claims the plain flags, so a plain mesh keeps the marking states.
            m.transparency = 0;
            m.ghost = 0;
            m.depthWrite = 1;
            any = true;
        }
        if (!DrawObject(o)) return false;
    }
    // The device and the manager's remembered flags are put back together, so that the next draw
    // compares against what is really set.
    if (any) {
        SetRenderStateCached(D3DRS_STENCILENABLE, FALSE);
        SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
        SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
        m.depthWrite = 1;
        m.transparency = 0;
        m.ghost = 0;
    }
    return true;
}

// Draws the shadow volumes of the casters, which count in the stencil buffer. FinishStencilEffects
// turns the counts into darkening.
bool Pass2() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    bool begun = false;
    D3DLIGHT9 savedLight{};
    BOOL savedEnabled = FALSE;
    for (ObjectRecord* o : m.visible) {
        if (!ForThisCamera(o) || !o->visible || o->shadowHidden) continue;
        // An instance has the volumes of its source drawn at its own place: the frames come from
        // source, the transform from o.
        ObjectRecord* source = o->instanceSource ? o->instanceSource : o;
        if (!source->castsShadow) continue;
        // States and light 0 are changed at the first caster, so a view without casters costs no
        // device calls here.
        if (!begun) {
            BeginShadowVolumeStates();
            // Light 0 is saved because it is lent to the volumes as a white point light at the
            // shadow light's position; the end of the pass puts it back.
            d->GetLight(0, &savedLight);
            d->GetLightEnable(0, &savedEnabled);
            D3DLIGHT9 light{};
            light.Type = D3DLIGHT_POINT;
            light.Diffuse = {1, 1, 1, 1};
            light.Range = 5000.0f;
            light.Attenuation0 = 1.0f;
            const D3DXVECTOR3 at =
                vantor::objects::geometry::FindShadowLight(d, m.shadowLight, m.shadowPoint, 0, m.shadowPoint).position;
            light.Position = {at.x, at.y, at.z};
            d->SetLight(0, &light);
            begun = true;
        }
        // The object's world matrix is built first, because the frame matrices and the volume
        // placement below depend on it.
        model::BuildObjectMatrix(o, nullptr);
        for (model::FrameRecord* f : source->frameList) {
            if (!f || !f->shadowMesh) continue;
            model::ComputeFrameWorldMatrix(o, f, f->shadowMesh);
            // A cull radius of exactly -1 is a mark, not a size. It picks out the volumes posed by
            // the processor, which need an upload and their own placement.
            if (f->shadowMesh->bounds.unscaledCullRadius == -1.0f) {
                // Posed in pass 0 of this frame, after the frame's upload; a rigid volume's pose
                // moves only vertices, so its indices stay as placed, while a skinned one draws
                // the triangles of this pose's outline (placed again when its form changed
                // after it was placed).
                MeshRecord* volume = f->shadowMesh;
                if (volume->verticesChanged) {
                    bool sent = volume->shadowPlan ? UploadMeshDrawnRange(volume) : UploadMeshVerticesOnly(volume);
                    // When the upload of a skinned volume fails, the mesh is taken out of the
                    // buffers, placed again and sent once more. A rigid volume gets no second try.
                    if (!sent && volume->shadowPlan && RemoveMeshFromBuffers(volume, false) &&
                        AddMeshToBuffers(volume, source->creationMode != 0))
                        sent = UploadMeshDrawnRange(volume);
                    // The mark is cleared after a successful upload, so a failed one is tried
                    // again at the next draw. The buffers must be unlocked before they are drawn
                    // from.
                    if (sent) {
                        volume->verticesChanged = 0;
                        UnlockVertexBuffers();
                    }
                }
                // Each limb's volume sits where its limb is: combined, then the object's world.
                if (!SetWorldCached(vantor::objects::geometry::ShadowVolumePlacement(*f, o->transform.world)))
                    return false;
                DrawShadowVolumes(1, &f, nullptr);
                continue;
            }
            // Other volumes are drawn as ordinary meshes with the frame's world matrix that was
            // computed above.
            SetWorldCached(f->world);
            if (!DrawMesh(f->shadowMesh)) return false;
        }
    }
    if (begun) {
        EndShadowVolumeStates();
        d->SetLight(0, &savedLight);
        d->LightEnable(0, savedEnabled);
    }
    return true;
}

// Collects transparent and ghost objects in m.pass3, sorts them from far to near and draws them,
// since blending needs what lies behind to be there first.
bool Pass3() {
    RenderManager& m = Manager();
    // Cleared before the early return, so no object pointers from an earlier call stay in the
    // list.
    m.pass3.clear();
    // Every object drawn here is special (specialDraw): with none visible there is none to find.
    if (m.specialVisible == 0) return true;
    const vantor::camera::CameraRecord* camera = vantor::camera::GetCameraPointer(0);
    const float far = camera ? camera->farClip : 0.0f;
    float surface = kNoSurfaceHeight;
    bool anySurface = false;
    for (ObjectRecord* o : m.visible) {
        // Objects that are locked or ignore depth are left to Pass4.
        if (!ForThisCamera(o) || !(o->ghost || o->transparent) || o->noDepth || o->locked) continue;
        if (o->surfaceLayer) {
            // Surface layers are sorted as if they lay at the far clip distance. This puts them
            // before the nearer objects above them, whatever the real distance.
            o->transform.cameraDistance = far;
            // Keeps the height of the lowest surface. The starting value kNoSurfaceHeight gives
            // way to a lower one.
            surface = std::min(surface, o->transform.position.y);
            anySurface = true;
        } else {
            o->transform.cameraDistance = DistanceToCamera(o);
        }
        m.pass3.push_back(o);
    }
    if (anySurface) {
        // What lies below a water surface is drawn before it.
        for (ObjectRecord* o : m.pass3) {
            if (o->surfaceLayer) continue;
            // Takes the object's full scaled height off its position: at y 5, with bounds 4 high
            // and a scale of 2, the bottom is taken as -3.
            const float bottom = o->transform.position.y -
                                 (o->bounds.maximum.y - o->bounds.minimum.y) * o->transform.scale.y;
            // Adding the far distance lifts the object past the surfaces in the sort. With a far
            // clip of 1000, an object 30 away gets 1030 and is drawn before a surface at 1000.
            if (bottom < surface) o->transform.cameraDistance += far;
        }
    }
    // The sort is stable so that objects at equal distances, such as several surfaces, keep the
    // order of m.visible and do not swap from frame to frame.
    std::stable_sort(m.pass3.begin(), m.pass3.end(), [](const ObjectRecord* a, const ObjectRecord* b) {
        return a->transform.cameraDistance > b->transform.cameraDistance;
    });
    for (ObjectRecord* o : m.pass3)
        if (!DrawObject(o)) return false;
    return true;
}

// Draws what goes on top of the scene in two sweeps: first locked objects that use depth, then
// those marked noDepth, locked or not.
bool Pass4() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    // Every object drawn here is special (specialDraw): with none visible there is none to find.
    if (m.specialVisible == 0) return true;
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool lockedInForce = false, cleared = false;
        D3DXMATRIX savedView;
        for (ObjectRecord* o : m.visible) {
            if (!ForThisCamera(o)) continue;
            const bool take = sweep == 0 ? (o->locked && !o->noDepth) : o->noDepth;
            if (!take) continue;
            // Clearing the depth buffer once lets the noDepth objects cover the scene, while they
            // can still hide each other.
            if (sweep == 1 && !cleared) {
                d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                cleared = true;
            }
            // The change of view happens at the border between locked and unlocked objects, not
            // for each object. savedView holds a valid matrix only while lockedInForce is true.
            if (o->locked && !lockedInForce) {
                // Heads-up objects are placed in camera space, through a fixed field of view.
                d->GetTransform(D3DTS_VIEW, &savedView);
                SetRenderedCameraFieldOfView(kLockedFieldOfView);
                const D3DXMATRIX identity = model::IdentityMatrix();
                // With an identity view, the object's world position is read as a position
                // relative to the camera, so it stays put on the screen.
                d->SetTransform(D3DTS_VIEW, &identity);
                d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                // Entering the locked state has also cleared the depth buffer, so objects drawn
                // earlier cannot hide these.
                lockedInForce = true;
            } else if (!o->locked && lockedInForce) {
                d->SetTransform(D3DTS_VIEW, &savedView);
                RestoreRenderedCameraProjection();
                lockedInForce = false;
            }
            if (!DrawObject(o)) return false;
        }
        // A sweep that ends on a locked object has met no unlocked one to switch back, so the
        // camera's view and projection are restored here.
        if (lockedInForce) {
            d->SetTransform(D3DTS_VIEW, &savedView);
            RestoreRenderedCameraProjection();
        }
    }
    return true;
}

}  // namespace

// Runs one pass inside a scope that restores the device states. An unknown type sets and ends the
// default states without drawing and counts as success.
bool RenderPass(int type) {
    // Everything the pass sets is put back when it ends, however it ends.
    vantor::display::PassStateScope scope(Device());
    // Declared after scope, so it is destroyed first: the state setters let go of the scope before
    // it ends. The cache is forgotten because the restored device states will no longer match it.
    struct Bound {
        explicit Bound(vantor::display::PassStateScope* s) { SetPassScope(s); }
        ~Bound() {
            SetPassScope(nullptr);
            ForgetCachedStates();
        }
    } bound(Device() ? &scope : nullptr);
    if (!SetDefaultRenderStates()) return false;
    bool ok = true;
    switch (type) {
        case 0: ok = Pass0(); break;
        case 1: ok = Pass1(); break;
        case 2: ok = Pass2(); break;
        case 3: ok = Pass3(); break;
        case 4: ok = Pass4(); break;
        default: break;
    }
    // Reached after a failed pass too, because the passes report failure through ok instead of
    // leaving this function.
    EndPassStates();
    return ok;
}

// Prepares the device so that volumes change the stencil alone: depth writes are off and the blend
// factors keep the colours. Pair it with EndShadowVolumeStates.
void BeginShadowVolumeStates() {
    RenderManager& m = Manager();
    // Direct3D takes float states as raw bits in a DWORD. A cast would convert the value instead:
    // 1.0f has to arrive as 0x3F800000, not as 1.
    SetRenderStateCached(D3DRS_SLOPESCALEDEPTHBIAS, [] {
        float f = kShadowVolumeSlopeBias;
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    }());
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_STENCILENABLE, TRUE);
    SetRenderStateCached(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    SetRenderStateCached(D3DRS_STENCILREF, 1);
    SetRenderStateCached(D3DRS_STENCILMASK, 0xFFFFFFFF);
    SetRenderStateCached(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    SetRenderStateCached(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    SetRenderStateCached(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    // This is a starting value. DrawShadowVolumes sets its own operations for depth pass and depth
    // fail.
    SetRenderStateCached(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    // The cache claims the plain flags, so a plain volume mesh keeps the states above (its
    // colour is never written, so its fog does not matter).
    m.fog = 0;
    m.depthWrite = 1;
    m.transparency = 0;
    m.ghost = 0;
}

// Returns to plain drawing and sets the manager's flags to match. Zero bits are also 0.0f, so both
// depth biases can be cleared with a plain 0.
void EndShadowVolumeStates() {
    RenderManager& m = Manager();
    SetRenderStateCached(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderStateCached(D3DRS_STENCILENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
    SetRenderStateCached(D3DRS_DEPTHBIAS, 0);
    SetRenderStateCached(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    m.depthWrite = 1;
    m.transparency = 0;
    m.ghost = 0;
}

// Draws the volumes of the given frames, or the single mesh when frames is null, counting the
// faces that lie behind the scene. BeginShadowVolumeStates must have been called, as the write and
// blend states are not set here.
void DrawShadowVolumes(int frameCount, model::FrameRecord* const* frames, MeshRecord* mesh) {
    RenderManager& m = Manager();
    auto drawAll = [&] {
        if (frames) {
            for (int i = 0; i < frameCount; ++i)
                if (frames[i] && frames[i]->shadowMesh) DrawMesh(frames[i]->shadowMesh);
        } else if (mesh) {
            DrawMesh(mesh);
        }
    };
    // cullMode is changed to choose which faces count and is put back on both ways out.
    const int saved = m.cullMode;
    // The volumes are made with their caps facing inward (the faces toward the light move
    // away from it), so front faces behind the scene count down: a shadowed pixel ends
    // negative, one step a volume, as the stepped darkening expects. The counts wrap, so a
    // device with two-sided stencil takes both faces in one pass, each volume sent once.
    if (m.caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) {
        // In two-sided mode the ordinary stencil states serve clockwise faces and the CCW ones
        // serve the others. Culling has to be off so that both reach the stencil.
        SetRenderStateCached(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
        SetRenderStateCached(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
        SetRenderStateCached(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        SetRenderStateCached(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
        SetRenderStateCached(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
        SetRenderStateCached(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_INCR);
        SetRenderStateCached(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP);
        m.cullMode = D3DCULL_NONE;
        // No D3DCULL value is -1, so the remembered mode cannot be mistaken for the one now
        // wanted.
        m.cull = -1;
        drawAll();
        SetRenderStateCached(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        m.cullMode = saved;
        SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
        return;
    }
    // Without two-sided stencil the volumes are drawn twice. Culling counter-clockwise faces
    // leaves the clockwise ones, which count down.
    SetRenderStateCached(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
    SetRenderStateCached(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m.cullMode = D3DCULL_CCW;
    m.cull = -1;
    drawAll();
    // The second draw takes the other faces and counts up. Where the scene hides both faces of a
    // volume the count goes 0, 255, 0; where it hides just the first kind, 255 remains.
    SetRenderStateCached(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    SetRenderStateCached(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m.cullMode = D3DCULL_CW;
    m.cull = -1;
    drawAll();
    m.cullMode = saved;
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
}

// Fills the screen with one colour, using whatever blend, depth and stencil states the caller has
// set. False means there is no device, or the buffer or the draw failed.
bool DrawScreenQuad(DWORD colour) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!d) return false;
    // The buffer is made at the first call and kept in the manager. Managed memory survives a
    // device reset, so it need not be made again.
    if (!m.screenQuad && FAILED(d->CreateVertexBuffer(4 * sizeof(QuadVertex), D3DUSAGE_WRITEONLY, kScreenQuadFvf,
                                                      D3DPOOL_MANAGED, m.screenQuad.Put(), nullptr)))
        return false;
    void* data = nullptr;
    if (FAILED(m.screenQuad->Lock(0, 0, &data, 0)) || !data) return false;
    const float s = kScreenQuadSize;
    // Strip order: bottom left, top left, bottom right, top right, with y growing downward. Two
    // triangles cover the square.
    const QuadVertex corners[4] = {
        {0, s, 0, 1, colour}, {0, 0, 0, 1, colour}, {s, s, 0, 1, colour}, {s, 0, 0, 1, colour}};
    std::memcpy(data, corners, sizeof corners);
    m.screenQuad->Unlock();
    d->SetVertexShader(nullptr);
    d->SetFVF(kScreenQuadFvf);
    d->SetStreamSource(0, m.screenQuad.Get(), 0, sizeof(QuadVertex));
    // The calls above bypass the mesh drawing code, so its record of what is bound is updated
    // here. Otherwise the next mesh could skip binding its own buffer or format.
    m.lastFvf = kScreenQuadFvf;
    m.lastVertexBuffer = m.screenQuad.Get();
    m.lastShader = nullptr;
    return SUCCEEDED(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
}

// Prepares the frame for its stencil effect. Mode 1 clears the shadow counts; mode 2, in render
// pass index 1, sets up the reflected view and so needs the plane and marks left by Pass1.
void BeginStencilEffects() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    CoreRecord* core = m.core;
    if (!d || !core) return;
    if (core->specialPass == 1 && m.stencilAvailable) d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    if (core->specialPass == 2 && core->renderPassIndex == 1) {
        // The calls below go straight to the device, past the cache, so the remembered values must
        // not be trusted afterwards.
        ForgetCachedStates();
        // The reflected scene needs a fresh depth buffer, or the mirror and what is in front of it
        // would hide the reflection.
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->GetTransform(D3DTS_VIEW, &m.savedView);
        D3DXMATRIX reflect, view;
        D3DXMatrixReflect(&reflect, &m.mirrorPlane);
        // Direct3D multiplies row vectors from the left, so the world is reflected first and then
        // seen through the saved view.
        view = reflect * m.savedView;
        d->SetTransform(D3DTS_VIEW, &view);
        core->reflectionPlane[0] = m.mirrorPoint.x;
        core->reflectionPlane[1] = m.mirrorPoint.y;
        core->reflectionPlane[2] = m.mirrorPoint.z;
        if (m.mirrorClipPlane) {
            // The four plane values lie in a row from a. Clipping keeps the side the normal points
            // to, so things behind the mirror do not show up in it.
            d->SetClipPlane(0, &m.mirrorPlane.a);
            d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        }
        // The passes leave the device as they found it: the mirror's states are set whole.
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILREF, 1);
        d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
        // Drawing is confined to pixels marked 1, which keeps the reflection inside the mirror.
        // The keep operations leave the marks for FinishStencilEffects.
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Paints the mirror's pixels with one colour first, so the reflection does not mix with
        // the picture already there. Depth writes are off so that the quad cannot hide the
        // reflected scene.
        DrawScreenQuad(kMirrorMarkColour);
        d->SetRenderState(D3DRS_FOGENABLE, core->fogOn == 1 ? TRUE : FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        // A reflection turns the winding of triangles around, so the opposite faces are culled.
        // defaultCullMode is changed with it, and FinishStencilEffects sets it back.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        m.defaultCullMode = D3DCULL_CW;
    }
}

// Lays the final quads over the scene: darkening where shadows were counted, or the tint over the
// mirror. It then restores plain states, and in mirror mode the saved view.
void FinishStencilEffects() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    CoreRecord* core = m.core;
    if (!d || !core) return;
    // States shared by both effects: the quad's own colour, blended by its alpha, without texture,
    // light or fog. Stage 1 is disabled so that a leftover stage adds nothing.
    auto quadStates = [d] {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetVertexShader(nullptr);
    };
    if (core->specialPass == 0) return;
    ForgetCachedStates();
    if (core->specialPass == 1 && m.stencilAvailable) {
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        quadStates();
        // At least one step, so the division below cannot be by zero.
        const int steps = std::max(1, m.shadowSteps);
        // Whole-number division: an alpha of 160 in 4 steps gives 40 for each, while 100 in 3
        // steps gives 33 and a full darkening of 99.
        const int a = m.shadowAlpha / steps;
        const DWORD rgb = m.shadowColour & 0xFFFFFF;
        if (steps > 1) {
            // A pixel that matched is set to 0, so the quads that follow, the last one included,
            // do not darken it again.
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
            for (int i = -steps; i <= -1; ++i) {
                // Counts went below zero and wrapped, so -1 is 255 in an eight-bit stencil. With 4
                // steps of 40, reference 252 gets alpha 160 and reference 255 gets 40.
                d->SetRenderState(D3DRS_STENCILREF, DWORD(i) & 0xFF);
                DrawScreenQuad((DWORD(-i * a) & 0xFF) << 24 | rgb);
            }
        }
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        // Takes the pixels whose count is still not 0, those beyond the steps, at full darkening.
        // With a single step this quad does the whole work.
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
        d->SetRenderState(D3DRS_STENCILREF, 0);
        DrawScreenQuad((DWORD(a * steps) & 0xFF) << 24 | rgb);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    if (core->specialPass == 2 && core->renderPassIndex == 1) {
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILREF, 1);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        quadStates();
        // The stencil test limits the tint to the mirror's pixels, and its alpha decides how much
        // of the reflection shows through.
        DrawScreenQuad(m.reflectionColour);
        // quadStates turned fog off, so it returns to the core's setting here.
        d->SetRenderState(D3DRS_FOGENABLE, core->fogOn == 1 ? TRUE : FALSE);
        if (m.mirrorClipPlane) d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // Undoes the reversed culling from BeginStencilEffects, so later meshes are culled in the
        // usual winding again.
        m.defaultCullMode = D3DCULL_CCW;
        // The view saved by BeginStencilEffects comes back; without this, later drawing would stay
        // reflected.
        d->SetTransform(D3DTS_VIEW, &m.savedView);
    }
}

// Replaces both hooks at once, so a hook left empty in the new set switches that drawing off.
void SetStaticWorldHooks(const StaticWorldHooks& hooks) { gWorld = hooks; }
void RenderStaticWorld() {
    if (gWorld.render) gWorld.render();
}
void DrawStaticWorldShadows() {
    if (gWorld.drawLightShadows) gWorld.drawLightShadows();
}

}  // namespace vantor::objects::render
