// Test hooks of the camera library: the shared depth surface and the clip state.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace vantor::camera::hooks {

// The shared depth surface of render-to-image cameras (null when none) and its size.
IDirect3DSurface9* SharedDepthSurface(UINT* width, UINT* height);
// The clip mode last applied to the device.
int ClipState();
// Every camera goes, with its targets and the shared depth surface (between tests).
void ResetLibrary();

}  // namespace vantor::camera::hooks
