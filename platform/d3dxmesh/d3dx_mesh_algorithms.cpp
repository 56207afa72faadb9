// Adjacency, point representatives, cleaning, welding, validation and progressive meshes.
#include "platform/d3dxmesh/d3dx_mesh_algorithms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/vertex_input.h"
#include "platform/d3dxmath/d3dx_math.h"
#include "platform/d3dxmesh/d3dx_mesh_internal.h"

namespace vantor::platform::d3dxmesh {

namespace {

// A mesh read whole through its interface.
struct Geometry {
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE] = {};
    DWORD stride = 0, vertices = 0, faces = 0, options = 0;
    int position = -1;  // byte offset of a FLOAT3 position, or -1
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;

    D3DXVECTOR3 At(uint32_t v) const {
        D3DXVECTOR3 p(0, 0, 0);
        if (position >= 0) std::memcpy(&p, bytes.data() + std::size_t(v) * stride + position, 12);
        return p;
    }
};

HRESULT Read(ID3DXMesh* mesh, Geometry& g) {
    if (!mesh) return D3DERR_INVALIDCALL;
    if (FAILED(mesh->GetDeclaration(g.declaration))) return D3DERR_INVALIDCALL;
    g.stride = mesh->GetNumBytesPerVertex();
    g.vertices = mesh->GetNumVertices();
    g.faces = mesh->GetNumFaces();
    g.options = mesh->GetOptions();
    for (UINT i = 0; i < D3DXGetDeclLength(g.declaration); ++i) {
        const D3DVERTEXELEMENT9& e = g.declaration[i];
        if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0 &&
            (e.Type == D3DDECLTYPE_FLOAT3 || e.Type == D3DDECLTYPE_FLOAT4))
            g.position = e.Offset;
    }
    try {
        g.bytes.resize(std::size_t(g.vertices) * g.stride);
        g.indices.resize(std::size_t(g.faces) * 3);
        g.attributes.resize(g.faces);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(0, &data)) || !data) return E_FAIL;
    std::memcpy(g.bytes.data(), data, g.bytes.size());
    mesh->UnlockVertexBuffer();
    if (FAILED(mesh->LockIndexBuffer(0, &data)) || !data) return E_FAIL;
    const bool wide = g.options & D3DXMESH_32BIT;
    for (std::size_t i = 0; i < g.indices.size(); ++i) {
        if (wide) std::memcpy(&g.indices[i], static_cast<uint8_t*>(data) + i * 4, 4);
        else {
            uint16_t narrow = 0;
            std::memcpy(&narrow, static_cast<uint8_t*>(data) + i * 2, 2);
            g.indices[i] = narrow;
        }
    }
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    if (SUCCEEDED(mesh->LockAttributeBuffer(0, &attributes)) && attributes) {
        std::copy(attributes, attributes + g.faces, g.attributes.begin());
        mesh->UnlockAttributeBuffer();
    }
    return D3D_OK;
}

HRESULT Make(const Geometry& g, DWORD vertices, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& indices,
             const std::vector<DWORD>& attributes, DWORD options, IDirect3DDevice9* device, ID3DXMesh** out) {
    ComRef<ID3DXMesh> made;
    if (HRESULT hr = D3DXCreateMesh(DWORD(indices.size() / 3), vertices, options, g.declaration, device, made.Put());
        FAILED(hr))
        return hr;
    if (HRESULT hr = ReplaceMeshGeometry(made.Get(), vertices, bytes, indices, attributes); FAILED(hr)) return hr;
    *out = made.Detach();
    return D3D_OK;
}

uint64_t EdgeKey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

