// The shadow meshes of frames: a frame's mesh turned into a closed shadow volume (its own
// mesh record, owned by the frame), and that volume posed again for the shadow light.
//
// What a caller must know: a volume made for the processor (mode 0) is marked by an unscaled
// cull radius of -1, is unlit, and keeps its unposed copy as its vertex backup, so every pose
// starts from it. A shader-built volume (mode 1) is drawn through a stencil-shadow effect that the effect
// library attaches; when none is installed or its effect does not load, mode 1 makes a
// processor volume.
#pragma once

#include "objects/model/records.h"
#include "platform/d3d9/d3d9.h"

namespace vantor::objects::geometry {

inline constexpr int kShadowModeProcessor = 0;
inline constexpr int kShadowModeShader = 1;
inline constexpr float kCpuShadowMark = -1.0f;
// A directional light stands this far back along its direction from the volume it lights.
inline constexpr float kDirectionalShadowDistance = 100000.0f;

// Puts the stencil-shadow effect on a volume just made from the source (its shadow-vertex
// origins still at hand); false leaves the volume for the processor.
void SetShaderShadowAttach(bool (*attach)(model::MeshRecord* source, model::MeshRecord* shadow));

// The volume of mesh in *shadow (a new record when *shadow is null, the caller's then). True
// without a mesh; false, with *shadow as it was, when the mesh cannot be copied or the volume
// cannot be made.
bool BuildShadowMesh(model::MeshRecord* mesh, model::MeshRecord** shadow, int mode);
// The frame's shadow mesh from its own mesh; false when none was made.
bool MakeFrameShadow(model::FrameRecord* frame, int mode);

// Where the shadow light stands and how far its shadows reach. Light -1, a light the device
// does not have (never set) and no device all mean the given point with the volume's own
// range; a directional light stands far back along its direction from the volume's origin.
struct ShadowLight {
    D3DXVECTOR3 position;
    float range;
};
ShadowLight FindShadowLight(IDirect3DDevice9* device, int light, const D3DXVECTOR3& point, float ownRange,
                            const D3DXVECTOR3& volumeOrigin);
// Poses the frame's processor-made volume for the shadow light; true without work for a
// shader-built one, false when the frame lacks its mesh or its shadow mesh.
bool UpdateFrameShadow(IDirect3DDevice9* device, model::FrameRecord* frame, const D3DXMATRIX& world, int light,
                       const D3DXVECTOR3& point);

}  // namespace vantor::objects::geometry
