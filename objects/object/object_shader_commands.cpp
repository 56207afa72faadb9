// The shader slot tables and the commands that fill them and put them on objects.
#include "objects/object/object_shader_commands.h"

#include <array>
#include <vector>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/object/object_command_path.h"
#include "objects/object/object_library.h"
#include "objects/object/object_limits.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"
#include "platform/d3d9/vertex_input.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/win32/com.h"
#include "runtime/core/errors.h"
#include "scene/maths/maths_commands.h"

using namespace vantor::objects::object;
namespace render = vantor::objects::render;
using vantor::platform::ComRef;

namespace {

constexpr int kShaderSlots = 31;
constexpr int kHighestUsage = 13;

// The parts are filled by separate commands: the element array first, by
// CreateVertexShaderDeclaration and SetVertexShaderStream, then the shader and the declaration
// together when a file is loaded. Changing elements later does not touch a declaration already
// made.
struct VertexShaderSlot {
    ComRef<IDirect3DVertexShader9> shader;
    ComRef<IDirect3DVertexDeclaration9> declaration;
    int elementCount = 0;
    std::vector<D3DVERTEXELEMENT9> elements;  // elementCount + 1, the last the end marker
};

struct ShaderSlots {
    std::array<VertexShaderSlot, kShaderSlots> vertex;
    std::array<ComRef<IDirect3DPixelShader9>, kShaderSlots> pixel;
};

// The tables are built on first use and keep their device references until a slot is emptied or
// ReleaseShaderSlots runs.
ShaderSlots& Slots() {
    static ShaderSlots slots;
    return slots;
}

bool CheckSlot(int slot) {
    if (slot < 0 || slot >= kShaderSlots) {
        ReportRuntimeError(kErrorShaderSlotIllegal);
        return false;
    }
    return true;
}

// Direct3D finds the end of an element array by this marker (stream 0xFF), not by a count, so each
// array built here must finish with it.
constexpr D3DVERTEXELEMENT9 kEndElement = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// Assembles a file; null (with 7707 stored) when it does not assemble.
ComRef<ID3DXBuffer> AssembleFile(const char* file) {
    ComRef<ID3DXBuffer> code;
    if (!file || FAILED(D3DXAssembleShaderFromFileA(file, nullptr, nullptr, 0, code.Put(), nullptr)) || !code) {
        ReportRuntimeError(kErrorShaderNotAssembled);
        return {};
    }
    return code;
}

void Redraw(ObjectRecord* record) { TellRenderAppearanceChanged(record); }

}  // namespace

void CreateVertexShaderDeclaration(int slot, int count) {
    if (!CheckSlot(slot)) return;
    if (count <= 0) {
        ReportRuntimeError(kErrorDeclarationEmpty);
        return;
    }
    VertexShaderSlot& s = Slots().vertex[size_t(slot)];
    s.elementCount = count;
    // Earlier elements of the slot are dropped. The new ones start zeroed, and the extra place
    // holds the end marker: a count of 3 makes four entries, the marker at index 3.
    s.elements.assign(size_t(count) + 1, D3DVERTEXELEMENT9{});
    s.elements.back() = kEndElement;
}

void SetVertexShaderStream(int slot, int element, int usage, int type) {
    if (!CheckSlot(slot)) return;
    VertexShaderSlot& s = Slots().vertex[size_t(slot)];
    if (element < 1 || element > s.elementCount) {
        ReportRuntimeError(kErrorStreamElementIllegal);
        return;
    }
    if (usage < 0 || usage > kHighestUsage) {
        ReportRuntimeError(kErrorStreamUsageIllegal);
        return;
    }
    int offset = 0;
    // The offset is worked out now from the types already stored: after two D3DDECLTYPE_FLOAT3
    // elements of 12 bytes each, element 3 starts at byte 24. Elements therefore have to be set in
    // ascending order, because one still unset counts as type 0 and a later change of its type
    // does not move those behind it.
    for (int i = 0; i < element - 1; ++i) offset += vantor::d3d9::DeclTypeBytes(s.elements[size_t(i)].Type);
    s.elements[size_t(element - 1)] = {0, WORD(offset), BYTE(type), D3DDECLMETHOD_DEFAULT, BYTE(usage), 0};
}

void CreateVertexShaderFromFile(int slot, const char* file) {
    if (!CheckSlot(slot)) return;
    VertexShaderSlot& s = Slots().vertex[size_t(slot)];
    // The old shader and declaration go before the file is read, so a failed load leaves the slot
    // without either; the element array stays and serves the next load.
    s.shader.Reset();
    s.declaration.Reset();
    ComRef<ID3DXBuffer> code = AssembleFile(file);
    if (!code) return;
    IDirect3DDevice9* device = GetDevice();
    if (!device ||
        FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), s.shader.Put()))) {
        ReportRuntimeError(kErrorShaderNotMade);
        return;
    }
    // A slot whose declaration was never built keeps its shader and no declaration.
    if (!s.elements.empty() && FAILED(device->CreateVertexDeclaration(s.elements.data(), s.declaration.Put())))
        ReportRuntimeError(kErrorShaderNotMade);
}

