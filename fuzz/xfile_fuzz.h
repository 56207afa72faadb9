// The X readers under the fuzzer: the file interface opens the input and every data object is
// walked, every member read and every reference resolved; then the X converter builds an
// object from it, finished as a loaded object is, and the mesh loader reads it with its
// materials. The text and binary targets put their header before the input.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/x_converter.h"
#include "platform/d3dxmesh/d3dx_mesh.h"
#include "platform/d3dxof/dxfile.h"

namespace vantor::fuzz {

inline void WalkXData(IDirectXFileData* data, int depth) {
    DWORD size = 0;
    void* bytes = nullptr;
    if (SUCCEEDED(data->GetData(nullptr, &size, &bytes)) && size) {
        volatile uint8_t sum = 0;
        for (DWORD i = 0; i < size; ++i) sum = sum + static_cast<const uint8_t*>(bytes)[i];
    }
    IDirectXFileObject* child = nullptr;
    while (SUCCEEDED(data->GetNextObject(&child))) {
        IDirectXFileData* childData = nullptr;
        IDirectXFileDataReference* reference = nullptr;
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
            WalkXData(childData, depth + 1);
            childData->Release();
        } else if (SUCCEEDED(
                       child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
            IDirectXFileData* target = nullptr;
            if (SUCCEEDED(reference->Resolve(&target))) target->Release();
            reference->Release();
        }
        child->Release();
    }
}

inline void FuzzXFile(const char* header, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(header, header + std::strlen(header));
    file.insert(file.end(), data, data + size);
    IDirectXFile* x = nullptr;
    if (FAILED(DirectXFileCreate(&x))) return;
    vantor::platform::xfile::RegisterRetainedModeTemplates(x);
    DXFILELOADMEMORY memory{file.data(), DWORD(file.size())};
    IDirectXFileEnumObject* e = nullptr;
    if (SUCCEEDED(x->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &e))) {
        IDirectXFileData* top = nullptr;
        while (SUCCEEDED(e->GetNextDataObject(&top))) {
            WalkXData(top, 0);
            top->Release();
        }
        e->Release();
    }
    x->Release();
    std::vector<uint8_t> block;
    const bool converted = vantor::objects::formats::ConvertXBytes(file.data(), file.size(), block);
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    const bool loaded = vantor::objects::formats::ConvertXBytes(file.data(), file.size(), object);
    FinishHandedObject(converted, block, loaded, std::move(object));
    // The mesh loader's own walk, with the materials it gives back.
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    if (SUCCEEDED(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), D3DXMESH_MANAGED, nullptr, nullptr,
                                            &materials, nullptr, &count, &mesh))) {
        const auto* entries = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        volatile std::size_t length = 0;
        for (DWORD i = 0; i < count; ++i)
            if (entries[i].pTextureFilename) length = length + std::strlen(entries[i].pTextureFilename);
        materials->Release();
        mesh->Release();
    }
}

}  // namespace vantor::fuzz
