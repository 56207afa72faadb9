// The static-world commands: thin forwards to the one world the object library keeps.
#include "objects/object/object_world_commands.h"

#include "objects/collision/box_tests.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/object/object_pending_services.h"

namespace {

using vantor::objects::object::GetStaticWorld;
using vantor::objects::object::ObjectForRecord;
using vantor::objects::world::StaticWorld;

// Runs the action on the world if there is one. Without a world it returns the empty value of the
// action's result type: 0 for an int, nothing for void. The dereference in the return type is
// never evaluated, so a null world does no harm there.
template <typename Act>
auto WithWorld(Act&& act) -> decltype(act(*GetStaticWorld())) {
    StaticWorld* world = GetStaticWorld();
    if (!world) return decltype(act(*world))();
    return act(*world);
}

}  // namespace

// The static collision boxes are kept outside the world, so they have to be cleared separately.
// With no world present this still clears them.
void DeleteStaticWorld() {
    vantor::objects::object::ReplaceStaticWorld(false);
    vantor::objects::collision::ClearStaticCollisionBoxes();
}

// Begins with a full delete, so boxes from the former world don't linger in the new one. If no new
// world can be made, none is left.
void MakeStaticWorld(float halfX, float halfY, float halfZ) {
    DeleteStaticWorld();
    if (!vantor::objects::object::ReplaceStaticWorld(true)) return;
    GetStaticWorld()->MakeRootArea(halfX, halfY, halfZ);
}

void LoadStaticWorld(const char* file, int imageLoadMode) {
    // The old world goes before the file is opened, so it is lost even if the load fails.
    DeleteStaticWorld();
    if (!vantor::objects::object::ReplaceStaticWorld(true)) return;
    GetStaticWorld()->Load(file, imageLoadMode, vantor::objects::object::ImageServices(),
                           &vantor::objects::object::AttachMeshEffect);
}

// Without a world no file is written and no error is given.
void SaveStaticWorld(const char* file) {
    WithWorld([&](StaticWorld& w) { w.Save(file); });
}

// Returns 1 if the world took the object. A 0 means either that it refused or that there is no
// world; the caller can't tell which. AddStaticLimb and BuildStaticWorld answer in the same way.
int AddStaticObject(int object, int collisionMode, int valueA, int shadowMode, int valueB) {
    return WithWorld(
        [&](StaticWorld& w) { return w.AddObject(object, collisionMode, valueA, shadowMode, valueB) ? 1 : 0; });
}

int AddStaticLimb(int object, int limb, int collisionMode, int valueA, int shadowMode, int valueB) {
    return WithWorld(
        [&](StaticWorld& w) { return w.AddLimb(object, limb, collisionMode, valueA, shadowMode, valueB) ? 1 : 0; });
}

int BuildStaticWorld() {
    return WithWorld([](StaticWorld& w) { return w.Build() ? 1 : 0; });
}

void AttachObjectToStaticWorld(int object) {
    WithWorld([&](StaticWorld& w) {
        // The object is looked up only when a world exists, and an object without a record is
        // skipped.
        if (vantor::objects::model::ObjectRecord* r = ObjectForRecord(object)) w.TrackObject(r);
    });
}

void DetachObjectFromStaticWorld(int object) {
    WithWorld([&](StaticWorld& w) {
        if (vantor::objects::model::ObjectRecord* r = ObjectForRecord(object)) w.UntrackObject(r);
    });
}

void SetStaticWorldOption(int value) {
    WithWorld([&](StaticWorld&) { vantor::objects::world::StaticWorldStub(value); });
}

void SetStaticWorldFlagOn() {
    WithWorld([](StaticWorld& w) { w.SetSpareFlag(); });
}
void SetStaticWorldFlagOff() {
    WithWorld([](StaticWorld& w) { w.ClearSpareFlag(); });
}
void StaticWorldDebugOn() {
    WithWorld([](StaticWorld& w) { w.DebugViewOn(); });
}
void StaticWorldDebugOff() {
    WithWorld([](StaticWorld& w) { w.DebugViewOff(); });
}

void SetupStaticDecals(int image, int framesAcross, int framesDown) {
    WithWorld([&](StaticWorld& w) { w.SetupDecals(image, framesAcross, framesDown); });
}

void AddStaticDecal(float size, int frame) {
    WithWorld([&](StaticWorld& w) { w.AddDecal(size, frame); });
}

void SetStaticWorldLight(int index, float x, float y, float z, float range) {
    WithWorld([&](StaticWorld& w) { w.SetLight(index, x, y, z, range, 1); });
}

// The world's own number is returned unchanged, not reduced to 1 or 0 as in StaticWorldSlide.
// Without a world it is 0.
int StaticWorldRayCast(float x1, float y1, float z1, float x2, float y2, float z2) {
    return WithWorld([&](StaticWorld& w) { return w.RayCast(x1, y1, z1, x2, y2, z2); });
}

int StaticWorldSlide(float x1, float y1, float z1, float x2, float y2, float z2, float heightScale) {
    // The slide's yes or no becomes 1 or 0, and 0 is also the answer without a world.
    return WithWorld([&](StaticWorld& w) { return w.SlideEllipsoid(x1, y1, z1, x2, y2, z2, heightScale) ? 1 : 0; });
}
