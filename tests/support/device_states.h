// Every device state a pass may set, read back through the Get* calls, so a test can check
// that a pass leaves the device as it found it.
#pragma once

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vantor::testing {

// A snapshot as flat lists that ReadDeviceStates fills in a fixed order, so the same position in
// two snapshots means the same state. Only values has names beside it; for objects and matrices
// Difference can tell no more than the group.
struct DeviceStates {
    std::vector<DWORD> values;         // render, stage and sampler states, the FVF and stream strides
    std::vector<const void*> objects;  // textures, stream buffers, indices, declaration
    std::vector<float> matrices;       // world, view, projection, texture transforms, the material
    std::vector<std::string> names;    // what each value is, for the message

    // names is left out because it follows from the positions. Floats are compared exactly, so a
    // NaN makes two snapshots differ.
    bool operator==(const DeviceStates& o) const {
        return values == o.values && objects == o.objects && matrices == o.matrices;
    }
    // The first difference from o, in words ("" when none).
    std::string Difference(const DeviceStates& o) const {
        // Values come first: when a render state and a texture have both changed, only the render
        // state is reported.
        for (size_t i = 0; i < values.size() && i < o.values.size(); ++i)
            if (values[i] != o.values[i])
                return names[i] + ": " + std::to_string(values[i]) + " then " + std::to_string(o.values[i]);
        if (objects != o.objects) return "a bound texture, buffer or declaration";
        if (matrices != o.matrices) return "a transform or the material";
        return "";
    }
};

inline DeviceStates ReadDeviceStates(IDirect3DDevice9* d) {
    DeviceStates s;
    auto value = [&](DWORD v, std::string name) {
        s.values.push_back(v);
        s.names.push_back(std::move(name));
    };
    for (DWORD i = 0; i < D3DRS_COUNT; ++i) {
        // Starting from 0 gives an index that the call leaves unwritten the same value in both
        // snapshots.
        DWORD v = 0;
        d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(i), &v);
        value(v, "render state " + std::to_string(i));
    }
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD t = 0; t < D3DTSS_COUNT; ++t) {
            DWORD v = 0;
            d->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v);
            value(v, "stage " + std::to_string(stage) + " state " + std::to_string(t));
        }
    // Samplers are counted apart from the 8 texture stages, since pixel shaders can read from 16
    // of them.
    for (DWORD sampler = 0; sampler < 16; ++sampler) {
        for (DWORD t = 0; t < D3DSAMP_COUNT; ++t) {
            DWORD v = 0;
            d->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), &v);
            value(v, "sampler " + std::to_string(sampler) + " state " + std::to_string(t));
        }
        IDirect3DBaseTexture9* texture = nullptr;
        d->GetTexture(sampler, &texture);
        s.objects.push_back(texture);
        // The Get call added a reference; giving it back at once keeps the snapshot from changing
        // the object's lifetime. The stored pointer is for comparing only and must not be
        // followed. The declaration, the stream buffers and the indices are treated alike.
        if (texture) texture->Release();
    }
    DWORD fvf = 0;
    d->GetFVF(&fvf);
    value(fvf, "FVF");
    IDirect3DVertexDeclaration9* declaration = nullptr;
    d->GetVertexDeclaration(&declaration);
    s.objects.push_back(declaration);
    if (declaration) declaration->Release();
    for (UINT stream = 0; stream < 4; ++stream) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0, stride = 0;
        d->GetStreamSource(stream, &buffer, &offset, &stride);
        s.objects.push_back(buffer);
        if (buffer) buffer->Release();
        value(offset, "stream offset " + std::to_string(stream));
        value(stride, "stream stride " + std::to_string(stream));
    }
    IDirect3DIndexBuffer9* indices = nullptr;
    d->GetIndices(&indices);
    s.objects.push_back(indices);
    if (indices) indices->Release();
    std::vector<D3DTRANSFORMSTATETYPE> transforms = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
    // The texture transforms are numbered in a row, so adding i reaches all eight.
    for (int i = 0; i < 8; ++i) transforms.push_back(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i));
    for (D3DTRANSFORMSTATETYPE t : transforms) {
        D3DMATRIX m{};
        d->GetTransform(t, &m);
        // The 16 floats of a matrix lie one after another from _11, so 11 transforms give 176
        // floats.
        const float* f = &m._11;
        s.matrices.insert(s.matrices.end(), f, f + 16);
    }
    D3DMATERIAL9 material{};
    d->GetMaterial(&material);
    // Four colours of 4 floats and the power make 17 floats, which follow the transforms in the
    // same list.
    float m[sizeof material / sizeof(float)];
    std::memcpy(m, &material, sizeof material);
    s.matrices.insert(s.matrices.end(), std::begin(m), std::end(m));
    return s;
}

}  // namespace vantor::testing