struct Union {
    std::vector<uint32_t> parent;
    explicit Union(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    uint32_t Find(uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    }
    // The lower number stays the root, so every set is named by its first vertex.
    void Join(uint32_t a, uint32_t b) {
        a = Find(a), b = Find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Every vertex's point: the first vertex within epsilon of it on every axis (chains join).
std::vector<uint32_t> PointsByPosition(const Geometry& g, float epsilon) {
    Union points(g.vertices);
    if (g.position < 0) return points.parent;
    const float cell = std::max(epsilon * 2.0f, 1e-6f);
    struct CellKey {
        int64_t x, y, z;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const CellKey& k) const {
            return std::size_t(k.x * 73856093) ^ std::size_t(k.y * 19349663) ^ std::size_t(k.z * 83492791);
        }
    };
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    auto keyOf = [&](float x, float y, float z) {
        return CellKey{int64_t(std::floor(x / cell)), int64_t(std::floor(y / cell)), int64_t(std::floor(z / cell))};
    };
    for (uint32_t v = 0; v < g.vertices; ++v) {
        const D3DXVECTOR3 p = g.At(v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const CellKey k = keyOf(p.x, p.y, p.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto found = cells.find(CellKey{k.x + dx, k.y + dy, k.z + dz});
                    if (found == cells.end()) continue;
                    for (uint32_t w : found->second) {
                        const D3DXVECTOR3 q = g.At(w);
                        if (std::fabs(p.x - q.x) <= epsilon && std::fabs(p.y - q.y) <= epsilon &&
                            std::fabs(p.z - q.z) <= epsilon)
                            points.Join(v, w);
                    }
                }
        cells[k].push_back(v);
    }
    std::vector<uint32_t> result(g.vertices);
    for (uint32_t v = 0; v < g.vertices; ++v) result[v] = points.Find(v);
    return result;
}

// Each directed edge finds one unpaired edge running the other way between the same points.
std::vector<DWORD> PairEdges(const Geometry& g, const std::vector<uint32_t>& point) {
    std::vector<DWORD> adjacency(std::size_t(g.faces) * 3, kNoNeighbour);
    std::unordered_map<uint64_t, std::vector<uint32_t>> open;  // directed edge -> unpaired face edges
    for (uint32_t f = 0; f < g.faces; ++f) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = g.indices[f * 3 + i], b = g.indices[f * 3 + (i + 1) % 3];
            if (a >= g.vertices || b >= g.vertices) continue;
            const uint32_t pa = point[a], pb = point[b];
            if (pa == pb) continue;
            auto reverse = open.find(EdgeKey(pb, pa));
            bool paired = false;
            if (reverse != open.end()) {
                std::vector<uint32_t>& list = reverse->second;
                for (std::size_t k = 0; k < list.size(); ++k) {
                    const uint32_t other = list[k];
                    if (other / 3 == f) continue;
                    adjacency[f * 3 + i] = other / 3;
                    adjacency[other] = f;
                    list.erase(list.begin() + std::ptrdiff_t(k));
                    paired = true;
                    break;
                }
            }
            if (!paired) open[EdgeKey(pa, pb)].push_back(f * 3 + i);
        }
    }
    return adjacency;
}

// An edge of face g that is paired with face f, or -1.
int EdgeTowards(const DWORD* adjacency, uint32_t g, uint32_t f) {
    for (int j = 0; j < 3; ++j)
        if (adjacency[g * 3 + uint32_t(j)] == f) return j;
    return -1;
}

// The edge of face g paired with edge i of face f: of g's edges towards f (two faces can
// meet on more than one edge), the one whose ends lie nearest f's edge run backwards.
int MatchingEdge(const Geometry& geometry, const DWORD* adjacency, uint32_t f, uint32_t i, uint32_t g) {
    const D3DXVECTOR3 a = geometry.At(geometry.indices[f * 3 + i]);
    const D3DXVECTOR3 b = geometry.At(geometry.indices[f * 3 + (i + 1) % 3]);
    int best = -1;
    float nearest = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        if (adjacency[g * 3 + j] != f) continue;
        const D3DXVECTOR3 c = geometry.At(geometry.indices[g * 3 + j]);
        const D3DXVECTOR3 d = geometry.At(geometry.indices[g * 3 + (j + 1) % 3]);
        const D3DXVECTOR3 da = d - a, cb = c - b;
        const float distance = D3DXVec3Length(&da) + D3DXVec3Length(&cb);
        if (best < 0 || distance < nearest) best = int(j), nearest = distance;
    }
    return best;
}

}  // namespace

