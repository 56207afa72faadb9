// Object appearance commands.
#include "objects/object/object_appearance_commands.h"

#include <algorithm>
#include <cstring>

#include "objects/model/bounds.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_limits.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"

namespace model = vantor::objects::model;
using namespace vantor::objects::object;
namespace render = vantor::objects::render;

namespace {

// Changes how an existing object is drawn by writing values into its mesh records or its object
// record. Commands on mesh values usually go through ChangeEveryMesh, which refuses instances,
// skips null meshes and queues the device programs afterwards. Commands on the object record look
// it up themselves, and those that touch transparency, ghosting, lock or depth testing then
// refresh the object's transparency state. Because an instance draws its source's meshes, its
// diffuse colour and alpha are kept in its own record instead.
constexpr int kNotGiven = -1;  // a setting the short forms of SetObject leave alone

// The given flags, not the values, decide what SetObjectWith applies. A caller may pass -1 as a
// filter itself, and it is then handed on like any other number.
struct Settings {
    int filter = kNotGiven, light = kNotGiven, fog = kNotGiven, ambient = kNotGiven;
    bool filterGiven = false, lightGiven = false, fogGiven = false, ambientGiven = false;
};

// The three tests differ on odd values: fill is wireframe only at 0, transparency is on for
// anything but 0, and culling is on only at exactly 1. A cull of 2 therefore turns culling off,
// and a fill of 256 narrows to 0 and gives wireframe.
void SetObjectWith(int object, int fill, int transparency, int cull, const Settings& s) {
    const BYTE f = NarrowFlag(fill), t = NarrowFlag(transparency), c = NarrowFlag(cull);
    const bool done = ChangeEveryMesh(object, [&](MeshRecord& m) {
        m.wireframe = f == 0 ? 1 : 0;
        m.transparency = t != 0 ? 1 : 0;
        m.culling = c == 1 ? 1 : 0;
        // Only texture stage 0 is filtered here; SetObjectFilter with a stage reaches the others.
        if (s.filterGiven) render::SetMeshTextureFiltering(&m, 0, s.filter);
        if (s.lightGiven) m.lighting = NarrowFlag(s.light) == 1 ? 1 : 0;
        if (s.fogGiven) m.fog = NarrowFlag(s.fog) == 1 ? 1 : 0;
        if (s.ambientGiven) m.ambient = NarrowFlag(s.ambient) == 1 ? 1 : 0;
    });
    // The object gets the narrowed mode itself while its meshes hold just 0 or 1: transparency 258
    // stores 1 in each mesh and passes 2 here. After a failed check there may be no record to
    // find, hence the test of done.
    if (done) model::SetObjectTransparencyMode(model::FindObjectRecord(object), t);
}

// A byte of every mesh set to (flag = 1).
void SetMeshFlag(int object, BYTE MeshRecord::*field, int flag) {
    // Only a low byte of 1 turns the flag on: 1 and 257 give 1, while 0, 2 and 256 give 0.
    const BYTE value = NarrowFlag(flag) == 1 ? 1 : 0;
    ChangeEveryMesh(object, [&](MeshRecord& m) { m.*field = value; });
}

void SetMeshByte(int object, BYTE MeshRecord::*field, BYTE value) {
    ChangeEveryMesh(object, [&](MeshRecord& m) { m.*field = value; });
}

// An object byte that sends the object to the special passes.
void SetSpecialByte(int object, BYTE ObjectRecord::*field, BYTE value) {
    // Instances are accepted because the byte lies in the object's own record, so the source is
    // not affected.
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    r->*field = value;
    // Must follow the write, since the combined flag is worked out from the record as it now
    // stands.
    model::UpdateAnyTransparencyFlag(r);
}

void SetMaterial(int object, void (*set)(MeshRecord*, DWORD), unsigned colour) {
    ChangeEveryMesh(object, [&](MeshRecord& m) { set(&m, colour); });
}

}  // namespace

void SetObject(int object, int fill, int transparency, int cull) {
    // Empty settings have all four given flags false, so filter, light, fog and ambient stay as
    // they are.
    SetObjectWith(object, fill, transparency, cull, {});
}

void SetObject(int object, int fill, int transparency, int cull, int filter) {
    Settings s;
    s.filter = filter;
    s.filterGiven = true;
    SetObjectWith(object, fill, transparency, cull, s);
}

void SetObject(int object, int fill, int transparency, int cull, int filter, int light) {
    Settings s;
    s.filter = filter;
    s.light = light;
    s.filterGiven = s.lightGiven = true;
    SetObjectWith(object, fill, transparency, cull, s);
}

void SetObject(int object, int fill, int transparency, int cull, int filter, int light, int fog) {
    Settings s;
    s.filter = filter;
    s.light = light;
    s.fog = fog;
    s.filterGiven = s.lightGiven = s.fogGiven = true;
    SetObjectWith(object, fill, transparency, cull, s);
}

