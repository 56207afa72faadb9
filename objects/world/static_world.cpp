// The static world's skeleton.
#include "objects/world/static_world.h"

#include <algorithm>

namespace vantor::objects::world {

StaticWorld::StaticWorld() = default;

// The tracked objects may be gone already (the world of a finished program goes last): the
// destructor does not touch them. Whoever replaces a world with objects alive untracks them.
StaticWorld::~StaticWorld() = default;

void StaticWorld::UntrackAll() {
    for (ObjectRecord* o : tracked_) o->portalVisible = 1;
    tracked_.clear();
}

bool StaticWorld::MakeRootArea(float halfX, float halfY, float halfZ) {
    if (hasRoot_) return false;
    root_.centre = {0, 0, 0};
    root_.halfSize = {halfX, halfY, halfZ};
    hasRoot_ = true;
    return true;
}

bool StaticWorld::Render() {
    // Nothing is built: no node hides a tracked object.
    for (ObjectRecord* o : tracked_) o->portalVisible = 1;
    return true;
}

void StaticWorld::DrawLightShadows() {}

bool StaticWorld::TrackObject(ObjectRecord* object) {
    if (object && !IsTracked(object)) tracked_.push_back(object);
    return true;
}

bool StaticWorld::UntrackObject(ObjectRecord* object) {
    if (!object) return true;
    tracked_.erase(std::remove(tracked_.begin(), tracked_.end(), object), tracked_.end());
    object->portalVisible = 1;
    return true;
}

bool StaticWorld::IsTracked(const ObjectRecord* object) const {
    return std::find(tracked_.begin(), tracked_.end(), object) != tracked_.end();
}

bool StaticWorld::Load(const char*, int) { return false; }
bool StaticWorld::Save(const char*) { return false; }
bool StaticWorld::AddObject(ObjectRecord*, int, int, int, int) { return false; }
bool StaticWorld::AddLimb(ObjectRecord*, int, int, int, int, int) { return false; }
bool StaticWorld::Build() { return true; }
bool StaticWorld::SetupDecals(int, int, int) { return false; }
bool StaticWorld::AddDecal(float, int) { return false; }
bool StaticWorld::SetLight(int, float, float, float, float, int) { return false; }
int StaticWorld::RayCast(float, float, float, float, float, float) { return 0; }
bool StaticWorld::SlideEllipsoid(float, float, float, float, float, float, float) { return false; }
void StaticWorld::GetNodeMeshes(std::vector<MeshRecord*>&) {}

int StaticWorld::ReadStatistic(int kind) {
    if (kind == 3) return statistics_.cameraNode;
    if (kind == 4) return statistics_.nodeCount;
    if (kind < 6 || kind > 9) return 0;
    int& counter = statistics_.counters[kind - 6];
    const int value = counter;
    if (kind >= 8) counter = 0;
    return value;
}

bool StaticWorldStub(int) { return true; }

}  // namespace vantor::objects::world
