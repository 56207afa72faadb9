// The render manager: the one object of the 3D object library that turns the object table
// into draw calls. Per camera and render pass it re-batches changed objects, advances the
// animation clock, rebuilds the draw order (grouped by first texture) only when it is dirty,
// culls against the view frustum, poses the visible objects and uploads changed vertices,
// then draws the passes: 0 ordinary objects, 1 mirror marking, 2 stencil shadow volumes,
// 3 transparent and ghost objects back to front, 4 locked (heads-up) and no-depth objects.
//
// What a caller must know: the manager holds device buffers for the meshes placed in it; a
// device refresh destroys every object, and Teardown releases every buffer. Nothing in a
// frame allocates once the lists have grown to the object count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/model/records.h"
#include "objects/render/buffers.h"
#include "objects/render/render_limits.h"
#include "platform/win32/com.h"
#include "runtime/core/core_record.h"

namespace vantor::objects::render {

struct RenderManager {
    // Stream, shader and texture caches.
    IDirect3DVertexBuffer9* lastVertexBuffer = nullptr;
    IDirect3DIndexBuffer9* lastIndexBuffer = nullptr;
    IDirect3DVertexShader9* lastShader = nullptr;
    DWORD lastFvf = 0;
    IDirect3DVertexDeclaration9* lastDeclaration = nullptr;
    int currentImage = kNoImageBound, lastImage = kNoImageBound;
    int stagesUsed = 0;
    bool orderDirty = false;
    bool shaderCacheDirty = false, streamCacheDirty = false;
    int lastObjectCount = 0;
    // The draw order: objects grouped by the image of their first texture slot, and the
    // sorted objects that survived culling. Sort keys are (image, creation order) pairs.
    std::vector<std::pair<long long, int>> sortKeys;
    std::vector<ObjectRecord*> listed;  // the object list at the last sort, in creation order
    std::vector<ObjectRecord*> sorted;
    std::vector<ObjectRecord*> visible;
    // How many of the visible objects draw in the later passes (see specialDraw): none, and
    // those passes look through the list for nothing. Counted when the list is made.
    std::size_t specialVisible = 0;
    // Objects whose changed appearance waits for its programs, and whether under an instance's
    // own alpha (PrepareQueuedPrograms).
    std::vector<std::pair<ObjectRecord*, bool>> programsWanted;
    std::vector<std::unique_ptr<VertexBufferNode>> vertexNodes;
    std::vector<std::unique_ptr<IndexBufferNode>> indexNodes;
    // Render-state cache (-1: unknown, so the next mesh sets it).
    int wireframe = -1, lighting = -1, cull = -1, cullDirection = -1, fog = -1, ambientState = -1;
    int transparency = -1, alphaTestMode = -1, ghost = -1, ghostMode = -1;
    int depthRead = -1, depthWrite = -1, depthBias = -1;
    int materialSource = -1;  // 0 default material, 1 the mesh's own
    const MeshRecord* materialMesh = nullptr;
    bool blackFog = false;
    DWORD savedFogColour = 0, savedAmbient = 0;
    int cullMode = kDefaultCullMode, defaultCullMode = kDefaultCullMode;
    D3DMATERIAL9 defaultMaterial{};
    bool stage0TextureFactor = false, instanceAlpha = false;
    float defaultFieldOfView = 0, currentFieldOfView = 0;
    bool projectionChanged = false;  // the camera being rendered draws through another projection
    // Special passes.
    DWORD shadowColour = kDefaultShadowColour;
    int shadowSteps = kDefaultShadowSteps;
    int shadowAlpha = kDefaultShadowAlpha;
    DWORD reflectionColour = kDefaultReflectionColour;
    ComRef<IDirect3DVertexBuffer9> screenQuad;
    bool stencilAvailable = true;
    bool rebatchPending = false;
    // The vertex marks counted at the last upload sweep, and whether meshes were placed since:
    // a frame with neither has nothing to upload.
    std::uint64_t sweptVertexMarks = ~std::uint64_t(0);
    bool placedSinceSweep = true;
    std::vector<ObjectRecord*> pass3;
    int shadowLight = -1;
    D3DXVECTOR3 shadowPoint{0, 0, 0};
    D3DXPLANE mirrorPlane{0, 0, 0, 0};
    D3DXVECTOR3 mirrorPoint{0, 0, 0};
    bool mirrorClipPlane = false;
    D3DXMATRIX savedView{};
    // The frame the update last ran in (one update per camera and render pass).
    CoreRecord* core = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DCAPS9 caps{};
};

// Inline: every state call and draw asks for it.
inline RenderManager& Manager() {
    // Never destroyed: meshes freed at exit still release their slots through it.
    static RenderManager* const manager = new RenderManager;
    return *manager;
}

// Lifecycle: the object library calls these from its own entries.
void StartRenderManager(IDirect3DDevice9* device, CoreRecord* core);  // set-up and PassCoreData
void Teardown();  // every buffer, the lists and the screen quad released; the device dropped

// Per-frame entries.
bool UpdateRenderManager();
bool RenderAllObjects();  // the DrawAllObjects entry
bool DrawObjectPass3();
bool DrawObjectPass4();
void BeginStencilEffects();   // the StencilPassStart entry
void FinishStencilEffects();  // the StencilPassEnd entry

void MarkOrderDirty();
void SetStencilAvailable();
void ClearStencilAvailable();
// The special passes an object leaves when it goes (shadow caster, mirror); the pass mode and
// count follow what remains.
void ObjectRemovedFromRender(ObjectRecord* object);
// Before an object is deleted: its buffers released, the sharers placed again, the special
// passes updated and every list that may hold it cleared of it.
void ForgetObject(ObjectRecord* object);

// Steps of the update, in order.
bool RebatchObjects();
void AdvanceObjectAnimations();
void SortObjectsByTexture();
bool BuildVisibleList();
void UpdateObjectsForDraw();
// Both steps in one walk of the sorted list, as the frame's update takes them.
bool BuildAndPoseVisibleList();
void UploadChangedMeshes();

// Compiles ahead, when an object is made, the device programs its meshes will draw with, so a
// new kind of mesh costs its frame no compile: each mesh of a kind not drawn before on this
// device is drawn once where no pixel can land, between a save and a restore of the device's
// states. The object is placed in the buffers at its next update as before.
void PrepareObjectPrograms(ObjectRecord* object, bool instanceAlpha = false);
// The same for an appearance changed by a command, which compiles nothing itself: the
// programs are made at the start of the next frame's update, before anything is drawn.
void QueueObjectPrograms(ObjectRecord* object, bool instanceAlpha = false);
void PrepareQueuedPrograms();

// The image library's notification: every slot, group and mesh holding the texture lets go.
void ClearTextureRefInObjects(IDirect3DBaseTexture9* texture);

// The distance from camera 0 to the object (or what it is attached to).
float DistanceToCamera(const ObjectRecord* object);

}  // namespace vantor::objects::render
