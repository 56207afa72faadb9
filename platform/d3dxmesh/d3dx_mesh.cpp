// D3DX meshes: vertex bytes laid out by a declaration, indices of either width, attributes.
#include "platform/d3dxmesh/d3dx_mesh.h"

#include "platform/d3dxmesh/d3dx_mesh_internal.h"

#include "platform/d3d9/vertex_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dxmath/d3dx_math.h"
#include "platform/d3dxmath/d3dx_normals.h"

namespace vantor::platform::d3dxmesh {

namespace {

// Zero marks a packed type, so a nonzero result doubles as the test for plain floats; CloneMesh
// also uses the count to work out how much two float types have in common.
int FloatCount(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 1;
        case D3DDECLTYPE_FLOAT2: return 2;
        case D3DDECLTYPE_FLOAT3: return 3;
        case D3DDECLTYPE_FLOAT4: return 4;
        default: return 0;
    }
}

bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

// D3DDECL_END is a braced initialiser rather than a value, so the end marker needs a named object
// before it can be pushed into a vector.
constexpr D3DVERTEXELEMENT9 kEnd = D3DDECL_END();

// A declaration made whole: elements of stream 0 only, known types, inside the stride.
bool ReadDeclaration(const D3DVERTEXELEMENT9* in, std::vector<D3DVERTEXELEMENT9>& out, DWORD& stride) {
    // Both outputs are reset first, but a refusal further down can leave elements already pushed,
    // so a caller must discard them when the result is false.
    out.clear();
    stride = 0;
    if (!in) return false;
    // The bound counts the end marker too. A list with no marker within MAX_FVF_DECL_SIZE entries
    // falls out of the loop and is refused.
    for (int i = 0; i < MAX_FVF_DECL_SIZE; ++i) {
        if (IsEnd(in[i])) {
            // The marker is stored with the elements, so the vector's data() can be passed
            // wherever a terminated declaration array is expected.
            out.push_back(kEnd);
            return true;
        }
        if (in[i].Stream != 0 || vantor::d3d9::DeclTypeBytes(in[i].Type) == 0) return false;
        out.push_back(in[i]);
        // The stride is the furthest end of an element, not the sum of sizes, so order is free and
        // gaps count. A FLOAT3 at 0 and a D3DCOLOR at 12 give max(12, 16) = 16.
        stride = std::max<DWORD>(stride, DWORD(in[i].Offset) + DWORD(vantor::d3d9::DeclTypeBytes(in[i].Type)));
    }
    return false;
}

// Vertices and indices are raw bytes whose meaning comes from declaration_, stride_ and options_.
// The sizes must agree with the counts: vertexCount_ * stride_ bytes, three indices a face, one
// attribute a face. Make sets this up and Replace re-establishes it.
class Mesh final : public ComObject<ID3DXMesh> {
public:
    static HRESULT Make(DWORD faces, DWORD vertices, DWORD options, const std::vector<D3DVERTEXELEMENT9>& declaration,
                        DWORD stride, IDirect3DDevice9* device, ID3DXMesh** out) {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        // A stride of 0 means the declaration held nothing but its end marker.
        if (faces == 0 || vertices == 0 || faces > kMaxMeshFaces || vertices > kMaxMeshVertices || stride == 0)
            return D3DERR_INVALIDCALL;
        if (!(options & D3DXMESH_32BIT) && vertices > kMaxVertices16) return D3DERR_INVALIDCALL;
        Mesh* m = new (std::nothrow) Mesh;
        if (!m) return E_OUTOFMEMORY;
        // The new object is owned from here on, so an early return below releases it; Detach hands
        // that reference to the caller at the end.
        ComRef<ID3DXMesh> held = ComRef<ID3DXMesh>::Adopt(m);
        m->faces_ = faces;
        m->vertexCount_ = vertices;
        m->options_ = options;
        m->declaration_ = declaration;
        m->stride_ = stride;
        m->device_ = device;
        // Having no vertex-format equivalent is not an error for a mesh; GetFVF then reports 0.
        if (FAILED(D3DXFVFFromDeclarator(declaration.data(), &m->fvf_))) m->fvf_ = 0;
        try {
            // The product is taken in size_t because it can pass 32 bits: 2^26 vertices of 64
            // bytes are 2^32 bytes. The zero fill matters too, since CloneMesh leaves elements it
            // has no source for untouched.
            m->vertices_.assign(std::size_t(vertices) * stride, 0);
            // IndexSize reads options_, which therefore has to be set before this line.
            m->indices_.assign(std::size_t(faces) * 3 * m->IndexSize(), 0);
            m->attributes_.assign(faces, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *out = held.Detach();
        return D3D_OK;
    }

    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertexCount_; }
    DWORD GetFVF() override { return fvf_; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override {
        if (!declaration) return D3DERR_INVALIDCALL;
        // Copies the end marker as well. ReadDeclaration admits at most MAX_FVF_DECL_SIZE entries,
        // so the caller's array is large enough.
        std::copy(declaration_.begin(), declaration_.end(), declaration);
        return D3D_OK;
    }
    DWORD GetNumBytesPerVertex() override { return stride_; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = device_;
        // The caller receives a reference of its own to release, although the mesh itself holds
        // none.
        if (device_) device_->AddRef();
        return D3D_OK;
    }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override {
        D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
        if (FAILED(D3DXDeclaratorFromFVF(fvf, declaration))) return D3DERR_INVALIDCALL;
        return CloneMesh(options, declaration, device, clone);
    }
    // Makes an empty mesh of the target layout, fills it one target element at a time across the
    // vertices, then rewrites the indices in the width the new options ask for. Vertex and face
    // order stay the same, so attributes carry over unchanged.
    HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                      ID3DXMesh** clone) override {
        if (!clone) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        std::vector<D3DVERTEXELEMENT9> target;
        DWORD stride = 0;
        if (!ReadDeclaration(declaration, target, stride)) return D3DERR_INVALIDCALL;
        ID3DXMesh* made = nullptr;
        // Make applies its limits again, so asking for 16-bit indices fails here when the mesh has
        // more than 65,535 vertices.
        if (HRESULT hr = Make(faces_, vertexCount_, options, target, stride, device, &made); FAILED(hr)) return hr;
        Mesh* m = static_cast<Mesh*>(made);
        for (const D3DVERTEXELEMENT9& to : target) {
            if (IsEnd(to)) break;
            const D3DVERTEXELEMENT9* from = nullptr;
            // There is no break, so if the source repeats a usage and index, the last such element
            // is the one copied.
            for (const D3DVERTEXELEMENT9& e : declaration_)
                if (!IsEnd(e) && e.Usage == to.Usage && e.UsageIndex == to.UsageIndex) from = &e;
            for (DWORD v = 0; v < vertexCount_; ++v) {
                uint8_t* out = m->vertices_.data() + std::size_t(v) * stride + to.Offset;
                const int size = vantor::d3d9::DeclTypeBytes(to.Type);
                if (!from) {
                    // A colour the source lacks is opaque white; anything else starts at zero.
                    if (to.Type == D3DDECLTYPE_D3DCOLOR) std::memset(out, 0xFF, 4);
                    continue;
                }
                const uint8_t* in = vertices_.data() + std::size_t(v) * stride_ + from->Offset;
                // Equal types are copied as raw bytes, which also covers the packed types.
                if (from->Type == to.Type) {
                    std::memcpy(out, in, std::size_t(size));
                } else if (FloatCount(from->Type) && FloatCount(to.Type)) {
                    // Copies the components both types have. FLOAT3 to FLOAT2 copies 8 bytes and
                    // drops z; FLOAT2 to FLOAT3 copies the same 8 and leaves z at the zero Make
                    // wrote. Other pairs of differing types copy nothing.
                    const int n = std::min(FloatCount(from->Type), FloatCount(to.Type));
                    std::memcpy(out, in, std::size_t(n) * 4);
                }
            }
        }
        // The two widths are independent, so each index passes through a 32-bit value: widened on
        // reading if needed, narrowed on writing if needed.
        const bool wide = m->IndexSize() == 4, wasWide = IndexSize() == 4;
        for (std::size_t i = 0; i < std::size_t(faces_) * 3; ++i) {
            uint32_t index = 0;
            if (wasWide) std::memcpy(&index, indices_.data() + i * 4, 4);
            else {
                uint16_t narrow = 0;
                std::memcpy(&narrow, indices_.data() + i * 2, 2);
                index = narrow;
            }
            if (wide) std::memcpy(m->indices_.data() + i * 4, &index, 4);
            else {
                // Nothing is lost for an index below the vertex count, since Make has already
                // refused a 16-bit mesh with too many vertices.
                const uint16_t narrow = uint16_t(index);
                std::memcpy(m->indices_.data() + i * 2, &narrow, 2);
            }
        }
        m->attributes_ = attributes_;
        *clone = m;
        return D3D_OK;
    }
    // Hands out the live storage rather than a copy, so writes take effect at once and unlocking
    // has nothing to do. The flags are ignored. Replace may reallocate the storage, so a pointer
    // must not be kept across it.
    HRESULT LockVertexBuffer(DWORD, void** data) override { return Lock(vertices_.data(), data); }
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD, void** data) override { return Lock(indices_.data(), data); }
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = attributes_.data();
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override { return D3D_OK; }
    HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override {
        return MeshAdjacency(this, epsilon, adjacency);
    }
    HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* pointReps) override {
        return MeshPointReps(this, adjacency, pointReps);
    }
    // New geometry in the same declaration; the index width follows the options.
    HRESULT Replace(DWORD vertices, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& indices,
                    const std::vector<DWORD>& attributes) {
        // The face count comes from the indices, so 36 of them make 12 faces, and the attributes
        // must then number 12 as well.
        const DWORD faces = DWORD(indices.size() / 3);
        if (faces == 0 || vertices == 0 || bytes.size() != std::size_t(vertices) * stride_ ||
            attributes.size() != faces)
            return D3DERR_INVALIDCALL;
        // Options do not change here, so a 16-bit mesh keeps its vertex limit whatever geometry it
        // is given.
        if (IndexSize() == 2 && vertices > kMaxVertices16) return D3DERR_INVALIDCALL;
        try {
            // Callers supply 32-bit indices whatever the mesh uses; they are packed to its own
            // width here before the stored ones are replaced.
            std::vector<uint8_t> packed(std::size_t(faces) * 3 * IndexSize());
            for (std::size_t i = 0; i < indices.size(); ++i) {
                if (IndexSize() == 4) std::memcpy(packed.data() + i * 4, &indices[i], 4);
                else {
                    const uint16_t narrow = uint16_t(indices[i]);
                    std::memcpy(packed.data() + i * 2, &narrow, 2);
                }
            }
            vertices_ = bytes;
            indices_ = std::move(packed);
            attributes_ = attributes;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The counts follow the new arrays. The declaration, stride, options and format code stay
        // as they were, which is why the bytes had to match the old stride.
        vertexCount_ = vertices;
        faces_ = faces;
        return D3D_OK;
    }

    const std::vector<D3DVERTEXELEMENT9>& Declaration() const { return declaration_; }
    // Reads either width as 32 bits. The position is not checked, so it must be below three times
    // the face count.
    uint32_t Index(std::size_t i) const {
        if (IndexSize() == 4) {
            uint32_t v;
            std::memcpy(&v, indices_.data() + i * 4, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, indices_.data() + i * 2, 2);
        return v;
    }
    // Points into the live storage with no range check; v must be below the vertex count.
    uint8_t* Vertex(DWORD v) { return vertices_.data() + std::size_t(v) * stride_; }

protected:
    // The cast comes before the conversion to void*, so the pointer returned is the one for the
    // ID3DXMesh part of the object.
    void* FindInterface(REFIID iid) override { return iid == IID_ID3DXMesh ? static_cast<ID3DXMesh*>(this) : nullptr; }

private:
    std::size_t IndexSize() const { return (options_ & D3DXMESH_32BIT) ? 4 : 2; }
    static HRESULT Lock(void* at, void** data) {
        if (!data) return D3DERR_INVALIDCALL;
        *data = at;
        return D3D_OK;
    }

    DWORD faces_ = 0, vertexCount_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
    std::vector<D3DVERTEXELEMENT9> declaration_;
    IDirect3DDevice9* device_ = nullptr;  // not held: meshes live in system memory
    std::vector<uint8_t> vertices_, indices_;
    std::vector<DWORD> attributes_;
};

// An unchecked downcast: the pointer must come from Mesh::Make, as any other implementation of the
// interface would make the access undefined.
Mesh* AsMesh(ID3DXMesh* mesh) { return static_cast<Mesh*>(mesh); }

// Returns the first match, or null. The pointer refers to the mesh's own declaration and is good
// only while that mesh exists.
const D3DVERTEXELEMENT9* FindElement(ID3DXMesh* mesh, BYTE usage, BYTE index) {
    for (const D3DVERTEXELEMENT9& e : AsMesh(mesh)->Declaration())
        if (!IsEnd(e) && e.Usage == usage && e.UsageIndex == index) return &e;
    return nullptr;
}

}  // namespace

// Mesh is private to this source file, so this function is how other code swaps a mesh's geometry
// in place.
HRESULT ReplaceMeshGeometry(ID3DXMesh* mesh, DWORD vertices, const std::vector<uint8_t>& bytes,
                            const std::vector<uint32_t>& indices, const std::vector<DWORD>& attributes) {
    if (!mesh) return D3DERR_INVALIDCALL;
    return AsMesh(mesh)->Replace(vertices, bytes, indices, attributes);
}

}  // namespace vantor::platform::d3dxmesh