HRESULT MeshAdjacency(ID3DXMesh* mesh, float epsilon, DWORD* adjacency) {
    if (!mesh || !adjacency || !(epsilon >= 0.0f)) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    try {
        const std::vector<DWORD> pairs = PairEdges(g, PointsByPosition(g, epsilon));
        std::copy(pairs.begin(), pairs.end(), adjacency);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT MeshPointReps(ID3DXMesh* mesh, const DWORD* adjacency, DWORD* pointReps) {
    if (!mesh || !pointReps) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    for (uint32_t index : g.indices)
        if (index >= g.vertices) return D3DXERR_INVALIDMESH;
    try {
        Union points(g.vertices);
        if (adjacency) {
            for (uint32_t f = 0; f < g.faces; ++f)
                for (uint32_t i = 0; i < 3; ++i) {
                    const DWORD other = adjacency[f * 3 + i];
                    if (other == kNoNeighbour || other >= g.faces || other == f) continue;
                    const int j = MatchingEdge(g, adjacency, f, i, other);
                    if (j < 0) continue;
                    const uint32_t a = g.indices[f * 3 + i], b = g.indices[f * 3 + (i + 1) % 3];
                    const uint32_t c = g.indices[other * 3 + uint32_t(j)],
                                   d = g.indices[other * 3 + (uint32_t(j) + 1) % 3];
                    if (a >= g.vertices || b >= g.vertices || c >= g.vertices || d >= g.vertices) continue;
                    points.Join(a, d);
                    points.Join(b, c);
                }
        }
        for (uint32_t v = 0; v < g.vertices; ++v) pointReps[v] = points.Find(v);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

namespace {

HRESULT WriteText(ID3DXBuffer** out, const std::string& text) {
    if (!out) return D3D_OK;
    *out = nullptr;
    if (text.empty()) return D3D_OK;
    if (HRESULT hr = D3DXCreateBuffer(DWORD(text.size() + 1), out); FAILED(hr)) return hr;
    std::memcpy((*out)->GetBufferPointer(), text.c_str(), text.size() + 1);
    return D3D_OK;
}

// The epsilon that applies to an element, by its usage.
float EpsilonFor(const D3DXWELDEPSILONS& e, const D3DVERTEXELEMENT9& element) {
    switch (element.Usage) {
        case D3DDECLUSAGE_POSITION: return e.Position;
        case D3DDECLUSAGE_BLENDWEIGHT: return e.BlendWeights;
        case D3DDECLUSAGE_NORMAL: return e.Normal;
        case D3DDECLUSAGE_PSIZE: return e.PSize;
        case D3DDECLUSAGE_COLOR: return element.UsageIndex == 0 ? e.Diffuse : e.Specular;
        case D3DDECLUSAGE_TEXCOORD: return element.UsageIndex < 8 ? e.Texcoord[element.UsageIndex] : 0.0f;
        case D3DDECLUSAGE_TANGENT: return e.Tangent;
        case D3DDECLUSAGE_BINORMAL: return e.Binormal;
        case D3DDECLUSAGE_TESSFACTOR: return e.TessFactor;
        default: return 0.0f;
    }
}

int FloatsOf(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 1;
        case D3DDECLTYPE_FLOAT2: return 2;
        case D3DDECLTYPE_FLOAT3: return 3;
        case D3DDECLTYPE_FLOAT4: return 4;
        default: return 0;
    }
}

bool SameWithin(const Geometry& g, const D3DXWELDEPSILONS& epsilons, uint32_t a, uint32_t b) {
    const uint8_t* pa = g.bytes.data() + std::size_t(a) * g.stride;
    const uint8_t* pb = g.bytes.data() + std::size_t(b) * g.stride;
    for (UINT i = 0; i < D3DXGetDeclLength(g.declaration); ++i) {
        const D3DVERTEXELEMENT9& e = g.declaration[i];
        const float epsilon = EpsilonFor(epsilons, e);
        if (const int n = FloatsOf(e.Type)) {
            for (int k = 0; k < n; ++k) {
                float x, y;
                std::memcpy(&x, pa + e.Offset + 4 * k, 4);
                std::memcpy(&y, pb + e.Offset + 4 * k, 4);
                if (!(std::fabs(x - y) <= epsilon)) return false;
            }
        } else if (e.Type == D3DDECLTYPE_D3DCOLOR) {
            for (int k = 0; k < 4; ++k)
                if (std::fabs(float(pa[e.Offset + k]) - float(pb[e.Offset + k])) / 255.0f > epsilon) return false;
        } else if (std::memcmp(pa + e.Offset, pb + e.Offset, std::size_t(vantor::d3d9::DeclTypeBytes(e.Type))) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace vantor::platform::d3dxmesh

using namespace vantor::platform::d3dxmesh;

HRESULT D3DXCleanMesh(DWORD cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings) {
    if (errorsAndWarnings) *errorsAndWarnings = nullptr;
    if (!meshIn || !meshOut) return D3DERR_INVALIDCALL;
    *meshOut = nullptr;
    Geometry g;
    if (HRESULT hr = Read(meshIn, g); FAILED(hr)) return hr;
    try {
        std::vector<DWORD> adjacency(std::size_t(g.faces) * 3, kNoNeighbour);
        if (adjacencyIn) std::copy(adjacencyIn, adjacencyIn + adjacency.size(), adjacency.begin());
        for (uint32_t index : g.indices)
            if (index >= g.vertices)
                return WriteText(errorsAndWarnings, "an index lies past the vertices"), D3DXERR_INVALIDMESH;
        std::vector<uint8_t> bytes = g.bytes;
        std::vector<uint32_t> indices = g.indices;
        DWORD vertices = g.vertices;
        if (cleanType & (D3DXCLEAN_BACKFACING | D3DXCLEAN_BOWTIES)) {
            // Faces keyed by their sorted corners; a later face with the same corners wound the
            // other way is the back of an earlier one.
            std::unordered_map<uint64_t, std::vector<uint32_t>> byCorners;
            auto sortedKey = [&](uint32_t f) {
                uint32_t c[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
                std::sort(c, c + 3);
                return (uint64_t(c[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(c[1]) << 21) ^ c[2];
            };
            auto parity = [&](uint32_t f) {
                const uint32_t a = indices[f * 3], b = indices[f * 3 + 1], c = indices[f * 3 + 2];
                return (a < b) + (b < c) + (c < a);
            };
            auto sameCorners = [&](uint32_t f, uint32_t h) {
                uint32_t x[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
                uint32_t y[3] = {indices[h * 3], indices[h * 3 + 1], indices[h * 3 + 2]};
                std::sort(x, x + 3), std::sort(y, y + 3);
                return std::equal(x, x + 3, y);
            };
            for (uint32_t f = 0; f < g.faces; ++f) {
                const uint32_t a = indices[f * 3], b = indices[f * 3 + 1], c = indices[f * 3 + 2];
                if (a == b || b == c || c == a) continue;
                std::vector<uint32_t>& seen = byCorners[sortedKey(f)];
                bool back = false;
                for (uint32_t h : seen) {
                    if (!sameCorners(f, h) || parity(f) == parity(h)) continue;
                    back = true;
                    for (int j = 0; j < 3; ++j) {
                        if (adjacency[f * 3 + j] == h) adjacency[f * 3 + j] = kNoNeighbour;
                        if (adjacency[h * 3 + j] == f) adjacency[h * 3 + j] = kNoNeighbour;
                    }
                }
                if (!back) {
                    seen.push_back(f);
                    continue;
                }
                if (!(g.options & D3DXMESH_32BIT) && vertices + 3 > kMaxVertices16) return D3DXERR_INVALIDMESH;
                for (int j = 0; j < 3; ++j) {
                    const uint32_t from = indices[f * 3 + j];
                    bytes.insert(bytes.end(), g.bytes.begin() + std::ptrdiff_t(std::size_t(from) * g.stride),
                                 g.bytes.begin() + std::ptrdiff_t(std::size_t(from + 1) * g.stride));
                    indices[f * 3 + j] = vertices++;
                }
            }
        }
        ComRef<ID3DXMesh> made;
        if (HRESULT hr = Make(g, vertices, bytes, indices, g.attributes, g.options, nullptr, made.Put()); FAILED(hr))
            return hr;
        if (adjacencyOut) std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
        *meshOut = made.Detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
    if (vertexRemap) *vertexRemap = nullptr;
    if (!mesh) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    const D3DXWELDEPSILONS none = {};
    const D3DXWELDEPSILONS& e = epsilons ? *epsilons : none;
    try {
        std::vector<uint32_t> point(g.vertices);
        if (adjacencyIn) {
            std::vector<DWORD> reps(g.vertices);
            if (HRESULT hr = MeshPointReps(mesh, adjacencyIn, reps.data()); FAILED(hr)) return hr;
            // Shared edges join points; lone corners at the same place join by position.
            const std::vector<uint32_t> byPosition = PointsByPosition(g, e.Position);
            Union joined(g.vertices);
            for (uint32_t v = 0; v < g.vertices; ++v) joined.Join(v, reps[v]), joined.Join(v, byPosition[v]);
            for (uint32_t v = 0; v < g.vertices; ++v) point[v] = joined.Find(v);
        } else {
            point = PointsByPosition(g, e.Position);
        }
        std::unordered_map<uint32_t, std::vector<uint32_t>> keepers;  // point -> kept vertices
        std::vector<uint32_t> into(g.vertices);
        for (uint32_t v = 0; v < g.vertices; ++v) {
            std::vector<uint32_t>& kept = keepers[point[v]];
            into[v] = v;
            for (uint32_t k : kept)
                if (SameWithin(g, e, k, v)) {
                    into[v] = k;
                    break;
                }
            if (into[v] == v) kept.push_back(v);
        }
        std::vector<uint32_t> renumber(g.vertices, 0);
        std::vector<DWORD> oldOfNew;
        std::vector<uint8_t> bytes;
        for (uint32_t v = 0; v < g.vertices; ++v) {
            if (into[v] != v) continue;
            renumber[v] = uint32_t(oldOfNew.size());
            oldOfNew.push_back(v);
            bytes.insert(bytes.end(), g.bytes.begin() + std::ptrdiff_t(std::size_t(v) * g.stride),
                         g.bytes.begin() + std::ptrdiff_t(std::size_t(v + 1) * g.stride));
        }
        std::vector<uint32_t> indices = g.indices;
        for (uint32_t& index : indices)
            if (index < g.vertices) index = renumber[into[index]];
        if (HRESULT hr = ReplaceMeshGeometry(mesh, DWORD(oldOfNew.size()), bytes, indices, g.attributes); FAILED(hr))
            return hr;
        if (adjacencyOut) {
            if (adjacencyIn) std::copy(adjacencyIn, adjacencyIn + std::size_t(g.faces) * 3, adjacencyOut);
            else MeshAdjacency(mesh, 0.0f, adjacencyOut);
        }
        if (faceRemap)
            for (DWORD f = 0; f < g.faces; ++f) faceRemap[f] = f;
        if (vertexRemap) {
            if (HRESULT hr = D3DXCreateBuffer(DWORD(oldOfNew.size() * sizeof(DWORD)), vertexRemap); FAILED(hr))
                return hr;
            std::memcpy((*vertexRemap)->GetBufferPointer(), oldOfNew.data(), oldOfNew.size() * sizeof(DWORD));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT D3DXValidMesh(ID3DXMesh* mesh, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings) {
    if (errorsAndWarnings) *errorsAndWarnings = nullptr;
    if (!mesh) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    std::string errors;
    for (std::size_t i = 0; i < g.indices.size(); ++i)
        if (g.indices[i] >= g.vertices) {
            errors += "face " + std::to_string(i / 3) + " uses vertex " + std::to_string(g.indices[i]) +
                      " past the vertex count\n";
            break;
        }
    if (adjacency) {
        for (uint32_t f = 0; f < g.faces && errors.empty(); ++f)
            for (int j = 0; j < 3; ++j) {
                const DWORD other = adjacency[f * 3 + uint32_t(j)];
                if (other == kNoNeighbour) continue;
                if (other >= g.faces || other == f || EdgeTowards(adjacency, other, f) < 0) {
                    errors += "face " + std::to_string(f) + " edge " + std::to_string(j) + " is not shared back\n";
                    break;
                }
            }
    }
    WriteText(errorsAndWarnings, errors);
    return errors.empty() ? D3D_OK : D3DXERR_INVALIDMESH;
}

namespace vantor::platform::d3dxmesh {

namespace {

// A symmetric 4x4 quadric, upper triangle: a b c d / e f g / h i / j.
struct Quadric {
    double q[10] = {};
    void AddPlane(double a, double b, double c, double d, double weight) {
        const double p[4] = {a, b, c, d};
        int k = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j) q[k++] += weight * p[i] * p[j];
    }
    void Add(const Quadric& o) {
        for (int i = 0; i < 10; ++i) q[i] += o.q[i];
    }
    double Error(const D3DXVECTOR3& v) const {
        const double x = v.x, y = v.y, z = v.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
               2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
};

// The whole collapse history of a mesh: vertices numbered by rank (kept ones first, then the
// collapsed ones from the last collapse to the first), each collapsed vertex's target, and
// for each face the level at which it goes.
struct History {
    Geometry full;  // vertices in rank order, faces in their first order
    std::vector<uint32_t> target;
    std::vector<uint32_t> faceEnd;  // the face is drawn while the vertex count is above this (0: always)
    DWORD minVertices = 0;
};

class Simplifier {
public:
    Simplifier(const Geometry& g, const std::vector<uint32_t>& point, const std::vector<DWORD>& adjacency,
               const D3DXATTRIBUTEWEIGHTS& weights)
        : g_(g), faces_(g.indices) {
        const std::size_t n = g.vertices;
        group_.assign(n, 0);
        std::unordered_map<uint32_t, uint32_t> groupOf;
        for (uint32_t v = 0; v < n; ++v) {
            auto [it, added] = groupOf.emplace(point[v], uint32_t(members_.size()));
            if (added) members_.emplace_back(), position_.push_back(g.At(v));
            group_[v] = it->second;
            members_[it->second].push_back(v);
        }
        const std::size_t groups = members_.size();
        groupFaces_.assign(groups, {});
        quadric_.assign(groups, {});
        version_.assign(groups, 0);
        faceAlive_.assign(g.faces, 1);
        faceEnd_.assign(g.faces, 0);
        removed_.assign(n, 0);
        target_.assign(n, 0);
        for (uint32_t f = 0; f < g.faces; ++f) {
            const uint32_t* c = &faces_[f * 3];
            if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) {
                faceAlive_[f] = 0;
                continue;
            }
            for (int k = 0; k < 3; ++k) groupFaces_[group_[c[k]]].push_back(f);
            ++liveFaces_;
            const D3DXVECTOR3 p0 = g.At(c[0]), p1 = g.At(c[1]), p2 = g.At(c[2]);
            D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0, nrm;
            D3DXVec3Cross(&nrm, &e1, &e2);
            const double length = std::sqrt(double(nrm.x) * nrm.x + double(nrm.y) * nrm.y + double(nrm.z) * nrm.z);
            if (length <= 0) continue;
            const double a = nrm.x / length, b = nrm.y / length, cc = nrm.z / length;
            const double d = -(a * p0.x + b * p0.y + cc * p0.z);
            for (int k = 0; k < 3; ++k) quadric_[group_[c[k]]].AddPlane(a, b, cc, d, weights.Position * length * 0.5);
            // Open edges hold their place by a plane through the edge, across the face.
            for (int k = 0; k < 3; ++k) {
                if (adjacency[f * 3 + uint32_t(k)] != kNoNeighbour) continue;
                const D3DXVECTOR3 pa = g.At(c[k]), pb = g.At(c[(k + 1) % 3]);
                D3DXVECTOR3 edge = pb - pa, side;
                D3DXVec3Cross(&side, &edge, &nrm);
                const double sl = std::sqrt(double(side.x) * side.x + double(side.y) * side.y +
                                            double(side.z) * side.z);
                if (sl <= 0) continue;
                const double sa = side.x / sl, sb = side.y / sl, sc = side.z / sl;
                const double sd = -(sa * pa.x + sb * pa.y + sc * pa.z);
                const double w = weights.Boundary * (double(edge.x) * edge.x + edge.y * edge.y + edge.z * edge.z);
                quadric_[group_[c[k]]].AddPlane(sa, sb, sc, sd, w);
                quadric_[group_[c[(k + 1) % 3]]].AddPlane(sa, sb, sc, sd, w);
            }
        }
    }

    History Run(DWORD minVertices) {
        DWORD alive = g_.vertices;
        for (uint32_t p = 0; p < members_.size(); ++p) Push(p);
        while (!queue_.empty() && alive > minVertices) {
            const Entry top = queue_.top();
            queue_.pop();
            if (top.version != version_[top.group]) continue;
            Choice c = Best(top.group);
            if (c.to == kNone) continue;
            if (c.cost > top.cost + 1e-12) {
                queue_.push({c.cost, top.group, version_[top.group]});
                continue;
            }
            if (alive - DWORD(members_[top.group].size()) < minVertices) continue;
            Collapse(top.group, c);
            alive -= DWORD(c.moves.size());
        }
        return Finish();
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Entry {
        double cost;
        uint32_t group, version;
        bool operator<(const Entry& o) const { return cost > o.cost; }
    };
    struct Choice {
        uint32_t to = kNone;
        double cost = 0;
        std::vector<std::pair<uint32_t, uint32_t>> moves;  // vertex -> vertex of the target point
    };

    void Live(uint32_t p, std::vector<uint32_t>& out) {
        out.clear();
        std::vector<uint32_t>& list = groupFaces_[p];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        std::erase_if(list, [&](uint32_t f) { return !faceAlive_[f]; });
        out = list;
    }
    std::vector<uint32_t> Neighbours(const std::vector<uint32_t>& faces, uint32_t p) {
        std::vector<uint32_t> out;
        for (uint32_t f : faces)
            for (int k = 0; k < 3; ++k) {
                const uint32_t q = group_[faces_[f * 3 + uint32_t(k)]];
                if (q != p) out.push_back(q);
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    Choice Best(uint32_t p) {
        Choice best;
        if (members_[p].empty()) return best;
        std::vector<uint32_t> faces;
        Live(p, faces);
        if (faces.empty()) return best;
        const std::vector<uint32_t> around = Neighbours(faces, p);
        for (uint32_t q : around) {
            Quadric sum = quadric_[p];
            sum.Add(quadric_[q]);
            const double cost = std::max(0.0, sum.Error(position_[q]));
            if (best.to != kNone && cost >= best.cost) continue;
            std::vector<std::pair<uint32_t, uint32_t>> moves;
            if (!Allowed(p, q, faces, around, moves)) continue;
            best.to = q, best.cost = cost, best.moves = std::move(moves);
        }
        return best;
    }

    bool Allowed(uint32_t p, uint32_t q, const std::vector<uint32_t>& faces, const std::vector<uint32_t>& around,
                 std::vector<std::pair<uint32_t, uint32_t>>& moves) {
        // Every vertex of p needs a vertex of q it shares an edge with (seams move together).
        for (uint32_t v : members_[p]) {
            uint32_t to = kNone;
            bool used = false;
            for (uint32_t f : faces)
                for (int k = 0; k < 3; ++k)
                    if (faces_[f * 3 + uint32_t(k)] == v) {
                        used = true;
                        for (int m = 0; m < 3; ++m) {
                            const uint32_t w = faces_[f * 3 + uint32_t(m)];
                            if (group_[w] == q && to == kNone) to = w;
                        }
                    }
            if (!used) continue;
            if (to == kNone) return false;
            moves.emplace_back(v, to);
        }
        // The points next to both must be exactly those across the edge's faces.
        std::vector<uint32_t> qFaces;
        Live(q, qFaces);
        const std::vector<uint32_t> aroundQ = Neighbours(qFaces, q);
        std::size_t common = 0;
        for (uint32_t r : around)
            if (std::binary_search(aroundQ.begin(), aroundQ.end(), r)) ++common;
        std::vector<uint32_t> opposite;
        for (uint32_t f : faces) {
            bool hasQ = false;
            for (int k = 0; k < 3; ++k) hasQ |= group_[faces_[f * 3 + uint32_t(k)]] == q;
            if (!hasQ) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t r = group_[faces_[f * 3 + uint32_t(k)]];
                if (r != p && r != q) opposite.push_back(r);
            }
        }
        std::sort(opposite.begin(), opposite.end());
        opposite.erase(std::unique(opposite.begin(), opposite.end()), opposite.end());
        if (opposite.empty() || common != opposite.size()) return false;
        // Something must stay drawn, and no moved face may land on one of q's.
        std::size_t dying = 0;
        std::vector<std::array<uint32_t, 3>> atQ;
        for (uint32_t f : qFaces) {
            std::array<uint32_t, 3> t = {group_[faces_[f * 3]], group_[faces_[f * 3 + 1]], group_[faces_[f * 3 + 2]]};
            std::sort(t.begin(), t.end());
            atQ.push_back(t);
        }
        for (uint32_t f : faces) {
            std::array<uint32_t, 3> t = {group_[faces_[f * 3]], group_[faces_[f * 3 + 1]], group_[faces_[f * 3 + 2]]};
            if (std::find(t.begin(), t.end(), q) != t.end()) {
                ++dying;
                continue;
            }
            for (uint32_t& r : t)
                if (r == p) r = q;
            std::sort(t.begin(), t.end());
            if (std::find(atQ.begin(), atQ.end(), t) != atQ.end()) return false;
        }
        if (liveFaces_ <= dying) return false;
        // No remaining face may turn over or fold flat.
        for (uint32_t f : faces) {
            D3DXVECTOR3 before[3], after[3];
            bool hasQ = false;
            for (int k = 0; k < 3; ++k) {
                const uint32_t r = group_[faces_[f * 3 + uint32_t(k)]];
                hasQ |= r == q;
                before[k] = position_[r];
                after[k] = r == p ? position_[q] : position_[r];
            }
            if (hasQ) continue;
            D3DXVECTOR3 a1 = before[1] - before[0], a2 = before[2] - before[0], b1 = after[1] - after[0],
                        b2 = after[2] - after[0], na, nb;
            D3DXVec3Cross(&na, &a1, &a2);
            D3DXVec3Cross(&nb, &b1, &b2);
            const double la = D3DXVec3Length(&na), lb = D3DXVec3Length(&nb);
            if (lb <= 1e-12 * std::max(1.0, la)) return false;
            if (D3DXVec3Dot(&na, &nb) <= 0.2 * la * lb) return false;
        }
        return true;
    }

    void Push(uint32_t p) {
        ++version_[p];
        Choice c = Best(p);
        if (c.to != kNone) queue_.push({c.cost, p, version_[p]});
    }

    void Collapse(uint32_t p, const Choice& c) {
        std::vector<uint32_t> faces;
        Live(p, faces);
        const std::vector<uint32_t> around = Neighbours(faces, p);
        const uint32_t step = uint32_t(order_.size()) + 1;  // faces go with this collapse's first vertex
        for (const auto& [from, to] : c.moves) {
            removed_[from] = 1;
            target_[from] = to;
            order_.push_back(from);
        }
        for (uint32_t f : faces) {
            bool hasQ = false;
            for (int k = 0; k < 3; ++k) hasQ |= group_[faces_[f * 3 + uint32_t(k)]] == c.to;
            if (hasQ) {
                faceAlive_[f] = 0;
                --liveFaces_;
                faceEnd_[f] = step;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                uint32_t& corner = faces_[f * 3 + uint32_t(k)];
                if (group_[corner] != p) continue;
                for (const auto& [from, to] : c.moves)
                    if (from == corner) {
                        corner = to;
                        break;
                    }
            }
            groupFaces_[c.to].push_back(f);
        }
        quadric_[c.to].Add(quadric_[p]);
        members_[p].clear();
        groupFaces_[p].clear();
        ++version_[p];
        Push(c.to);
        for (uint32_t r : around)
            if (r != c.to) Push(r);
    }

    History Finish() {
        History h;
        const uint32_t n = g_.vertices;
        std::vector<uint32_t> rank(n);
        std::vector<uint32_t> byRank;
        byRank.reserve(n);
        for (uint32_t v = 0; v < n; ++v)
            if (!removed_[v]) byRank.push_back(v);
        h.minVertices = DWORD(byRank.size());
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) byRank.push_back(*it);
        for (uint32_t r = 0; r < n; ++r) rank[byRank[r]] = r;
        h.full = g_;
        for (uint32_t r = 0; r < n; ++r)
            std::memcpy(h.full.bytes.data() + std::size_t(r) * g_.stride,
                        g_.bytes.data() + std::size_t(byRank[r]) * g_.stride, g_.stride);
        for (uint32_t& index : h.full.indices) index = rank[index];
        h.target.assign(n, 0);
        for (uint32_t v = 0; v < n; ++v) h.target[rank[v]] = removed_[v] ? rank[target_[v]] : rank[v];
        // A face that went with the k-th removed vertex (1-based) is drawn while more than n - k
        // vertices remain, that is while that vertex is still there.
        h.faceEnd.assign(g_.faces, 0);
        for (uint32_t f = 0; f < g_.faces; ++f)
            if (faceEnd_[f]) h.faceEnd[f] = n - faceEnd_[f];
        return h;
    }

    const Geometry& g_;
    std::vector<uint32_t> faces_;
    std::vector<uint32_t> group_;
    std::vector<std::vector<uint32_t>> members_, groupFaces_;
    std::vector<D3DXVECTOR3> position_;
    std::vector<Quadric> quadric_;
    std::vector<uint32_t> version_, faceEnd_, target_, order_;
    std::vector<uint8_t> faceAlive_, removed_;
    std::priority_queue<Entry> queue_;
    std::size_t liveFaces_ = 0;
};

class PMesh final : public ComObject<ID3DXPMesh> {
public:
    explicit PMesh(History h) : h_(std::move(h)) { SetNumVertices(h_.full.vertices); }

    DWORD GetNumFaces() override { return DWORD(current_.size() / 3); }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override {
        DWORD fvf = 0;
        return SUCCEEDED(D3DXFVFFromDeclarator(h_.full.declaration, &fvf)) ? fvf : 0;
    }
    DWORD GetNumBytesPerVertex() override { return h_.full.stride; }
    DWORD GetOptions() override { return h_.full.options; }
    DWORD GetMaxFaces() override { return FacesAt(h_.full.vertices); }
    DWORD GetMinFaces() override { return FacesAt(h_.minVertices); }
    DWORD GetMaxVertices() override { return h_.full.vertices; }
    DWORD GetMinVertices() override { return h_.minVertices; }
    HRESULT SetNumVertices(DWORD vertices) override {
        vertices_ = std::clamp(vertices, h_.minVertices, h_.full.vertices);
        current_.clear();
        attributes_.clear();
        for (uint32_t f = 0; f < h_.full.faces; ++f) {
            if (vertices_ <= h_.faceEnd[f]) continue;
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = Follow(h_.full.indices[f * 3 + uint32_t(k)]);
            if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
            current_.insert(current_.end(), c, c + 3);
            attributes_.push_back(h_.full.attributes[f]);
        }
        return D3D_OK;
    }
    HRESULT SetNumFaces(DWORD faces) override {
        // The fewest vertices that still draw at least the faces asked for.
        DWORD low = h_.minVertices, high = h_.full.vertices;
        while (low < high) {
            const DWORD mid = low + (high - low) / 2;
            if (FacesAt(mid) >= faces) high = mid;
            else low = mid + 1;
        }
        return SetNumVertices(low);
    }
    HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone) override {
        if (!clone) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        ComRef<ID3DXMesh> whole;
        if (HRESULT hr = Make(h_.full, h_.full.vertices, h_.full.bytes, h_.full.indices, h_.full.attributes,
                              h_.full.options | D3DXMESH_32BIT, nullptr, whole.Put());
            FAILED(hr))
            return hr;
        ComRef<ID3DXMesh> converted;
        if (HRESULT hr = whole->CloneMeshFVF(options | D3DXMESH_32BIT, fvf, device, converted.Put()); FAILED(hr))
            return hr;
        History h = h_;
        h.full = Geometry{};
        if (HRESULT hr = Read(converted.Get(), h.full); FAILED(hr)) return hr;
        h.full.options = options;
        if (!(options & D3DXMESH_32BIT) && h.full.vertices > kMaxVertices16) return D3DERR_INVALIDCALL;
        PMesh* made = new (std::nothrow) PMesh(std::move(h));
        if (!made) return E_OUTOFMEMORY;
        made->SetNumVertices(vertices_);
        *clone = made;
        return D3D_OK;
    }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override {
        if (!clone) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        if (current_.empty()) return D3DERR_INVALIDCALL;
        std::vector<uint8_t> bytes(h_.full.bytes.begin(),
                                   h_.full.bytes.begin() + std::ptrdiff_t(std::size_t(vertices_) * h_.full.stride));
        ComRef<ID3DXMesh> level;
        if (HRESULT hr = Make(h_.full, vertices_, bytes, current_, attributes_, h_.full.options | D3DXMESH_32BIT,
                              nullptr, level.Put());
            FAILED(hr))
            return hr;
        return level->CloneMeshFVF(options, fvf, device, clone);
    }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_ID3DXPMesh ? static_cast<ID3DXPMesh*>(this) : nullptr;
    }

private:
    uint32_t Follow(uint32_t v) const {
        while (v >= vertices_) v = h_.target[v];
        return v;
    }
    DWORD FacesAt(DWORD vertices) const {
        DWORD count = 0;
        const DWORD saved = vertices;
        for (uint32_t f = 0; f < h_.full.faces; ++f) {
            if (saved <= h_.faceEnd[f]) continue;
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) {
                uint32_t v = h_.full.indices[f * 3 + uint32_t(k)];
                while (v >= saved) v = h_.target[v];
                c[k] = v;
            }
            if (c[0] != c[1] && c[1] != c[2] && c[2] != c[0]) ++count;
        }
        return count;
    }

    History h_;
    DWORD vertices_ = 0;
    std::vector<uint32_t> current_;
    std::vector<DWORD> attributes_;
};

}  // namespace

}  // namespace vantor::platform::d3dxmesh

HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD* adjacency, const D3DXATTRIBUTEWEIGHTS* attributeWeights,
                          const FLOAT*, DWORD minValue, DWORD options, ID3DXPMesh** pmesh) {
    if (!pmesh) return D3DERR_INVALIDCALL;
    *pmesh = nullptr;
    if (!mesh || !adjacency) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    if (g.position < 0) return D3DERR_INVALIDCALL;
    if (FAILED(D3DXValidMesh(mesh, adjacency, nullptr))) return D3DXERR_INVALIDMESH;
    D3DXATTRIBUTEWEIGHTS weights = {};
    weights.Position = 1.0f;
    weights.Boundary = 1.0f;
    if (attributeWeights) weights = *attributeWeights;
    try {
        std::vector<DWORD> reps(g.vertices);
        if (HRESULT hr = mesh->ConvertAdjacencyToPointReps(adjacency, reps.data()); FAILED(hr)) return hr;
        const std::vector<uint32_t> point(reps.begin(), reps.end());
        const std::vector<DWORD> edges(adjacency, adjacency + std::size_t(g.faces) * 3);
        // A face count is met through the vertex count that first reaches it.
        const DWORD least = (options & D3DXMESHSIMP_FACE) ? 1 : std::max<DWORD>(minValue, 1);
        Simplifier simplifier(g, point, edges, weights);
        PMesh* made = new (std::nothrow) PMesh(simplifier.Run(least));
        if (!made) return E_OUTOFMEMORY;
        *pmesh = made;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
