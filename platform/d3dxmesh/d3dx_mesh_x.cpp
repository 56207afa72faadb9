// X mesh files: every mesh of a file merged into one D3DX mesh through its frames' matrices,
// and one mesh written as X text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/base/regular_file.h"
#include "platform/d3dxmath/d3dx_math.h"
#include "platform/d3dxmesh/d3dx_mesh.h"
#include "platform/d3dxof/dxfile.h"
#include "platform/d3dxof/xfile_data.h"
#include "platform/win32/paths.h"

namespace {

using vantor::platform::xfile::DataOf;
using vantor::platform::xfile::ReadFaces;

using vantor::platform::ByteReader;
using vantor::platform::ComRef;

// Turns X data into one mesh and writes one mesh back as X text. Loading walks each top-level
// object down through its frames, multiplying matrices, and appends what it finds to one shared
// Gathered, where vertex and material numbers of a later mesh are offset by what is already there.
// The D3DX mesh is created only after the walk, because its vertex format and index width depend
// on everything gathered. A failed read during the walk ends the load without a mesh. Saving uses
// none of that state: it builds the whole text from the locked buffers, then writes it.
constexpr int kMaxWalkDepth = vantor::platform::xfile::kMaxXNesting;

// The state one load shares across its walk. Positions, normals, colours and uvs run in parallel
// by vertex (uvs holds two floats for each), indices holds three entries per triangle, and
// textures runs parallel to materials. Code that appends to one of a group must bring the others
// to the same length, since Build and MaterialBuffer index them together.
struct Gathered {
    std::vector<D3DXVECTOR3> positions, normals;
    std::vector<float> uvs;
    std::vector<DWORD> colours;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;  // one per triangle
    std::vector<D3DMATERIAL9> materials;
    std::vector<std::string> textures;  // one per material, empty for none
    bool anyNormals = false, anyCoordinates = false, anyColours = false;
    long steps = 0;
    // What the walk may visit and read, by the file's size (a few bytes of references must not
    // copy a mesh millions of times).
    long stepLimit = vantor::platform::xfile::kMaxXWalkSteps;
    // A limit on the vertices of all meshes together. A mesh reached twice through references is
    // appended twice and counts twice.
    long vertexLimit = vantor::platform::xfile::kMaxXTotalVertices;
};

// Maps a colour component to 0..255 with rounding: 0.5 gives 127.5 + 0.5, so 128. The first test
// is written negated so that a NaN, which fails every comparison, becomes 0 and never reaches the
// conversion to an integer.
DWORD Channel(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return DWORD(c * 255.0f + 0.5f);
}

// The data object a child is or refers to; null when it is neither.
ComRef<IDirectXFileData> DataChild(IDirectXFileObject* child) {
    ComRef<IDirectXFileData> c;
    ComRef<IDirectXFileDataReference> r;
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(r.Put())))) {
        if (FAILED(r->Resolve(c.Put()))) return {};
    } else if (FAILED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(c.Put())))) {
        return {};
    }
    return c;
}

// Each component is read in its own statement because the order of the reads is the order in the
// data. Without alpha only three floats are consumed and the colour is opaque.
D3DCOLORVALUE Colour(ByteReader& in, bool alpha) {
    D3DCOLORVALUE c{};
    c.r = in.F32();
    c.g = in.F32();
    c.b = in.F32();
    c.a = alpha ? in.F32() : 1.0f;
    return c;
}

