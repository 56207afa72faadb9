// The recording decorator of a device: every call forwarded to the device it wraps and
// written to a log with its arguments, for tests that check the state stream a library sends.
#include <atomic>
#include <sstream>
#include <type_traits>

#include "platform/d3d9/device_hooks.h"

namespace vantor::testing {

namespace {

// Wraps a Direct3D 9 device so that a test can read back the calls made on it. Each logged method
// passes its name and arguments to Record, which turns every argument into text with the Put
// overloads and appends a DeviceCall to the caller's log, and then calls the inner device and
// returns its result untouched. Since the entry is written first, calls that fail appear as well,
// in the order they were made, but results and output values do not. Reference counting and
// QueryInterface leave no entry.
void Put(std::ostringstream& out, const D3DMATRIX* m) {
    if (!m) {
        out << "null";
        return;
    }
    out << "[";
    // Reads the sixteen floats in memory order starting at _11, row by row, so an identity matrix
    // becomes [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1].
    for (int i = 0; i < 16; ++i) out << (i ? " " : "") << (&m->_11)[i];
    out << "]";
}

// Taken for const RECT* arguments only. The order is left, top, right, bottom, so a 64 by 32 area
// at the origin reads {0 0 64 32}.
void Put(std::ostringstream& out, const RECT* r) {
    if (!r) out << "null";
    else out << "{" << r->left << " " << r->top << " " << r->right << " " << r->bottom << "}";
}

// Position and size come first, then the depth range: a full 640 by 480 viewport reads {0 0 640
// 480 0 1}.
void Put(std::ostringstream& out, const D3DVIEWPORT9* v) {
    if (!v) out << "null";
    else
        out << "{" << v->X << " " << v->Y << " " << v->Width << " " << v->Height << " " << v->MinZ << " " << v->MaxZ
            << "}";
}

// Takes every argument the overloads above do not match exactly. A non-const RECT*, D3DMATRIX* or
// D3DVIEWPORT9* also lands here, since the template fits it without adding const; output
// parameters are therefore logged as addresses and their contents are not read before the device
// has filled them.
template <typename T>
void Put(std::ostringstream& out, T value) {
    // The cast to const void* makes the stream print an address for any object pointer; a char
    // pointer would otherwise print as a string.
    if constexpr (std::is_pointer_v<T>) {
        if (!value) out << "null";
        else out << static_cast<const void*>(value);
    } else if constexpr (std::is_enum_v<T>) {
        // Enums are logged by number, so D3DPT_TRIANGLELIST reads 4. The cast also covers scoped
        // enums, which have no stream output of their own, and enums stored in one byte, which
        // could print as a character.
        out << static_cast<long long>(value);
    } else {
        // Plain numbers use the stream's default format: integers in decimal and floats with up to
        // six significant digits, so 1.0f reads 1.
        out << value;
    }
}

// Keeps no device state of its own: getters are answered by the inner device, so the wrapped
// program sees the same values as without the recorder. A new method must call Record with its
// arguments in declaration order, because tests find them by position.
class RecordingDevice final : public IDirect3DDevice9 {
public:
    // The log is borrowed, not owned, and has to outlive this object.
    RecordingDevice(IDirect3DDevice9* inner, std::vector<DeviceCall>* log)
        : inner_(ComRef<IDirect3DDevice9>::Share(inner)), log_(log) {}

    HRESULT QueryInterface(REFIID riid, void** object) override { return inner_->QueryInterface(riid, object); }
    // References to the recorder are counted apart from those of the inner device.
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        // The new count is taken from the atomic decrement itself, so of several threads releasing
        // at once only one sees zero. It is kept in a local because no member may be read after
        // the delete.
        ULONG left = --count_;
        if (left == 0) delete this;  // the inner device goes with inner_
        return left;
    }

