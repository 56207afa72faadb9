/*
 * Turns object and limb numbers into records and hands them, with the lights, to the one light
 * mapper that the commands share. Meshes and lights gather there over several calls until a build
 * is asked for, so the listing commands must come before BuildLightMaps.
 */
#include "objects/object/object_lightmap_commands.h"

#include "objects/lightmap/light_mapper.h"
#include "objects/model/tables.h"
#include "objects/object/object_library.h"

namespace {

// Gives null for an empty number; the two callers pass that null on to the mapper untested.
vantor::objects::model::ObjectRecord* HeldObject(int object) {
    vantor::objects::model::ObjectRecord* record = vantor::objects::model::FindObjectRecord(object);
    return vantor::objects::model::HoldsObject(record) ? record : nullptr;
}

vantor::objects::lightmap::LightMapper& Mapper() { return vantor::objects::lightmap::GetLightMapper(); }

}  // namespace

void AddLightMapObject(int object) { Mapper().AddObject(HeldObject(object)); }

void AddLightMapLimb(int object, int limb) { Mapper().AddLimb(HeldObject(object), limb); }

void AddLightMapStaticWorld() { Mapper().AddStaticWorld(vantor::objects::object::GetStaticWorld()); }

void AddLightMapLight(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                      int flag) {
    // Only the flag's low byte counts: 257 acts as 1, 256 as 0.
    Mapper().AddLight(x, y, z, radius, red, green, blue, brightness, (flag & 0xFF) == 1);
}

void ClearLightMapLights() { Mapper().ClearLights(); }

void BuildLightMaps(int lumelSize, int blur, const char* folder) {
    Mapper().Build(lumelSize, blur, folder, vantor::objects::object::GetStaticWorld());
}
