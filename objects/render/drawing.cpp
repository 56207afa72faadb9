// Render states through the manager's cache, streams, shaders, materials, texture stages, and
// the drawing of one mesh and one object.
#include "objects/render/drawing.h"

#include <cstring>

#include "objects/model/transform.h"
#include "objects/render/render_manager.h"
#include "runtime/core/image_links.h"
#include "runtime/display/pass_states.h"
#include "scene/camera/camera_library.h"

namespace vantor::objects::render {
namespace {

// The caches follow stages 0 to 7; a call for another stage is passed on without being remembered.
constexpr int kStages = 8;
// Pi over 180: 90 degrees become about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

// What the device was last told. A value counts only while its known flag is set, since no DWORD
// could be set aside to mean unknown.
struct StateCache {
    DWORD render[D3DRS_COUNT];
    bool renderKnown[D3DRS_COUNT];
    DWORD stage[kStages][D3DTSS_COUNT];
    bool stageKnown[kStages][D3DTSS_COUNT];
    DWORD sampler[kStages][D3DSAMP_COUNT];
    bool samplerKnown[kStages][D3DSAMP_COUNT];
    D3DMATERIAL9 material;
    bool materialKnown;
    D3DXMATRIX world;
    bool worldKnown;
};

// The pass being drawn: every state goes through its scope, which puts the device back as the
// pass found it.
vantor::display::PassStateScope* gScope = nullptr;
MeshEffectCalls gMeshEffectCalls;

// The static starts zeroed, so at first every state is unknown and its first setting reaches the
// device.
StateCache& Cache() {
    static StateCache cache{};
    return cache;
}

// Device calls the cache let through: a mesh whose walk finds this count unchanged since the
// walk of a mesh of the same settings finds every state of its own in place.
unsigned long long gStateCalls = 0;

// A mesh with more texture slots than this is walked in full each time it is drawn.
constexpr int kRememberedSlots = 2;

struct SlotSettings {
    int stage, addressU, addressV, magnification, minification, mipFilter;
    int colourOperation, colourArgument1, colourArgument2, coordinateMode;
};

// Everything the state walk of a mesh reads: the mesh's own settings and the manager's record
// of the states in force. Filled from zero and compared as bytes.
struct WalkInputs {
    const void* scope;
    int wireframe, lighting, culling, cullDirection, fog, ambient, transparency, alphaTestMode, ghost, ghostMode;
    int depthRead, depthWrite, depthBiasOn, alphaFactorOn, materialSet, specular;
    DWORD alphaFactor;
    float depthBias, slopeScaleBias, mipBias;
    D3DMATERIAL9 material;
    int textureCount;
    SlotSettings slots[kRememberedSlots];
    // The manager's side.
    int stateWireframe, stateLighting, stateCullMode, stateFog, stateBlackFog, stateAmbient, stateTransparency;
    int stateAlphaTest, stateGhost, stateGhostMode, stateDepthRead, stateDepthWrite, stateDepthBias;
    int stagesUsed, stage0TextureFactor, instanceAlpha, fogOn;
    DWORD savedAmbient, savedFogColour;
};

struct LastWalk {
    bool valid = false;
    unsigned long long stateCalls = 0;
    WalkInputs inputs;
};

LastWalk& Walked() {
    static LastWalk last;
    return last;
}

// Direct3D takes float states as a DWORD with the same bits, so a cast would send the wrong value:
// 1.0f must go as 0x3F800000, not as 1.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

IDirect3DDevice9* Device() { return Manager().device; }

}  // namespace

// Sends the world matrix only when its bytes differ from the last one sent. A failed call makes
// the cached matrix unknown, so the next call tries again. The world is no part of a mesh's state
// walk, so gStateCalls is not raised.
bool SetWorldCached(const D3DXMATRIX& world) {
    StateCache& c = Cache();
    if (c.worldKnown && std::memcmp(&c.world, &world, sizeof world) == 0) return true;
    if (!Device()) {
        c.worldKnown = false;
        return false;
    }
    if (gScope) gScope->SetTransform(D3DTS_WORLD, world);
    else if (FAILED(Device()->SetTransform(D3DTS_WORLD, &world))) {
        c.worldKnown = false;
        return false;
    }
    c.world = world;
    c.worldKnown = true;
    return true;
}

namespace {

// Raises gStateCalls when a material goes out, so a material changed between two meshes makes
// DrawMesh walk the next one again.
void SetMaterialCached(const D3DMATERIAL9& material) {
    StateCache& c = Cache();
    if (c.materialKnown && std::memcmp(&c.material, &material, sizeof material) == 0) return;
    if (gScope) gScope->SetMaterial(material);
    else if (Device()) Device()->SetMaterial(&material);
    ++gStateCalls;
    c.material = material;
    c.materialKnown = true;
}

}  // namespace

// How many vertices further the next piece of a split draw starts. Ten triangles of a list use up
// 30 vertices, but ten segments of a line strip use vertices 0 to 10 and the next piece starts at
// 10, sharing that one.
int PieceVertexAdvance(int primitiveType, int primitives) {
    switch (primitiveType) {
        case D3DPT_POINTLIST:
        case D3DPT_LINESTRIP:
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return primitives;
        case D3DPT_LINELIST: return primitives * 2;
        default: return primitives * 3;
    }
}

namespace {

void CountDraw(int primitives) {
    if (CoreRecord* core = Manager().core) {
        core->polygonCounter += primitives;
        ++core->drawCounter;
    }
}

// The slot's plain texture pointer wins; the counted extra texture serves only when that one is
// null.
IDirect3DBaseTexture9* SlotTexture(const vantor::objects::model::TextureSlot& slot) {
    return slot.texture ? slot.texture : slot.extraTexture.Get();
}

// Without a core record camera 0 is asked for. The callers test the answer for null.
vantor::camera::CameraRecord* RenderedCamera() {
    const int camera = Manager().core ? Manager().core->cameraBeingRendered : 0;
    return vantor::camera::GetCameraPointer(camera);
}

// This setter and those after it go through the pass's scope while one is set, so that it can put
// the device back, and straight to the device otherwise. They compare nothing and count nothing:
// the callers decide whether a call is needed.
void SetDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (gScope) gScope->SetVertexDeclaration(declaration);
    else if (Device()) Device()->SetVertexDeclaration(declaration);
}
void SetFvf(DWORD fvf) {
    if (gScope) gScope->SetFVF(fvf);
    else if (Device()) Device()->SetFVF(fvf);
}
void SetStream(IDirect3DVertexBuffer9* buffer, UINT stride) {
    if (gScope) gScope->SetStreamSource(0, buffer, 0, stride);
    else if (Device()) Device()->SetStreamSource(0, buffer, 0, stride);
}
void SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    if (gScope) gScope->SetIndices(buffer);
    else if (Device()) Device()->SetIndices(buffer);
}
void SetTransformScoped(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix) {
    if (gScope) gScope->SetTransform(type, matrix);
    else if (Device()) Device()->SetTransform(type, &matrix);
}
// With a scope the answer is true whatever the device did; a failure shows only without one.
bool SetTextureScoped(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (gScope) {
        gScope->SetTexture(stage, texture);
        return true;
    }
    return Device() && SUCCEEDED(Device()->SetTexture(stage, texture));
}

}  // namespace

