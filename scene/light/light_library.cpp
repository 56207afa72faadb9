// Lights by number, ambient light and fog, straight onto the device.
#include "scene/light/light_library.h"

#include <climits>
#include <cstring>

#include "platform/d3d9/light_rules.h"
#include "platform/d3dx/d3dx_math.h"
#include "runtime/core/entity_transform.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/numbered_store.h"
#include "runtime/display/display_library.h"
#include "scene/light/light_commands.h"
#include "scene/light/light_limits.h"
#include "scene/maths/maths_commands.h"

namespace vantor::light {
namespace {

using vantor::core::kDegreesToRadians;

// Lookups accept any number up to the limit and report what is missing; the creation
// commands check 1..limit themselves.
constexpr vantor::core::NumberRules kRules{INT_MIN, kMaxLight, kErrorLightNumberIllegal, kErrorLightExists,
                                           kErrorLightMissing};

// Entry points of the 3D maths library, filled in by PassCoreData. They are null until then, so
// callers test a pointer before calling through it.
struct VectorServices {
    int (*exists)(int) = nullptr;
    D3DXVECTOR3 (*get)(int) = nullptr;
    void (*set)(int, float, float, float) = nullptr;
};

// The library's single shared state. The colour, ambient and fog fields are the values last asked
// for, from which the device's render states are rebuilt.
struct Library {
    vantor::core::NumberedStore<LightRecord> lights{kRules};
    // Null before set-up and between the two steps of a refresh; the small device wrappers below
    // then do nothing.
    IDirect3DDevice9* device = nullptr;
    // Kept through a refresh so that RefreshD3D can hand the same record to PassCoreData again.
    CoreRecord* core = nullptr;
    VectorServices vectors;
    int ambientPercent = kDefaultAmbientPercent;
    int ambientRed = 255, ambientGreen = 255, ambientBlue = 255;
    int fogRed = 0, fogGreen = 0, fogBlue = 0;
    float fogStart = kDefaultFogStart, fogEnd = kDefaultFogEnd;
};

Library& State() {
    static Library library;
    return library;
}

// SetRenderState takes a DWORD, but the fog distances must arrive as the float's bit pattern.
// 3000.0f has to go in as 0x453B8000; a plain cast would send the integer 3000, which the device
// would read as a tiny float.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void RenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (State().device) State().device->SetRenderState(state, value);
}

// Sends the whole D3DLIGHT9, so fields that were only stored before reach the device here too. The
// light number is the device's light index. It does not switch the light on; Enable does that.
void Apply(int number, const LightRecord& record) {
    if (State().device) State().device->SetLight(static_cast<DWORD>(number), &record.light);
}

// A changed light is kept only when the device would take it: otherwise the record keeps the
// light it had (and the device its last one), so later commands for it still work.
bool Acceptable(const LightRecord& changed) {
    // The record's range is checked beside the Direct3D light because the two can differ: a
    // directional light carries kDirectionalRange on the device and its own range in the record.
    if (vantor::d3d9::LightIsUsable(changed.light) && vantor::d3d9::LightRangeIsUsable(changed.range)) return true;
    ShowRuntimeWarning("Invalid light values");
    return false;
}
// Expects a changed copy, not the record itself: on refusal r is simply left as it was.
bool Keep(LightRecord& r, const LightRecord& changed) {
    if (!Acceptable(changed)) return false;
    r = changed;
    return true;
}
// The usual end of a changing command: copy the record, edit the copy, pass both here. The device
// is touched only after the copy was accepted.
bool KeepAndApply(int number, LightRecord& r, const LightRecord& changed) {
    if (!Keep(r, changed)) return false;
    Apply(number, r);
    return true;
}

void Enable(int number, bool on) {
    if (State().device) State().device->LightEnable(static_cast<DWORD>(number), on ? TRUE : FALSE);
}

// Scales each channel by the percentage and drops the fraction. With the defaults, 255 at 25
// percent is 63.75, kept as 63 (0x3F), so the device gets 0xFF3F3F3F. Above 100 percent a channel
// can wrap: 255 at 200 percent is 510, which leaves 254.
void ApplyAmbient() {
    Library& s = State();
    // The float divisor matters: in whole numbers 25 / 100 would be 0 and the ambient light black.
    const float f = s.ambientPercent / 100.0f;
    // In 64 bits: any percent keeps the product in range before it wraps to a byte.
    auto channel = [f](int c) { return static_cast<DWORD>(static_cast<int64_t>(static_cast<float>(c) * f)) & 0xFF; };
    RenderState(D3DRS_AMBIENT,
                0xFF000000u | channel(s.ambientRed) << 16 | channel(s.ambientGreen) << 8 | channel(s.ambientBlue));
}

// Masks each channel to its byte, so an oversized value cannot spill into its neighbour: red 256
// becomes 0. The top byte stays 0.
DWORD FogColour() {
    const Library& s = State();
    return static_cast<DWORD>(s.fogRed & 0xFF) << 16 | static_cast<DWORD>(s.fogGreen & 0xFF) << 8 |
           static_cast<DWORD>(s.fogBlue & 0xFF);
}

// Start and end go together, so the device's pair matches the stored one whichever of them
// changed.
void ApplyFogDistances() {
    RenderState(D3DRS_FOGSTART, FloatBits(State().fogStart));
    RenderState(D3DRS_FOGEND, FloatBits(State().fogEnd));
}

D3DCOLORVALUE White(float alpha) { return {1, 1, 1, alpha}; }

// The quadratic term that, with Attenuation0 at 1 and no linear term, halves the light at a third
// of its range and leaves a tenth at the full range: 1 / (1 + 9). A range of 300 gives 1 / (100 *
// 100) = 0.0001.
float RangeAttenuation(float range) {
    const float third = range / 3.0f;
    return 1.0f / (third * third);
}

// The record of a command's light: range, then presence, reported.
LightRecord* Checked(int light) { return State().lights.Get(light); }

// The record without the range check (the commands that only store a field).
LightRecord* Present(int light) {
    // The limit is tested before the lookup, so a number above it is reported as missing (7303)
    // here, where Checked reports it as illegal (7301).
    LightRecord* record = light <= kMaxLight ? State().lights.Find(light) : nullptr;
    if (!record) ReportRuntimeError(kErrorLightMissing);
    return record;
}

// Starts from an empty D3DLIGHT9, so colours, direction and attenuation set earlier are lost; the
// record's range and visibility carry over. Colour and falloff commands therefore belong after
// this one.
void MakePoint(int number, LightRecord& record, float x, float y, float z) {
    LightRecord r = record;
    r.kind = kPoint;
    r.light = D3DLIGHT9{};
    r.light.Type = D3DLIGHT_POINT;
    r.light.Diffuse = White(0);
    r.light.Specular = White(1);
    r.light.Position = {x, y, z};
    r.light.Range = r.range;
    r.light.Attenuation0 = 1;
    r.light.Attenuation2 = RangeAttenuation(r.range);
    KeepAndApply(number, record, r);
}

// Resets the Direct3D light as MakePoint does, but leaves specular at zero. Only the device's
// range becomes kDirectionalRange; the record's own range is untouched, and a later change to a
// point or spot light uses it again.
void MakeDirectional(int number, LightRecord& record, float x, float y, float z) {
    LightRecord r = record;
    r.kind = kDirectional;
    r.light = D3DLIGHT9{};
    r.light.Type = D3DLIGHT_DIRECTIONAL;
    r.light.Diffuse = White(0);
    r.light.Direction = {x, y, z};
    r.light.Range = kDirectionalRange;
    r.light.Attenuation0 = 1;
    KeepAndApply(number, record, r);
}

// Turns the forward axis (0, 0, 1) about X, then Y, then Z, and stores the result as the
// direction. Angles (90, 0, 0) give (0, -1, 0), straight down; (0, 90, 0) give (1, 0, 0). With x
// and y both 0 the z angle changes nothing, as it turns the axis about itself.
void DirectionFromAngles(int number, LightRecord& record, float x, float y, float z) {
    LightRecord r = record;
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, x * kDegreesToRadians);
    D3DXMatrixRotationY(&ry, y * kDegreesToRadians);
    D3DXMatrixRotationZ(&rz, z * kDegreesToRadians);
    D3DXMATRIX m = rx * ry * rz;
    D3DXVECTOR3 ahead(0, 0, 1), direction;
    D3DXVec3TransformCoord(&direction, &ahead, &m);
    r.light.Direction = direction;
    KeepAndApply(number, record, r);
}

