// The camera library's entry points that libraries below it keep: the maths commands read a
// camera's matrices, and new terrain grids and particle systems place the camera as a new
// object does. The camera library publishes them when it is wired; until then every entry is
// null and the command that needs one does nothing more than its checks.
#pragma once

#include "platform/d3dtypes/d3d9_types.h"

namespace vantor::core {

struct CameraLinks {
    // A camera's view and projection (false: no such camera).
    bool (*cameraMatrices)(int camera, D3DMATRIX* view, D3DMATRIX* projection) = nullptr;
    // Places the current camera to see a new thing of that size at that place.
    void (*autoPlaceCamera)(float x, float y, float z, float size) = nullptr;
};

// The published links (all null until the camera library is wired).
const CameraLinks& GetCameraLinks();
void PublishCameraLinks(const CameraLinks& links);

}  // namespace vantor::core