void SetObject(int object, int fill, int transparency, int cull, int filter, int light, int fog, int ambient) {
    Settings s;
    s.filter = filter;
    s.light = light;
    s.fog = fog;
    s.ambient = ambient;
    s.filterGiven = s.lightGiven = s.fogGiven = s.ambientGiven = true;
    SetObjectWith(object, fill, transparency, cull, s);
}

// The sense is the reverse of fill in SetObject: flag 1 means wireframe here, where fill 0 means
// it there.
void SetObjectWireframe(int object, int flag) { SetMeshFlag(object, &MeshRecord::wireframe, flag); }
void SetObjectLight(int object, int flag) { SetMeshFlag(object, &MeshRecord::lighting, flag); }
void SetObjectFog(int object, int flag) { SetMeshFlag(object, &MeshRecord::fog, flag); }
void SetObjectAmbient(int object, int flag) { SetMeshFlag(object, &MeshRecord::ambient, flag); }

// The mode counts whole, not by its low byte, so 256 still blends. Mode 3 gives transparency 1
// without an alpha test, mode 4 gives transparency 1 with the reference value, and mode 0 clears
// both, undoing an earlier 4 or 6.
void SetObjectTransparency(int object, int mode) {
    const bool done = ChangeEveryMesh(object, [&](MeshRecord& m) {
        m.transparency = mode != 0 ? 1 : 0;
        m.alphaTestMode = mode == 4 || mode == 6 ? kAlphaTestReference : 0;
    });
    if (done) model::SetObjectTransparencyMode(model::FindObjectRecord(object), mode);
}

// Unlike cull in SetObject, which only tells 1 from the rest, the direction reaches
// SetMeshCullMode as a number, so 2 stays 2.
void SetObjectCull(int object, int direction) {
    // The direction counts by its low byte, as the flags do.
    const int d = NarrowFlag(direction);
    ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshCullMode(&m, d); });
}

void SetObjectFilter(int object, int filter) { SetObjectFilter(object, 0, filter); }
void SetObjectFilter(int object, int stage, int filter) {
    // The stage is checked before the object number, so a bad stage ends the command without
    // looking at the object.
    if (!model::CheckTextureStage(stage)) return;
    ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshTextureFiltering(&m, stage, filter); });
}

void HideObject(int object) {
    if (ObjectRecord* r = ObjectForRecord(object)) r->visible = 0;
}
void ShowObject(int object) {
    if (ObjectRecord* r = ObjectForRecord(object)) r->visible = 1;
}

void ColorObject(int object, unsigned colour) {
    const bool done = ChangeEveryMesh(object, [&](MeshRecord& m) {
        // Full intensity replaces whatever an earlier FadeObject left, as both set it through the
        // same call.
        render::SetMeshColorIntensity(&m, 1.0f);
        render::SetMeshColour(&m, colour);
    });
    if (done) TellRenderAppearanceChanged(model::FindObjectRecord(object));
}

void SetObjectDiffuse(int object, unsigned colour) {
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    // A root or an object without a source owns its meshes, so they can be written directly.
    if (r->root || !r->instanceSource) {
        for (MeshRecord* m : r->meshList) {
            if (m) render::SetMeshDiffuseColor(m, colour);
        }
        return;
    }
    // The renderer takes an instance's first four user-data bytes as its texture factor.
    if (r->instanceSource->meshList.empty()) return;
    // Grows short user data to four bytes but never shortens it; bytes after the fourth keep their
    // values. The colour goes in as it lies in memory, so 0xFF102030 is stored as 30 20 10 FF.
    if (r->userData.size() < 4) r->userData.resize(4, 0);
    std::memcpy(r->userData.data(), &colour, 4);
}

void SetObjectAmbience(int object, unsigned colour) { SetMaterial(object, render::SetMeshAmbientColor, colour); }
void SetObjectSpecular(int object, unsigned colour) { SetMaterial(object, render::SetMeshSpecularColor, colour); }
void SetObjectEmissive(int object, unsigned colour) { SetMaterial(object, render::SetMeshEmissiveColor, colour); }
// Takes a float, so it cannot use SetMaterial, whose setters take a DWORD.
void SetObjectSpecularPower(int object, float power) {
    ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshSpecularPower(&m, power); });
}

void FadeObject(int object, float percent) {
    // Percent becomes a factor without limits here: 50 gives 0.5 and 150 gives 1.5.
    ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshColorIntensity(&m, percent / 100.0f); });
}