// Makes the record first, since the Make functions read its range and write the light into it,
// then enables the device light. Light 0 becomes the slanted directional light; other numbers
// become point lights at the origin. The caller has already checked the number.
void AddLight(int number) {
    LightRecord fresh;
    fresh.range = kNewLightRange;
    fresh.kind = kDirectional;
    fresh.visible = 1;
    LightRecord* r = State().lights.Replace(number, std::make_unique<LightRecord>(fresh));
    if (!r) return;
    if (number == 0) MakeDirectional(0, *r, 0.1f, -0.7f, 0.2f);
    else MakePoint(number, *r, 0, 0, 0);
    Enable(number, true);
}

// Runs at construction and again after a device refresh. The device must be fetched first because
// the later steps send through it. Fog colour and distances are only reset here; the device gets
// them at the next FogOn.
void SetupLightLibrary() {
    Library& s = State();
    s.device = GetD3DDevice();
    s.fogStart = kDefaultFogStart;
    s.fogEnd = kDefaultFogEnd;
    s.ambientPercent = kDefaultAmbientPercent;
    s.ambientRed = s.ambientGreen = s.ambientBlue = 255;
    s.fogRed = s.fogGreen = s.fogBlue = 0;
    AddLight(0);
    ApplyAmbient();
    RenderState(D3DRS_FOGENABLE, FALSE);
}

