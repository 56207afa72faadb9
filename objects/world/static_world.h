// The static world: level space built from objects. Each visible limb mesh given to it is
// copied into world space and kept by the world (with a collision mesh and as a shadow caster
// when asked); the build divides space into 100-unit cube areas, grows box-shaped nodes over
// the open areas and joins touching nodes by portals; each render draws only the nodes seen
// through portals from camera 0 and tells tracked objects whether their node was seen.
//
// What a caller must know: there is one world at a time, owned by the object library, which
// untracks every object it deletes. The world owns its meshes (copies), so the objects given
// to it may go; they are marked as added and no longer drawn by the object passes. Level
// geometry is expected in 100-unit modules aligned to the grid: a wall or floor closes an
// area face only when its bounds cover that face exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <string>

#include "objects/model/records.h"
#include "objects/world/world_limits.h"
#include "runtime/core/image_links.h"

namespace vantor::objects::world {

using vantor::objects::model::FrameRecord;
using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

// Face order, for area faces, neighbour links and portal facings alike.
enum Face : int { kFaceMinusZ = 0, kFacePlusZ, kFacePlusY, kFaceMinusY, kFacePlusX, kFaceMinusX, kFaceCount };
constexpr int OppositeFace(int face) { return face ^ 1; }
// The way out of an area through a face, one unit along its axis.
constexpr int kFaceStep[kFaceCount][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};

// A debug vertex: position, normal, colour, one texture set (format 0x152).
struct DebugVertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};
constexpr std::uint32_t kDebugVertexFvf = 0x152;

struct AreaFace {
    DebugVertex corners[4]{};
    MeshRecord* closingMesh = nullptr;  // not owned
    std::uint8_t open = 1;              // lets nodes and portals through
    std::uint8_t drawn = 1;             // the debug view draws it
    int value = kClassNone;             // class of the mesh that closes or covers it
};

// A collision triangle, its corners divided by the slide radii; value: mesh value A.
struct WorldTriangle {
    D3DXVECTOR3 corners[3];
    int value = 0;
};

// One 100-unit cube of the area grid (also the root area and the debug box of a node or portal).
struct WorldArea {
    std::vector<MeshRecord*> meshes;  // world meshes overlapping it, each once; not owned
    AreaFace faces[kFaceCount];
    int meshCount = 0;
    int totalVertices = 0;
    std::uint8_t taken = 0;
    D3DXVECTOR3 centre;
    D3DXVECTOR3 halfSize;
    WorldArea* neighbours[kFaceCount] = {};
    std::vector<WorldTriangle> triangles;
    D3DXVECTOR3 triangleMinimum{kEmptyTriangleBoxMinimum, kEmptyTriangleBoxMinimum, kEmptyTriangleBoxMinimum};
    D3DXVECTOR3 triangleMaximum{-kEmptyTriangleBoxMinimum, -kEmptyTriangleBoxMinimum, -kEmptyTriangleBoxMinimum};
    int cellIndex = 0;
};

struct WorldPortal {
    int target = 0;  // node index
    int facing = 0;  // from the owning node into the target (normals in FacingNormal)
    int value = 0;   // 1: the opening passes through a partly covering mesh
    D3DXVECTOR3 minimum, maximum, centre, halfSize;
    D3DXVECTOR3 corners[4];  // the plane through 1, 2, 3 faces along the facing normal
    std::unique_ptr<WorldArea> debugBox;
};

// A mesh holder: a cell holding one batch, so a batch can be replaced in place.
struct MeshHolder {
    std::unique_ptr<MeshRecord> owned;  // list 1 and 2 batches own their mesh
    MeshRecord* mesh = nullptr;
};

struct WorldNode {
    D3DXVECTOR3 minimum{kNodeUnsetMinimum, kNodeUnsetMinimum, kNodeUnsetMinimum};
    D3DXVECTOR3 maximum{-kNodeUnsetMinimum, -kNodeUnsetMinimum, -kNodeUnsetMinimum};
    D3DXVECTOR3 centre;
    // Batched meshes of a saved or loaded world: 1 its own, 2 owned for other nodes, 3
    // references to other nodes' batches.
    std::vector<MeshHolder*> meshLists[3];
    int portalCount = 0;
    std::vector<std::unique_ptr<WorldPortal>> portals;
    int cornerCount = 0;
    std::vector<WorldArea*> areas;
    std::unique_ptr<WorldArea> debugBox;
    std::uint8_t visited = 0;
    std::vector<std::unique_ptr<MeshHolder>> holders;  // every holder of the three lists
};

