// Operations the object library offers other libraries without a public command: colour
// components, the pixel-shader capabilities, an object's transform block and root mesh, the
// camera mask, and leaving an object out of the visible list.
#pragma once

#include "objects/model/records.h"

namespace vantor::objects::object {

int GetColorRed(DWORD colour);  // bits 16..23
int GetColorGreen(DWORD colour);
int GetColorBlue(DWORD colour);
float GetPixelShaderVersion();  // major + minor / 10
float GetPixelShaderMaxValue();
// Builds the object's matrices and hands out its transform block; false without a record.
bool GetObjectTransformBlock(int object, vantor::objects::model::PositionBlock** block);
// The root frame mesh's vertex bytes, vertex count and draw primitive count (which the caller
// may change); false, with nothing handed out, without a record or a root mesh.
bool GetRootMeshData(int object, std::uint8_t** vertices, int* vertexCount, int** primitiveCount);
// The root frame's mesh is marked for a new upload.
void MarkRootMeshChanged(int object);
// Drawn only while a camera whose bit (camera number mod 32) is set is rendered.
void SetObjectCameraMask(int object, std::uint32_t mask);
// Left out of the visible list (and taken back, with its instance source).
void ExcludeObject(int object);
void IncludeObject(int object);

}  // namespace vantor::objects::object
