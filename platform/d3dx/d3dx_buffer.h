// D3DX buffers: a block of bytes handed out as a COM object (meshes' adjacency and
// materials, assembled shader code, compiler messages).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"
#include "platform/win32/types.h"

inline constexpr GUID IID_ID3DXBuffer = {0x7A4E0E01, 0x2A00, 0x4B10, {0x9B, 0x10, 0x4D, 0x45, 0x53, 0x48, 0x00, 0x01}};

struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A zeroed buffer of the size.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);
