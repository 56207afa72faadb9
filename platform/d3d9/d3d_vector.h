// The vector record the Direct3D and DirectSound interfaces share.
#pragma once

struct D3DVECTOR {
    float x;
    float y;
    float z;
};