// Also reports the vector as missing when the maths services have not been filled in yet. After
// true, calling get is allowed.
bool VectorPresent(int vector) {
    const VectorServices& v = State().vectors;
    if (v.exists && v.get && v.exists(vector)) return true;
    ReportRuntimeError(kErrorVectorMissing);
    return false;
}

// The light is checked before the vector, so when both are missing only the light's error is
// reported.
void CopyToVector(int vector, int light, bool direction) {
    LightRecord* r = Checked(light);
    if (!r || !VectorPresent(vector) || !State().vectors.set) return;
    const D3DVECTOR& v = direction ? r->light.Direction : r->light.Position;
    State().vectors.set(vector, v.x, v.y, v.z);
}

}  // namespace

const LightRecord* FindLight(int light) { return State().lights.Find(light); }

void Constructor(HMODULE) { SetupLightLibrary(); }

// Drops the records only; nothing is sent to the device.
void Destructor() { State().lights.Clear(); }

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

// Clears the core's fog flag to agree with set-up, which turns fog off on the device.
void PassCoreData(CoreRecord* record) {
    Library& s = State();
    s.core = record;
    if (record) record->fogOn = 0;
    s.vectors = {VectorExists, GetVector3, SetVector3};
}

// Mode 0 comes while the device is going away: records and pointer are dropped. Mode 1 comes with
// the new device: the defaults are rebuilt and the core record is passed again. Other modes do
// nothing.
void RefreshD3D(int mode) {
    if (mode == 0) {
        State().lights.Clear();
        State().device = nullptr;
    } else if (mode == 1) {
        SetupLightLibrary();
        PassCoreData(State().core);
    }
}