    // With no arguments to convert, the entry holds the name and an empty argument list.
    HRESULT TestCooperativeLevel() override {
        Record("TestCooperativeLevel");
        return inner_->TestCooperativeLevel();
    }
    UINT GetAvailableTextureMem() override {
        Record("GetAvailableTextureMem");
        return inner_->GetAvailableTextureMem();
    }
    HRESULT EvictManagedResources() override {
        Record("EvictManagedResources");
        return inner_->EvictManagedResources();
    }
    // The argument is the address of the caller's pointer variable. The interface written there
    // comes from the inner device and does not appear in the log.
    HRESULT GetDirect3D(IDirect3D9** direct3D) override {
        Record("GetDirect3D", direct3D);
        return inner_->GetDirect3D(direct3D);
    }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        Record("GetDeviceCaps", caps);
        return inner_->GetDeviceCaps(caps);
    }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
        Record("GetDisplayMode", swapChain, mode);
        return inner_->GetDisplayMode(swapChain, mode);
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override {
        Record("GetCreationParameters", parameters);
        return inner_->GetCreationParameters(parameters);
    }
    // The parameters are logged as an address, so a test cannot read the requested size or format
    // from this entry.
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override {
        Record("Reset", presentationParameters);
        return inner_->Reset(presentationParameters);
    }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override {
        // The two rectangles are written out by value, but the dirty region is only an address.
        // Passing null for a rectangle, the usual way to present everything, reads null.
        Record("Present", sourceRect, destRect, destWindowOverride, dirtyRegion);
        return inner_->Present(sourceRect, destRect, destWindowOverride, dirtyRegion);
    }
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBufferSurface) override {
        Record("GetBackBuffer", swapChain, backBuffer, type, backBufferSurface);
        return inner_->GetBackBuffer(swapChain, backBuffer, type, backBufferSurface);
    }
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override {
        Record("GetRasterStatus", swapChain, rasterStatus);
        return inner_->GetRasterStatus(swapChain, rasterStatus);
    }
    // Methods without a result follow the same order: the entry first, then the inner call.
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override {
        Record("SetGammaRamp", swapChain, flags, ramp);
        inner_->SetGammaRamp(swapChain, flags, ramp);
    }
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override {
        Record("GetGammaRamp", swapChain, ramp);
        inner_->GetGammaRamp(swapChain, ramp);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
        // A managed 256 by 128 A8R8G8B8 texture with one level and no usage flags reads 256, 128,
        // 1, 0, 21, 1, followed by the address of the output pointer and null when no shared
        // handle is passed.
        Record("CreateTexture", width, height, levels, usage, format, pool, texture, sharedHandle);
        return inner_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override {
        // The depth comes third, before the levels, so positions in this entry are shifted by one
        // against CreateTexture from there on.
        Record("CreateVolumeTexture", width, height, depth, levels, usage, format, pool, volumeTexture, sharedHandle);
        return inner_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, volumeTexture,
                                           sharedHandle);
    }
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override {
        // One edge length stands for both width and height, so the level count is already the
        // second argument.
        Record("CreateCubeTexture", edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle);
        return inner_->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                               HANDLE* sharedHandle) override {
        // The third argument is the FVF as a decimal number, 0 for a buffer made without one.
        Record("CreateVertexBuffer", length, usage, fvf, pool, vertexBuffer, sharedHandle);
        return inner_->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override {
        // The format tells the index width: D3DFMT_INDEX16 reads 101 and D3DFMT_INDEX32 reads 102.
        Record("CreateIndexBuffer", length, usage, format, pool, indexBuffer, sharedHandle);
        return inner_->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle);
    }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override {
        // BOOL is an integer type, so lockable reads 1 or 0 and not true or false.
        Record("CreateRenderTarget", width, height, format, multiSample, multisampleQuality, lockable, surface,
               sharedHandle);
        return inner_->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable, surface,
                                          sharedHandle);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override {
        Record("CreateDepthStencilSurface", width, height, format, multiSample, multisampleQuality, discard, surface,
               sharedHandle);
        return inner_->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard,
                                                 surface, sharedHandle);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override {
        Record("CreateOffscreenPlainSurface", width, height, format, pool, surface, sharedHandle);
        return inner_->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
    }
    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                          IDirect3DSurface9* destinationSurface, const POINT* destPoint) override {
        // The source rectangle is written out by value, while the destination point has no
        // overload and reads as an address or null.
        Record("UpdateSurface", sourceSurface, sourceRect, destinationSurface, destPoint);
        return inner_->UpdateSurface(sourceSurface, sourceRect, destinationSurface, destPoint);
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override {
        Record("UpdateTexture", sourceTexture, destinationTexture);
        return inner_->UpdateTexture(sourceTexture, destinationTexture);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override {
        Record("GetRenderTargetData", renderTarget, destSurface);
        return inner_->GetRenderTargetData(renderTarget, destSurface);
    }
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override {
        // Both rectangles are readable here. Copying a 64 by 64 corner with D3DTEXF_LINEAR ends in
        // 2, the number of that filter.
        Record("StretchRect", sourceSurface, sourceRect, destSurface, destRect, filter);
        return inner_->StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter);
    }
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
        // Colours are plain integers and appear in decimal: opaque white, 0xFFFFFFFF, reads
        // 4294967295.
        Record("ColorFill", surface, rect, color);
        return inner_->ColorFill(surface, rect, color);
    }
    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override {
        // Surfaces are identified by address, so a test matches this argument against the pointer
        // it passed; null reads null.
        Record("SetRenderTarget", renderTargetIndex, renderTarget);
        return inner_->SetRenderTarget(renderTargetIndex, renderTarget);
    }
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override {
        Record("GetRenderTarget", renderTargetIndex, renderTarget);
        return inner_->GetRenderTarget(renderTargetIndex, renderTarget);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override {
        Record("SetDepthStencilSurface", newZStencil);
        return inner_->SetDepthStencilSurface(newZStencil);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override {
        Record("GetDepthStencilSurface", zStencilSurface);
        return inner_->GetDepthStencilSurface(zStencilSurface);
    }
    HRESULT BeginScene() override {
        Record("BeginScene");
        return inner_->BeginScene();
    }
    HRESULT EndScene() override {
        Record("EndScene");
        return inner_->EndScene();
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        // Clearing target and depth to opaque black with no rectangles reads 0, null, 3,
        // 4278190080, 1, 0. D3DRECT is a different type from RECT, so a rectangle list is logged
        // as an address.
        Record("Clear", count, rects, flags, color, z, stencil);
        return inner_->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        // The whole matrix is copied into the log, so the caller may reuse or change it
        // afterwards. Setting the view transform starts with 2, the value of D3DTS_VIEW.
        Record("SetTransform", state, matrix);
        return inner_->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        // Here the matrix is an output, and only its address is logged.
        Record("GetTransform", state, matrix);
        return inner_->GetTransform(state, matrix);
    }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        // Logs the factor that was passed in, not the product the device ends up with.
        Record("MultiplyTransform", state, matrix);
        return inner_->MultiplyTransform(state, matrix);
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        // The values are those requested; whether the device accepted them shows only in the
        // returned result.
        Record("SetViewport", viewport);
        return inner_->SetViewport(viewport);
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        Record("GetViewport", viewport);
        return inner_->GetViewport(viewport);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        // There is no overload for materials, so a test can see that one was set, and from where,
        // but not its colours.
        Record("SetMaterial", material);
        return inner_->SetMaterial(material);
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override {
        Record("GetMaterial", material);
        return inner_->GetMaterial(material);
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        // The index is the caller's light number; the light itself is logged by address only.
        Record("SetLight", index, light);
        return inner_->SetLight(index, light);
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
        Record("GetLight", index, light);
        return inner_->GetLight(index, light);
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        // Switching light 0 on reads 0, 1, and switching it off reads 0, 0.
        Record("LightEnable", index, enable);
        return inner_->LightEnable(index, enable);
    }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
        Record("GetLightEnable", index, enable);
        return inner_->GetLightEnable(index, enable);
    }
    HRESULT SetClipPlane(DWORD index, const float* plane) override {
        // The four plane coefficients are not expanded; the entry carries the index and the
        // address of the array.
        Record("SetClipPlane", index, plane);
        return inner_->SetClipPlane(index, plane);
    }
    HRESULT GetClipPlane(DWORD index, float* plane) override {
        Record("GetClipPlane", index, plane);
        return inner_->GetClipPlane(index, plane);
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        // The value is the raw DWORD. States that carry a float show its bit pattern, so a
        // D3DRS_FOGEND of 1.0 reads 37, 1065353216.
        Record("SetRenderState", state, value);
        return inner_->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        Record("GetRenderState", state, value);
        return inner_->GetRenderState(state, value);
    }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override {
        // Later use of the block itself goes through its own interface, so capturing or applying
        // it adds nothing to this log.
        Record("CreateStateBlock", type, stateBlock);
        return inner_->CreateStateBlock(type, stateBlock);
    }
    HRESULT BeginStateBlock() override {
        // State calls made while a block is being recorded are logged like any others, so a test
        // has to look for this entry and its EndStateBlock to tell them apart.
        Record("BeginStateBlock");
        return inner_->BeginStateBlock();
    }
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override {
        Record("EndStateBlock", stateBlock);
        return inner_->EndStateBlock(stateBlock);
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        Record("GetTexture", stage, texture);
        return inner_->GetTexture(stage, texture);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        // Unbinding a stage reads as the stage number and null, which keeps it distinct from a
        // stage that was never touched.
        Record("SetTexture", stage, texture);
        return inner_->SetTexture(stage, texture);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
        Record("GetTextureStageState", stage, type, value);
        return inner_->GetTextureStageState(stage, type, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        // Setting stage 0's D3DTSS_COLOROP to D3DTOP_MODULATE reads 0, 1, 4: the stage, the
        // state's number, then its value.
        Record("SetTextureStageState", stage, type, value);
        return inner_->SetTextureStageState(stage, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        Record("GetSamplerState", sampler, type, value);
        return inner_->GetSamplerState(sampler, type, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        // Linear magnification on sampler 0 reads 0, 5, 2, for D3DSAMP_MAGFILTER and
        // D3DTEXF_LINEAR.
        Record("SetSamplerState", sampler, type, value);
        return inner_->SetSamplerState(sampler, type, value);
    }
    HRESULT ValidateDevice(DWORD* numPasses) override {
        Record("ValidateDevice", numPasses);
        return inner_->ValidateDevice(numPasses);
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        // A const RECT is expanded into its four edges, unlike the output rectangle of
        // GetScissorRect.
        Record("SetScissorRect", rect);
        return inner_->SetScissorRect(rect);
    }
    HRESULT GetScissorRect(RECT* rect) override {
        Record("GetScissorRect", rect);
        return inner_->GetScissorRect(rect);
    }
    HRESULT SetSoftwareVertexProcessing(BOOL software) override {
        Record("SetSoftwareVertexProcessing", software);
        return inner_->SetSoftwareVertexProcessing(software);
    }
    BOOL GetSoftwareVertexProcessing() override {
        Record("GetSoftwareVertexProcessing");
        return inner_->GetSoftwareVertexProcessing();
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override {
        // The last argument counts primitives, not vertices: a quad drawn as a triangle list has 2
        // here.
        Record("DrawPrimitive", primitiveType, startVertex, primitiveCount);
        return inner_->DrawPrimitive(primitiveType, startVertex, primitiveCount);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override {
        // A quad from four vertices and six indices, as a triangle list from the start of both
        // buffers, reads 4, 0, 0, 4, 0, 2.
        Record("DrawIndexedPrimitive", primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex,
               primitiveCount);
        return inner_->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                            primitiveCount);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                            UINT vertexStreamZeroStride) override {
        // The vertices live in the caller's memory and are logged by address, so only their stride
        // and the primitive count can be checked from the entry.
        Record("DrawPrimitiveUP", primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride);
        return inner_->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                   const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override {
        // Index and vertex data are both addresses, told apart by position: the index data is
        // fifth and the vertex data seventh, with the index format between them.
        Record("DrawIndexedPrimitiveUP", primitiveType, minVertexIndex, numVertices, primitiveCount, indexData,
               indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride);
        return inner_->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, numVertices, primitiveCount, indexData,
                                              indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        // The element array is not expanded; the new declaration is known only after the inner
        // call and is not logged either.
        Record("CreateVertexDeclaration", vertexElements, declaration);
        return inner_->CreateVertexDeclaration(vertexElements, declaration);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        Record("SetVertexDeclaration", declaration);
        return inner_->SetVertexDeclaration(declaration);
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
        Record("GetVertexDeclaration", declaration);
        return inner_->GetVertexDeclaration(declaration);
    }
    HRESULT SetFVF(DWORD fvf) override {
        // The flags are combined into one decimal number: D3DFVF_XYZ (2) with D3DFVF_DIFFUSE (64)
        // reads 66.
        Record("SetFVF", fvf);
        return inner_->SetFVF(fvf);
    }
    HRESULT GetFVF(DWORD* fvf) override {
        Record("GetFVF", fvf);
        return inner_->GetFVF(fvf);
    }
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
        // The shader's tokens are logged as the address they start at, not as code.
        Record("CreateVertexShader", function, shader);
        return inner_->CreateVertexShader(function, shader);
    }
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
        Record("CreatePixelShader", function, shader);
        return inner_->CreatePixelShader(function, shader);
    }
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override {
        // The count is in four-float registers, so 4, an address and 2 mean eight floats for
        // registers 4 and 5. The floats themselves are not logged, and refilling the same array
        // between calls gives identical entries.
        Record("SetVertexShaderConstantF", startRegister, data, vector4fCount);
        return inner_->SetVertexShaderConstantF(startRegister, data, vector4fCount);
    }
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override {
        Record("GetVertexShaderConstantF", startRegister, data, vector4fCount);
        return inner_->GetVertexShaderConstantF(startRegister, data, vector4fCount);
    }
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override {
        Record("SetVertexShaderConstantI", startRegister, data, vector4iCount);
        return inner_->SetVertexShaderConstantI(startRegister, data, vector4iCount);
    }
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override {
        Record("GetVertexShaderConstantI", startRegister, data, vector4iCount);
        return inner_->GetVertexShaderConstantI(startRegister, data, vector4iCount);
    }
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override {
        // Booleans are counted one by one, unlike the float and integer constants, which come in
        // fours.
        Record("SetVertexShaderConstantB", startRegister, data, boolCount);
        return inner_->SetVertexShaderConstantB(startRegister, data, boolCount);
    }
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override {
        Record("GetVertexShaderConstantB", startRegister, data, boolCount);
        return inner_->GetVertexShaderConstantB(startRegister, data, boolCount);
    }
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override {
        Record("SetPixelShaderConstantF", startRegister, data, vector4fCount);
        return inner_->SetPixelShaderConstantF(startRegister, data, vector4fCount);
    }
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override {
        Record("GetPixelShaderConstantF", startRegister, data, vector4fCount);
        return inner_->GetPixelShaderConstantF(startRegister, data, vector4fCount);
    }
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override {
        Record("SetPixelShaderConstantI", startRegister, data, vector4iCount);
        return inner_->SetPixelShaderConstantI(startRegister, data, vector4iCount);
    }
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override {
        Record("GetPixelShaderConstantI", startRegister, data, vector4iCount);
        return inner_->GetPixelShaderConstantI(startRegister, data, vector4iCount);
    }
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override {
        Record("SetPixelShaderConstantB", startRegister, data, boolCount);
        return inner_->SetPixelShaderConstantB(startRegister, data, boolCount);
    }
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override {
        Record("GetPixelShaderConstantB", startRegister, data, boolCount);
        return inner_->GetPixelShaderConstantB(startRegister, data, boolCount);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        // Null, which returns vertex processing to the fixed function, reads null.
        Record("SetVertexShader", shader);
        return inner_->SetVertexShader(shader);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override {
        Record("GetVertexShader", shader);
        return inner_->GetVertexShader(shader);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        Record("SetPixelShader", shader);
        return inner_->SetPixelShader(shader);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override {
        Record("GetPixelShader", shader);
        return inner_->GetPixelShader(shader);
    }
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                            UINT stride) override {
        // Detaching stream 0 reads 0, null, 0, 0 when the offset and stride are passed as zero.
        Record("SetStreamSource", streamNumber, streamData, offsetInBytes, stride);
        return inner_->SetStreamSource(streamNumber, streamData, offsetInBytes, stride);
    }
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                            UINT* stride) override {
        // All three outputs are addresses; the stream number is the only input that tells two such
        // entries apart.
        Record("GetStreamSource", streamNumber, streamData, offsetInBytes, stride);
        return inner_->GetStreamSource(streamNumber, streamData, offsetInBytes, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override {
        Record("SetIndices", indexData);
        return inner_->SetIndices(indexData);
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override {
        Record("GetIndices", indexData);
        return inner_->GetIndices(indexData);
    }

private:
    // Arguments are taken by value with their exact types, which is what picks the Put overload.
    // Those overloads have to be declared above this class: they are not in the namespaces of the
    // argument types, so one added further down would not be found.
    template <typename... Args>
    void Record(const char* method, Args... args) {
        DeviceCall call;
        call.method = method;
        (call.arguments.push_back([&] {
            // Each argument gets a fresh stream and becomes one string. The comma fold runs left
            // to right, so strings keep the order of the call: SetRenderState with D3DRS_LIGHTING
            // and 1 gives 137, 1.
            std::ostringstream out;
            Put(out, args);
            return out.str();
        }()),
         ...);
        // Nothing here locks the log, so calls on one recorder, or on several sharing a log, must
        // not overlap.
        log_->push_back(std::move(call));
    }

    // Private, so the object can live only on the heap and ends through Release.
    ~RecordingDevice() = default;

    ComRef<IDirect3DDevice9> inner_;
    std::vector<DeviceCall>* log_;
    // Starts at one for the reference handed to the caller of CreateRecordingDevice.
    std::atomic<ULONG> count_{1};
};

}  // namespace

// Gives null when either pointer is null. Otherwise the caller owns the one reference and ends it
// with Release; the log may already hold entries, as new ones are only appended.
IDirect3DDevice9* CreateRecordingDevice(IDirect3DDevice9* inner, std::vector<DeviceCall>* log) {
    if (!inner || !log) return nullptr;
    return new RecordingDevice(inner, log);
}

}  // namespace vantor::testing
