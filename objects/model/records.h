// The 3D object records: an object is a tree of frames (limbs), each of which may own meshes;
// the object keeps flat lists of its frames (limb numbers) and meshes, its animation, bounds,
// transform and render, animation, instance and callback state. Every object library reads
// and writes these records directly.
//
// Ownership: a frame owns its six mesh slots, its first child and its next sibling; the
// object owns its root frame, its animation set and the meshes of its mesh list that no frame
// holds. FreeObject frees every mesh exactly once. Geometry is kept in system memory inside
// the mesh. A mesh holds its own references on its shaders and declaration, and a slot on its
// extra texture; the slot's image texture and the effect belong to the image and effect
// libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "objects/model/model_limits.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/com.h"
#include "platform/win32/types.h"

namespace vantor::objects::geometry {
struct ShadowPlan;
}  // namespace vantor::objects::geometry

namespace vantor::objects::model {

D3DXMATRIX IdentityMatrix();

// Stores a name when it is shorter than kNameCapacity, else leaves the target empty.
void StoreName(std::string& target, const char* name);
// The lit material of a mesh given no material of its own: white diffuse and ambient, no
// specular or emissive light, power 10.
D3DMATERIAL9 LitDefaultMaterial();

struct BoundsBlock {
    // What each frame's cull reads and writes comes first, in 44 bytes: in an object it shares
    // a cache line with the animation state the pose reads.
    D3DXVECTOR3 centre;
    float radius = 0;
    float scaledRadius = 0;
    float unscaledCullRadius = 0;  // a shadow mesh: -1 for a CPU shadow volume
    float cullRadius = 0;          // 0 or less: never culled
    BYTE neverCulled = 0;          // asked for; a radius of 0 from a zero scale is not
    BYTE collisionOn = 1;
    BYTE transformChanged = 0;
    BYTE collisionCentreValid = 0;
    D3DXVECTOR3 collisionCentre;
    BYTE sphereCollision = 0;
    BYTE customBox = 0;
    BYTE automaticByte = 1;
    int collisionType = 2;  // 1 spheres, 2 box, 3 polygons
    D3DXVECTOR3 minimum, maximum;
    int lastHit = 0;
    int automaticMode = 0;
    int worldValueA = 0;  // values the static world stores with a mesh
    int worldValueB = 0;
    int formatValue = 0;  // carried by the native format
};

struct PositionBlock {
    // What every build of the world matrix and each frame's cull and pose read comes first,
    // together, and the matrices the build compares and writes follow at once: each frame's
    // walks touch four cache lines of it.
    // With the place and turn the frame's end remembers for collisions, on the same line.
    D3DXVECTOR3 position;
    D3DXVECTOR3 angles;  // degrees
    D3DXVECTOR3 previousPosition;
    D3DXVECTOR3 previousAngles;
    BYTE freeRotation = 0;
    BYTE pivotOn = 0;
    BYTE attached = 0;
    BYTE fixedMatrix = 0;
    // Some frame's world matrix was kept for the limb queries since the world last changed:
    // only then has a change of the world frames to forget (the queries keep it, hence mutable).
    mutable BYTE frameWorldsKept = 0;
    // previousFreeRotation holds freeRotationMatrix: every writer of the free rotation clears
    // this, so remembering the place at each frame's end copies the matrix only when it changed.
    BYTE freeRotationRemembered = 1;
    BYTE framesFrozen = 0;
    int rotationOrder = 0;  // 0 X then Y then Z; 1 Z then Y then X
    D3DXVECTOR3 scale{1, 1, 1};
    // What the world matrix was last built from, when it was built from angles alone (no
    // attachment, free rotation or pivot): an unchanged turn is not built again, a move only
    // writes the place.
    D3DXVECTOR3 builtAngles, builtScale;
    int builtRotationOrder = -1;  // -1: not built from angles
    float cameraDistance = 0;
    D3DXMATRIX world = IdentityMatrix();
    D3DXMATRIX scaledRotation = IdentityMatrix();
    int attachTarget = 0;  // object followed; 0 none
    int attachLimb = 0;    // negative -n: limb n, position only
    D3DXVECTOR3 look{0, 0, 1}, up{0, 1, 0}, right{1, 0, 0};
    D3DXMATRIX rotation;
    D3DXMATRIX freeRotationMatrix = IdentityMatrix();
    D3DXMATRIX previousFreeRotation = IdentityMatrix();
    D3DXMATRIX pivot;
};

struct TextureSlot {
    std::string name;
    int image = 0;
    IDirect3DBaseTexture9* texture = nullptr;    // the image's; not owned
    ComRef<IDirect3DBaseTexture9> extraTexture;  // each slot's own reference (a cube map)
    int stage = 0;
    int colourOperation = 2;
    int colourArgument1 = 0, colourArgument2 = 0;
    int addressU = 1, addressV = 1;
    int magnification = 2, minification = 2, mipFilter = 2;
    int coordinateMode = 0;
    int further1 = 0, further2 = 0;