// A mesh's material list: its materials after those gathered so far, and the material of each
// face (faces past the list keep the first).
bool ReadMaterialList(IDirectXFileData* list, uint32_t faces, std::vector<DWORD>& faceMaterials, Gathered& g) {
    ByteReader in = DataOf(list);
    // The declarators are evaluated left to right, so the material count is read before the face
    // index count.
    const uint32_t count = in.U32(), indexCount = in.U32();
    if (!in.CheckCount(indexCount, UINT32_MAX, 4)) return false;
    // Indices in the list are local to this mesh. With 2 materials gathered already, base is 2 and
    // a face naming material 1 gets 3.
    const DWORD base = DWORD(g.materials.size());
    faceMaterials.assign(faces, base);
    for (uint32_t f = 0; f < indexCount; ++f) {
        const uint32_t m = in.U32();
        // Indices for faces beyond the mesh are read but dropped, and an index not below the
        // list's own count leaves the face at base.
        if (f < faces && m < count) faceMaterials[f] = base + m;
    }
    if (!in.Ok()) return false;
    IDirectXFileObject* raw = nullptr;
    while (SUCCEEDED(list->GetNextObject(&raw))) {
        ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
        ComRef<IDirectXFileData> c = DataChild(child.Get());
        const GUID* type = nullptr;
        if (!c || FAILED(c->GetType(&type)) || *type != TID_D3DRMMaterial) continue;
        // Materials beyond the declared count are ignored, so the list takes up exactly count
        // slots.
        if (g.materials.size() >= base + count) break;
        ByteReader d = DataOf(c.Get());
        D3DMATERIAL9 m{};
        // The reads follow the data's order: four floats of diffuse, the power, then three each of
        // specular and emissive. Ambient is not in the data and stays zero.
        m.Diffuse = Colour(d, true);
        m.Power = d.F32();
        m.Specular = Colour(d, false);
        m.Emissive = Colour(d, false);
        if (!d.Ok()) return false;
        std::string texture;
        IDirectXFileObject* inner = nullptr;
        // Stops at the first name that is not empty. Other children, and names that cannot be
        // read, are passed over without failing the material.
        while (texture.empty() && SUCCEEDED(c->GetNextObject(&inner))) {
            ComRef<IDirectXFileObject> held = ComRef<IDirectXFileObject>::Adopt(inner);
            ComRef<IDirectXFileData> t = DataChild(held.Get());
            const GUID* kind = nullptr;
            if (!t || FAILED(t->GetType(&kind)) || *kind != TID_D3DRMTextureFilename) continue;
            ByteReader name = DataOf(t.Get());
            const char* text = nullptr;
            name.Read(&text, sizeof text);
            if (name.Ok() && text) texture = text;
        }
        g.materials.push_back(m);
        g.textures.push_back(texture);
    }
    // Materials the list counts but does not hold are white.
    D3DMATERIAL9 white{};
    white.Diffuse = {1, 1, 1, 1};
    // Filling up to count makes each index accepted above (m < count) name an entry, and gives the
    // next mesh's list a base that does not overlap this one.
    while (g.materials.size() < base + count) {
        g.materials.push_back(white);
        g.textures.emplace_back();
    }
    return true;
}