struct ShadowCaster {
    D3DXMATRIX world;
    MeshRecord* mesh = nullptr;  // a world mesh or collision mesh; not owned
};

struct WorldLight {
    D3DXVECTOR3 position;
    float range = 0;
    std::vector<int> casters;  // indices into the world's casters
    std::vector<std::unique_ptr<MeshRecord>> shadowMeshes;
};

struct StaticWorldEntry {
    FrameRecord* frame = nullptr;
    ObjectRecord* object = nullptr;  // the object named (the instance itself for an instance)
    int objectNumber = 0;
    int collisionMode = 0;
    int shadowMode = 0;
};

// Statistics the object queries read (the node holding the camera + 1, nodes, four counters:
// primitives and draw calls in the camera's node, slide triangles tested, slide queries).
struct WorldStatistics {
    int cameraNode = 0;
    int nodeCount = 0;
    int counters[4] = {};
};

// The hit a ray cast recorded last (decals stand on it).
struct WorldRayHit {
    MeshRecord* mesh = nullptr;  // null: nothing recorded
    D3DXVECTOR3 point;
    D3DXVECTOR3 normal;  // of the hit triangle's first vertex
    int triangle = -1;
    int vertices[3] = {};
    float distance = 0;
};

class StaticWorld {
public:
    StaticWorld();
    ~StaticWorld();
    StaticWorld(const StaticWorld&) = delete;
    StaticWorld& operator=(const StaticWorld&) = delete;

    // Once per world; false when the root area exists already.
    bool MakeRootArea(float halfX, float halfY, float halfZ);
    const WorldArea* RootArea() const { return root_.get(); }

    // Entries: every shown limb with vertices (AddObject) or the one limb given; false for no
    // root, a missing object or limb, geometry outside the root area, or a limb mesh that
    // cannot be copied. A refused call adds nothing.
    bool AddObject(int object, int collisionMode, int valueA, int shadowMode, int valueB);
    bool AddLimb(int object, int limb, int collisionMode, int valueA, int shadowMode, int valueB);
    void AddShadowCaster(MeshRecord* mesh, const D3DXMATRIX* world);

    // Areas, nodes and portals from the meshes added; false when an allocation failed (the
    // world is then left without areas or nodes).
    bool Build();
    bool Built() const { return built_ != 0; }

    // Draws the world for the current camera through the portal walk from camera 0's node and
    // sets the portal-visible byte of tracked objects; false without a root area.
    bool Render();
    void DrawLightShadows();

    // Tracked objects follow the portal walk; untracking sets the portal-visible byte to 1.
    bool TrackObject(ObjectRecord* object);
    bool UntrackObject(ObjectRecord* object);
    bool IsTracked(const ObjectRecord* object) const;
    // Every tracked object drawn by the object passes again (before the world is replaced).
    void UntrackAll();
    std::size_t TrackedCount() const { return tracked_.size(); }

    // A world is stored as a native object file of its batched meshes, one root frame each,
    // and a companion file (the object path with its extension replaced by ".vxw") of nodes
    // and areas. Save writes both or neither: false, nothing written, when either name is
    // taken (error 106) or a path is too long; a loaded world saves its batches as read.
    // Load runs on a fresh world: false, the world left without a root area, when the object
    // file cannot be loaded or the companion file is missing (error 105) or refused (error
    // 7018). attachEffect, when given, attaches the effect of a mesh that uses one.
    bool Load(const char* objectFile, int imageLoadMode, const vantor::core::ImageLinks& images,
              bool (*attachEffect)(MeshRecord* mesh, int loadTextures) = nullptr);
    bool Save(const char* objectFile);
    // The companion file alone. Write creates the file only when its name is free. Read
    // refuses (false, the world unchanged) a file that ends early, carries a count or index
    // out of range or a NaN or infinite value; a missing file also leaves the world unchanged.
    bool WriteCompanionFile(const char* path);
    bool ReadCompanionFile(const char* path);
    void WriteCompanionBytes(std::vector<std::uint8_t>& out);
    bool ReadCompanionBytes(const std::uint8_t* data, std::size_t size);
    // Refills the three mesh lists of every node with meshes batched by texture set.
    void FillNodeMeshLists();
    // The flat mesh list of a saved or loaded world, in file order.
    const std::vector<MeshRecord*>& FlatMeshes() const { return flatView_; }