    void ReleaseExtra();
};

struct MultiMaterialRecord {
    std::string name;
    IDirect3DBaseTexture9* texture = nullptr;  // not owned
    D3DMATERIAL9 material{};
    int startIndex = 0;
    int indexCount = 0;
    int triangleCount = 0;
};

struct FrameRecord;

struct BoneRecord {
    std::string name;
    int influenceCount = 0;
    std::vector<int> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset;
};

struct MeshRecord final {
    MeshRecord();
    ~MeshRecord();
    MeshRecord(const MeshRecord&) = delete;
    MeshRecord& operator=(const MeshRecord&) = delete;
    // Kept together in a pool of their own (record_pool.h).
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* record) noexcept;
    static void operator delete(void* record, const std::nothrow_t&) noexcept;

    // What drawing and posing read of each mesh every frame comes first, together: a frame's
    // sweeps over many meshes touch few cache lines of each.
    DWORD fvf = 0;  // 0: the declaration describes the vertices
    int primitiveType = D3DPT_TRIANGLELIST;
    void* bufferSlot = nullptr;  // the render library's; released there
    void* effect = nullptr;      // the effect library's; released there unless not owned
    std::vector<TextureSlot> textures;
    int cameraVisibilityMode = 0;
    int boneCount = 0;
    int materialGroupCount = 0;
    int poseCount = 0;
    std::vector<std::unique_ptr<FrameRecord>> poseFrames;
    BYTE usesShader = 0;
    BYTE usesPixelShader = 0;
    BYTE visible = 1;
    BYTE verticesChanged = 0;
    BYTE chainedTransform = 0;
    BYTE shownBounds = 0;
    BYTE materialSet = 0;
    BYTE alphaFactorOn = 0;
    DWORD alphaFactor = 0;
    BYTE wireframe = 0;
    BYTE lighting = 1;
    BYTE culling = 1;
    BYTE fog = 1;
    BYTE ambient = 1;
    BYTE transparency = 0;
    BYTE ghost = 0;
    BYTE depthRead = 1;
    BYTE depthWrite = 1;
    BYTE depthBiasOn = 0;
    int alphaTestMode = 0;
    int ghostMode = 2;
    int cullDirection = 0;
    float slopeScaleBias = 0, depthBias = 0;
    float mipBias = 0;
    D3DMATERIAL9 material{};
    DWORD originalFvf = 0;
    int stride = 0;
    // Geometry. vertexData holds vertexCount x stride bytes; indexData holds indexCount
    // 32-bit values; vertexBackup, when not empty, is the unposed copy of the vertex data.
    std::vector<std::uint8_t> vertexBackup;
    std::vector<std::uint8_t> vertexData;
    std::vector<std::uint32_t> indexData;
    // A processor shadow volume's plan for skinned poses (its built form, the source vertex of
    // each built vertex, the caps and outline quads it draws from), made at its first skinned
    // pose; while it is held the volume holds the compact pose and its indices change each pose.
    std::shared_ptr<const geometry::ShadowPlan> shadowPlan;
    int vertexCount = 0;
    int indexCount = 0;
    int drawVertexCount = 0;
    int drawPrimitiveCount = 0;
    BYTE effectNotOwned = 0;
    std::vector<D3DVERTEXELEMENT9> declaration;  // used when fvf is 0; ends with the end marker
    // The mesh's own references, let go when its contents are freed.
    ComRef<IDirect3DVertexShader9> vertexShader;
    ComRef<IDirect3DVertexDeclaration9> declarationObject;
    ComRef<IDirect3DPixelShader9> pixelShader;
    std::string effectFile;
    std::vector<BoneRecord> bones;
    std::vector<FrameRecord*> boneFrames;
    std::vector<D3DXMATRIX*> boneMatrices;
    BYTE multiMaterial = 0;
    int textureCount = 0;
    std::vector<MultiMaterialRecord> materialGroups;
    std::vector<D3DMATERIAL9> perMaterial;
    std::vector<int> faceAttributes;
    BYTE needsReadding = 0;
    BYTE needsRebatch = 0;
    BYTE placedInWorld = 0;
    int worldFrameStamp = 0;
    int worldClass = 0;
    BYTE shaderSkinning = 0;
    // Changes of the vertex data counted (each mark below), and the count and bone matrices
    // of the latest processor skin, so that what reads the pose can tell it is still shown.
    std::uint32_t vertexChanges = 0;
    std::uint32_t skinnedAtChange = 0;
    std::vector<D3DXMATRIX> skinnedBones;
    int worldShadowMode = 0;
    int worldObjectNumber = 0;
    BoundsBlock bounds;
};