// Appends one mesh to the gathered data, its positions and normals transformed by world. Vertices
// and faces come from the object's own data, the rest from its child objects, and triangles are
// added last, once the material of each face is known. A false return may leave part of the mesh
// in g, so the caller must give up the whole load.
bool ReadMesh(IDirectXFileData* data, const D3DXMATRIX& world, Gathered& g) {
    ByteReader in = DataOf(data);
    const uint32_t count = in.U32();
    if (!in.CheckCount(count, vantor::platform::d3dxmesh::kMaxMeshVertices, 12)) return false;
    // The number of this mesh's first vertex in the merged mesh; each per-vertex write and each
    // index below adds it.
    const std::size_t base = g.positions.size();
    if (base + count > vantor::platform::d3dxmesh::kMaxMeshVertices || long(base + count) > g.vertexLimit) return false;
    for (uint32_t v = 0; v < count; ++v) {
        D3DXVECTOR3 p;
        p.x = in.F32();
        p.y = in.F32();
        p.z = in.F32();
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &p, &world);
        g.positions.push_back(t);
    }
    // Keeps the arrays parallel even if this mesh has no such data while another does. Vertices
    // without a colour of their own are opaque white, and without coordinates 0, 0.
    g.normals.resize(g.positions.size());
    g.uvs.resize(g.positions.size() * 2);
    g.colours.resize(g.positions.size(), 0xFFFFFFFFu);
    std::vector<uint32_t> corners, faceOfTriangle;
    // Reads the face count through a copy of the reader, so that in still stands at the count when
    // ReadFaces starts. The material list needs the number of faces as stored, not of triangles.
    const uint32_t faces = ByteReader(in).U32();
    if (!ReadFaces(in, corners, &faceOfTriangle)) return false;
    std::vector<DWORD> faceMaterials;
    IDirectXFileObject* raw = nullptr;
    while (SUCCEEDED(data->GetNextObject(&raw))) {
        ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
        ComRef<IDirectXFileData> c;
        // Children without the data interface are skipped; unlike in Walk, a reference is not
        // resolved here.
        if (FAILED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(c.Put())))) continue;
        const GUID* type = nullptr;
        if (FAILED(c->GetType(&type))) return false;
        ByteReader d = DataOf(c.Get());
        if (*type == TID_D3DRMMeshMaterialList) {
            // Once a list has filled faceMaterials, later lists of the same mesh are not read.
            if (faceMaterials.empty() && !ReadMaterialList(c.Get(), faces, faceMaterials, g)) return false;
        } else if (*type == TID_D3DRMMeshNormals) {
            const uint32_t n = d.U32();
            if (!d.CheckCount(n, UINT32_MAX, 12)) return false;
            std::vector<D3DXVECTOR3> normals(n);
            for (D3DXVECTOR3& v : normals) {
                v.x = d.F32();
                v.y = d.F32();
                v.z = d.F32();
            }
            std::vector<uint32_t> normalCorners;
            if (!ReadFaces(d, normalCorners)) return false;
            // Normals have a face list of their own, matched to the mesh's corner by corner, so
            // the two must have equally many corners. If they differ, the normals are left out and
            // the load goes on.
            if (normalCorners.size() == corners.size()) {
                g.anyNormals = true;
                // One normal per vertex, named by the faces as the vertices are: every vertex
                // takes its own, those no face uses too.
                if (n == count && normalCorners == corners) {
                    for (uint32_t i = 0; i < count; ++i) {
                        D3DXVECTOR3 t;
                        D3DXVec3TransformNormal(&t, &normals[i], &world);
                        D3DXVec3Normalize(&t, &t);
                        g.normals[base + i] = t;
                    }
                }
                // Corner k ties a vertex to a normal: if corners[k] is 2 and normalCorners[k] is
                // 7, vertex base + 2 takes normal 7. Vertices are not split, so where corners give
                // one vertex different normals, the last one stays. Normalizing undoes any scale
                // in the matrix.
                for (std::size_t k = 0; k < corners.size(); ++k) {
                    if (corners[k] >= count || normalCorners[k] >= n) continue;
                    D3DXVECTOR3 t;
                    D3DXVec3TransformNormal(&t, &normals[normalCorners[k]], &world);
                    D3DXVec3Normalize(&t, &t);
                    g.normals[base + corners[k]] = t;
                }
            }
        } else if (*type == TID_D3DRMMeshTextureCoords) {
            const uint32_t n = d.U32();
            if (!d.CheckCount(n, UINT32_MAX, 8)) return false;
            g.anyCoordinates = true;
            for (uint32_t i = 0; i < n; ++i) {
                const float u = d.F32(), v = d.F32();
                // Pairs past the vertex count are read and dropped; vertices past the end of a
                // shorter list keep 0, 0.
                if (i < count) {
                    g.uvs[(base + i) * 2] = u;
                    g.uvs[(base + i) * 2 + 1] = v;
                }
            }
        } else if (*type == TID_D3DRMMeshVertexColors) {
            const uint32_t n = d.U32();
            if (!d.CheckCount(n, UINT32_MAX, 20)) return false;
            g.anyColours = true;
            for (uint32_t i = 0; i < n; ++i) {
                // Entries name their vertex, so they may come in any order and leave some out; a
                // repeated vertex keeps the last colour. The components are stored r, g, b, a but
                // packed with alpha on top: 1, 0.5, 0, 1 becomes 0xFFFF8000.
                const uint32_t index = d.U32();
                const float r = d.F32(), gr = d.F32(), b = d.F32(), a = d.F32();
                if (index < count)
                    g.colours[base + index] = Channel(a) << 24 | Channel(r) << 16 | Channel(gr) << 8 | Channel(b);
            }
        }
        if (!d.Ok()) return false;
    }
    if (!in.Ok()) return false;
    // A triangle with a corner outside this mesh's vertices is dropped whole, index triple and
    // attribute together, so that attributes stays one per triangle. The check is on the local
    // number, before base is added, as a bad index could otherwise land in another mesh's
    // vertices.
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        if (corners[t] >= count || corners[t + 1] >= count || corners[t + 2] >= count) continue;
        for (int k = 0; k < 3; ++k) g.indices.push_back(uint32_t(base) + corners[t + std::size_t(k)]);
        const uint32_t face = t / 3 < faceOfTriangle.size() ? faceOfTriangle[t / 3] : 0;
        // A mesh without a material list gets attribute 0, which is the first material of the
        // merged list if there is one.
        g.attributes.push_back(face < faceMaterials.size() ? faceMaterials[face] : 0);
    }
    return true;
}

