// The MD3 part reader: one part file of a character (lower body, upper body or head) from its
// bytes: the tags of every frame (origin and turn as a unit quaternion of the axes made
// orthonormal), and each surface with its
// name, shader file names, triangles, texture coordinates and the positions of every frame.
//
// Every count and offset is checked against the format's limits and the bytes there are; a
// triangle naming a vertex the surface does not have, or a surface reaching outside the
// file, refuses the whole part (nothing of it is kept).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model/records.h"
#include "platform/base/byte_reader.h"

namespace vantor::objects::formats {

struct MD3Tag {
    std::string name;
    D3DXVECTOR3 origin;
    D3DXQUATERNION rotation;
};

struct MD3Surface {
    std::string name;
    int frameCount = 0;
    int vertexCount = 0;
    std::vector<std::vector<D3DXVECTOR3>> positions;  // per frame, vertex count each
    std::vector<std::vector<D3DXVECTOR3>> normals;    // per frame, the file's, unit length
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<D3DXVECTOR2> textureCoordinates;
    std::vector<std::string> shaders;  // file names: the part after the last separator
};

struct MD3Part {
    int frameCount = 0;
    int tagCount = 0;
    std::vector<MD3Tag> tags;  // frame by frame, tag count each
    std::vector<MD3Surface> surfaces;
};

// False (part emptied, the reason in why) for anything but a whole, sound part.
bool ReadMD3Part(const uint8_t* data, std::size_t size, MD3Part& part, vantor::platform::ReadFailure* why = nullptr);

// The shader file name of a shader record's name: after the last "/" or "\" (the first
// character never counts as one); empty without a separator.
std::string MD3ShaderFileName(const std::string& name);
// A unit quaternion of the turn a 3 x 3 axis (read row by row) makes.
D3DXQUATERNION MD3AxisToQuaternion(const float axis[3][3]);

}  // namespace vantor::objects::formats