void Wire(vantor::core::LibrarySlotTable& table) {
    table.light.constructor = Constructor;
    table.light.destructor = Destructor;
    table.light.setErrorHandler = SetErrorHandler;
    table.light.passCoreData = PassCoreData;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshLight, RefreshD3D);
}

}  // namespace vantor::light

using namespace vantor::light;  // NOLINT: the command layer over the library's helpers

// Light 0 is tested first, as the range test would otherwise report it as an illegal number.
// FindLight reports nothing itself, which leaves the choice of error to this command.
void CreateLight(int light) {
    if (light == 0) return ReportRuntimeError(kErrorDefaultLight);
    if (light < 1 || light > kMaxLight) return ReportRuntimeError(kErrorLightNumberIllegal);
    if (FindLight(light)) return ReportRuntimeError(kErrorLightExists);
    AddLight(light);
}

void DestroyLight(int light) {
    if (light == 0) return ReportRuntimeError(kErrorDefaultLight);
    if (light < 1 || light > kMaxLight) return ReportRuntimeError(kErrorLightNumberIllegal);
    if (!FindLight(light)) return ReportRuntimeError(kErrorLightMissing);
    // The device keeps its own copy of the light, so it must be switched off there; removing the
    // record alone would leave it shining.
    Enable(light, false);
    State().lights.Remove(light);
}

void SetPointLight(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) MakePoint(light, *r, x, y, z);
}

// Takes no position or direction: the light is reset to the origin, pointing straight down, so
// place and aim it afterwards. The angles are those of the whole cones, turned into radians: an
// outer angle of 90 becomes a Phi of about 1.571.
void SetSpotLight(int light, float innerAngle, float outerAngle) {
    LightRecord* record = Checked(light);
    if (!record) return;
    LightRecord changed = *record, *r = &changed;
    r->kind = kSpot;
    r->light = D3DLIGHT9{};
    r->light.Type = D3DLIGHT_SPOT;
    r->light.Diffuse = White(0);
    r->light.Specular = White(1);
    r->light.Direction = {0, -1, 0};
    r->light.Range = r->range;
    r->light.Falloff = 1;
    r->light.Attenuation0 = 1;
    r->light.Theta = innerAngle * kDegreesToRadians;
    r->light.Phi = outerAngle * kDegreesToRadians;
    KeepAndApply(light, *record, changed);
}

void SetDirectionalLight(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) MakeDirectional(light, *r, x, y, z);
}

// Recomputes the falloff for the new range, overwriting constant and quadratic attenuation set
// earlier; the linear term stays. Set custom attenuation after the range.
void SetLightRange(int light, float range) {
    LightRecord* r = Checked(light);
    if (!r) return;
    LightRecord changed = *r;
    changed.range = range;
    changed.light.Range = range;
    changed.light.Attenuation0 = 1;
    changed.light.Attenuation2 = RangeAttenuation(range);
    KeepAndApply(light, *r, changed);
}

void SetLightPosition(int light, float x, float y, float z) {
    LightRecord* r = Checked(light);
    if (!r) return;
    LightRecord changed = *r;
    changed.light.Position = {x, y, z};
    KeepAndApply(light, *r, changed);
}

void SetLightAngles(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) DirectionFromAngles(light, *r, x, y, z);
}

// Stores a unit direction from the light's present position, not the target, so moving the light
// later does not aim it again. From (0, 10, 0), aiming at the origin gives (0, -1, 0).
void AimLightAt(int light, float x, float y, float z) {
    LightRecord* r = Checked(light);
    if (!r) return;
    D3DXVECTOR3 toward = D3DXVECTOR3(x, y, z) - D3DXVECTOR3(r->light.Position), direction;
    D3DXVec3Normalize(&direction, &toward);
    LightRecord changed = *r;
    changed.light.Direction = direction;
    KeepAndApply(light, *r, changed);
}

