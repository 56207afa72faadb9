// Ellipsoid (or sphere) sweeps against a loaded level: the faces of the leaves the sweep's
// widened segment crosses are gathered from the BSP, then the move is collided and slid up to
// five times against their polygons and patch triangles. Works on the level record and the
// shader list only (no device), so a failed re-parse of the shaders cannot mislead it: a
// shader index outside the list counts as no shader.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/shaders/shader_scripts.h"
#include "platform/d3dxmath/d3dx_math.h"

namespace vantor::levels::collision {

struct CollisionPacket {
    D3DXVECTOR3 source;
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 normalizedVelocity;
    float length = 0;
    bool found = false;
    float nearest = -1;
    D3DXVECTOR3 intersection;
    D3DXVECTOR3 radii;
};

// The shared work data of one sweep.
class LevelSweep {
public:
    // Sweeps radii from start to end; result receives where the sweep ends. 1 when any step
    // collided, else 0. Radii that are not all above zero (or not finite) collide with nothing:
    // 0 with result = end.
    int CollideAndSlide(const bsp::LevelData& level, const shaders::ShaderList& shaders, const D3DXVECTOR3& start,
                        const D3DXVECTOR3& end, const D3DXVECTOR3& radii, D3DXVECTOR3& result, int maximumSteps);

    // The faces a sweep from start to end with the largest radius r may touch (exposed for tests).
    const std::vector<uint8_t>& GatherFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders,
                                            const D3DXVECTOR3& start, const D3DXVECTOR3& end, float r);

    // One triangle against the packet (corners in the packet's space before the radii apply).
    static void TestTriangle(CollisionPacket& packet, D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 n,
                             bool equalRadii);

private:
    D3DXVECTOR3 CollideWithWorld(const bsp::LevelData& level, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                 const D3DXVECTOR3& radii, bool equalRadii);

    int steps_ = 0;
    int maximumSteps_ = 0;
    int hit_ = 0;
    std::vector<uint8_t> candidates_;
    std::vector<int32_t> pending_;
};

// The ray-plane distance of the slide: from origin along direction to the plane through point
// with that normal; -1 when they are (nearly) parallel.
float RayPlaneDistance(const D3DXVECTOR3& normal, const D3DXVECTOR3& point, const D3DXVECTOR3& origin,
                       const D3DXVECTOR3& direction);

}  // namespace vantor::levels::collision
