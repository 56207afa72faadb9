// D3DX shader assembly: shader text (vs_1_1, vs_2_0, ps_1_1 to ps_2_0) to the token stream
// the device makes shaders from, and the input semantics a stream declares.
//
// What a caller must know: the text is preprocessed first (shader_preprocessor.h), with the
// defines and include handler given; errors go to the error buffer one a line as "file(line): error: message" (the file
// is "memory" for text assembled from memory). The code buffer holds the words of the stream.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_buffer.h"

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
enum D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };
// A caller's source of included files: Open hands the bytes of `fileName` (included as "name"
// for D3DXINC_LOCAL, <name> for D3DXINC_SYSTEM) from the file whose bytes are `parentData`
// (null for the first file); Close gets each opened block back.
struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

struct D3DXSEMANTIC {
    UINT Usage;
    UINT UsageIndex;
};

inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);
// The largest assembly file read.
inline constexpr size_t kMaxShaderSourceBytes = 1u << 20;

HRESULT D3DXAssembleShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMessages);
HRESULT D3DXAssembleShaderFromFileA(LPCSTR file, const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags,
                                    ID3DXBuffer** shader, ID3DXBuffer** errorMessages);
// The usages of a stream's declared inputs; null `semantics` asks only for the count.
HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count);