// Sets the diffuse colour and ignores the top byte, leaving the diffuse alpha alone. Each byte
// maps to 0..1: 0x80 becomes 128 / 255, about 0.502.
void SetLightColor(int light, DWORD colour) {
    LightRecord* r = Checked(light);
    if (!r) return;
    r->light.Diffuse.r = ((colour >> 16) & 0xFF) / 255.0f;
    r->light.Diffuse.g = ((colour >> 8) & 0xFF) / 255.0f;
    r->light.Diffuse.b = (colour & 0xFF) / 255.0f;
    Apply(light, *r);
}

// The values are divided, not masked or clamped, so a channel above 255 gives a component above 1:
// 510 becomes 2.0.
void SetLightColorRGB(int light, int red, int green, int blue) {
    LightRecord* r = Checked(light);
    if (!r) return;
    r->light.Diffuse.r = red / 255.0f;
    r->light.Diffuse.g = green / 255.0f;
    r->light.Diffuse.b = blue / 255.0f;
    Apply(light, *r);
}

// Alpha comes first in the arguments but last in D3DCOLORVALUE, hence the reordering. The colour
// is only stored; it reaches the device with the next command that applies this light, such as
// ApplyLight.
void SetLightSpecular(int light, float alpha, float red, float green, float blue) {
    if (LightRecord* r = Present(light)) r->light.Specular = {red, green, blue, alpha};
}

void SetLightAmbient(int light, float alpha, float red, float green, float blue) {
    if (LightRecord* r = Present(light)) r->light.Ambient = {red, green, blue, alpha};
}

// The stored-only fields, each kept only while the light stays one the device takes.
void StoreField(int light, float D3DLIGHT9::*field, float value) {
    // The member pointer picks which float of D3DLIGHT9 to change, so one body serves the four
    // commands below. It ends in Keep, not KeepAndApply: the device sees the value at the light's
    // next Apply.
    LightRecord* r = Present(light);
    if (!r) return;
    LightRecord changed = *r;
    changed.light.*field = value;
    Keep(*r, changed);
}
void SetLightFalloff(int light, float value) { StoreField(light, &D3DLIGHT9::Falloff, value); }
void SetLightAttenuation0(int light, float value) { StoreField(light, &D3DLIGHT9::Attenuation0, value); }
void SetLightAttenuation1(int light, float value) { StoreField(light, &D3DLIGHT9::Attenuation1, value); }
void SetLightAttenuation2(int light, float value) { StoreField(light, &D3DLIGHT9::Attenuation2, value); }

// Sends the stored light as it stands, which is how falloff, attenuation, specular and ambient
// changes are made to show.
void ApplyLight(int light) {
    if (LightRecord* r = Checked(light)) Apply(light, *r);
}

// Only the device's enable switch and the flag change. The record stays, so a hidden light can
// still be edited and comes back with those edits.
void HideLight(int light) {
    LightRecord* r = Checked(light);
    if (!r) return;
    Enable(light, false);
    r->visible = 0;
}

void ShowLight(int light) {
    LightRecord* r = Checked(light);
    if (!r) return;
    Enable(light, true);
    r->visible = 1;
}

// Copies the vector's value at the time of the call; changing the vector later does not move the
// light.
void SetLightPositionFromVector(int light, int vector) {
    LightRecord* r = Checked(light);
    if (!r || !VectorPresent(vector)) return;
    r->light.Position = State().vectors.get(vector);
    Apply(light, *r);
}

// The vector holds degrees about X, Y and Z, as in SetLightAngles.
void SetLightAnglesFromVector(int light, int vector) {
    LightRecord* r = Checked(light);
    if (!r || !VectorPresent(vector)) return;
    D3DXVECTOR3 angles = State().vectors.get(vector);
    DirectionFromAngles(light, *r, angles.x, angles.y, angles.z);
}

// The destination vector comes first in these two commands, the light second.
void CopyLightPositionToVector(int vector, int light) { CopyToVector(vector, light, false); }
void CopyLightDirectionToVector(int vector, int light) { CopyToVector(vector, light, true); }