using namespace vantor::platform::d3dxmesh;

// Emits elements in the fixed order of vertex formats, packed without gaps: XYZ, NORMAL and one
// two-float texture set land at offsets 0, 12 and 24, for 32 bytes. Entries are written as they
// are found, so a refusal can leave the array partly filled.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
    if (!declaration) return D3DERR_INVALIDCALL;
    int n = 0;
    WORD offset = 0;
    // The running offset is advanced after each element, so the order of the calls below is the
    // layout.
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        declaration[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = WORD(offset + vantor::d3d9::DeclTypeBytes(type));
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
        case 0: break;
        case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
        case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
        case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5: {
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
            // The blended position codes are 2 apart, so XYZB3 gives (10 - 6) / 2 + 1 = 3 values.
            // If the last holds indices, 2 weights remain. XYZB5 passes only with such indices, as
            // no float type holds 5 weights.
            int weights = int((position - D3DFVF_XYZB1) / 2 + 1);
            const bool lastIndices = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
            if (lastIndices) --weights;
            if (weights > 4) return D3DERR_INVALIDCALL;
            // FLOAT1 to FLOAT4 are consecutive codes, so 3 weights select FLOAT3. XYZB1 with
            // indices leaves 0 weights and adds no weight element.
            if (weights > 0) add(BYTE(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
            if (lastIndices)
                add(fvf & D3DFVF_LASTBETA_UBYTE4 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES,
                    0);
            break;
        }
        default: return D3DERR_INVALIDCALL;
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) return D3DERR_INVALIDCALL;
    for (DWORD t = 0; t < sets; ++t) {
        // Each texture set has two bits from bit 16 up, so set 1 uses bits 18 and 19. The value 0
        // means two floats, which is why FLOAT2 is the fallback.
        const DWORD format = (fvf >> (16 + 2 * t)) & 3;
        const BYTE type = format == D3DFVF_TEXTUREFORMAT1   ? D3DDECLTYPE_FLOAT1
                          : format == D3DFVF_TEXTUREFORMAT3 ? D3DDECLTYPE_FLOAT3
                          : format == D3DFVF_TEXTUREFORMAT4 ? D3DDECLTYPE_FLOAT4
                                                            : D3DDECLTYPE_FLOAT2;
        add(type, D3DDECLUSAGE_TEXCOORD, BYTE(t));
    }
    // At most 15 elements come before this: three for a blended position, four for normal, size
    // and colours, eight texture sets.
    declaration[n] = D3DVERTEXELEMENT9 D3DDECL_END();
    return D3D_OK;
}

// Collects a candidate format from the usages alone, then expands it with D3DXDeclaratorFromFVF
// and compares. The switch can therefore guess loosely, since a wrong type, order or offset shows
// up in the comparison.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf) {
    if (!declaration || !fvf) return D3DERR_INVALIDCALL;
    // The declaration has a vertex-format equivalent when the format's own declaration is it.
    DWORD guess = 0;
    int sets = 0;
    DWORD texFormats = 0;
    for (int i = 0; i < MAX_FVF_DECL_SIZE && declaration[i].Stream != 0xFF; ++i) {
        const D3DVERTEXELEMENT9& e = declaration[i];
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION: guess |= e.Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ; break;
            case D3DDECLUSAGE_POSITIONT: guess |= D3DFVF_XYZRHW; break;
            case D3DDECLUSAGE_NORMAL: guess |= D3DFVF_NORMAL; break;
            case D3DDECLUSAGE_PSIZE: guess |= D3DFVF_PSIZE; break;
            case D3DDECLUSAGE_COLOR: guess |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR; break;
            case D3DDECLUSAGE_TEXCOORD: {
                const DWORD format = e.Type == D3DDECLTYPE_FLOAT1   ? D3DFVF_TEXTUREFORMAT1
                                     : e.Type == D3DDECLTYPE_FLOAT3 ? D3DFVF_TEXTUREFORMAT3
                                     : e.Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_TEXTUREFORMAT4
                                                                    : D3DFVF_TEXTUREFORMAT2;
                texFormats |= format << (16 + 2 * e.UsageIndex);
                // Takes the highest index plus one, not a count. A lone TEXCOORD 1 claims two
                // sets, and the comparison then fails on length.
                sets = std::max(sets, int(e.UsageIndex) + 1);
                break;
            }
            case D3DDECLUSAGE_BLENDWEIGHT:
                // The position bits are cleared first because the codes overlap: XYZ (2) combined
                // with XYZB2 (8) would read as XYZB3 (10).
                guess = (guess & ~D3DFVF_POSITION_MASK) | DWORD(D3DFVF_XYZB1 + 2 * (FloatCount(e.Type) - 1));
                break;
            default: *fvf = 0; return D3DERR_INVALIDCALL;
        }
    }
    if (sets > 8) return D3DERR_INVALIDCALL;
    guess |= DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT | texFormats;
    D3DVERTEXELEMENT9 check[MAX_FVF_DECL_SIZE];
    // Lengths are compared first so that memcmp stays inside both lists; the extra entry is the
    // end marker. A normal at offset 16 after an XYZ position is refused, because the format would
    // put it at 12.
    if (FAILED(D3DXDeclaratorFromFVF(guess, check)) || D3DXGetDeclLength(check) != D3DXGetDeclLength(declaration) ||
        std::memcmp(check, declaration, sizeof(D3DVERTEXELEMENT9) * (D3DXGetDeclLength(check) + 1)) != 0) {
        *fvf = 0;
        return D3DERR_INVALIDCALL;
    }
    *fvf = guess;
    return D3D_OK;
}

UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* declaration) {
    if (!declaration) return 0;
    UINT n = 0;
    while (n < UINT(MAX_FVF_DECL_SIZE) && declaration[n].Stream != 0xFF) ++n;
    return n;
}

// Uses the furthest end within one stream. A null declaration has length 0 and so gives 0.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream) {
    UINT size = 0;
    for (UINT i = 0; i < D3DXGetDeclLength(declaration); ++i)
        if (declaration[i].Stream == stream)
            size = std::max<UINT>(size,
                                  UINT(declaration[i].Offset) + UINT(vantor::d3d9::DeclTypeBytes(declaration[i].Type)));
    return size;
}

HRESULT D3DXCreateMesh(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh) {
    std::vector<D3DVERTEXELEMENT9> elements;
    DWORD stride = 0;
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (!ReadDeclaration(declaration, elements, stride)) return D3DERR_INVALIDCALL;
    return Mesh::Make(faces, vertices, options, elements, stride, device, mesh);
}

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) {
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    // Cleared here as well, because a bad format returns before D3DXCreateMesh could do it.
    if (mesh) *mesh = nullptr;
    if (FAILED(D3DXDeclaratorFromFVF(fvf, declaration))) return D3DERR_INVALIDCALL;
    return D3DXCreateMesh(faces, vertices, options, declaration, device, mesh);
}

