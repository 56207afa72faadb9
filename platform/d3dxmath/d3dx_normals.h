// Vertex normals as D3DX makes them, for every mesh type that needs them (the D3DX meshes and
// the engine's own): each triangle adds its unit normal, weighted by the angle at the corner,
// to its three corners; vertices at one position (a texture seam splits them) smooth together
// when their normals lie within the crease angle; none is left zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/d3dxmath/d3dx_math.h"

namespace vantor::d3dx {

// Positions split by a seam whose own normals lie closer than this (the cosine of 60 degrees)
// smooth together; a sharper edge, like a box's, stays a crease.
constexpr float kNormalCreaseCosine = 0.5f;

// normals[v] for each of count positions from triangleCount corner triples (corners past the
// positions and triangles without area are passed over). A vertex no triangle gives a normal
// takes that of the vertices at its position, else keeps the normal it had when that is not
// zero, else points from the middle of all positions through it (up at the middle).
void ComputeVertexNormals(const D3DXVECTOR3* positions, std::size_t count, const std::uint32_t* corners,
                          std::size_t triangleCount, D3DXVECTOR3* normals);

// The normals of every pose of a mesh whose vertices are copies of fewer source vertices (the
// unindexed triangles of a keyframed model): the copies of each source share a position in
// every pose, so they are found once and each pose groups only the sources. Each pose's normals
// are those ComputeVertexNormals makes of it.
class PoseNormals {
public:
    // source[v] names the source of each of count vertices (sources or more: a vertex of its
    // own); the corner triples as ComputeVertexNormals takes them.
    PoseNormals(const std::uint32_t* source, std::size_t count, std::size_t sources, const std::uint32_t* corners,
                std::size_t triangleCount);
    ~PoseNormals();
    // normals[v] for the count positions of one pose (copies of a source at one position).
    void Compute(const D3DXVECTOR3* positions, D3DXVECTOR3* normals);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantor::d3dx
