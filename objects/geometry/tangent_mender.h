// The tangent mender: an indexed triangle mesh given as named vertex attributes ("position",
// "normal", "tex0", "tangent", "binormal" as three floats a vertex, "indices" as three ints a
// triangle) is given a per-vertex tangent frame. Normals and cylindrical texture coordinates
// are made when the input has none; vertices are split where the texture wraps (on request)
// and where neighbouring triangles' frames differ by more than the crease angle.
//
// What a caller must know: the output list names what the caller wants, and its contents are
// replaced; attributes the mender needs and the output lacks are appended to it. It fails
// (false, one message appended to errors, the output not to be used) when indices or
// positions are missing, when an index names no vertex, or when an attribute does not hold
// three floats for every vertex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx_math.h"

namespace vantor::objects::geometry {

struct VertexAttribute {
    std::string name;
    std::vector<int32_t> ints;
    std::vector<float> floats;
};

// The options' values the mender acts on; any other value turns the option off.
inline constexpr int kMendRepairSeams = 2;
inline constexpr int kMendNormaliseFaceNormals = 5;

// noSplit 0 splits at creases; seamOption kMendRepairSeams repairs texture wrap seams and
// shares frames across them; normalWeighting kMendNormaliseFaceNormals sums unit face normals.
bool MendMeshTangents(std::vector<std::string>& errors, const std::vector<VertexAttribute>& input,
                      std::vector<VertexAttribute>& output, float creaseAngle, const D3DXMATRIX* textureMatrix,
                      int noSplit, int seamOption, int normalWeighting);

}  // namespace vantor::objects::geometry
