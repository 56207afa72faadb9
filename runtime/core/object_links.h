// The 3D object library's entry points that libraries below it keep (cameras align with an
// object; images tell of textures going away; the level and multiplayer libraries ask for
// objects by number). The object library
// publishes them when it is wired; until then every entry is null and a holder does nothing.
#pragma once

#include "platform/d3dx/d3dx_math.h"
#include "platform/win32/types.h"

struct IDirect3DTexture9;

namespace vantor::core {

// A 3D object's orientation, as AlignCameraWithObject copies it.
struct ObjectOrientation {
    D3DXVECTOR3 look, up, right;
    float angles[3];
    BYTE freeFlight;
    D3DXMATRIX freeRotation;
    BYTE rotationOrder;  // the object's: 0 X then Y then Z
};

struct ObjectLinks {
    // False (out untouched, nothing reported) when the number holds no object.
    bool (*getObjectOrientation)(int object, ObjectOrientation* out) = nullptr;
    // 1 when the number holds an object; reports nothing.
    int (*objectExists)(int object) = nullptr;
    // 1 when the number holds a mesh of the mesh table; reports nothing.
    int (*meshExists)(int mesh) = nullptr;
    // Told by the image library of an image's texture just before it is released or replaced,
    // so objects drop what they keep of it.
    void (*clearObjectsOfTextureRef)(IDirect3DTexture9* texture) = nullptr;
};

// The published links (all null until the object library is wired).
const ObjectLinks& GetObjectLinks();
void PublishObjectLinks(const ObjectLinks& links);

}  // namespace vantor::core
