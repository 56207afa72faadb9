// The static world: level space built from objects (areas, nodes, portals, lights, decals and
// a companion file). The object library makes one world at set-up and keeps it for its
// lifetime; every object draw pass renders it, and deleted objects are untracked.
//
// This is the world's skeleton: its records, the root area, tracking and untracking objects
// and an empty render. The build, rendering, queries and files answer false or nothing until
// the static-world libraries fill them; their signatures are the ones callers rely on.
#pragma once

#include <vector>

#include "objects/model/records.h"

namespace vantor::objects::world {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

struct WorldArea {
    D3DXVECTOR3 centre;
    D3DXVECTOR3 halfSize;
};

// Statistics the object queries read (the node holding the camera + 1, nodes, four counters).
struct WorldStatistics {
    int cameraNode = 0;
    int nodeCount = 0;
    int counters[4] = {};
};

class StaticWorld {
public:
    StaticWorld();
    ~StaticWorld();
    StaticWorld(const StaticWorld&) = delete;
    StaticWorld& operator=(const StaticWorld&) = delete;

    // Once per world; false when the root area exists already.
    bool MakeRootArea(float halfX, float halfY, float halfZ);
    const WorldArea* RootArea() const { return hasRoot_ ? &root_ : nullptr; }

    // Draws the world for the current camera and updates the portal-visible byte of tracked
    // objects. An empty world draws nothing and leaves every object visible.
    bool Render();
    void DrawLightShadows();

    // Tracked objects follow the portal walk; untracking sets the portal-visible byte to 1.
    bool TrackObject(ObjectRecord* object);
    bool UntrackObject(ObjectRecord* object);
    bool IsTracked(const ObjectRecord* object) const;
    // Every tracked object drawn by the object passes again (before the world is replaced).
    void UntrackAll();
    std::size_t TrackedCount() const { return tracked_.size(); }

    // Building and files.
    bool Load(const char* objectFile, int imageLoadMode);
    bool Save(const char* objectFile);
    bool AddObject(ObjectRecord* object, int collisionMode, int valueA, int shadowMode, int valueB);
    bool AddLimb(ObjectRecord* object, int limb, int collisionMode, int valueA, int shadowMode, int valueB);
    bool Build();

    void SetSpareFlag() { spare_ = 1; }
    void ClearSpareFlag() { spare_ = 0; }
    void DebugViewOn() { debugView_ = 1; }
    void DebugViewOff() { debugView_ = 0; }

    bool SetupDecals(int image, int framesAcross, int framesDown);
    bool AddDecal(float size, int frame);
    bool SetLight(int index, float x, float y, float z, float range, int castShadows);

    // Queries: distance to the nearest hit (0 none), slides, the node meshes.
    int RayCast(float x1, float y1, float z1, float x2, float y2, float z2);
    bool SlideEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float heightScale);
    void GetNodeMeshes(std::vector<MeshRecord*>& meshes);
    // One statistic as the object queries number them: 3 the camera node + 1, 4 the nodes,
    // 6 to 9 the counters; 8 and 9 are cleared by their own reading. Other kinds answer 0.
    int ReadStatistic(int kind);
    // Kept by the world's build and render.
    WorldStatistics& Statistics() { return statistics_; }

private:
    WorldArea root_;
    bool hasRoot_ = false;
    std::vector<ObjectRecord*> tracked_;
    int spare_ = 0;
    int debugView_ = 0;
    WorldStatistics statistics_;
};

bool StaticWorldStub(int value);

}  // namespace vantor::objects::world
