// D3DX buffers in memory.
#include "platform/d3dx/d3dx_buffer.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

// Holds a block of bytes behind the ID3DXBuffer interface; the vector zeroes them and is never
// resized, so the pointer handed out holds for the object's life.
class Buffer final : public vantor::platform::ComObject<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : bytes_(size) {}
    void* GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_ID3DXBuffer ? static_cast<ID3DXBuffer*>(this) : nullptr;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    // Either the object or its bytes can fail to allocate; both end as E_OUTOFMEMORY with a null
    // result.
    try {
        *buffer = new Buffer(size);
    } catch (const std::bad_alloc&) {
        *buffer = nullptr;
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