    void SetSpareFlag() { spare_ = 1; }
    void ClearSpareFlag() { spare_ = 0; }
    void DebugViewOn() { debugView_ = debugWireframe_ = 1; }
    void DebugViewOff() { debugView_ = debugWireframe_ = 0; }

    // Lights 1..256 and the shadow volumes their casters throw (made once per light, away
    // from the light's position).
    bool SetLight(int index, float x, float y, float z, float range, int castShadows);
    // Decals: a ring of quads textured from one image of frames across x down, placed on the
    // last ray hit.
    bool SetupDecals(int image, int framesAcross, int framesDown);
    bool AddDecal(float size, int frame);

    // Rays: distance to the nearest hit on the segment (0 none, at least 1). A recorded hit
    // (the nearest along the ray's line, even past the segment's end) is also published in
    // the collision results, the checklist and the slide result's hit value (the mesh's value A).
    int RayCast(float x1, float y1, float z1, float x2, float y2, float z2);
    bool RayCastMesh(MeshRecord* mesh, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float& nearest, bool record);
    bool RayHitsMesh(MeshRecord* mesh, const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    const WorldRayHit& LastHit() const { return lastHit_; }
    // An ellipsoid of radii (10, 30 x height scale, 10) slid from start to end against the
    // triangles near the box it sweeps, in every area; true when it touched one. The result is
    // published in the sliding collision's result block (cleared when nothing was gathered).
    bool SlideEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float heightScale);
    bool GatherAndSlide(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float heightScale);
    // The last slide's triangles (nine floats each, divided by the radii) and their values.
    const std::vector<float>& GatheredFloats() const { return gatheredFloats_; }
    const std::vector<int>& GatheredValues() const { return gatheredValues_; }
    // Boxes touching on a face or corner overlap; p = q tests a point (bounds included).
    static bool NodeBoxOverlaps(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& nodeMinimum,
                                const D3DXVECTOR3& nodeMaximum) {
        return nodeMinimum.x <= q.x && nodeMinimum.y <= q.y && nodeMinimum.z <= q.z && nodeMaximum.x >= p.x &&
               nodeMaximum.y >= p.y && nodeMaximum.z >= p.z;
    }

    // Meshes of node lists 1 and 2, node by node; every area's meshes, area by area.
    void GetNodeMeshes(std::vector<MeshRecord*>& meshes);
    void GetAreaMeshes(std::vector<MeshRecord*>& meshes);
    // One statistic as the object queries number them: 3 the camera node + 1, 4 the nodes,
    // 6 to 9 the counters; 8 and 9 are cleared by their own reading. Other kinds answer 0.
    int ReadStatistic(int kind);
    WorldStatistics& Statistics() { return statistics_; }

    // What the build made and the render reached, for the tools and tests that look inside.
    const std::vector<std::unique_ptr<MeshRecord>>& WorldMeshes() const { return meshes_; }
    const std::vector<MeshRecord*>& CollisionMeshes() const { return collisionMeshView_; }
    const std::vector<int>& CollisionModes() const { return collisionModes_; }
    const std::vector<WorldArea>& Areas() const { return areas_; }
    int AreaCount() const { return areaCount_; }
    const std::vector<std::unique_ptr<WorldNode>>& Nodes() const { return nodes_; }
    const std::vector<ShadowCaster>& Casters() const { return casters_; }
    const std::vector<WorldLight>& Lights() const { return lights_; }
    int CellsAlong(int axis) const { return cells_[axis]; }
    const WorldArea* AreaAtCell(int ix, int iy, int iz) const;
    int FrameCounter() const { return frameCounter_; }
    void SetFrameCounter(int value) { frameCounter_ = value; }
    const MeshRecord* DecalMesh() const { return decal_.get(); }
    int DecalCursor() const { return int(decalCursor_); }
    // The index of the area in the array (0 when not found).
    int AreaIndex(const WorldArea* area) const;
    // The index of the mesh in the flat mesh list (0 when not found).
    int MeshIndex(const MeshRecord* mesh) const;

private:
    bool QueueLimb(ObjectRecord* object, ObjectRecord* source, int objectNumber, int limb, int collisionMode,
                   int valueA, int shadowMode, int valueB);
    bool ProcessEntries();
    void ClearBuild();
    bool BuildAreas();
    void AssignMeshes();
    void CloseFaces();
    bool BuildNodes();
    bool BuildPortals();
    void ComputeTriangleBoxes();
    WorldArea* CellArea(int ix, int iy, int iz);
    bool CellOpen(int ix, int iy, int iz, int face) const;
    int CellSlot(int ix, int iy, int iz) const { return ix + cells_[0] * (iy + cells_[1] * iz); }
    int CellIndexOf(float centre, int axis) const;