// A missing light is an ordinary answer here, not an error; only a number above the limit is
// reported. Zero and negative numbers are simply looked up.
int LightExists(int light) {
    if (light > kMaxLight) {
        ReportRuntimeError(kErrorLightNumberIllegal);
        return 0;
    }
    return FindLight(light) ? 1 : 0;
}

// Failure gives -1, which lies outside the LightKind values 1 to 3.
int GetLightKind(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->kind : -1;
}

// The 0 returned on failure looks the same as a light at the origin; LightExists tells the two
// apart.
float GetLightPositionX(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Position.x : 0.0f;
}
float GetLightPositionY(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Position.y : 0.0f;
}
float GetLightPositionZ(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Position.z : 0.0f;
}
// Reads the direction as stored, which need not have length 1: for light 0 as set up, X is 0.1.
float GetLightDirectionX(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Direction.x : 0.0f;
}
float GetLightDirectionY(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Direction.y : 0.0f;
}
float GetLightDirectionZ(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.Direction.z : 0.0f;
}

int LightVisible(int light) {
    const LightRecord* r = Checked(light);
    return r && r->visible == 1 ? 1 : 0;
}

// Answers the record's range, not the device's: light 0 as set up gives 1000, though the device
// was given 5000.
float GetLightRange(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->range : 0.0f;
}

void SetAmbientPercent(int percent) {
    State().ambientPercent = percent;
    ApplyAmbient();
}

// The top byte is ignored, and the current percentage still scales the new colour.
void SetAmbientColor(DWORD colour) {
    State().ambientRed = (colour >> 16) & 0xFF;
    State().ambientGreen = (colour >> 8) & 0xFF;
    State().ambientBlue = colour & 0xFF;
    ApplyAmbient();
}

// Sends colour, mode and distances again each time, since set-up resets them without telling the
// device. Fog is linear between start and end: with 0 and 3000, a vertex at 1500 is half fogged.
void FogOn() {
    if (State().core) State().core->fogOn = 1;
    RenderState(D3DRS_FOGENABLE, TRUE);
    RenderState(D3DRS_FOGCOLOR, FogColour());
    RenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    ApplyFogDistances();
}

void FogOff() {
    if (State().core) State().core->fogOn = 0;
    RenderState(D3DRS_FOGENABLE, FALSE);
}

// The device receives the colour whole, but only red, green and blue are kept, so a later FogOn
// sends it with a top byte of 0.
void SetFogColor(DWORD colour) {
    State().fogRed = (colour >> 16) & 0xFF;
    State().fogGreen = (colour >> 8) & 0xFF;
    State().fogBlue = colour & 0xFF;
    RenderState(D3DRS_FOGCOLOR, colour);
}

void SetFogColorRGB(int red, int green, int blue) {
    State().fogRed = red;
    State().fogGreen = green;
    State().fogBlue = blue;
    RenderState(D3DRS_FOGCOLOR, FogColour());
}

// Moves only the far end; the start stays where SetFogRange or the defaults put it.
void SetFogDistance(int end) {
    State().fogEnd = static_cast<float>(end);
    ApplyFogDistances();
}

void SetFogRange(int start, int end) {
    State().fogStart = static_cast<float>(start);
    State().fogEnd = static_cast<float>(end);
    ApplyFogDistances();
}

// These four switches keep no copy in the library's state, and set-up does not send them again.
void SetSpecularOn() { RenderState(D3DRS_SPECULARENABLE, TRUE); }
void SetSpecularOff() { RenderState(D3DRS_SPECULARENABLE, FALSE); }
// Scaling in the world matrix also scales normals and so upsets the lighting; with this on, the
// device brings them back to unit length.
void SetNormalizeNormalsOn() { RenderState(D3DRS_NORMALIZENORMALS, TRUE); }
void SetNormalizeNormalsOff() { RenderState(D3DRS_NORMALIZENORMALS, FALSE); }