struct FrameRecord final {
    FrameRecord();
    ~FrameRecord();  // frees the mesh slots, the child and the sibling chain
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;
    FrameRecord(FrameRecord&&) = delete;
    // Kept together in a pool of their own (record_pool.h).
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* record) noexcept;
    static void operator delete(void* record, const std::nothrow_t&) noexcept;

    // What each frame's sweeps read comes first: the links, the mesh slots and the flags,
    // then the matrices.
    FrameRecord* parent = nullptr;
    FrameRecord* child = nullptr;    // owned
    FrameRecord* sibling = nullptr;  // owned
    // Owned mesh slots, freed in this order.
    MeshRecord* mesh = nullptr;
    MeshRecord* shadowMesh = nullptr;
    MeshRecord* boundsBoxMesh = nullptr;
    MeshRecord* boundsSphereMesh = nullptr;
    MeshRecord* detailMesh1 = nullptr;
    MeshRecord* detailMesh2 = nullptr;
    BYTE worldValid = 0;
    BYTE alternativeWorldOn = 0;
    // The matrices a draw reads and writes first; then those a pose makes them from, the user
    // matrix's place on a cache line of its own (the cull reads it).
    D3DXMATRIX combined = IdentityMatrix();
    D3DXMATRIX world = IdentityMatrix();
    std::string name;
    int listIndex = 0;
    D3DXVECTOR3 offset;
    D3DXMATRIX user = IdentityMatrix();
    D3DXMATRIX base = IdentityMatrix();
    D3DXMATRIX animated = IdentityMatrix();
    D3DXMATRIX alternativeWorld = IdentityMatrix();
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 rotation;
    D3DXVECTOR3 worldPosition;
    D3DXVECTOR3 worldAngles;
};

// Keys of a track; the time is a frame number.
struct PositionKey {
    DWORD time = 0;
    D3DXVECTOR3 value;
    D3DXVECTOR3 change;
};
using ScaleKey = PositionKey;
struct RotationKey {
    DWORD time = 0;
    D3DXQUATERNION value;
};
struct MatrixKey {
    DWORD time = 0;
    D3DXMATRIX value;
    D3DXMATRIX change;
};