// Visits one object and, for a frame, its children. Each visit counts as a step, also a repeated
// visit through a reference, so the step limit bounds the total work and the depth limit ends a
// frame that reaches itself. Objects that are neither mesh nor frame are accepted and ignored.
bool Walk(IDirectXFileData* data, const D3DXMATRIX& parent, Gathered& g, int depth) {
    if (depth > kMaxWalkDepth || ++g.steps > g.stepLimit) return false;
    const GUID* type = nullptr;
    if (FAILED(data->GetType(&type))) return false;
    if (*type == TID_D3DRMMesh) return ReadMesh(data, parent, g);
    if (*type != TID_D3DRMFrame) return true;
    // Children are held back until the whole frame has been read, because its matrix may come
    // after the meshes and frames it applies to.
    std::vector<ComRef<IDirectXFileData>> children;
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    IDirectXFileObject* raw = nullptr;
    while (SUCCEEDED(data->GetNextObject(&raw))) {
        ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
        ComRef<IDirectXFileDataReference> r;
        const bool reference = SUCCEEDED(
            child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(r.Put())));
        ComRef<IDirectXFileData> c = DataChild(child.Get());
        if (!c) {
            if (reference) return false;  // a reference that names nothing
            continue;
        }
        const GUID* t = nullptr;
        if (FAILED(c->GetType(&t))) return false;
        if (*t == TID_D3DRMFrameTransformMatrix) {
            ByteReader in = DataOf(c.Get());
            // Sixteen floats, row by row: the sixth (i = 5) goes to m[1][1]. If a frame holds
            // several matrices, the last one counts.
            for (int i = 0; i < 16; ++i) local.m[i / 4][i % 4] = in.F32();
            if (!in.Ok()) return false;
        } else {
            children.push_back(c);
        }
    }
    // D3DX multiplies row vectors from the left, so the frame's own matrix comes first and the
    // parent's is applied after it.
    const D3DXMATRIX world = local * parent;
    for (auto& c : children)
        if (!Walk(c.Get(), world, g, depth + 1)) return false;
    return true;
}

// Creates the mesh from the gathered arrays. A vertex element is included if at least one mesh
// supplied it, and the other meshes' vertices then carry the defaults ReadMesh left.
HRESULT Build(const Gathered& g, DWORD options, IDirect3DDevice9* device, ID3DXMesh** mesh) {
    if (g.indices.empty()) return E_FAIL;
    DWORD fvf = D3DFVF_XYZ;
    if (g.anyNormals) fvf |= D3DFVF_NORMAL;
    if (g.anyColours) fvf |= D3DFVF_DIFFUSE;
    if (g.anyCoordinates) fvf |= D3DFVF_TEX1;
    const DWORD vertices = DWORD(g.positions.size());
    // Must be settled before the mesh is created, and options is tested again when the indices are
    // written, so that their width matches the buffer's.
    if (vertices > vantor::platform::d3dxmesh::kMaxVertices16) options |= D3DXMESH_32BIT;
    ID3DXMesh* made = nullptr;
    if (HRESULT hr = D3DXCreateMeshFVF(DWORD(g.indices.size() / 3), vertices, options, fvf, device, &made); FAILED(hr))
        return hr;
    const DWORD stride = made->GetNumBytesPerVertex();
    uint8_t* v = nullptr;
    made->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    for (DWORD i = 0; i < vertices; ++i) {
        uint8_t* out = v + std::size_t(i) * stride;
        std::memcpy(out, &g.positions[i], 12);
        // The fields follow the fixed order of an FVF vertex: position, normal, diffuse,
        // coordinates. With all of them the offsets are 0, 12, 24 and 28; without normals the
        // colour moves up to 12.
        std::size_t at = 12;
        if (g.anyNormals) {
            std::memcpy(out + at, &g.normals[i], 12);
            at += 12;
        }
        if (g.anyColours) {
            std::memcpy(out + at, &g.colours[i], 4);
            at += 4;
        }
        if (g.anyCoordinates) std::memcpy(out + at, &g.uvs[std::size_t(i) * 2], 8);
    }
    made->UnlockVertexBuffer();
    void* indices = nullptr;
    made->LockIndexBuffer(0, &indices);
    for (std::size_t i = 0; i < g.indices.size(); ++i) {
        if (options & D3DXMESH_32BIT) static_cast<uint32_t*>(indices)[i] = g.indices[i];
        else static_cast<uint16_t*>(indices)[i] = uint16_t(g.indices[i]);
    }
    made->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    if (SUCCEEDED(made->LockAttributeBuffer(0, &attributes)) && attributes) {
        std::memcpy(attributes, g.attributes.data(), g.attributes.size() * sizeof(DWORD));
        made->UnlockAttributeBuffer();
    }
    *mesh = made;
    return D3D_OK;
}