// Drops only the memory of the last walk. The cached states stay known, so where the device no
// longer matches them ForgetCachedStates must be called as well.
void SetPassScope(vantor::display::PassStateScope* scope) {
    gScope = scope;
    Walked().valid = false;
}

// For when the device may have been changed behind the cache. Clearing the known flags is enough,
// as the values are not read without them.
void ForgetCachedStates() {
    Walked().valid = false;
    StateCache& c = Cache();
    std::memset(c.renderKnown, 0, sizeof c.renderKnown);
    std::memset(c.stageKnown, 0, sizeof c.stageKnown);
    std::memset(c.samplerKnown, 0, sizeof c.samplerKnown);
    c.materialKnown = false;
    c.worldKnown = false;
    // Streams, vertex input and textures are forgotten too: a pass's scope puts them back.
    RenderManager& m = Manager();
    m.lastVertexBuffer = nullptr;
    m.lastIndexBuffer = nullptr;
    m.lastDeclaration = nullptr;
    m.lastShader = nullptr;
    m.shaderCacheDirty = true;
    m.streamCacheDirty = true;
    // No image number is taken as bound any more, so the next textured mesh binds its textures,
    // and one without textures clears stage 0.
    m.currentImage = m.lastImage = kNoImageBound;
}

// A value equal to the cached one costs no device call and leaves gStateCalls alone. A state
// number outside the table is passed on each time.
void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value) {
    StateCache& c = Cache();
    if (state < D3DRS_COUNT && c.renderKnown[state] && c.render[state] == value) return;
    if (gScope) gScope->SetRenderState(state, value);
    else if (Device()) Device()->SetRenderState(state, value);
    ++gStateCalls;
    if (state < D3DRS_COUNT) {
        c.render[state] = value;
        c.renderKnown[state] = true;
    }
}

// Same rule as for render states, kept per stage; a stage or state outside the tables goes to the
// device uncached.
void SetTextureStageStateCached(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
    StateCache& c = Cache();
    const bool tracked = stage >= 0 && stage < kStages && state < D3DTSS_COUNT;
    if (tracked && c.stageKnown[stage][state] && c.stage[stage][state] == value) return;
    if (gScope) gScope->SetTextureStageState(DWORD(stage), state, value);
    else if (Device()) Device()->SetTextureStageState(DWORD(stage), state, value);
    ++gStateCalls;
    if (tracked) {
        c.stage[stage][state] = value;
        c.stageKnown[stage][state] = true;
    }
}

void SetSamplerStateCached(int stage, D3DSAMPLERSTATETYPE state, DWORD value) {
    StateCache& c = Cache();
    const bool tracked = stage >= 0 && stage < kStages && state < D3DSAMP_COUNT;
    if (tracked && c.samplerKnown[stage][state] && c.sampler[stage][state] == value) return;
    if (gScope) gScope->SetSamplerState(DWORD(stage), state, value);
    else if (Device()) Device()->SetSamplerState(DWORD(stage), state, value);
    ++gStateCalls;
    if (tracked) {
        c.sampler[stage][state] = value;
        c.samplerKnown[stage][state] = true;
    }
}

// Forgets the bindings and the last walk but keeps the cached render, stage and sampler states,
// which still hold if nobody else touched the device. The two dirty flags force the next mesh's
// shader, vertex input and vertex stream out even if they look unchanged.
bool ResetStateCacheForFrame() {
    Walked().valid = false;
    RenderManager& m = Manager();
    m.currentImage = m.lastImage = kNoImageBound;
    m.stagesUsed = 0;
    m.lastShader = nullptr;
    m.lastFvf = 0;
    m.lastDeclaration = nullptr;
    m.shaderCacheDirty = true;
    m.streamCacheDirty = true;
    return ResetCullMode();
}

// The manager's record is set with the device state: ApplyMeshRenderStates reads cullMode for each
// mesh that culls in the default direction.
bool ResetCullMode() {
    RenderManager& m = Manager();
    m.cullMode = m.defaultCullMode;
    SetRenderStateCached(D3DRS_CULLMODE, DWORD(m.cullMode));
    m.cullDirection = 0;
    m.cull = 1;
    return true;
}