struct AnimationRecord {
    AnimationRecord() = default;
    ~AnimationRecord();  // frees the next track chain
    AnimationRecord(const AnimationRecord&) = delete;
    AnimationRecord& operator=(const AnimationRecord&) = delete;

    std::string name;
    FrameRecord* target = nullptr;  // not owned
    int interpolation = 1;          // 1 linear, other Catmull-Rom
    std::vector<PositionKey> positionKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<ScaleKey> scaleKeys;
    std::vector<MatrixKey> matrixKeys;
    AnimationRecord* matrixSource = nullptr;  // not owned
    int matrixSearchStart = 0;
    int keyframed = 1;  // 0: sampled matrices drive the frame
    std::vector<int> sampledFrames;
    std::vector<std::vector<D3DXMATRIX>> sampledMatrices;  // rows (frames) of matrices
    AnimationRecord* next = nullptr;                       // owned
};

struct AnimationSet {
    AnimationSet() = default;
    ~AnimationSet();  // frees the tracks and the next set chain
    AnimationSet(const AnimationSet&) = delete;
    AnimationSet& operator=(const AnimationSet&) = delete;

    std::string name;
    AnimationRecord* firstTrack = nullptr;  // owned chain
    int length = 0;                         // frames
    AnimationSet* next = nullptr;           // owned chain
    // Bounds per animation frame, length entries each when made.
    std::vector<D3DXVECTOR3> frameMinimum, frameMaximum, frameCentre;
    std::vector<float> frameRadius;
};

struct DeleteCallback {
    void (*function)(int object, int userValue) = nullptr;
    int userValue = -1;
};

struct ObjectRecord final {
    ObjectRecord();
    ~ObjectRecord();  // FreeObject
    ObjectRecord(const ObjectRecord&) = delete;
    ObjectRecord& operator=(const ObjectRecord&) = delete;
    // Kept together in a pool of their own (record_pool.h).
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* record) noexcept;
    static void operator delete(void* record, const std::nothrow_t&) noexcept;

    // Counts are kept beside the lists: a caller that already holds correct lists negates
    // them before a rebuild (RebuildLimbLists keeps them then).
    int meshCount = 0;
    int frameCount = 0;
    std::vector<MeshRecord*> meshList;       // frames' meshes, or meshes the list owns
    std::vector<FrameRecord*> frameList;     // limb number to frame
    FrameRecord* root = nullptr;             // owned tree
    AnimationSet* animation = nullptr;       // owned
    ObjectRecord* instanceSource = nullptr;  // not owned
    // The switches and animation state every frame's sweeps read, beside the lists.
    BYTE visible = 1;
    BYTE portalVisible = 1;
    BYTE meshless = 0;
    BYTE boundsDirty = 0;
    BYTE fixedBounds = 1;
    BYTE specialDraw = 0;
    BYTE ghost = 0;
    BYTE transparent = 0;
    BYTE surfaceLayer = 0;
    BYTE noDepth = 0;
    BYTE locked = 0;
    BYTE reflective = 0;
    BYTE clipPlaneAvailable = 0;
    BYTE detailOn = 0;
    BYTE shownBounds = 0;
    BYTE inStaticWorld = 0;
    BYTE creationMode = 1;
    BYTE needsRebatch = 0;
    BYTE castsShadow = 0;
    BYTE shadowHidden = 0;
    BYTE beingDeleted = 0;
    BYTE identityWorld = 0;
    BYTE playing = 0;
    BYTE looping = 0;
    BYTE frameChanged = 0;
    BYTE interpolating = 0;
    // Each frame's animated and combined matrices are what its user and base matrices and its
    // parent make, as the last pose of an unanimated object left them: the next pose need not
    // make them again. Every writer of a frame's user or base matrix, or of the frame tree,
    // clears it.
    BYTE localsPosed = 0;
    float fieldOfView = 0;
    float nearDetail = 0, farDetail = 0;
    int detailLevel = 0;
    std::uint32_t cameraMask = 0xFFFFFFFFu;
    // The animation state every pose reads and writes, then the cull's part of the bounds: the
    // object's first three cache lines hold all a frame's walks read of it but the placement.
    float currentFrame = 0;
    float previousFrame = 0;
    float interpolationPosition = 0;
    float previousInterpolationPosition = 0;
    BoundsBlock bounds;
    float speed = 1.0f;
    float startFrame = 0, endFrame = 0;
    float totalFrames = 0;
    // The placement starts on a cache line: the object's fifth holds all the collision walks read.
    PositionBlock transform;
    float interpolationFrom = 0, interpolationTo = 0;
    float interpolationStep = 1.0f;
    int worldNode = -1;
    int instanceCount = 0;  // instances made of this object (NewInstance)
    std::vector<BYTE> instanceLimbVisible;
    BYTE instanceAlphaOn = 0;
    DWORD instanceAlpha = 0;
    std::vector<DeleteCallback> deleteCallbacks;  // kDeleteCallbackCapacity once made
    int callbackCount = 0;
    std::vector<std::uint8_t> userData;

    // Adds a delete callback; beyond kDeleteCallbackCapacity it is ignored (false).
    bool AddDeleteCallback(void (*function)(int, int), int userValue);
};