// A null out means the caller does not want this buffer, which counts as success.
HRESULT EmptyBuffer(ID3DXBuffer** out, DWORD size) { return out ? D3DXCreateBuffer(size, out) : D3D_OK; }

// The materials as D3DXMATERIAL entries followed by their texture names, which they point at.
HRESULT MaterialBuffer(const Gathered& g, ID3DXBuffer** out) {
    if (!out) return D3D_OK;
    std::size_t size = g.materials.size() * sizeof(D3DXMATERIAL);
    for (const std::string& t : g.textures)
        if (!t.empty()) size += t.size() + 1;
    // The size is cast to a DWORD below, which would cut off a larger value.
    if (size > UINT32_MAX) return E_OUTOFMEMORY;
    if (HRESULT hr = D3DXCreateBuffer(DWORD(size), out); FAILED(hr)) return hr;
    auto* bytes = static_cast<uint8_t*>((*out)->GetBufferPointer());
    auto* entries = reinterpret_cast<D3DXMATERIAL*>(bytes);
    char* names = reinterpret_cast<char*>(bytes + g.materials.size() * sizeof(D3DXMATERIAL));
    for (std::size_t i = 0; i < g.materials.size(); ++i) {
        entries[i].MatD3D = g.materials[i];
        entries[i].pTextureFilename = nullptr;
        if (g.textures[i].empty()) continue;
        std::memcpy(names, g.textures[i].c_str(), g.textures[i].size() + 1);
        entries[i].pTextureFilename = names;
        names += g.textures[i].size() + 1;
    }
    return D3D_OK;
}

}  // namespace

// The mesh is held by made until the output buffers exist, so a failure on the way releases it and
// the caller's mesh pointer stays null.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* materialCount, ID3DXMesh** mesh) {
    if (!mesh || !data) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    ComRef<IDirectXFile> file;
    // The templates have to be registered before the enum object is created, since the data's
    // objects are read by them.
    if (FAILED(DirectXFileCreate(file.Put())) || FAILED(vantor::platform::xfile::RegisterMeshTemplates(file.Get())))
        return E_FAIL;
    DXFILELOADMEMORY memory{data, size};
    ComRef<IDirectXFileEnumObject> e;
    if (HRESULT hr = file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, e.Put()); FAILED(hr)) return hr;
    Gathered g;
    // The limits replace the defaults with ones for this size and must be set before the first
    // Walk.
    g.stepLimit = vantor::platform::xfile::XWalkStepLimit(size);
    g.vertexLimit = vantor::platform::xfile::XWalkVertexLimit(size);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    IDirectXFileData* raw = nullptr;
    while (SUCCEEDED(e->GetNextDataObject(&raw))) {
        ComRef<IDirectXFileData> top = ComRef<IDirectXFileData>::Adopt(raw);
        // Each top-level object starts from the identity, and all append to the same g.
        if (!Walk(top.Get(), identity, g, 0)) return E_FAIL;
    }
    ComRef<ID3DXMesh> made;
    if (HRESULT hr = Build(g, options, device, made.Put()); FAILED(hr)) return hr;
    if (FAILED(EmptyBuffer(adjacency, made->GetNumFaces() * 3 * 4)) || FAILED(MaterialBuffer(g, materials)) ||
        FAILED(EmptyBuffer(effectInstances, 0)))
        return E_OUTOFMEMORY;
    // Adjacency is not computed: each of the three entries per face is set to 0xFFFFFFFF, no
    // neighbour. For 10 faces that is 120 bytes.
    if (adjacency && *adjacency) std::memset((*adjacency)->GetBufferPointer(), 0xFF, (*adjacency)->GetBufferSize());
    if (materialCount) *materialCount = DWORD(g.materials.size());
    *mesh = made.Detach();
    return D3D_OK;
}