void SetObjectAlpha(int object, float percent) {
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    if (!r->root && r->instanceSource) {
        // As a mesh's alpha factor: 100 % or more (or no number) is opaque, below 0 is 0.
        const float level = percent < 100.0f ? std::max(percent, 0.0f) : 100.0f;
        // The level becomes the top byte, cut rather than rounded: 50 gives 127.5, then 127, then
        // 0x7F000000.
        r->instanceAlpha = (DWORD(level / 100.0f * 255.0f) & 0xFFu) << 24;
        r->instanceAlphaOn = 1;
        r->transparent = 1;
        model::UpdateAnyTransparencyFlag(r);
        // The programs belong to the meshes being drawn, which are the source's, so they are
        // queued for the source.
        render::QueueObjectPrograms(r->instanceSource, true);
        return;
    }
    for (MeshRecord* m : r->meshList) {
        if (!m) continue;
        render::SetMeshAlphaFactor(m, percent);
        // Set at any percentage, so a mesh at 100 is still marked transparent.
        m->transparency = 1;
    }
    // This loop does not run through ChangeEveryMesh, so the programs must be queued here.
    PrepareChangedMeshes(r);
}

void SetObjectRotationXYZ(int object) {
    if (ObjectRecord* r = ObjectForRecord(object)) r->transform.rotationOrder = 0;
}
void SetObjectRotationZYX(int object) {
    if (ObjectRecord* r = ObjectForRecord(object)) r->transform.rotationOrder = 1;
}

void GhostObjectOn(int object) { GhostObjectOn(object, -1); }
void GhostObjectOn(int object, int mode) {
    ObjectRecord* r = ObjectForRecord(object);
    if (!r) return;
    // For an instance only its own ghost byte below is set; changing the meshes would also ghost
    // the source and its other instances.
    if (r->root || !r->instanceSource) {
        for (MeshRecord* m : r->meshList) model::SetMeshGhost(m, 1, mode);
        PrepareChangedMeshes(r);
    }
    r->ghost = 1;
    model::UpdateAnyTransparencyFlag(r);
}

void GhostObjectOff(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    for (MeshRecord* m : r->meshList) model::SetMeshGhost(m, 0, -1);
    r->ghost = 0;
    model::UpdateAnyTransparencyFlag(r);
}

void LockObjectOn(int object) { SetSpecialByte(object, &ObjectRecord::locked, 1); }
void LockObjectOff(int object) { SetSpecialByte(object, &ObjectRecord::locked, 0); }
void DisableObjectZDepth(int object) { SetSpecialByte(object, &ObjectRecord::noDepth, 1); }
void EnableObjectZDepth(int object) { SetSpecialByte(object, &ObjectRecord::noDepth, 0); }
// Depth reading and writing are mesh bytes, so these four commands refuse instances, while the
// lock and depth-test commands above work on the object record and accept them.
void DisableObjectZRead(int object) { SetMeshByte(object, &MeshRecord::depthRead, 0); }
void EnableObjectZRead(int object) { SetMeshByte(object, &MeshRecord::depthRead, 1); }
void DisableObjectZWrite(int object) { SetMeshByte(object, &MeshRecord::depthWrite, 0); }
void EnableObjectZWrite(int object) { SetMeshByte(object, &MeshRecord::depthWrite, 1); }

void DisableObjectBias(int object) {
    ChangeEveryMesh(object, [](MeshRecord& m) { render::SetMeshDepthBias(&m, 0, 0.0f, 0.0f); });
}
void EnableObjectBias(int object, float slopeScale, float bias) {
    ChangeEveryMesh(object, [&](MeshRecord& m) { render::SetMeshDepthBias(&m, 1, slopeScale, bias); });
}

void SetObjectFov(int object, float degrees) {
    if (ObjectRecord* r = ObjectForMeshes(object)) r->fieldOfView = degrees;
}

void SetObjectIdentityWorld(int object, int flag) {
    // The low byte is stored as it is, not reduced to 0 or 1: 2 stays 2 and 256 becomes 0.
    if (ObjectRecord* r = ObjectForMeshes(object)) r->identityWorld = NarrowFlag(flag);
}

void SetObjectWorldMatrix(int object, const float* matrix) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r || !matrix) return;
    // The 16 floats are copied in the order given, so the caller's array need not outlive the
    // call.
    std::memcpy(static_cast<void*>(&r->transform.world), matrix, sizeof(float) * 16);
    r->transform.fixedMatrix = 1;
}

void SetObjectMipmapBias(int object, float bias) { SetObjectMipmapBias(object, -1, bias); }
void SetObjectMipmapBias(int object, int meshIndex, float bias) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    for (std::size_t i = 0; i < r->meshList.size(); ++i) {
        // -1 is tested before the cast, which would turn it into a huge index that matches
        // nothing. Any other index outside the list, such as 5 with three meshes, changes nothing
        // and reports no error.
        if (r->meshList[i] && (meshIndex == -1 || std::size_t(meshIndex) == i)) r->meshList[i]->mipBias = bias;
    }
}

void CalculateObjectBounds(int object) {
    if (ObjectRecord* r = ObjectForMeshes(object)) model::ComputeObjectBounds(r);
}

// The stored value is the reverse of the argument: 0 stores 1 and 1 stores 0. Other modes leave
// the setting alone.
void SetObjectCreationMode(int mode) {
    if (mode == 0) model::Tables().creationMode = 1;
    else if (mode == 1) model::Tables().creationMode = 0;
}