// Gathers positions, normals and corners into plain arrays, has ComputeVertexNormals work on
// those, and writes the normals back into the vertices. The adjacency argument is ignored.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*) {
    if (!mesh) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9* position = FindElement(mesh, D3DDECLUSAGE_POSITION, 0);
    const D3DVERTEXELEMENT9* normal = FindElement(mesh, D3DDECLUSAGE_NORMAL, 0);
    // A FLOAT4 position is accepted, with its first three components used; the normal has to be
    // exactly FLOAT3 because 12 bytes are written back.
    if (!position || !normal || FloatCount(position->Type) < 3 || normal->Type != D3DDECLTYPE_FLOAT3)
        return D3DERR_INVALIDCALL;
    Mesh* m = AsMesh(mesh);
    const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    std::vector<D3DXVECTOR3> positions(vertices), normals(vertices);
    std::vector<uint32_t> corners(std::size_t(faces) * 3);
    for (DWORD v = 0; v < vertices; ++v) {
        std::memcpy(&positions[v], m->Vertex(v) + position->Offset, 12);
        // The old normals are loaded first, so an entry the computation leaves alone goes back
        // unchanged.
        std::memcpy(&normals[v], m->Vertex(v) + normal->Offset, 12);
    }
    for (std::size_t k = 0; k < corners.size(); ++k) corners[k] = m->Index(DWORD(k));
    vantor::d3dx::ComputeVertexNormals(positions.data(), vertices, corners.data(), faces, normals.data());
    for (DWORD v = 0; v < vertices; ++v) std::memcpy(m->Vertex(v) + normal->Offset, &normals[v], 12);
    return D3D_OK;
}