// The slot is only checked for its range. The value goes straight into the device's constant
// registers, which belong to the device and not to one shader, so a later write to the same
// register replaces it for whichever shader draws next.
void SetVertexShaderVector(int slot, int constantRegister, int vector) {
    if (!CheckSlot(slot)) return;
    IDirect3DDevice9* device = GetDevice();
    if (!device || constantRegister < 0) return;
    D3DXVECTOR4 v = GetVector4(vector);
    device->SetVertexShaderConstantF(UINT(constantRegister), &v.x, 1);
}

void SetVertexShaderMatrix(int slot, int constantRegister, int matrix) {
    if (!CheckSlot(slot)) return;
    IDirect3DDevice9* device = GetDevice();
    if (!device || constantRegister < 0) return;
    D3DXMATRIX m = GetMatrix(matrix);
    // The sixteen floats go out in memory order, one row to a register and not transposed:
    // constantRegister 4 fills registers 4 to 7.
    device->SetVertexShaderConstantF(UINT(constantRegister), &m.m[0][0], 4);
}

void DeleteVertexShader(int slot) {
    if (!CheckSlot(slot)) return;
    // Assigning a fresh slot releases both references and clears the element array and its count,
    // so SetVertexShaderStream refuses every element until a declaration is created again.
    Slots().vertex[size_t(slot)] = VertexShaderSlot{};
}

int VertexShaderExist(int slot) {
    if (!CheckSlot(slot)) return 0;
    return Slots().vertex[size_t(slot)].shader ? 1 : 0;
}

void SetVertexShaderOn(int object, int slot) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r || !CheckSlot(slot)) return;
    VertexShaderSlot& s = Slots().vertex[size_t(slot)];
    // Testing the declaration covers the shader too: a declaration is made only after the slot's
    // shader succeeded, and both are released together. A slot loaded without elements has a
    // shader but stops here.
    if (!s.declaration) {
        ReportRuntimeError(kErrorNoVertexShader);
        return;
    }
    for (MeshRecord* mesh : r->meshList)
        if (mesh) render::SetMeshVertexShader(mesh, s.shader.Get(), s.declaration.Get(), 1);
    Redraw(r);
}

void SetVertexShaderOff(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    for (MeshRecord* mesh : r->meshList)
        if (mesh) render::ClearMeshVertexShader(mesh);
    Redraw(r);
}

void CreatePixelShaderFromFile(int slot, const char* file) {
    if (!CheckSlot(slot)) return;
    ComRef<IDirect3DPixelShader9>& shader = Slots().pixel[size_t(slot)];
    // The slot is emptied before the file is assembled, so after a failure PixelShaderExist
    // answers 0 rather than reporting the earlier shader.
    shader.Reset();
    ComRef<ID3DXBuffer> code = AssembleFile(file);
    if (!code) return;
    IDirect3DDevice9* device = GetDevice();
    if (!device || FAILED(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader.Put())))
        ReportRuntimeError(kErrorShaderNotMade);
}

void DeletePixelShader(int slot) {
    if (!CheckSlot(slot)) return;
    Slots().pixel[size_t(slot)].Reset();
}

int PixelShaderExist(int slot) {
    if (!CheckSlot(slot)) return 0;
    return Slots().pixel[size_t(slot)] ? 1 : 0;
}

void SetPixelShaderOn(int object, int slot) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r || !CheckSlot(slot)) return;
    for (MeshRecord* mesh : r->meshList)
        if (mesh) render::SetMeshPixelShader(mesh, Slots().pixel[size_t(slot)].Get());
    Redraw(r);
}

void SetPixelShaderOff(int object) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    for (MeshRecord* mesh : r->meshList)
        if (mesh) render::ClearMeshPixelShader(mesh);
    Redraw(r);
}

void SetObjectFvf(int object, DWORD fvf) {
    ObjectRecord* r = ObjectForMeshes(object);
    if (!r) return;
    for (MeshRecord* mesh : r->meshList)
        if (mesh) vantor::objects::geometry::ChangeMeshFvf(mesh, fvf);
    // The meshes are converted first, so the object is taken out and placed again with its
    // vertices already in the new format.
    render::RemoveAndReAddObject(r);
    render::AddObjectToBuffers(r);
    PrepareChangedMeshes(r);
}

namespace vantor::objects::object {

// Element arrays go along with the shaders, so after this a slot needs its declaration described
// again before a file is loaded into it.
void ReleaseShaderSlots() { Slots() = ShaderSlots{}; }

std::vector<D3DVERTEXELEMENT9> VertexShaderElements(int slot) {
    // The caller gets a copy, end marker included. An illegal slot gives an empty array without
    // storing an error, unlike the commands, which go through CheckSlot.
    return slot >= 0 && slot < kShaderSlots ? Slots().vertex[size_t(slot)].elements : std::vector<D3DVERTEXELEMENT9>{};
}

}  // namespace vantor::objects::object
