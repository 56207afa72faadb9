// Adjacency, point representatives, cleaning, welding, validation and progressive meshes.
#include "platform/d3dxmesh/d3dx_mesh_algorithms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include <meshoptimizer.h>

#include "platform/d3d9/vertex_input.h"
#include "platform/d3dxmath/d3dx_math.h"
#include "platform/d3dxmesh/d3dx_mesh_internal.h"

namespace vantor::platform::d3dxmesh {

namespace {

// A mesh read whole through its interface.
struct Geometry {
    // The arrays below are copies, so work on a Geometry never alters the mesh it came from.
    // Indices are held as 32 bits whatever the mesh uses.
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE] = {};
    DWORD stride = 0, vertices = 0, faces = 0, options = 0;
    int position = -1;  // byte offset of a FLOAT3 position, or -1
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;

    // With no usable position every vertex reads as the origin, so callers that depend on places
    // test position first. The bytes are copied out because an element's offset need not be
    // aligned for floats.
    D3DXVECTOR3 At(uint32_t v) const {
        D3DXVECTOR3 p(0, 0, 0);
        if (position >= 0) std::memcpy(&p, bytes.data() + std::size_t(v) * stride + position, 12);
        return p;
    }
};

// Copies everything through the public interface, so it works for any implementation of it. On
// failure g may be partly filled and must not be used.
HRESULT Read(ID3DXMesh* mesh, Geometry& g) {
    if (!mesh) return D3DERR_INVALIDCALL;
    if (FAILED(mesh->GetDeclaration(g.declaration))) return D3DERR_INVALIDCALL;
    g.stride = mesh->GetNumBytesPerVertex();
    g.vertices = mesh->GetNumVertices();
    g.faces = mesh->GetNumFaces();
    g.options = mesh->GetOptions();
    // A FLOAT4 position also qualifies, since At reads just its first 12 bytes.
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
    // The width of the locked indices is not reported by the lock; the options are the one place
    // that tells it.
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
    // Unlike the two locks above, a failure here is tolerated: the attributes keep the zeros
    // resize gave them.
    if (SUCCEEDED(mesh->LockAttributeBuffer(0, &attributes)) && attributes) {
        std::copy(attributes, attributes + g.faces, g.attributes.begin());
        mesh->UnlockAttributeBuffer();
    }
    return D3D_OK;
}

// Builds a mesh with g's declaration but the geometry passed in. Creation sets the layout and
// index width, then the replacement fills it. The limits of D3DXCreateMesh apply, so geometry with
// no faces or no vertices is refused.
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

// The order matters: a sits in the high 32 bits and b in the low, so edge 1 to 2 and edge 2 to 1
// have different keys. PairEdges depends on that to look up the reverse.
uint64_t EdgeKey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

// Disjoint sets over the vertex numbers. An entry equal to its own position is a root, and a
// parent is never a higher number than its child.
struct Union {
    std::vector<uint32_t> parent;
    explicit Union(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    // Each step also points v at its grandparent, which shortens the chain for later searches
    // without changing any set's root.
    uint32_t Find(uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    }
    // The lower number stays the root, so every set is named by its first vertex.
    void Join(uint32_t a, uint32_t b) {
        // Both are replaced by their roots first, so the link moves whole sets and not just the
        // two vertices.
        a = Find(a), b = Find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Every vertex's point: the first vertex within epsilon of it on every axis (chains join).
std::vector<uint32_t> PointsByPosition(const Geometry& g, float epsilon) {
    Union points(g.vertices);
    // With no position to compare, each vertex stays its own point.
    if (g.position < 0) return points.parent;
    // With cells twice epsilon wide, two vertices within epsilon are in the same cell or in
    // touching ones. The lower limit keeps an epsilon of 0 from dividing by zero.
    const float cell = std::max(epsilon * 2.0f, 1e-6f);
    struct CellKey {
        int64_t x, y, z;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        // Different cells may share a hash; the key's equality decides, so a collision costs time
        // and never joins anything.
        std::size_t operator()(const CellKey& k) const {
            return std::size_t(k.x * 73856093) ^ std::size_t(k.y * 19349663) ^ std::size_t(k.z * 83492791);
        }
    };
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    auto keyOf = [&](float x, float y, float z) {
        // Floor keeps the cells equally wide across zero. With a cell of 1, -0.2 falls in cell -1
        // and 0.2 in cell 0, where truncation would put both in 0.
        return CellKey{int64_t(std::floor(x / cell)), int64_t(std::floor(y / cell)), int64_t(std::floor(z / cell))};
    };
    for (uint32_t v = 0; v < g.vertices; ++v) {
        const D3DXVECTOR3 p = g.At(v);
        // A vertex at infinity or NaN stays a point of its own; converting such a value to an
        // integer would be undefined.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const CellKey k = keyOf(p.x, p.y, p.z);
        // The cell itself and its 26 neighbours are searched, since a vertex near a cell wall can
        // have its match on the other side.
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto found = cells.find(CellKey{k.x + dx, k.y + dy, k.z + dz});
                    if (found == cells.end()) continue;
                    for (uint32_t w : found->second) {
                        const D3DXVECTOR3 q = g.At(w);
                        // The comparison includes epsilon itself, so 0 still joins equal
                        // coordinates. Joins chain: with epsilon 1, vertices at 0, 0.9 and 1.8
                        // become one point although the ends are 1.8 apart.
                        if (std::fabs(p.x - q.x) <= epsilon && std::fabs(p.y - q.y) <= epsilon &&
                            std::fabs(p.z - q.z) <= epsilon)
                            points.Join(v, w);
                    }
                }
        // Added after the search, so a vertex meets only those before it and each pair is compared
        // once.
        cells[k].push_back(v);
    }
    std::vector<uint32_t> result(g.vertices);
    // Chains may have joined sets after a vertex was handled, so the final roots are read once all
    // joins are done.
    for (uint32_t v = 0; v < g.vertices; ++v) result[v] = points.Find(v);
    return result;
}

// Each directed edge finds one unpaired edge running the other way between the same points.
std::vector<DWORD> PairEdges(const Geometry& g, const std::vector<uint32_t>& point) {
    // Slot f * 3 + i belongs to edge i of face f. Pairing is greedy in face order, and an edge
    // that finds no partner keeps kNoNeighbour.
    std::vector<DWORD> adjacency(std::size_t(g.faces) * 3, kNoNeighbour);
    std::unordered_map<uint64_t, std::vector<uint32_t>> open;  // directed edge -> unpaired face edges
    for (uint32_t f = 0; f < g.faces; ++f) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = g.indices[f * 3 + i], b = g.indices[f * 3 + (i + 1) % 3];
            if (a >= g.vertices || b >= g.vertices) continue;
            const uint32_t pa = point[a], pb = point[b];
            // An edge between two vertices of one point has no length and gets no neighbour.
            if (pa == pb) continue;
            // Neighbours with the same winding run their common edge in opposite directions. Two
            // faces that run it the same way therefore do not pair.
            auto reverse = open.find(EdgeKey(pb, pa));
            bool paired = false;
            if (reverse != open.end()) {
                std::vector<uint32_t>& list = reverse->second;
                for (std::size_t k = 0; k < list.size(); ++k) {
                    const uint32_t other = list[k];
                    // A face must not neighbour itself, which could happen when its points are p,
                    // q, p: its first edge is then the reverse of its second.
                    if (other / 3 == f) continue;
                    adjacency[f * 3 + i] = other / 3;
                    // The waiting entry is itself a slot number, so both sides are linked at once:
                    // entry 7 is edge 1 of face 2.
                    adjacency[other] = f;
                    // A paired edge leaves the list, so a third face on the same edge has to find
                    // another partner or stay open. Erasing keeps the order, so the earliest
                    // waiting edge is taken first.
                    list.erase(list.begin() + std::ptrdiff_t(k));
                    paired = true;
                    break;
                }
            }
            // Filed under its own direction, where a later face running the edge backwards will
            // look.
            if (!paired) open[EdgeKey(pa, pb)].push_back(f * 3 + i);
        }
    }
    return adjacency;
}

// An edge of face g that is paired with face f, or -1.
int EdgeTowards(const DWORD* adjacency, uint32_t g, uint32_t f) {
    // Gives the first such edge when the two faces meet on several; MatchingEdge is for when the
    // exact one matters.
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
        // Neighbours run the edge in opposite directions, so g's end d should lie on a and its
        // start c on b. A perfect match measures 0, and a tie keeps the lower edge.
        const D3DXVECTOR3 da = d - a, cb = c - b;
        const float distance = D3DXVec3Length(&da) + D3DXVec3Length(&cb);
        if (best < 0 || distance < nearest) best = int(j), nearest = distance;
    }
    return best;
}

}  // namespace