// Puts the device and the manager's record of it into one known start. The two must agree value
// for value, because ApplyMeshRenderStates sends several states only where a mesh differs from the
// record: a state set here without its field would stay wrong until some mesh asked for the other
// value.
bool SetDefaultRenderStates() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!d) return false;
    // Must come first, or values still cached from before would swallow the calls below.
    ForgetCachedStates();
    // The colours are read from the device itself. Meshes replace them during the pass, and both
    // ApplyMeshRenderStates and EndPassStates go back to these copies.
    d->GetRenderState(D3DRS_AMBIENT, &m.savedAmbient);
    d->GetRenderState(D3DRS_FOGCOLOR, &m.savedFogColour);
    SetRenderStateCached(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_AMBIENT, m.savedAmbient);
    SetRenderStateCached(D3DRS_FOGCOLOR, m.savedFogColour);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    SetRenderStateCached(D3DRS_DEPTHBIAS, 0);
    SetRenderStateCached(D3DRS_ZENABLE, TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderStateCached(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    SetRenderStateCached(D3DRS_COLORVERTEX, TRUE);
    SetRenderStateCached(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    SetRenderStateCached(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderStateCached(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderStateCached(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderStateCached(D3DRS_SPECULARENABLE, TRUE);
    m.wireframe = 0;
    m.lighting = 1;
    m.fog = 0;
    m.ambientState = 1;
    m.transparency = 0;
    m.alphaTestMode = 0;
    m.ghost = 0;
    // No entry of the ghost blend table has this number, so it matches none of the modes 0 to 5.
    m.ghostMode = -1;
    m.depthRead = 1;
    m.depthWrite = 1;
    m.depthBias = 0;
    m.blackFog = false;
    m.materialSource = 0;
    m.materialMesh = nullptr;
    // White in diffuse and ambient, with specular and emissive left at zero. Meshes without a
    // material of their own are lit with this one, which is why MeshNeedsSpecular can answer false
    // for them.
    m.defaultMaterial = D3DMATERIAL9{};
    m.defaultMaterial.Diffuse = {1, 1, 1, 1};
    m.defaultMaterial.Ambient = {1, 1, 1, 1};
    m.defaultMaterial.Power = 10.0f;
    if (gScope) gScope->SetMaterial(m.defaultMaterial);
    else if (FAILED(d->SetMaterial(&m.defaultMaterial))) return false;
    // The material went out without SetMaterialCached, so the cache is brought into line by hand.
    Cache().material = m.defaultMaterial;
    Cache().materialKnown = true;
    for (int s = 0; s < kStages; ++s) {
        SetSamplerStateCached(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        SetSamplerStateCached(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        SetSamplerStateCached(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        SetSamplerStateCached(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        SetSamplerStateCached(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        // Stage 0 multiplies texture and diffuse colour. A disabled colour operation ends the
        // fixed-function chain, so the later stages do nothing until a mesh turns them on.
        if (s == 0) {
            SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        } else {
            SetTextureStageStateCached(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        }
        SetTextureStageStateCached(s, D3DTSS_TEXCOORDINDEX, DWORD(s));
        SetTextureStageStateCached(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    m.defaultFieldOfView = CameraFieldOfView(0);
    // A field of view of 0 stands for the camera's own projection; DrawObject compares each
    // unlocked object with this value.
    m.currentFieldOfView = 0;
    return true;
}

// Undoes what the meshes left on the device: pixel shader, filters, stage operations, ambient and
// fog colour, and a changed projection. Without a device there is nothing to undo and the answer
// is still true.
bool EndPassStates() {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!d) return true;
    // ApplyMeshTextureStages binds pixel shaders directly on the device, so they are cleared the
    // same way.
    d->SetPixelShader(nullptr);
    for (int s = 0; s < 7; ++s) {
        SetSamplerStateCached(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        SetSamplerStateCached(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        SetSamplerStateCached(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        SetTextureStageStateCached(s, D3DTSS_TEXCOORDINDEX, DWORD(s));
        SetTextureStageStateCached(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        if (s == 0) {
            SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        }
    }
    SetRenderStateCached(D3DRS_AMBIENT, m.savedAmbient);
    SetRenderStateCached(D3DRS_FOGCOLOR, m.savedFogColour);
    if (m.projectionChanged) RestoreRenderedCameraProjection();
    m.currentFieldOfView = 0;
    return true;
}

// A camera that does not exist answers 0.
float CameraFieldOfView(int camera) {
    const vantor::camera::CameraRecord* r = vantor::camera::GetCameraPointer(camera);
    return r ? r->fov : 0.0f;
}

// Gives the device a projection with another angle but the camera's own aspect and clip distances;
// 60 degrees go in as about 1.047 radians. The camera record keeps its projection, which
// RestoreRenderedCameraProjection later sends again.
void SetRenderedCameraFieldOfView(float degrees) {
    RenderManager& m = Manager();
    vantor::camera::CameraRecord* r = RenderedCamera();
    if (!r || !m.device) return;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, degrees * kDegreesToRadians, r->aspect, r->nearClip, r->farClip);
    m.device->SetTransform(D3DTS_PROJECTION, &projection);
    // This transform bypasses the pass's scope, so the flag is what tells EndPassStates to put the
    // projection back.
    m.projectionChanged = true;
}

void RestoreRenderedCameraProjection() {
    RenderManager& m = Manager();
    vantor::camera::CameraRecord* r = RenderedCamera();
    if (r && m.device) m.device->SetTransform(D3DTS_PROJECTION, &r->projection);
    m.projectionChanged = false;
}

// Binds the mesh's vertex shader, or none, and its vertex layout, each only when it differs from
// the last one bound or the shader cache is dirty. False means there was no mesh or device, or the
// device refused.
bool ApplyMeshShader(const MeshRecord* mesh) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!mesh || !d) return false;
    const bool forced = m.shaderCacheDirty;
    m.shaderCacheDirty = false;
    IDirect3DVertexShader9* shader = mesh->usesShader ? mesh->vertexShader.Get() : nullptr;
    if (shader != m.lastShader || forced) {
        if (FAILED(d->SetVertexShader(shader))) return false;
        m.lastShader = shader;
    }
    // The declaration object is normally made when the mesh is placed in the buffers; this catches
    // a mesh whose object is still absent. The mesh is const here, but the object is only a
    // product of its declaration.
    if (mesh->fvf == 0 && !mesh->declarationObject && !mesh->declaration.empty())
        d->CreateVertexDeclaration(mesh->declaration.data(), const_cast<MeshRecord*>(mesh)->declarationObject.Put());
    // A mesh with a vertex shader takes this way too, even when it has an FVF.
    if (mesh->fvf == 0 || shader) {
        // A declaration mesh: the declaration names the layout, and FVF 0 keeps it.
        if (mesh->declarationObject != m.lastDeclaration || m.lastFvf != 0 || forced) {
            SetDeclaration(mesh->declarationObject.Get());
            if (!shader && FAILED(d->SetFVF(0))) return false;
            m.lastDeclaration = mesh->declarationObject.Get();
            m.lastFvf = 0;
        }
    } else if (mesh->fvf != m.lastFvf || forced) {
        SetFvf(mesh->fvf);
        m.lastFvf = mesh->fvf;
        // Setting an FVF replaces the declaration on the device, so the next declaration mesh must
        // bind its own again.
        m.lastDeclaration = nullptr;
    }
    return true;
}

// Meshes packed into one node share its buffers, so a run of them binds the stream once. The
// stride is not compared, because a node holds a single stride. A mesh without a slot answers
// false.
bool ApplyMeshStreams(const MeshRecord* mesh) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    const BufferSlot* slot = SlotOf(mesh);
    if (!slot || !d) return false;
    if (slot->vertexBuffer != m.lastVertexBuffer || m.streamCacheDirty) {
        SetStream(slot->vertexBuffer, UINT(slot->stride));
        m.lastVertexBuffer = slot->vertexBuffer;
    }
    if (slot->indexBuffer && (slot->indexBuffer != m.lastIndexBuffer || m.streamCacheDirty)) {
        SetIndexBuffer(slot->indexBuffer);
        m.lastIndexBuffer = slot->indexBuffer;
    }
    m.streamCacheDirty = false;
    return true;
}

// With a material of its own the mesh ignores vertex colours and takes its diffuse from that
// material. Otherwise the vertex colours are the diffuse and the default material supplies the
// rest.
bool ApplyMeshMaterial(const MeshRecord* mesh, const D3DMATERIAL9* material) {
    RenderManager& m = Manager();
    if (mesh && mesh->materialSet && material) {
        SetRenderStateCached(D3DRS_COLORVERTEX, FALSE);
        SetRenderStateCached(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        SetMaterialCached(*material);
    } else {
        SetRenderStateCached(D3DRS_COLORVERTEX, TRUE);
        SetRenderStateCached(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        SetMaterialCached(m.defaultMaterial);
    }
    return true;
}

bool MeshNeedsSpecular(const MeshRecord* mesh) {
    // Shaders, effects, declarations, material groups and vertex specular colours (which
    // pretransformed vertices add even when the mesh asks for light) are taken as they come.
    if (mesh->usesShader || mesh->usesPixelShader || mesh->effect || mesh->fvf == 0 || mesh->materialGroupCount > 0 ||
        (mesh->fvf & D3DFVF_SPECULAR))
        return true;
    // Unlit meshes have no lit highlight, and meshes without a material use the default one, whose
    // specular is black.
    if (!mesh->lighting || !mesh->materialSet) return false;
    const D3DMATERIAL9& material = mesh->material;
    // The negated test catches a negative power and also NaN, for which any comparison is false;
    // either keeps specular on.
    return material.Specular.r != 0 || material.Specular.g != 0 || material.Specular.b != 0 || !(material.Power >= 0);
}

// Sends what differs between the mesh and the state left by the last one, and records the new
// state in the manager. The blocks depend on their order: transparency comes before ghost, because
// both write the blend factors and a ghost must have the last word.
bool ApplyMeshRenderStates(const MeshRecord* mesh) {
    RenderManager& m = Manager();
    if (!mesh) return true;
    if (mesh->wireframe != m.wireframe) {
        SetRenderStateCached(D3DRS_FILLMODE, mesh->wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        m.wireframe = mesh->wireframe;
    }
    if (mesh->lighting != m.lighting) {
        SetRenderStateCached(D3DRS_LIGHTING, mesh->lighting ? TRUE : FALSE);
        m.lighting = mesh->lighting;
    }
    SetRenderStateCached(D3DRS_SPECULARENABLE, MeshNeedsSpecular(mesh) ? TRUE : FALSE);
    DWORD cull;
    // Directions 2 and 3 choose a fixed side and override the culling flag; otherwise the flag
    // chooses between the manager's mode and no culling.
    if (mesh->cullDirection == 2) cull = D3DCULL_CCW;
    else if (mesh->cullDirection == 3) cull = D3DCULL_CW;
    else cull = mesh->culling ? DWORD(m.cullMode) : DWORD(D3DCULL_NONE);
    SetRenderStateCached(D3DRS_CULLMODE, cull);
    m.cull = mesh->culling;
    m.cullDirection = mesh->cullDirection;
    // While the core's fog is off, the mesh's fog setting is neither sent nor recorded.
    if (m.core && m.core->fogOn == 1) {
        if (mesh->fog != m.fog) {
            SetRenderStateCached(D3DRS_FOGENABLE, mesh->fog ? TRUE : FALSE);
            m.fog = mesh->fog;
        }
        if (!mesh->fog || !mesh->ghost) {
            if (m.blackFog) SetRenderStateCached(D3DRS_FOGCOLOR, m.savedFogColour);
            m.blackFog = false;
        } else if (!m.blackFog) {
            // A ghost adds its colour: fog towards black keeps it from brightening.
            SetRenderStateCached(D3DRS_FOGCOLOR, 0);
            m.blackFog = true;
        }
    }
    // The recorded state is 1 for the saved colour, 2 for white and 0 for black. The common case,
    // saved colour in force and wanted, skips the block. A mesh without ambient gets white if its
    // first slot has an image and black otherwise.
    if (m.ambientState != 1 || !mesh->ambient) {
        if (mesh->ambient) {
            SetRenderStateCached(D3DRS_AMBIENT, m.savedAmbient);
            m.ambientState = 1;
        } else if (!mesh->textures.empty() && mesh->textures[0].image != 0) {
            SetRenderStateCached(D3DRS_AMBIENT, 0xFFFFFFFF);
            m.ambientState = 2;
        } else {
            SetRenderStateCached(D3DRS_AMBIENT, 0);
            m.ambientState = 0;
        }
    }
    // An instance given its own alpha blends by it, whatever its source's meshes say.
    const BYTE transparency = mesh->transparency || m.instanceAlpha ? 1 : 0;
    // The last part covers a transparent mesh after a transparent ghost: transparency and test
    // mode are the same, but the ghost has replaced the blend factors, so they must be set again.
    const bool transparencyBlock = transparency != m.transparency || mesh->alphaTestMode != m.alphaTestMode ||
                                   (transparency && m.ghost);
    if (transparencyBlock) {
        if (transparency) {
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
            SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            SetRenderStateCached(D3DRS_ALPHATESTENABLE, TRUE);
            if (mesh->alphaTestMode == 0) {
                SetRenderStateCached(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                SetRenderStateCached(D3DRS_ALPHAREF, 0);
            } else {
                // The threshold follows the mesh's alpha factor, taken from its top byte, so that
                // a fading mesh is not cut away whole: 255 gives 255 * 128 / 255 = 128, and 128
                // gives 64 after integer division.
                const DWORD reference = mesh->alphaFactorOn ? ((mesh->alphaFactor >> 24) & 0xFF) * 128 / 255
                                                            : kAlphaTestReference;
                SetRenderStateCached(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                SetRenderStateCached(D3DRS_ALPHAREF, reference);
            }
        } else {
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
            SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
            SetRenderStateCached(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
        }
        m.transparency = transparency;
        m.alphaTestMode = mesh->alphaTestMode;
    }
    if (mesh->ghost) {
        // The pair is set again when the transparency block above has just rewritten the blending,
        // even if the ghost mode is unchanged.
        if (transparencyBlock || m.ghost != 1 || mesh->ghostMode != m.ghostMode) {
            static const DWORD kPairs[6][2] = {
                {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},       {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
                {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}, {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR}};
            SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
            // A mode outside 0 to 5 turns blending on but keeps whatever factors are in force. The
            // first entry of a pair is the source factor, the second the destination.
            if (mesh->ghostMode >= 0 && mesh->ghostMode < 6) {
                SetRenderStateCached(D3DRS_SRCBLEND, kPairs[mesh->ghostMode][0]);
                SetRenderStateCached(D3DRS_DESTBLEND, kPairs[mesh->ghostMode][1]);
            }
        }
    } else if (m.ghost != 0 && !transparency) {
        // Only a ghost before turned blending on that this mesh must turn off.
        SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    m.ghost = mesh->ghost;
    m.ghostMode = mesh->ghostMode;
    if (mesh->depthWrite != m.depthWrite) {
        SetRenderStateCached(D3DRS_ZWRITEENABLE, mesh->depthWrite ? TRUE : FALSE);
        m.depthWrite = mesh->depthWrite;
    }
    // Biased meshes go through here each time, because the on flag alone does not show that two of
    // them have different bias values. The cache drops the calls when the values are equal.
    if (mesh->depthBiasOn != m.depthBias || mesh->depthBiasOn) {
        SetRenderStateCached(D3DRS_DEPTHBIAS, mesh->depthBiasOn ? FloatBits(mesh->depthBias) : 0);
        SetRenderStateCached(D3DRS_SLOPESCALEDEPTHBIAS, mesh->depthBiasOn ? FloatBits(mesh->slopeScaleBias) : 0);
        m.depthBias = mesh->depthBiasOn;
    }
    if (mesh->depthRead != m.depthRead) {
        SetRenderStateCached(D3DRS_ZENABLE, mesh->depthRead ? TRUE : FALSE);
        m.depthRead = mesh->depthRead;
    }
    ApplyMeshMaterial(mesh, &mesh->material);
    // Only the sampler of stage 0 gets the mesh's mip bias.
    SetSamplerStateCached(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(mesh->mipBias));
    return true;
}

// Sets samplers, colour and alpha operations and texture coordinates for each of the mesh's slots.
// The textures themselves are bound by DrawMesh. A slot whose stage lies outside 0 to 7 is passed
// over.
bool ApplyMeshTextureStages(const MeshRecord* mesh) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!mesh || !d) return true;
    const int count = int(mesh->textures.size());
    // Turns off what the last mesh used beyond this one's count: after a mesh with 3 slots, one
    // with 1 disables stages 1 and 2.
    for (int s = count; s < m.stagesUsed && s < kStages; ++s)
        SetTextureStageStateCached(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    for (int i = 0; i < count; ++i) {
        const vantor::objects::model::TextureSlot& slot = mesh->textures[size_t(i)];
        const int stage = slot.stage;
        if (stage < 0 || stage >= kStages) continue;
        SetSamplerStateCached(stage, D3DSAMP_ADDRESSU, DWORD(slot.addressU));
        SetSamplerStateCached(stage, D3DSAMP_ADDRESSV, DWORD(slot.addressV));
        SetSamplerStateCached(stage, D3DSAMP_MAGFILTER, DWORD(slot.magnification));
        SetSamplerStateCached(stage, D3DSAMP_MINFILTER, DWORD(slot.minification));
        SetSamplerStateCached(stage, D3DSAMP_MIPFILTER, DWORD(slot.mipFilter));
        // A pixel shader takes the place of the stage operations, so only the samplers above
        // matter for such a mesh. This device call bypasses the cache, which is why
        // ReadMeshSettings refuses these meshes.
        if (mesh->usesPixelShader) {
            d->SetPixelShader(mesh->pixelShader.Get());
            continue;
        }
        // While DrawObject draws an instance with a colour factor, stage 0 combines with that
        // factor in place of the slot's second argument.
        const DWORD argument2 = stage == 0 && m.stage0TextureFactor ? DWORD(D3DTA_TFACTOR)
                                                                    : DWORD(slot.colourArgument2);
        SetTextureStageStateCached(stage, D3DTSS_COLOROP, DWORD(slot.colourOperation));
        SetTextureStageStateCached(stage, D3DTSS_COLORARG1, DWORD(slot.colourArgument1));
        SetTextureStageStateCached(stage, D3DTSS_COLORARG2, argument2);
        // For an instance with its own alpha, BeginInstanceAlpha has already set the alpha
        // operation of stage 0, and writing the mesh's settings here would undo it.
        if (!m.instanceAlpha) {
            if (!mesh->alphaFactorOn) {
                SetTextureStageStateCached(stage, D3DTSS_ALPHAOP, DWORD(slot.colourOperation));
                SetTextureStageStateCached(stage, D3DTSS_ALPHAARG1, DWORD(slot.colourArgument1));
                SetTextureStageStateCached(stage, D3DTSS_ALPHAARG2, argument2);
            } else if (i == count - 1) {
                SetTextureStageStateCached(stage, D3DTSS_ALPHAOP, DWORD(slot.colourOperation));
                SetTextureStageStateCached(stage, D3DTSS_ALPHAARG2, DWORD(slot.colourArgument1));
                SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
                SetRenderStateCached(D3DRS_TEXTUREFACTOR, mesh->alphaFactor);
            }
        }
        // The texture transform written: stages 0..2 their own; above, sphere maps stage 1's
        // and cube reflections stage 0's.
        auto transformOf = [&](int fallback) {
            return D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + (stage <= 2 ? stage : fallback));
        };
        const int mode = slot.coordinateMode;
        if (mode == 0) {
            SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, DWORD(stage));
            SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        } else if (mode == 1) {
            // Turns a camera-space normal from the range -1 to 1 into texture coordinates 0 to 1,
            // with v running downwards: u = x / 2 + 0.5 and v = 0.5 - y / 2. A normal straight up
            // (0, 1, 0) lands at (0.5, 0), the middle of the top edge.
            const D3DXMATRIX sphere(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
            SetTransformScoped(transformOf(1), sphere);
            SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
            SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        } else if (mode == 2) {
            D3DXMATRIX view, inverse;
            d->GetTransform(D3DTS_VIEW, &view);
            D3DXMatrixInverse(&inverse, nullptr, &view);
            // Reflection vectors are directions: the inverse view must turn them from camera space
            // back to world space but not shift them by the camera's position.
            inverse._41 = inverse._42 = inverse._43 = 0;
            SetTransformScoped(transformOf(0), inverse);
            SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
            SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        } else if (mode == 3) {
            SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, 0);
            SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        } else if (mode >= 10 && mode <= 17) {
            SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, DWORD(mode - 10));
            SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
    }
    // The next mesh's clean-up loop starts from this count.
    m.stagesUsed = count;
    return true;
}

namespace {

// The mesh's primitives from its buffer slot, in one call or in pieces, group by group.
bool DrawSlotPrimitives(MeshRecord* mesh, BufferSlot* slot) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    bool drawn = true;
    if (!slot->indexBuffer) {
        const int total = slot->drawPrimitiveCount;
        if (total > 0 &&
            FAILED(d->DrawPrimitive(D3DPRIMITIVETYPE(slot->primitiveType), UINT(slot->startVertex), UINT(total)))) {
            // Some devices take fewer primitives in one call.
            int start = slot->startVertex;
            // Goes on piece by piece until the total is reached, the last piece being whatever
            // remains, and gives up at the first refusal.
            for (int done = 0; done < total;) {
                const int piece = std::min(kPrimitivePiece, total - done);
                if (FAILED(d->DrawPrimitive(D3DPRIMITIVETYPE(slot->primitiveType), UINT(start), UINT(piece)))) break;
                done += piece;
                start += PieceVertexAdvance(slot->primitiveType, piece);
            }
        }
        if (total > 0) CountDraw(total);
    } else if (mesh->materialGroupCount > 0 && !mesh->materialGroups.empty()) {
        for (const vantor::objects::model::MultiMaterialRecord& g : mesh->materialGroups) {
            // Bound without a look at the remembered image, since groups carry textures of their
            // own.
            SetTextureScoped(0, g.texture);
            // A group's material replaces the one the mesh's walk has set. If that reaches the
            // device it raises gStateCalls, so the next mesh does not rely on the remembered walk.
            ApplyMeshMaterial(mesh, &g.material);
            if (g.triangleCount <= 0) continue;
            // The group's first index counts from the mesh's first index, so the mesh's place in
            // the index buffer is added. The vertex range stays that of the whole mesh.
            if (FAILED(d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(slot->primitiveType), slot->baseVertex,
                                               UINT(slot->startVertex), UINT(slot->drawVertexCount),
                                               UINT(slot->startIndex + g.startIndex), UINT(g.triangleCount)))) {
                drawn = false;
                break;
            }
            CountDraw(g.triangleCount);
        }
        // Stage 0 now holds the last group's texture, not the one of the mesh's first slot; this
        // mark stands for that, so that the next mesh does not take its image as bound.
        m.lastImage = kGroupsBound;
    } else if (slot->drawPrimitiveCount > 0) {
        if (FAILED(d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(slot->primitiveType), slot->baseVertex,
                                           UINT(slot->startVertex), UINT(slot->drawVertexCount), UINT(slot->startIndex),
                                           UINT(slot->drawPrimitiveCount))))
            drawn = false;
        else CountDraw(slot->drawPrimitiveCount);
    }
    return drawn;
}

}  // namespace

// The calls are copied. DrawMesh uses them only when begin is set; until then a mesh with an
// effect draws once, like any other.
void SetMeshEffectCalls(const MeshEffectCalls& calls) { gMeshEffectCalls = calls; }

namespace {

// The mesh's part of the walk's inputs; false for a mesh whose walk makes device calls past
// the cache (pixel shaders, generated texture coordinates) or reads more slots than are kept.
bool ReadMeshSettings(const MeshRecord* mesh, WalkInputs& in) {
    const size_t count = mesh->textures.size();
    if (mesh->usesPixelShader || mesh->effect || count > size_t(kRememberedSlots)) return false;
    // Padding must be zero as well, because the whole record is compared with memcmp.
    std::memset(static_cast<void*>(&in), 0, sizeof in);
    in.scope = gScope;
    in.wireframe = mesh->wireframe, in.lighting = mesh->lighting, in.culling = mesh->culling;
    in.cullDirection = mesh->cullDirection, in.fog = mesh->fog, in.ambient = mesh->ambient;
    in.transparency = mesh->transparency, in.alphaTestMode = mesh->alphaTestMode, in.ghost = mesh->ghost;
    in.ghostMode = mesh->ghostMode, in.depthRead = mesh->depthRead, in.depthWrite = mesh->depthWrite;
    in.depthBiasOn = mesh->depthBiasOn, in.alphaFactorOn = mesh->alphaFactorOn, in.materialSet = mesh->materialSet;
    in.specular = MeshNeedsSpecular(mesh);
    in.alphaFactor = mesh->alphaFactor;
    in.depthBias = mesh->depthBias, in.slopeScaleBias = mesh->slopeScaleBias, in.mipBias = mesh->mipBias;
    // A material that is not in use stays zero in the record, so that it cannot make two otherwise
    // equal meshes look different.
    if (mesh->materialSet) in.material = mesh->material;
    in.textureCount = int(count);
    for (size_t i = 0; i < count; ++i) {
        const vantor::objects::model::TextureSlot& t = mesh->textures[i];
        // Modes 1 and 2 write a texture transform, which the cache does not follow, and mode 2
        // also depends on the current view.
        if (t.coordinateMode == 1 || t.coordinateMode == 2) return false;
        in.slots[i] = {t.stage,     t.addressU,        t.addressV,        t.magnification,   t.minification,
                       t.mipFilter, t.colourOperation, t.colourArgument1, t.colourArgument2, t.coordinateMode};
    }
    return true;
}

// Completes the record with the manager's side. DrawMesh calls it before a walk to compare and
// again after it to store. Without a core record fogOn is -1, to keep that apart from fog being
// off.
void ReadManagerStates(WalkInputs& in) {
    const RenderManager& m = Manager();
    in.stateWireframe = m.wireframe, in.stateLighting = m.lighting, in.stateCullMode = m.cullMode;
    in.stateFog = m.fog, in.stateBlackFog = m.blackFog, in.stateAmbient = m.ambientState;
    in.stateTransparency = m.transparency, in.stateAlphaTest = m.alphaTestMode, in.stateGhost = m.ghost;
    in.stateGhostMode = m.ghostMode, in.stateDepthRead = m.depthRead, in.stateDepthWrite = m.depthWrite;
    in.stateDepthBias = m.depthBias, in.stagesUsed = m.stagesUsed, in.stage0TextureFactor = m.stage0TextureFactor;
    in.instanceAlpha = m.instanceAlpha, in.fogOn = m.core ? m.core->fogOn : -1;
    in.savedAmbient = m.savedAmbient, in.savedFogColour = m.savedFogColour;
}

}  // namespace

// Draws one mesh: render states, streams and shader, texture stages, textures, then the
// primitives. A mesh that is null, hidden or without a slot counts as drawn and answers true, so
// DrawObject goes on with the next frame; false means that the device refused something.
bool DrawMesh(MeshRecord* mesh) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    BufferSlot* slot = SlotOf(mesh);
    if (!slot || !d) return true;
    // A hidden mesh is skipped for every camera in mode 0 and only for camera 0 in mode 1; with
    // another mode it is drawn.
    if (!mesh->visible) {
        if (mesh->cameraVisibilityMode == 0) return true;
        if (mesh->cameraVisibilityMode == 1 && m.core && m.core->cameraBeingRendered == 0) return true;
    }
    // The walk of a mesh of the same settings as the last one walked, with nothing changed
    // since, would find every state in place and change nothing.
    LastWalk& last = Walked();
    WalkInputs inputs;
    // When this is false the record may be only partly filled; the walk test below then decides
    // before comparing it.
    const bool remembered = ReadMeshSettings(mesh, inputs);
    if (remembered) ReadManagerStates(inputs);
    const bool walk = !remembered || !last.valid || last.stateCalls != gStateCalls ||
                      std::memcmp(&inputs, &last.inputs, sizeof inputs) != 0;
    if (walk) ApplyMeshRenderStates(mesh);
    if (!ApplyMeshStreams(mesh) || !ApplyMeshShader(mesh)) return false;
    const bool points = mesh->primitiveType == D3DPT_POINTLIST;
    if (points) {
        // The bounds radius serves as the point size, with a default for 0. A radius of 50 gives a
        // size of 0.5 and a maximum of 50. With factors A and B at 0, only the squared distance
        // counts, so points shrink in proportion to their distance.
        const float size = mesh->bounds.radius == 0 ? kDefaultPointSize : mesh->bounds.radius;
        SetRenderStateCached(D3DRS_POINTSCALEENABLE, TRUE);
        SetRenderStateCached(D3DRS_POINTSIZE, FloatBits(size / 100));
        SetRenderStateCached(D3DRS_POINTSIZE_MIN, FloatBits(0));
        SetRenderStateCached(D3DRS_POINTSIZE_MAX, FloatBits(size));
        SetRenderStateCached(D3DRS_POINTSCALE_A, FloatBits(0));
        SetRenderStateCached(D3DRS_POINTSCALE_B, FloatBits(0));
        SetRenderStateCached(D3DRS_POINTSCALE_C, FloatBits(2.0f));
        SetRenderStateCached(D3DRS_POINTSPRITEENABLE, TRUE);
    }
    if (walk) {
        ApplyMeshTextureStages(mesh);
        last.valid = remembered;
        if (remembered) {
            // The walk has changed the manager's states, so they are read again. If this mesh
            // turned the lighting off, the stored record must say off, as the next equal mesh will
            // find it; the values from before the walk would never match.
            ReadManagerStates(inputs);
            std::memcpy(static_cast<void*>(&last.inputs), &inputs, sizeof inputs);  // padding too
            last.stateCalls = gStateCalls;
        }
    }
    const int slots = int(mesh->textures.size());
    if (slots > 0) {
        m.currentImage = mesh->textures[0].image;
        // Only the first slot's image is remembered, so a mesh with several textures binds them
        // all each time.
        if (m.currentImage != m.lastImage || slots > 1) {
            for (const vantor::objects::model::TextureSlot& t : mesh->textures)
                if (!SetTextureScoped(DWORD(t.stage), SlotTexture(t))) break;
        }
        m.lastImage = m.currentImage;
    } else {
        // Image 0 means that stage 0 is already empty, which saves the call for a run of
        // untextured meshes.
        if (m.lastImage != 0) SetTextureScoped(0, nullptr);
        m.lastImage = 0;
    }
    // A mesh with an effect draws once per pass of the effect, inside its Begin and End.
    const MeshEffectCalls& effect = gMeshEffectCalls;
    const bool throughEffect = mesh->effect && effect.begin;
    // If the effect answers 0 passes nothing is drawn, but end is still called to match begin. In
    // the same way a failed draw still gets its endPass before the loop stops.
    const unsigned passes = throughEffect ? effect.begin(mesh) : 1;
    bool drawn = true;
    for (unsigned pass = 0; pass < passes && drawn; ++pass) {
        if (throughEffect) effect.beginPass(mesh, pass);
        drawn = DrawSlotPrimitives(mesh, slot);
        if (throughEffect) effect.endPass(mesh);
    }
    if (throughEffect) effect.end(mesh);
    if (m.fog == 1 && m.core && m.core->fogOn == 1) SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
    // This change raises gStateCalls, so the mesh after a point mesh is walked in full.
    if (points) SetRenderStateCached(D3DRS_POINTSPRITEENABLE, FALSE);
    return drawn;
}

// Makes the first mesh's texture fade by a constant alpha, and must run before the instance's
// meshes are drawn. The flag makes ApplyMeshRenderStates turn blending on and
// ApplyMeshTextureStages leave these alpha settings alone. Without a texture slot nothing happens
// and the flag stays off.
void BeginInstanceAlpha(const MeshRecord* first, DWORD alpha) {
    if (!first || first->textures.empty()) return;
    const vantor::objects::model::TextureSlot& t = first->textures[0];
    SetTextureStageStateCached(0, D3DTSS_ALPHAOP, DWORD(t.colourOperation));
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG2, DWORD(t.colourArgument1));
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    SetRenderStateCached(D3DRS_TEXTUREFACTOR, alpha);
    Manager().instanceAlpha = true;
}

// Draws the object's frames in list order, or those of its source for an instance, which lends its
// meshes while this object supplies matrix, visibility and detail level. Hidden objects answer
// true; false means there was no object or a world or draw call failed, and the remaining frames
// are then skipped.
bool DrawObject(ObjectRecord* object) {
    RenderManager& m = Manager();
    IDirect3DDevice9* d = Device();
    if (!object) return false;
    // Done before the visibility tests, so it runs for hidden objects too.
    if (object->transform.attached) vantor::objects::model::RefreshObjectMatrix(object);
    else vantor::objects::model::BuildObjectMatrix(object, nullptr);
    if (!object->visible || object->meshless || !object->portalVisible || !d) return true;
    static const D3DXMATRIX identity = vantor::objects::model::IdentityMatrix();
    // The world each mesh draws with is set just before its draw: frames without a mesh, and
    // the object's own world that the first frame replaces, cost no device call.
    D3DXMATRIX world = object->identityWorld ? identity : object->transform.world;
    // An object with its own field of view changes the projection, and the next unlocked object
    // with another value changes it again, so a run of equal ones costs one call. Locked objects
    // use whatever projection is in force.
    if (!object->locked && object->fieldOfView != m.currentFieldOfView) {
        if (object->fieldOfView == 0) RestoreRenderedCameraProjection();
        else SetRenderedCameraFieldOfView(object->fieldOfView);
        m.currentFieldOfView = object->fieldOfView;
    }
    ObjectRecord* source = object->instanceSource ? object->instanceSource : object;
    if (object->instanceSource) {
        MeshRecord* first = source->meshList.empty() ? nullptr : source->meshList[0];
        if (object->instanceAlphaOn) BeginInstanceAlpha(first, object->instanceAlpha);
        // User data of an instance is its colour factor, when it holds one.
        if (object->userData.size() >= 4) {
            DWORD factor;
            std::memcpy(&factor, object->userData.data(), 4);
            SetRenderStateCached(D3DRS_TEXTUREFACTOR, factor);
            m.stage0TextureFactor = true;
        }
    }
    bool ok = true;
    const bool instance = object->instanceSource != nullptr;
    for (size_t i = 0; i < source->frameList.size() && ok; ++i) {
        vantor::objects::model::FrameRecord* f = source->frameList[i];
        if (!f) continue;
        // A limb beyond the end of the instance's visibility list counts as hidden.
        if (instance && (i >= object->instanceLimbVisible.size() || !object->instanceLimbVisible[i])) continue;
        // Runs before the mesh test, so frames without a mesh have their matrix computed too.
        vantor::objects::model::ComputeFrameWorldMatrix(object, f, f->mesh);
        if (!f->mesh) continue;
        // A chained mesh draws with the world left by the frames before it. Any other takes its
        // frame's alternative world or, unless the object has an identity world, the frame's own.
        if (!f->mesh->chainedTransform) {
            if (f->alternativeWorldOn) world = f->alternativeWorld;
            else if (!object->identityWorld) world = f->world;
        }
        if (!SetWorldCached(world)) {
            ok = false;
            break;
        }
        // Level 2 needs both detail meshes and level 1 only the first; otherwise the full mesh is
        // drawn.
        MeshRecord* drawn = f->mesh;
        if (object->detailLevel == 1 && f->detailMesh1) drawn = f->detailMesh1;
        else if (object->detailLevel == 2 && f->detailMesh1 && f->detailMesh2) drawn = f->detailMesh2;
        if (!DrawMesh(drawn)) {
            ok = false;
            break;
        }
        // The bounds use the world just set for the frame, and a failure to draw them does not
        // stop the object.
        if (object->shownBounds || f->mesh->shownBounds) {
            if (f->boundsBoxMesh) DrawMesh(f->boundsBoxMesh);
            if (f->boundsSphereMesh) DrawMesh(f->boundsSphereMesh);
        }
        // Comes after the draw, so the frame's base matrix moves only what follows. With row
        // vectors the base is applied first and the world so far after it.
        if (f->mesh->chainedTransform) world = f->base * world;
    }
    // Both belong to this object alone. The loop leaves by break and not by return, so they are
    // also cleared after a failure and cannot colour the next object.
    m.instanceAlpha = false;
    m.stage0TextureFactor = false;
    return ok;
}

}  // namespace vantor::objects::render