HRESULT D3DXLoadMeshFromXA(LPCSTR file, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* materialCount,
                           ID3DXMesh** mesh) {
    if (!file || !mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    std::vector<uint8_t> bytes;
    // Whatever makes the read fail is reported as file not found.
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(file), vantor::platform::xfile::kMaxXFileBytes,
                                         bytes))
        return DXFILEERR_FILENOTFOUND;
    return D3DXLoadMeshFromXInMemory(bytes.data(), DWORD(bytes.size()), options, device, adjacency, materials,
                                     effectInstances, materialCount, mesh);
}

namespace {

// The buffer just holds the longest finite float: a sign, 39 digits, the point, 6 decimals and the
// terminator make 48. Magnitudes under half a millionth are written as zero.
std::string Number(float f) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", double(f));
    return text;
}

// A texture name as an X string holds it: the reader ends a string at its first quote, so one
// within the name cannot be kept and is dropped.
std::string Escaped(const char* name) {
    std::string s;
    for (; *name; ++name)
        if (*name != '"') s += *name;
    return s;
}

// Returns a pointer into the caller's array, or null if there is no such element, so the result
// must not outlive the declaration.
const D3DVERTEXELEMENT9* Find(const D3DVERTEXELEMENT9* declaration, BYTE usage, BYTE index) {
    for (UINT i = 0; i < D3DXGetDeclLength(declaration); ++i)
        if (declaration[i].Usage == usage && declaration[i].UsageIndex == index) return &declaration[i];
    return nullptr;
}

}  // namespace

