// Drawing a loaded level for one camera and pass: the leaf holding the eye, the leaves its
// cluster sees and that lie in front of the camera, the faces of those leaves that face the
// eye, then the faces group by group: plain groups with their texture and light map in two
// stages, shader groups stage by stage with each stage's blending, depth, alpha test and
// per-frame texture coordinates (computed on copies, so the level's vertices never change).
// The visibility walk needs no device, so it is tested on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/shaders/shader_scripts.h"
#include "levels/textures/level_textures.h"
#include "platform/d3d9/d3d9.h"

namespace vantor::levels::render {

// The plane of the view matrix that tells what lies in front of the camera: d(p) = p . n + w.
struct CullPlane {
    float n[3] = {0, 0, 0};
    float w = 1;
};
CullPlane CullPlaneOfView(const D3DMATRIX& view);
bool BoxBehind(const CullPlane& plane, const float (&lo)[3], const float (&hi)[3]);

// The leaf holding a level-unit point, or -1 for a level without nodes.
int32_t EyeLeaf(const bsp::LevelData& level, const bsp::Vec3& eye);

// Marks (1) the faces to draw for an eye in level units; marks holds one byte per face.
void MarkVisibleFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders, const bsp::Vec3& eye,
                      const CullPlane& plane, std::vector<uint8_t>& marks);

struct DrawContext {
    IDirect3DDevice9* device = nullptr;
    const bsp::LevelData* level = nullptr;
    const shaders::ShaderList* shaders = nullptr;
    const textures::LevelTextureManager* textures = nullptr;
    bsp::Vec3 eyeEngine;          // the world camera (or the reflection position)
    bsp::Vec3 environmentCamera;  // engine units, for environment coordinates
    uint32_t milliseconds = 0;    // system time
    int* polygonCounter = nullptr;
};

// Draws the level (nothing without vertices); returns the number of faces drawn.
int DrawLevel(const DrawContext& context);

}  // namespace vantor::levels::render