HRESULT MeshAdjacency(ID3DXMesh* mesh, float epsilon, DWORD* adjacency) {
    // Written as a negated comparison so that a NaN epsilon is refused along with negative ones.
    if (!mesh || !adjacency || !(epsilon >= 0.0f)) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    try {
        // Vertices are first reduced to points, so faces that use separate vertices at one place
        // still pair. The caller's array needs three entries a face and is written only after the
        // pairing has succeeded.
        const std::vector<DWORD> pairs = PairEdges(g, PointsByPosition(g, epsilon));
        std::copy(pairs.begin(), pairs.end(), adjacency);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Joins the vertices that meet across each shared edge and names every set by its lowest vertex.
// Without adjacency no sets form, and each vertex represents itself.
HRESULT MeshPointReps(ID3DXMesh* mesh, const DWORD* adjacency, DWORD* pointReps) {
    if (!mesh || !pointReps) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    // The whole index list is checked before any of it is used to read positions in MatchingEdge.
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
                    // The other face does not name this one back, so there is no edge to join
                    // along.
                    if (j < 0) continue;
                    const uint32_t a = g.indices[f * 3 + i], b = g.indices[f * 3 + (i + 1) % 3];
                    const uint32_t c = g.indices[other * 3 + uint32_t(j)],
                                   d = g.indices[other * 3 + (uint32_t(j) + 1) % 3];
                    if (a >= g.vertices || b >= g.vertices || c >= g.vertices || d >= g.vertices) continue;
                    // The edges run in opposite directions, so the start of one meets the end of
                    // the other. If f runs 0 to 1 and its neighbour 5 to 4, vertex 0 joins 4 and
                    // vertex 1 joins 5.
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

// A null out means the caller wants no text, which is not an error. Empty text yields a null
// buffer, so a buffer exists only when there is something to read.
HRESULT WriteText(ID3DXBuffer** out, const std::string& text) {
    if (!out) return D3D_OK;
    *out = nullptr;
    if (text.empty()) return D3D_OK;
    // One byte more than the length, for the terminating zero copied along with the text.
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
        // The table covers eight texture sets; a higher one gets 0 and must match exactly.
        case D3DDECLUSAGE_TEXCOORD: return element.UsageIndex < 8 ? e.Texcoord[element.UsageIndex] : 0.0f;
        case D3DDECLUSAGE_TANGENT: return e.Tangent;
        case D3DDECLUSAGE_BINORMAL: return e.Binormal;
        case D3DDECLUSAGE_TESSFACTOR: return e.TessFactor;
        // Zero for the remaining usages, blend indices among them, so those must be equal to weld.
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

// Two vertices match when each element of the declaration agrees within its own epsilon; one
// element that differs is enough to keep them apart. This relation does not chain, so
// D3DXWeldVertices has to choose what it compares against.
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
                // Negated so that a NaN in either vertex counts as different.
                if (!(std::fabs(x - y) <= epsilon)) return false;
            }
        } else if (e.Type == D3DDECLTYPE_D3DCOLOR) {
            // Channels are compared on a 0 to 1 scale: a difference of 2 steps is 2 / 255, about
            // 0.0078, and passes an epsilon of 0.01.
            for (int k = 0; k < 4; ++k)
                if (std::fabs(float(pa[e.Offset + k]) - float(pb[e.Offset + k])) / 255.0f > epsilon) return false;
        } else if (std::memcmp(pa + e.Offset, pb + e.Offset, std::size_t(vantor::d3d9::DeclTypeBytes(e.Type))) != 0) {
            // Packed types other than D3DCOLOR have no measured distance here; their bytes must be
            // identical.
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace vantor::platform::d3dxmesh

using namespace vantor::platform::d3dxmesh;

// Works on copies of the input's geometry and always returns a new mesh, even when nothing needed
// changing. Faces are neither dropped nor reordered, so face numbers mean the same before and
// after.
HRESULT D3DXCleanMesh(DWORD cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings) {
    if (errorsAndWarnings) *errorsAndWarnings = nullptr;
    if (!meshIn || !meshOut) return D3DERR_INVALIDCALL;
    *meshOut = nullptr;
    Geometry g;
    if (HRESULT hr = Read(meshIn, g); FAILED(hr)) return hr;
    try {
        // Without input adjacency every edge counts as open, and adjacencyOut then reports it so;
        // nothing is computed from positions.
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
            // Sorting makes the key independent of winding and starting corner. Keys of different
            // faces can coincide, which is why sameCorners confirms a hit.
            auto sortedKey = [&](uint32_t f) {
                uint32_t c[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
                std::sort(c, c + 3);
                return (uint64_t(c[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(c[1]) << 21) ^ c[2];
            };
            // Counts the ascending steps round the face, which tells winding apart for three
            // distinct corners: 0,1,2 and its rotation 1,2,0 give 2, while the reversed 0,2,1
            // gives 1.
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
                // A face with a repeated corner has no winding to compare, and parity depends on
                // distinct corners.
                if (a == b || b == c || c == a) continue;
                std::vector<uint32_t>& seen = byCorners[sortedKey(f)];
                bool back = false;
                for (uint32_t h : seen) {
                    // The same corners with the same winding make a duplicate, not a back, and are
                    // left alone.
                    if (!sameCorners(f, h) || parity(f) == parity(h)) continue;
                    back = true;
                    for (int j = 0; j < 3; ++j) {
                        // The link is cut on both sides, so front and back stop being neighbours
                        // and the adjacency stays mutual.
                        if (adjacency[f * 3 + j] == h) adjacency[f * 3 + j] = kNoNeighbour;
                        if (adjacency[h * 3 + j] == f) adjacency[h * 3 + j] = kNoNeighbour;
                    }
                }
                if (!back) {
                    // Only faces that keep their corners are remembered. sameCorners reads the
                    // indices afresh, so a face renumbered below must not be in the list.
                    seen.push_back(f);
                    continue;
                }
                // Three vertices are about to be added, and a 16-bit mesh has to stay within its
                // limit: 65,532 vertices can still take them, 65,533 cannot.
                if (!(g.options & D3DXMESH_32BIT) && vertices + 3 > kMaxVertices16) return D3DXERR_INVALIDMESH;
                for (int j = 0; j < 3; ++j) {
                    const uint32_t from = indices[f * 3 + j];
                    // Copies from the original bytes, which is possible because this face's
                    // corners have not been renumbered and still name original vertices.
                    bytes.insert(bytes.end(), g.bytes.begin() + std::ptrdiff_t(std::size_t(from) * g.stride),
                                 g.bytes.begin() + std::ptrdiff_t(std::size_t(from + 1) * g.stride));
                    // The back gets vertices of its own, so it no longer shares any with the
                    // front. In a mesh of 4 vertices the first back face becomes 4, 5, 6.
                    indices[f * 3 + j] = vertices++;
                }
            }
        }
        ComRef<ID3DXMesh> made;
        // The result has no device attached but keeps the input's options, including its index
        // width.
        if (HRESULT hr = Make(g, vertices, bytes, indices, g.attributes, g.options, nullptr, made.Put()); FAILED(hr))
            return hr;
        if (adjacencyOut) std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
        *meshOut = made.Detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Welds the mesh in place: vertices are grouped into points, merged within a point when all their
// elements agree, then renumbered without gaps. The option flags are ignored, and faces keep their
// number and order.
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
    if (vertexRemap) *vertexRemap = nullptr;
    if (!mesh) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    // Without epsilons every tolerance is 0, so just vertices with equal elements merge.
    const D3DXWELDEPSILONS none = {};
    const D3DXWELDEPSILONS& e = epsilons ? *epsilons : none;
    try {
        std::vector<uint32_t> point(g.vertices);
        if (adjacencyIn) {
            std::vector<DWORD> reps(g.vertices);
            if (HRESULT hr = MeshPointReps(mesh, adjacencyIn, reps.data()); FAILED(hr)) return hr;
            // Shared edges join points; lone corners at the same place join by position.
            const std::vector<uint32_t> byPosition = PointsByPosition(g, e.Position);
            // Combines both groupings: vertices joined by either one end up in the same set, and a
            // chain may pass from one grouping to the other.
            Union joined(g.vertices);
            for (uint32_t v = 0; v < g.vertices; ++v) joined.Join(v, reps[v]), joined.Join(v, byPosition[v]);
            for (uint32_t v = 0; v < g.vertices; ++v) point[v] = joined.Find(v);
        } else {
            point = PointsByPosition(g, e.Position);
        }
        // Candidates are compared with the kept vertices of their own point, not with all
        // vertices, which keeps the search short.
        std::unordered_map<uint32_t, std::vector<uint32_t>> keepers;  // point -> kept vertices
        std::vector<uint32_t> into(g.vertices);
        for (uint32_t v = 0; v < g.vertices; ++v) {
            std::vector<uint32_t>& kept = keepers[point[v]];
            into[v] = v;
            // Comparing with kept vertices alone stops tolerances from drifting. With a normal
            // epsilon of 0.1 and components 0, 0.08 and 0.16, the second merges into the first,
            // but the third is 0.16 away from it and is kept.
            for (uint32_t k : kept)
                if (SameWithin(g, e, k, v)) {
                    into[v] = k;
                    break;
                }
            // Kept vertices map to themselves, so into needs one lookup and never a chain.
            if (into[v] == v) kept.push_back(v);
        }
        std::vector<uint32_t> renumber(g.vertices, 0);
        std::vector<DWORD> oldOfNew;
        std::vector<uint8_t> bytes;
        for (uint32_t v = 0; v < g.vertices; ++v) {
            if (into[v] != v) continue;
            // If vertices 0, 1 and 3 are kept and 2 merged into 0, the new numbers are 0, 1 and 2.
            // An index of 3 then becomes 2, and an index of 2 goes through into to 0.
            renumber[v] = uint32_t(oldOfNew.size());
            // Doubles as the vertex remap: entry k is the old number of new vertex k.
            oldOfNew.push_back(v);
            bytes.insert(bytes.end(), g.bytes.begin() + std::ptrdiff_t(std::size_t(v) * g.stride),
                         g.bytes.begin() + std::ptrdiff_t(std::size_t(v + 1) * g.stride));
        }
        std::vector<uint32_t> indices = g.indices;
        for (uint32_t& index : indices)
            if (index < g.vertices) index = renumber[into[index]];
        // The mesh itself changes here. The steps above read the copy in g and the optional
        // outputs below describe the welded result.
        if (HRESULT hr = ReplaceMeshGeometry(mesh, DWORD(oldOfNew.size()), bytes, indices, g.attributes); FAILED(hr))
            return hr;
        if (adjacencyOut) {
            // Given adjacency is still correct because faces keep their numbers. Otherwise it is
            // computed from the welded mesh, joining just equal positions.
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

// Checks that indices lie within the vertices and, if adjacency is given, that every link is
// returned. It reports the first problem found rather than a full list.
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
        // Skipped once an index error is on record; the same test ends the loop after the first
        // bad link.
        for (uint32_t f = 0; f < g.faces && errors.empty(); ++f)
            for (int j = 0; j < 3; ++j) {
                const DWORD other = adjacency[f * 3 + uint32_t(j)];
                if (other == kNoNeighbour) continue;
                // A neighbour must exist, be another face, and name this face on one of its own
                // edges.
                if (other >= g.faces || other == f || EdgeTowards(adjacency, other, f) < 0) {
                    errors += "face " + std::to_string(f) + " edge " + std::to_string(j) + " is not shared back\n";
                    break;
                }
            }
    }
    // The outcome of writing the text is ignored, so failing to allocate the buffer does not
    // change the verdict.
    WriteText(errorsAndWarnings, errors);
    return errors.empty() ? D3D_OK : D3DXERR_INVALIDMESH;
}

namespace vantor::platform::d3dxmesh {

namespace {

// Simplification stops where meshoptimizer's error, relative to the mesh's extent, would pass
// this: far enough for low targets, short of taking a box's corners.
constexpr float kSimplifyErrorBound = 0.25f;
// The first guess of a level's index count from its vertex count runs this much short, so
// that one simplification usually lands at or under the count asked.
constexpr double kFirstGuessShare = 0.97;
// Bounds the retries of both SetNumVertices and Least, where each guess is a complete
// simplification.
constexpr int kMostGuesses = 6;

// One level: the full mesh's vertices it keeps, ascending (new vertex k is old vertex
// vertices[k]), and its faces in the new numbers with their attributes.
struct Level {
    // Ascending order is what lets both Simplify and Pad rebuild the numbering with one pass.
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;
};

// g_, positions_ and groups_ hold the full mesh and stay fixed once an object is set up. A change
// of detail simplifies afresh from them, never from the current level, so going down and up again
// loses nothing. level_ is what the object currently shows, and leastLevel_ caches the lowest one.
class PMesh final : public ComObject<ID3DXPMesh> {
public:
    // points: each vertex's point representative; the vertices at one point are given its
    // position exactly, so that meshoptimizer sees a seam where the adjacency joins faces.
    PMesh(Geometry g, DWORD leastVertices, const std::vector<DWORD>& points)
        : g_(std::move(g)), least_(std::max<DWORD>(leastVertices, 1)) {
        positions_.resize(std::size_t(g_.vertices) * 3);
        for (uint32_t v = 0; v < g_.vertices; ++v) {
            // Falls back to the vertex's own position when there is no point for it, as when
            // ClonePMeshFVF passes an empty list.
            const uint32_t at = v < points.size() && points[v] < g_.vertices ? points[v] : v;
            const D3DXVECTOR3 p = g_.At(at);
            positions_[std::size_t(v) * 3] = p.x, positions_[std::size_t(v) * 3 + 1] = p.y;
            positions_[std::size_t(v) * 3 + 2] = p.z;
        }
        // Faces by attribute, drawn ones only: each group is simplified on its own (with its
        // border held when there are several, so groups do not part).
        for (uint32_t f = 0; f < g_.faces; ++f) {
            const uint32_t* c = &g_.indices[std::size_t(f) * 3];
            // Faces with a repeated corner are left out of the groups, so no level contains them
            // and GetMaxFaces may be lower than the source's face count.
            if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
            // The map is ordered, so each level lists its faces by ascending attribute rather than
            // in source order.
            std::vector<uint32_t>& group = groups_[g_.attributes[f]];
            group.insert(group.end(), c, c + 3);
            drawn_ += 3;
        }
        // Asking for the full count takes the Whole branch, so a new object starts at full detail.
        SetNumVertices(g_.vertices);
    }

    DWORD GetNumFaces() override { return DWORD(level_.indices.size() / 3); }
    DWORD GetNumVertices() override { return DWORD(level_.vertices.size()); }
    DWORD GetFVF() override {
        DWORD fvf = 0;
        return SUCCEEDED(D3DXFVFFromDeclarator(g_.declaration, &fvf)) ? fvf : 0;
    }
    DWORD GetNumBytesPerVertex() override { return g_.stride; }
    DWORD GetOptions() override { return g_.options; }
    DWORD GetMaxFaces() override { return DWORD(drawn_ / 3); }
    // Not a plain getter: the first call may run several simplifications to find the least level,
    // which is then reused.
    DWORD GetMinFaces() override { return DWORD(Least().indices.size() / 3); }
    DWORD GetMaxVertices() override { return g_.vertices; }
    DWORD GetMinVertices() override { return DWORD(Least().vertices.size()); }
    HRESULT SetNumVertices(DWORD vertices) override {
        try {
            if (vertices >= g_.vertices) {
                level_ = Whole();
                return D3D_OK;
            }
            // A request at or below the least level gets that level, so the count reached can be
            // higher than the one asked. This shortcut applies once the level is known.
            if (!leastLevel_.vertices.empty() && vertices <= leastLevel_.vertices.size()) {
                level_ = leastLevel_;
                return D3D_OK;
            }
            // The index count that keeps about this many vertices, found from the full mesh's
            // share and corrected by what each try kept. A try the error bound stopped short in
            // every group is as low as the bound lets the mesh go: it becomes the least level
            // when none is known yet, and no more tries are made.
            double target = double(drawn_) * vertices / g_.vertices * kFirstGuessShare;
            Level level;
            for (int guess = 0; guess < kMostGuesses; ++guess) {
                bool stopped = false;
                level = Simplify(std::size_t(target), &stopped);
                // A try with fewer than least_ vertices cannot serve as the least level, which has
                // to hold that many; Least will build one instead.
                if (stopped && leastLevel_.vertices.empty() && level.vertices.size() >= least_) leastLevel_ = level;
                // Ends when the count is met, when the target is under one triangle, or when the
                // error bound allows nothing lower.
                if (level.vertices.size() <= vertices || target < 3 || stopped) break;
                // Scales by how far the try overshot. With 6000 drawn indices, 1000 vertices and
                // 500 asked, the first target is 6000 * 0.5 * 0.97 = 2910. If that keeps 600
                // vertices, the next is 2910 * 500 / 600 * 0.97, about 2352.
                target *= double(vertices) / double(level.vertices.size()) * kFirstGuessShare;
            }
            // No try came low enough, so the least level stands in. It may still have more
            // vertices than asked, and Pad then leaves it as it is.
            if (level.vertices.size() > vertices) level = Least();
            // A level short of the count asked keeps unused vertices of the full mesh to make it
            // up: the count is the one asked, what is drawn is the simplification.
            Pad(level, vertices);
            level_ = std::move(level);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return D3D_OK;
    }
    HRESULT SetNumFaces(DWORD faces) override {
        try {
            // The middle case is a single simplification with no correction, and the error bound
            // can leave it above the count asked; GetNumFaces tells what was reached.
            if (std::size_t(faces) * 3 >= drawn_) level_ = Whole();
            else if (faces <= GetMinFaces()) level_ = Least();
            else level_ = Simplify(std::size_t(faces) * 3);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return D3D_OK;
    }
    // Converts the full mesh, not the current level, by way of an ordinary mesh and its
    // CloneMeshFVF, then builds a new progressive mesh from the result.
    HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone) override {
        if (!clone) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        ComRef<ID3DXMesh> whole;
        // The intermediate meshes use 32-bit indices so that their width never limits them; the
        // caller's options are restored further down and checked there.
        if (HRESULT hr = Make(g_, g_.vertices, g_.bytes, g_.indices, g_.attributes, g_.options | D3DXMESH_32BIT,
                              nullptr, whole.Put());
            FAILED(hr))
            return hr;
        ComRef<ID3DXMesh> converted;
        if (HRESULT hr = whole->CloneMeshFVF(options | D3DXMESH_32BIT, fvf, device, converted.Put()); FAILED(hr))
            return hr;
        Geometry g;
        if (HRESULT hr = Read(converted.Get(), g); FAILED(hr)) return hr;
        g.options = options;
        // Simplification works on positions, so a format without one cannot be used.
        if (g.position < 0 || (!(options & D3DXMESH_32BIT) && g.vertices > kMaxVertices16)) return D3DERR_INVALIDCALL;
        try {
            // The same vertices in the same order: the points and levels carry over as they are.
            PMesh* made = new (std::nothrow) PMesh(std::move(g), least_, {});
            if (!made) return E_OUTOFMEMORY;
            // The constructor was given no points and used each vertex's own position. Copying
            // these restores the positions shared at each point, so the clone simplifies like the
            // original.
            made->positions_ = positions_;
            made->least_ = least_;
            // Levels name vertices by number, and the conversion kept those numbers, so the cached
            // least level needs no new computation.
            made->leastLevel_ = leastLevel_;
            made->level_ = level_;
            *clone = made;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return D3D_OK;
    }
    // Turns the current level into an ordinary mesh: first in the source declaration, then
    // converted by that mesh's own CloneMeshFVF, which applies the 16-bit limit if the options ask
    // for it.
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override {
        if (!clone) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        // A mesh without faces would be refused by Make.
        if (level_.indices.empty()) return D3DERR_INVALIDCALL;
        ComRef<ID3DXMesh> level;
        try {
            std::vector<uint8_t> bytes(level_.vertices.size() * g_.stride);
            // New vertex k takes the original bytes of the full mesh's vertex, so its position is
            // the stored one and not the point's.
            for (std::size_t k = 0; k < level_.vertices.size(); ++k)
                std::memcpy(bytes.data() + k * g_.stride, g_.bytes.data() + std::size_t(level_.vertices[k]) * g_.stride,
                            g_.stride);
            if (HRESULT hr = Make(g_, DWORD(level_.vertices.size()), bytes, level_.indices, level_.attributes,
                                  g_.options | D3DXMESH_32BIT, nullptr, level.Put());
                FAILED(hr))
                return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return level->CloneMeshFVF(options, fvf, device, clone);
    }

protected:
    void* FindInterface(REFIID iid) override {
        return iid == IID_ID3DXPMesh ? static_cast<ID3DXPMesh*>(this) : nullptr;
    }

private:
    // Full detail needs no simplification: every vertex keeps its number, unused ones too, and the
    // groups supply the drawn faces one attribute after another.
    Level Whole() const {
        Level level;
        level.vertices.resize(g_.vertices);
        std::iota(level.vertices.begin(), level.vertices.end(), 0u);
        for (const auto& [attribute, corners] : groups_) {
            level.indices.insert(level.indices.end(), corners.begin(), corners.end());
            level.attributes.insert(level.attributes.end(), corners.size() / 3, attribute);
        }
        return level;
    }
    // The most the error bound lets go, and no fewer vertices than the least asked: made once.
    const Level& Least() {
        // An empty vertex list means the level has not been found yet.
        if (!leastLevel_.vertices.empty() || g_.vertices == 0) return leastLevel_;
        // A target of 0 leaves the error bound, and any locked borders, as the only things that
        // stop the reduction.
        leastLevel_ = Simplify(0);
        if (leastLevel_.vertices.size() < least_) {
            // Starts from the share of indices that matches the least vertex count and grows by a
            // quarter each time. For 100 of 1000 vertices and 6000 drawn indices the targets run
            // 600, 750, 937 and so on, capped at everything drawn.
            double target = double(drawn_) * least_ / g_.vertices;
            for (int guess = 0; guess < kMostGuesses && leastLevel_.vertices.size() < least_; ++guess) {
                leastLevel_ = Simplify(std::min<std::size_t>(drawn_, std::size_t(target)));
                target *= 1.25;
            }
            // If the guesses still fall short, unused vertices make up the number.
            Pad(leastLevel_, std::min<DWORD>(least_, g_.vertices));
        }
        // If nothing was left to draw, the least level becomes the full mesh, so that it still has
        // faces whenever the source has drawn ones.
        if (leastLevel_.indices.empty()) leastLevel_ = Whole();
        return leastLevel_;
    }
    // meshoptimizer on each attribute group, each taking its share of the index count.
    // stopped: set when the error bound ended every group short of its share.
    Level Simplify(std::size_t targetIndices, bool* stopped = nullptr) const {
        Level level;
        // Locking keeps border vertices in place. A single group has no other group to part from,
        // so its border may move.
        const unsigned options = groups_.size() > 1 ? unsigned(meshopt_SimplifyLockBorder) : 0u;
        std::vector<uint32_t> out;
        bool everyGroupStopped = !groups_.empty();
        for (const auto& [attribute, corners] : groups_) {
            // The share is rounded down to whole triangles. For a target of 100 and a group with
            // 500 of 900 drawn indices, 100 * 500 / 900 is 55, which becomes 54.
            const std::size_t share = drawn_ ? targetIndices * corners.size() / drawn_ / 3 * 3 : 0;
            // meshoptimizer may write up to the full input count, so the buffer has the size of
            // the group and not of its share.
            out.resize(corners.size());
            const std::size_t kept = meshopt_simplify(out.data(), corners.data(), corners.size(), positions_.data(),
                                                      g_.vertices, sizeof(float) * 3, share, kSimplifyErrorBound,
                                                      options, nullptr);
            // More indices than the share means this group could go no lower. A single group that
            // reached its share clears the flag for the level.
            everyGroupStopped = everyGroupStopped && kept > share;
            level.indices.insert(level.indices.end(), out.begin(), out.begin() + std::ptrdiff_t(kept));
            level.attributes.insert(level.attributes.end(), kept / 3, attribute);
        }
        // The vertices the faces use, ascending, and the faces renumbered onto them.
        std::vector<uint32_t> renumber(g_.vertices, kUnused);
        // First marks the vertices in use; the pass below then hands out numbers in ascending
        // order. Used vertices 2, 5 and 9 become 0, 1 and 2.
        for (uint32_t v : level.indices) renumber[v] = 0;
        for (uint32_t v = 0; v < g_.vertices; ++v)
            if (renumber[v] != kUnused) renumber[v] = uint32_t(level.vertices.size()), level.vertices.push_back(v);
        for (uint32_t& v : level.indices) v = renumber[v];
        if (stopped) *stopped = everyGroupStopped;
        return level;
    }
    // Unused vertices of the full mesh, the lowest numbers first, until the level has count.
    void Pad(Level& level, DWORD count) const {
        if (level.vertices.size() >= count) return;
        std::vector<uint8_t> used(g_.vertices, 0);
        for (uint32_t v : level.vertices) used[v] = 1;
        std::vector<uint32_t> kept = level.vertices;
        for (uint32_t v = 0; v < g_.vertices && kept.size() < count; ++v)
            if (!used[v]) kept.push_back(v);
        // Restores the ascending order that Level promises, since the added vertices were appended
        // at the end.
        std::sort(kept.begin(), kept.end());
        std::vector<uint32_t> renumber(g_.vertices, kUnused);
        for (std::size_t k = 0; k < kept.size(); ++k) renumber[kept[k]] = uint32_t(k);
        // Goes from the old level number to the full mesh's number and on to the new one, so it
        // must run before the old list is replaced. With vertices 2 and 5 padded to 0, 2 and 5,
        // index 0 means full vertex 2 and becomes 1.
        for (uint32_t& v : level.indices) v = renumber[level.vertices[v]];
        level.vertices = std::move(kept);
    }

    static constexpr uint32_t kUnused = 0xFFFFFFFF;
    Geometry g_;
    // At least 1 by the constructor, so the least level is never asked to be empty.
    DWORD least_ = 1;
    std::vector<float> positions_;  // three per vertex, the point's
    // Attribute to corner indices, three a face, numbered in the full mesh.
    std::map<DWORD, std::vector<uint32_t>> groups_;
    std::size_t drawn_ = 0;  // indices of the drawn faces
    Level level_, leastLevel_;
};

}  // namespace

}  // namespace vantor::platform::d3dxmesh

// Reads the mesh, checks it with its adjacency, turns the adjacency into points and builds the
// progressive mesh on a copy. The weight arguments are ignored, and later changes to the source
// mesh have no effect on the result.
HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD* adjacency, const D3DXATTRIBUTEWEIGHTS*, const FLOAT*,
                          DWORD minValue, DWORD options, ID3DXPMesh** pmesh) {
    if (!pmesh) return D3DERR_INVALIDCALL;
    *pmesh = nullptr;
    if (!mesh || !adjacency) return D3DERR_INVALIDCALL;
    Geometry g;
    if (HRESULT hr = Read(mesh, g); FAILED(hr)) return hr;
    if (g.position < 0) return D3DERR_INVALIDCALL;
    // The constructor uses the indices to read and group without checking them, so they have to be
    // proven in range first.
    if (FAILED(D3DXValidMesh(mesh, adjacency, nullptr))) return D3DXERR_INVALIDMESH;
    try {
        // A face count is met through the vertex count that first reaches it.
        const DWORD least = (options & D3DXMESHSIMP_FACE) ? 1 : std::max<DWORD>(minValue, 1);
        std::vector<DWORD> points(g.vertices);
        // The points must come from the caller's adjacency, because it decides which separate
        // vertices count as one place when the surface is simplified.
        if (HRESULT hr = mesh->ConvertAdjacencyToPointReps(adjacency, points.data()); FAILED(hr)) return hr;
        PMesh* made = new (std::nothrow) PMesh(std::move(g), least, points);
        if (!made) return E_OUTOFMEMORY;
        *pmesh = made;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
