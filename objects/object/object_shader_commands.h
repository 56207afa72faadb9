// Vertex and pixel shaders by slot: 31 vertex shader slots (0..30), each an assembled shader
// with the vertex declaration built element by element, and 31 pixel shader slots; shaders
// put on and taken off an object's meshes. A slot number outside 0..30 stores 7701. Each
// mesh holds its own reference of the shader it draws with, so deleting a slot leaves the
// meshes that use it drawing. A device refresh empties every slot.
#pragma once

#include "platform/win32/types.h"

// Declarations: count elements (at least 1, else 7702), each set in order by
// SetVertexShaderStream(slot, element 1..count (else 7704), usage 0..13 (else 7705), type),
// its offset the sum of the sizes of the elements before it.
void CreateVertexShaderDeclaration(int slot, int count);
void SetVertexShaderStream(int slot, int element, int usage, int type);
// Assembles the file into the slot (7707 when it does not assemble, 7703 when the device
// refuses it) and makes the slot's declaration when one was built.
void CreateVertexShaderFromFile(int slot, const char* file);
// A vector's four floats into one constant register, a matrix's sixteen into four; registers
// past the device's last are not written.
void SetVertexShaderVector(int slot, int constantRegister, int vector);
void SetVertexShaderMatrix(int slot, int constantRegister, int matrix);
void DeleteVertexShader(int slot);
int VertexShaderExist(int slot);
// Every mesh of the object draws through the slot's shader (7708 when the slot has no
// declaration), or again through the fixed function.
void SetVertexShaderOn(int object, int slot);
void SetVertexShaderOff(int object);

void CreatePixelShaderFromFile(int slot, const char* file);
void DeletePixelShader(int slot);
int PixelShaderExist(int slot);
void SetPixelShaderOn(int object, int slot);
void SetPixelShaderOff(int object);

// Every mesh of the object converted to the vertex format (a colour it gains is white, what it
// loses is dropped) and placed in buffers of the new size.
void SetObjectFvf(int object, DWORD fvf);

#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vantor::objects::object {
// Releases every slot (the device is going).
void ReleaseShaderSlots();
// A vertex shader slot's element array as built so far (empty for an illegal slot).
std::vector<D3DVERTEXELEMENT9> VertexShaderElements(int slot);
}  // namespace vantor::objects::object