    int FindCameraNode(const D3DXVECTOR3& eye);
    void WalkPortals(int from, int depth, int node);
    void DrawNode(int depth, WorldNode& node);
    void DrawWorldMesh(MeshRecord* mesh);
    void PlaceTrackedObjects();
    void DrawDebugNodes();
    void DrawLastRay();
    bool BuildLightShadow(WorldLight& light, int caster);
    void RefillFlatMeshes();
    void DropRepeatedTriangles();

    std::unique_ptr<WorldArea> root_;
    std::vector<WorldArea> areas_;  // area count + 1
    std::vector<WorldArea*> cellGrid_;
    std::vector<std::uint8_t> cellDrawn_;
    int cellCount_ = 0;
    std::uint8_t debugView_ = 0;
    std::uint8_t debugWireframe_ = 0;
    std::uint8_t spare_ = 0;
    std::uint8_t built_ = 0;
    std::uint8_t loaded_ = 0;  // read from files: its batches are its meshes
    std::uint8_t drawLastRay_ = 0;
    D3DXVECTOR3 lastRayStart_, lastRayEnd_;
    D3DXVECTOR3 boundsMaximum_{kUnsetBoundsMaximum, kUnsetBoundsMaximum, kUnsetBoundsMaximum};
    D3DXVECTOR3 boundsMinimum_{kUnsetBoundsMinimum, kUnsetBoundsMinimum, kUnsetBoundsMinimum};
    D3DXVECTOR3 averageCellCentre_;
    int areaCount_ = 0;
    int cells_[3] = {};
    int halfCells_[3] = {};
    D3DXVECTOR3 eye_;
    std::vector<StaticWorldEntry> entries_;
    std::vector<std::unique_ptr<MeshRecord>> meshes_;
    std::vector<int> collisionModes_;
    std::vector<std::unique_ptr<MeshRecord>> collisionMeshes_;
    std::vector<MeshRecord*> collisionMeshView_;
    std::vector<ObjectRecord*> tracked_;
    std::unique_ptr<MeshRecord> decal_;
    std::uint32_t decalCursor_ = 0;
    std::uint32_t decalTriangles_ = 0;
    int lastDecalFrame_ = 0;
    int framesAcross_ = 1;
    float inverseAcross_ = 1, inverseDown_ = 1;
    std::vector<ShadowCaster> casters_;
    std::vector<WorldLight> lights_;
    int frameCounter_ = 0;
    // The node holding the camera, then the node entered at each depth of the walk.
    std::vector<int> portalPath_;
    std::vector<std::unique_ptr<WorldNode>> nodes_;
    // A saved or loaded world's meshes in file order: a loaded world's are owned here, a
    // saved world's by the holders of node lists 1 and 2.
    std::vector<std::unique_ptr<MeshRecord>> flatMeshes_;
    std::vector<MeshRecord*> flatView_;
    WorldRayHit lastHit_;
    WorldStatistics statistics_;
    // Kept between slides, so a query allocates only when it gathers more than any before.
    std::vector<float> gatheredFloats_;
    std::vector<int> gatheredValues_;
    std::vector<std::uint32_t> gatherOrder_;
    std::vector<std::uint8_t> gatherKept_;
};

// The companion path: the extension (after the last dot of the file name) replaced by
// ".vxw", or ".vxw" added; empty when either path would pass kMaxWorldPathLength.
std::string CompanionPath(const char* objectFile);
// Shared with the entry copies: render settings, texture slots and the effect.
void CopyRenderSettings(MeshRecord* to, const MeshRecord* from);

// One axis of a vector by number (0 x, 1 y, 2 z).
inline float Axis(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float& Axis(D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Unit normal of a portal facing.
D3DXVECTOR3 FacingNormal(int facing);

bool StaticWorldStub(int value);

}  // namespace vantor::objects::world
