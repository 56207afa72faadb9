// Object queries, capability queries and services.
#include "objects/object/object_query_commands.h"

#include <cmath>
#include <cstring>

#include "objects/model/tables.h"
#include "objects/model/transform.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_position_commands.h"
#include "runtime/core/errors.h"
#include "scene/camera/camera_library.h"

namespace model = vantor::objects::model;
using namespace vantor::objects::object;

namespace {

// Reduces a flag to 0 or 1, so callers do not see the raw bit value, which differs from flag to
// flag.
int Bit(DWORD field, DWORD flag) { return (field & flag) ? 1 : 0; }
const D3DCAPS9& Caps() { return DeviceCaps(); }

// Shared by the three size queries: the bounding box's extent on one axis, turned by the pivot
// and, on request, scaled.
float SizeOnAxis(int object, int axis, int scaled) {
    return QueryObject<float>(object, true, [&](ObjectRecord& r) {
        // Bounds and pivot come from the record that DrawnObject returns, the scale further down
        // from the record asked about. The two can differ, so they must not be merged.
        const ObjectRecord& from = *DrawnObject(&r);
        D3DXVECTOR3 e = from.bounds.maximum - from.bounds.minimum;
        // The extent is turned as a single vector, and its parts may become negative. A pivot of
        // 90 degrees about y makes (2, 3, 4) into (4, 3, -2), and the absolute value below gives 2
        // for z.
        if (from.transform.pivotOn) D3DXVec3TransformCoord(&e, &e, &from.transform.pivot);
        float size = std::fabs(axis == 0 ? e.x : axis == 1 ? e.y : e.z);
        // Only exactly 1 asks for the scale; another value returns the unscaled size, as
        // ObjectSize does too.
        if (scaled == 1) {
            const D3DXVECTOR3& s = r.transform.scale;
            size *= axis == 0 ? s.x : axis == 1 ? s.y : s.z;
        }
        return size;
    });
}

// Camera 0 is asked for when there is no core. The result may be null, and the camera getters
// below test it before use.
vantor::camera::CameraRecord* CurrentCamera() {
    CoreRecord* core = GetObjectLibraryCore();
    return vantor::camera::GetCameraPointer(core ? core->currentCamera : 0);
}

// Needs room for three floats. A null target is ignored.
void CopyVector(float* out, const D3DXVECTOR3& v) {
    if (!out) return;
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

int ObjectExist(int object) {
    model::ObjectTables& t = model::Tables();
    // Tests the number itself instead of going through QueryObject, since an absent object is a
    // normal answer here.
    if (!t.objects.CheckLegal(object)) return 0;
    // The length test comes before the presence lookup, so a number at or past the table's end
    // gives 0 without that lookup.
    return object < t.objectTableLength && model::IsObjectPresent(object) ? 1 : 0;
}

int ObjectVisible(int object) {
    // Both flags must be exactly 1: an object that is shown but hidden by the portals answers 0.
    return QueryObject<int>(object, true, [](ObjectRecord& r) { return r.visible == 1 && r.portalVisible == 1; });
}

float ObjectSize(int object) { return ObjectSize(object, 0); }
float ObjectSize(int object, int scaled) {
    return QueryObject<float>(object, true, [&](ObjectRecord& r) {
        const float radius = DrawnObject(&r)->bounds.radius;
        if (scaled != 1) return radius;
        const D3DXVECTOR3& s = r.transform.scale;
        // A sphere has one radius, so the three scales are averaged: radius 10 with scales 1, 2
        // and 3 gives 10 x 6 / 3 = 20. For uneven scales this is a mean and not an outer bound.
        return radius * (s.x + s.y + s.z) / 3.0f;
    });
}

float ObjectSizeX(int object) { return SizeOnAxis(object, 0, 0); }
float ObjectSizeX(int object, int scaled) { return SizeOnAxis(object, 0, scaled); }
float ObjectSizeY(int object) { return SizeOnAxis(object, 1, 0); }
float ObjectSizeY(int object, int scaled) { return SizeOnAxis(object, 1, scaled); }
float ObjectSizeZ(int object) { return SizeOnAxis(object, 2, 0); }
float ObjectSizeZ(int object, int scaled) { return SizeOnAxis(object, 2, scaled); }

float ObjectCollisionRadius(int object) {
    // Returns the radius as stored; nothing is recomputed here, and the scale is already in it,
    // unlike the plain radius in ObjectSize.
    return QueryObject<float>(object, false, [](ObjectRecord& r) { return r.bounds.scaledRadius; });
}

float ObjectCollisionCenterX(int object) {
    // The centre query adds the offset to the same stored position that is subtracted here, so
    // only the offset remains: centre 103 with position 100 gives 3. The outer query keeps an
    // invalid object from reaching the subtraction.
    return QueryObject<float>(object, true,
                              [&](ObjectRecord& r) { return GetObjectCentreX(object) - r.transform.position.x; });
}
float ObjectCollisionCenterY(int object) {
    return QueryObject<float>(object, true,
                              [&](ObjectRecord& r) { return GetObjectCentreY(object) - r.transform.position.y; });
}
float ObjectCollisionCenterZ(int object) {
    return QueryObject<float>(object, true,
                              [&](ObjectRecord& r) { return GetObjectCentreZ(object) - r.transform.position.z; });
}

// Hands out the live record, not a copy, so writes through it change the object directly, without
// the matrix refresh the position commands do.
model::ObjectRecord* GetObjectRecord(int object) { return ObjectForRecord(object); }

int GetObjectStatistic(int kind) {
    CoreRecord* core = GetObjectLibraryCore();
    vantor::objects::world::StaticWorld* world = GetStaticWorld();
    // Kinds 1 and 5 are counters in the core, 2 is a device ability, and 3, 4 and 6 to 9 go to the
    // static world under the same number. An unknown kind, or a missing core or world, gives 0.
    switch (kind) {
        case 1: return core ? core->polygonCounter : 0;
        case 2: return CanUseStencil() ? 1 : 0;
        case 5: return core ? core->drawCounter : 0;
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9: return world ? world->ReadStatistic(kind) : 0;
        default: return 0;
    }
}

// The number is a D3DDEVTYPE value: 1 for a hardware device, 2 for the reference one, 3 for
// software.
int GetDeviceType() { return int(Caps().DeviceType); }
int GetMaxTextureWidth() { return int(Caps().MaxTextureWidth); }
int GetMaxTextureHeight() { return int(Caps().MaxTextureHeight); }
int GetMaxVolumeExtent() { return int(Caps().MaxVolumeExtent); }
int GetMaxVertexShaderConstants() { return int(Caps().MaxVertexShaderConst); }
int GetMaxActiveLights() { return int(Caps().MaxActiveLights); }

float GetVertexShaderVersion() {
    const D3DCAPS9& c = Caps();
    // A device that reports no vertex streams is answered as having no vertex shaders, whatever
    // its version field says.
    if (c.MaxStreams == 0) return 0.0f;
    // The version word keeps the major number in its second byte and the minor in its lowest; the
    // upper half is a tag and is masked away. 0xFFFE0300 gives 3.0 and 0xFFFE0201 gives 2.1.
    const int major = static_cast<signed char>((c.VertexShaderVersion >> 8) & 0xFF);
    const int minor = int(c.VertexShaderVersion & 0xFF);
    return float(major) + float(minor) / 10.0f;
}

// From here on each query tests one bit. The flag must belong to the caps field it is tested
// against: the same bit value means something else in another field.
int GetBlendOpCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_BLENDOP); }
int GetClipPlaneScaledPointsCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_CLIPPLANESCALEDPOINTS); }
int GetClipTLVertsCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_CLIPTLVERTS); }
int GetColorWriteEnableCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_COLORWRITEENABLE); }
int GetCullCcwCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_CULLCCW); }
int GetCullCwCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_CULLCW); }
int GetSeparateAlphaBlendCap() { return Bit(Caps().PrimitiveMiscCaps, D3DPMISCCAPS_SEPARATEALPHABLEND); }
int GetLineBlendCap() { return Bit(Caps().LineCaps, D3DLINECAPS_BLEND); }
int GetLineFogCap() { return Bit(Caps().LineCaps, D3DLINECAPS_FOG); }
int GetLineAlphaCmpCap() { return Bit(Caps().LineCaps, D3DLINECAPS_ALPHACMP); }
int GetLineTextureCap() { return Bit(Caps().LineCaps, D3DLINECAPS_TEXTURE); }
int GetLineZTestCap() { return Bit(Caps().LineCaps, D3DLINECAPS_ZTEST); }
int GetCalibrateGammaCap() { return Bit(Caps().Caps2, D3DCAPS2_CANCALIBRATEGAMMA); }
int GetFullscreenGammaCap() { return Bit(Caps().Caps2, D3DCAPS2_FULLSCREENGAMMA); }
int GetBltSysToNonLocalCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_CANBLTSYSTONONLOCAL); }
int GetRenderAfterFlipCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_CANRENDERAFTERFLIP); }
int GetDrawPrimTLVertexCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_DRAWPRIMTLVERTEX); }
int GetHwTransformLightCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_HWTRANSFORMANDLIGHT); }
int GetSeparateTextureMemoriesCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_SEPARATETEXTUREMEMORIES); }
int GetTextureSystemMemoryCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_TEXTURESYSTEMMEMORY); }
int GetTextureVideoMemoryCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_TEXTUREVIDEOMEMORY); }
int GetTextureNonLocalVidMemCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_TEXTURENONLOCALVIDMEM); }
int GetTLVertexSystemMemoryCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_TLVERTEXSYSTEMMEMORY); }
int GetTLVertexVideoMemoryCap() { return Bit(Caps().DevCaps, D3DDEVCAPS_TLVERTEXVIDEOMEMORY); }
int GetColorPerspectiveCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_COLORPERSPECTIVE); }
int GetDitherCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_DITHER); }
int GetFogRangeCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_FOGRANGE); }
int GetFogTableCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_FOGTABLE); }
int GetFogVertexCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_FOGVERTEX); }
int GetMipmapLodBiasCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_MIPMAPLODBIAS); }
int GetWBufferCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_WBUFFER); }
int GetWFogCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_WFOG); }
int GetZFogCap() { return Bit(Caps().RasterCaps, D3DPRASTERCAPS_ZFOG); }
int GetTextureAlphaCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_ALPHA); }
int GetCubeMapCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_CUBEMAP); }
int GetMipCubeMapCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_MIPCUBEMAP); }
int GetMipMapCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_MIPMAP); }
int GetMipVolumeMapCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_MIPVOLUMEMAP); }
// A conditional ability: with this bit, textures whose sides are not powers of two work only under
// restrictions such as clamped addressing and no mip levels.
int GetNonPow2ConditionalCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_NONPOW2CONDITIONAL); }
int GetPerspectiveTextureCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_PERSPECTIVE); }
int GetProjectedTextureCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_PROJECTED); }
// A restriction, not an ability: 1 means that textures must be square.
int GetSquareOnlyTextureCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_SQUAREONLY); }
int GetVolumeMapCap() { return Bit(Caps().TextureCaps, D3DPTEXTURECAPS_VOLUMEMAP); }
// This and the next three answer 1 without looking at the device's caps.
int GetFixedCapA() { return 1; }
int GetFixedCapB() { return 1; }
int GetFixedCapC() { return 1; }
int GetFixedCapD() { return 1; }

