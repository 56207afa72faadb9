// The five render passes of a camera (0 ordinary objects, 1 mirror marking, 2 stencil shadow
// volumes, 3 transparent and ghost objects back to front, 4 locked and no-depth objects) and
// the stencil effects around them: shadow darkening and the planar reflection.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::render {

using vantor::objects::model::MeshRecord;
using vantor::objects::model::ObjectRecord;

bool RenderPass(int type);
void BeginShadowVolumeStates();
void EndShadowVolumeStates();
// With a frame list the shadow mesh of each frame, else the given mesh, counted through the
// stencil by depth-fail.
void DrawShadowVolumes(int frameCount, vantor::objects::model::FrameRecord* const* frames, MeshRecord* mesh);
// The quad over the whole target in the colour (the caller's stencil decides where it lands).
bool DrawScreenQuad(DWORD colour);

// The static world the object library keeps: drawn before pass 0, and its light shadows in
// shadow mode. Until it is set nothing is drawn for it.
struct StaticWorldHooks {
    bool (*render)() = nullptr;
    void (*drawLightShadows)() = nullptr;
};
void SetStaticWorldHooks(const StaticWorldHooks& hooks);
void RenderStaticWorld();
void DrawStaticWorldShadows();

}  // namespace vantor::objects::render