// Sets the mesh's vertices-changed byte for the frame's upload, and counts the mark: a frame
// with no mark since the last upload sweep has no mesh to look for. Every setter of the byte
// goes through here.
void MarkVerticesChanged(MeshRecord& mesh);
std::uint64_t VerticesChangedMarks();

// The matrices a processor skin moves the mesh's vertices by: each of its first boneCount
// bones' offset, then the bone's frame matrix where it has one.
void SkinMatrices(const MeshRecord& mesh, std::vector<D3DXMATRIX>& out);
// Records that the vertex data now holds the skin of these matrices (called after its mark).
void MarkSkinned(MeshRecord& mesh, const D3DXMATRIX* bones, std::size_t count);
// True while the vertex data holds the skin of these matrices and nothing has changed it since.
bool HoldsSkinOf(const MeshRecord& mesh, const std::vector<D3DXMATRIX>& bones);

// An object exists while it has a root frame or is an instance.
inline bool HoldsObject(const ObjectRecord* record) { return record && (record->root || record->instanceSource); }

// Frees what the object owns (each mesh once) and leaves it empty.
void FreeObject(ObjectRecord& object);
// Frees a mesh's geometry, bones, slots and groups (the effect and device objects are their
// libraries'); the record stays usable, empty. The buffer slot goes through the release the
// render library installs; an effect the mesh owns, through the effect library's release.
void FreeMeshContents(MeshRecord& mesh);
void SetBufferSlotRelease(void (*release)(MeshRecord& mesh));
void SetOwnedEffectRelease(void (*release)(void* effect));
// The mesh lets go of its effect: released when it owns it, only forgotten when shared.
void ReleaseOwnedEffect(MeshRecord& mesh);
// Deletes a frame with its child and sibling chains, without recursion on the chains.
void DeleteFrameTree(FrameRecord* frame);

// Calls visit(frame) for every frame from the given one: depth first, a frame, then its
// children, then its next sibling (limb order). Not recursive: deep trees are safe.
template <typename Visitor>
void ForEachFrame(FrameRecord* first, Visitor&& visit) {
    std::vector<FrameRecord*> pending;
    if (first) pending.push_back(first);
    while (!pending.empty()) {
        FrameRecord* f = pending.back();
        pending.pop_back();
        visit(f);
        if (f->sibling) pending.push_back(f->sibling);
        if (f->child) pending.push_back(f->child);
    }
}

}  // namespace vantor::objects::model