// Without a current camera the caller's array is left untouched, here and in the getters below, so
// it should hold usable values before the call.
void GetCameraLook(float* vector) {
    if (vantor::camera::CameraRecord* c = CurrentCamera()) CopyVector(vector, c->look);
}
void GetCameraPosition(float* vector) {
    if (vantor::camera::CameraRecord* c = CurrentCamera()) CopyVector(vector, c->position);
}
void GetCameraUp(float* vector) {
    if (vantor::camera::CameraRecord* c = CurrentCamera()) CopyVector(vector, c->up);
}
void GetCameraRight(float* vector) {
    if (vantor::camera::CameraRecord* c = CurrentCamera()) CopyVector(vector, c->right);
}
void GetCameraViewMatrix(float* matrix) {
    vantor::camera::CameraRecord* c = CurrentCamera();
    // Copies 16 floats in D3DX memory order, row by row, so the translation lands in elements 12
    // to 14. The target must have room for all of them.
    if (c && matrix) std::memcpy(matrix, &c->view, sizeof(float) * 16);
}

void UpdatePositionMatrices(model::PositionBlock* block) {
    if (!block) return;
    model::ObjectRecord scratch;
    scratch.transform = *block;
    model::BuildObjectMatrix(&scratch, nullptr);
}

void GetStaticWorldMeshes(std::vector<model::MeshRecord*>* meshes) {
    vantor::objects::world::StaticWorld* world = GetStaticWorld();
    // Without a static world the vector is left as it was; it is not emptied.
    if (world && meshes) world->GetNodeMeshes(*meshes);
}

void RunObjectCollisions() { CollisionFrameStart(); }

void EmptyCommandA() {}
void EmptyCommandB() {}
void EmptyCommandC() {}
void EmptyCommandD() {}
// Does nothing but report the error, and ReportNotSupportedB reports the same one.
void ReportNotSupportedA() { ReportRuntimeError(vantor::core::kErrorNotSupported); }
void ReportNotSupportedB() { ReportRuntimeError(vantor::core::kErrorNotSupported); }