// Writes text format only; the adjacency and the effect instances are ignored. The children and
// the order of their fields are those ReadMesh and ReadMaterialList read, so a saved mesh can be
// loaded again, with numbers kept to six decimals.
HRESULT D3DXSaveMeshToX(LPCSTR file, ID3DXMesh* mesh, const DWORD*, const void* materials, const void*,
                        DWORD materialCount, DWORD format) {
    if (!file || !mesh || format != D3DXF_FILEFORMAT_TEXT) return D3DERR_INVALIDCALL;
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(declaration);
    const D3DVERTEXELEMENT9* position = Find(declaration, D3DDECLUSAGE_POSITION, 0);
    const D3DVERTEXELEMENT9* normal = Find(declaration, D3DDECLUSAGE_NORMAL, 0);
    const D3DVERTEXELEMENT9* uv = Find(declaration, D3DDECLUSAGE_TEXCOORD, 0);
    const D3DVERTEXELEMENT9* colour = Find(declaration, D3DDECLUSAGE_COLOR, 0);
    // Position is required, as three or four floats; the range test relies on those two types
    // being adjacent values. Only x, y and z are written.
    if (!position || position->Type < D3DDECLTYPE_FLOAT3 || position->Type > D3DDECLTYPE_FLOAT4)
        return D3DERR_INVALIDCALL;
    // Optional elements stored in another type are left out, not converted.
    if (normal && normal->Type != D3DDECLTYPE_FLOAT3) normal = nullptr;
    if (uv && uv->Type != D3DDECLTYPE_FLOAT2) uv = nullptr;
    if (colour && colour->Type != D3DDECLTYPE_D3DCOLOR) colour = nullptr;
    const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces(), stride = mesh->GetNumBytesPerVertex();
    const bool wide = mesh->GetOptions() & D3DXMESH_32BIT;
    uint8_t* v = nullptr;
    void* indices = nullptr;
    // The lambdas below read through these two pointers, so both locks are held until the text is
    // complete.
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    mesh->LockIndexBuffer(0, &indices);
    // Gives n floats of one element, each ended by a semicolon: 1, 2 becomes "1.000000;2.000000;".
    // n may be at most 3, the size of f.
    auto vec = [&](DWORD i, const D3DVERTEXELEMENT9* e, int n) {
        float f[3] = {};
        std::memcpy(f, v + std::size_t(i) * stride + e->Offset, std::size_t(n) * 4);
        std::string s;
        for (int k = 0; k < n; ++k) s += Number(f[k]) + ";";
        return s;
    };
    auto index = [&](std::size_t i) {
        return wide ? static_cast<const uint32_t*>(indices)[i] : uint32_t(static_cast<const uint16_t*>(indices)[i]);
    };
    auto faceList = [&]() {
        std::string s = std::to_string(faces) + ";\n";
        for (DWORD f = 0; f < faces; ++f) {
            // Semicolons end a face's own list and a comma separates faces, so an inner face reads
            // "3;0,1,2;," and the last one "3;0,1,2;;".
            s += "  3;" + std::to_string(index(f * 3)) + "," + std::to_string(index(f * 3 + 1)) + "," +
                 std::to_string(index(f * 3 + 2)) + (f + 1 < faces ? ";,\n" : ";;\n");
        }
        return s;
    };
    auto list = [&](const D3DVERTEXELEMENT9* e, int n) {
        std::string s = std::to_string(vertices) + ";\n";
        for (DWORD i = 0; i < vertices; ++i) s += "  " + vec(i, e, n) + (i + 1 < vertices ? ",\n" : ";\n");
        return s;
    };
    std::string text = "xof 0303txt 0032\n\nMesh {\n " + list(position, 3) + " " + faceList();
    // Normals are written one per vertex with the same face list as the mesh. That is the case
    // ReadMesh recognises to give every vertex its own normal, even one no face uses.
    if (normal) text += "\n MeshNormals {\n " + list(normal, 3) + " " + faceList() + " }\n";
    if (uv) text += "\n MeshTextureCoords {\n " + list(uv, 2) + " }\n";
    if (colour) {
        text += "\n MeshVertexColors {\n " + std::to_string(vertices) + ";\n";
        for (DWORD i = 0; i < vertices; ++i) {
            DWORD c;
            std::memcpy(&c, v + std::size_t(i) * stride + colour->Offset, 4);
            // Shifts 16, 8, 0 and 24 pick r, g, b and a. A byte of 128 is written as 0.501961,
            // which Channel turns back into 128.
            auto ch = [&](int shift) { return Number(float((c >> shift) & 0xFF) / 255.0f); };
            text += "  " + std::to_string(i) + ";" + ch(16) + ";" + ch(8) + ";" + ch(0) + ";" + ch(24) +
                    (i + 1 < vertices ? ";;,\n" : ";;;\n");
        }
        text += " }\n";
    }
    if (materials && materialCount > 0) {
        const auto* list = static_cast<const D3DXMATERIAL*>(materials);
        DWORD* attributes = nullptr;
        if (FAILED(mesh->LockAttributeBuffer(0, &attributes))) attributes = nullptr;
        text += "\n MeshMaterialList {\n  " + std::to_string(materialCount) + ";\n  " + std::to_string(faces) + ";\n";
        for (DWORD f = 0; f < faces; ++f) {
            // Attributes are clamped to the last material: 5 with three materials becomes 2. The
            // test for materialCount > 0 above keeps the subtraction from wrapping.
            const DWORD a = attributes ? std::min(attributes[f], materialCount - 1) : 0;
            text += "  " + std::to_string(a) + (f + 1 < faces ? ",\n" : ";\n");
        }
        if (attributes) mesh->UnlockAttributeBuffer();
        auto colour = [](const D3DCOLORVALUE& c, bool alpha) {
            return Number(c.r) + ";" + Number(c.g) + ";" + Number(c.b) + ";" + (alpha ? Number(c.a) + ";" : "") + ";";
        };
        for (DWORD m = 0; m < materialCount; ++m) {
            const D3DMATERIAL9& d = list[m].MatD3D;
            text += "  Material {\n   " + colour(d.Diffuse, true) + "\n   " + Number(d.Power) + ";\n   " +
                    colour(d.Specular, false) + "\n   " + colour(d.Emissive, false) + "\n";
            if (list[m].pTextureFilename && *list[m].pTextureFilename)
                text += "   TextureFilename {\n    \"" + Escaped(list[m].pTextureFilename) + "\";\n   }\n";
            text += "  }\n";
        }
        text += " }\n";
    }
    text += "}\n";
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    // Opening with "wb" empties an existing file, so it is done only after the checks have passed
    // and the text is ready.
    FILE* out = vantor::platform::OpenRegularFile(vantor::platform::ResolvePathForCreate(file), "wb");
    if (!out) return E_FAIL;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose writes out what is still buffered and can fail where fwrite did not, so both results
    // count. It runs after a short write too, which keeps the handle from leaking.
    const bool closed = std::fclose(out) == 0;
    return written && closed ? D3D_OK : E_FAIL;
}
