// Ellipsoid (or sphere) sweeps against a loaded level: the faces of the leaves the sweep's
// widened segment crosses are gathered from the BSP, then the move is collided and slid up to
// five times against the triangles of their polygons, meshes and patches (either side of a
// face blocks). A sphere that starts within its radius of a face is first pushed back out
// along the face's normal; every stop backs off along the contact normal, so the sphere ends
// outside every face it was tested against. Clip brushes, stepping up and a slope limit are
// not part of it. Works on the level record and the
// shader list only (no device), so a failed re-parse of the shaders cannot mislead it: a
// shader index outside the list counts as no shader.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/shaders/shader_scripts.h"
#include "platform/d3dxmath/d3dx_math.h"

namespace vantor::levels::collision {

// One step of the sweep, in the sweep's space (engine units for a sphere, ellipsoid space,
// where the ellipsoid is the unit sphere, otherwise).
struct CollisionPacket {
    D3DXVECTOR3 source;
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 normalizedVelocity;
    float length = 0;
    bool found = false;
    float nearest = -1;  // distance along the velocity to the first contact
    D3DXVECTOR3 intersection;
    float radius = 1;
};

// A face triangle in the sweep's space, with its unit normal.
struct SweepTriangle {
    D3DXVECTOR3 a, b, c;
    D3DXVECTOR3 normal;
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

    // One triangle against the packet's swept sphere: the first contact with its face, a
    // corner or an edge within the move.
    static void TestTriangle(CollisionPacket& packet, const SweepTriangle& triangle);

private:
    void GatherTriangles(const bsp::LevelData& level, const D3DXVECTOR3& scale);
    // Moves a centre closer than radius to a triangle out along its normal; true when it moved.
    bool PushOut(D3DXVECTOR3& centre, float radius) const;
    D3DXVECTOR3 CollideWithWorld(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float radius);

    int steps_ = 0;
    int maximumSteps_ = 0;
    int hit_ = 0;
    std::vector<uint8_t> candidates_;
    std::vector<int32_t> pending_;
    std::vector<SweepTriangle> triangles_;
};

// The ray-plane distance of the slide: from origin along direction to the plane through point
// with that normal; -1 when they are (nearly) parallel.
float RayPlaneDistance(const D3DXVECTOR3& normal, const D3DXVECTOR3& point, const D3DXVECTOR3& origin,
                       const D3DXVECTOR3& direction);

}  // namespace vantor::levels::collision
