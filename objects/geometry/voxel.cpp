// Voxel shells and coverage tests by rays against a mesh's triangles.
#include "objects/geometry/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/model/builders.h"
#include "objects/model/mesh_data.h"
#include "platform/d3dxmath/d3dx_math.h"

namespace vantor::objects::geometry {

using model::MeshRecord;

namespace {

// Carving turns kSolid into kCarved, and box growing then turns what is left of kSolid into
// kTaken. Later tests compare with one exact state, so a neighbour that belongs to another box
// does not count as open space.
constexpr std::uint8_t kSolid = 255, kTaken = 254, kCarved = 253;

// The mesh's triangles as corner positions, three a triangle.
std::vector<D3DXVECTOR3> Triangles(const MeshRecord& mesh) {
    std::vector<D3DXVECTOR3> out;
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout) || !layout.HasPosition() || mesh.stride <= 0) return out;
    // Layout entries count four-byte units, so entry 3 is byte offset 12.
    const std::size_t stride = std::size_t(mesh.stride), x = std::size_t(layout.entry[model::kLayoutX]) * 4;
    const int count = mesh.vertexCount;
    if (count <= 0 || mesh.vertexData.size() < std::size_t(count) * stride || x + 12 > stride) return out;
    auto at = [&](std::uint32_t v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, mesh.vertexData.data() + std::size_t(v) * stride + x, 12);
        return p;
    };
    // When fewer indices are stored than the mesh claims, the vertices are read in order instead,
    // three a triangle.
    const bool indexed = mesh.indexCount > 0 && mesh.indexData.size() >= std::size_t(mesh.indexCount);
    const std::size_t corners = indexed ? std::size_t(mesh.indexCount) : std::size_t(count);
    out.reserve(corners - corners % 3);
    for (std::size_t i = 0; i + 2 < corners; i += 3) {
        std::uint32_t c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = indexed ? mesh.indexData[i + std::size_t(j)] : std::uint32_t(i) + std::uint32_t(j);
        // A triangle with an index past the vertices is dropped whole, which keeps the list a
        // multiple of three for the loops that step through it.
        if (c[0] >= std::uint32_t(count) || c[1] >= std::uint32_t(count) || c[2] >= std::uint32_t(count)) continue;
        for (std::uint32_t v : c) out.push_back(at(v));
    }
    return out;
}

// The nearest hit along the ray, or a negative distance for none.
float NearestHit(const std::vector<D3DXVECTOR3>& triangles, const D3DXVECTOR3& start, const D3DXVECTOR3& direction) {
    // A negative value can stand for no hit because hits behind the start are refused below.
    float best = -1.0f;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        float u, v, d;
        if (!D3DXIntersectTri(&triangles[t], &triangles[t + 1], &triangles[t + 2], &start, &direction, &u, &v, &d))
            continue;
        if (d >= 0 && (best < 0 || d < best)) best = d;
    }
    return best;
}

// Cells are stored with x running fastest, then y, then z: in a 3 x 1 x 3 grid, cell (2, 0, 1) is
// at (1 * 1 + 0) * 3 + 2 = 5. At does no range check, so coordinates must lie inside the grid.
struct Grid {
    int n[3];
    std::vector<std::uint8_t> cells;
    std::uint8_t& At(int x, int y, int z) {
        return cells[(std::size_t(z) * std::size_t(n[1]) + std::size_t(y)) * std::size_t(n[0]) + std::size_t(x)];
    }
    bool Inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < n[0] && y < n[1] && z < n[2]; }
};

struct Box {
    int low[3], high[3];  // cell numbers, inclusive
};

// Calls visit on every cell of the slab next to the box on side (axis, +1 or -1); false when
// that slab leaves the grid.
template <typename Visit>
bool ForSlab(const Grid& g, const Box& b, int axis, int sign, Visit&& visit) {
    // The slab is one cell thick and as wide as the box on the other two axes. When it would lie
    // outside the grid, visit is not called at all.
    const int at = sign < 0 ? b.low[axis] - 1 : b.high[axis] + 1;
    if (at < 0 || at >= g.n[axis]) return false;
    int lo[3] = {b.low[0], b.low[1], b.low[2]}, hi[3] = {b.high[0], b.high[1], b.high[2]};
    lo[axis] = hi[axis] = at;
    for (int z = lo[2]; z <= hi[2]; ++z)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x) visit(x, y, z);
    return true;
}

// Carves every x, y column from one z side. Nine rays a column start half a cell outside the grid;
// their mean depth decides how many cells go. A column that no ray hits is carved through, and one
// with a surface right at the grid's face is left as it was.
void CarveColumns(Grid& g, const std::vector<D3DXVECTOR3>& triangles, const D3DXVECTOR3& minimum,
                  const D3DXVECTOR3& size, bool front) {
    const float sx = size.x, sy = size.y, sz = size.z;
    const D3DXVECTOR3 direction(0, 0, front ? 1.0f : -1.0f);
    // The back start is measured from the grid's far face, not the mesh's, because a raised cell
    // size can make the grid deeper than the mesh.
    const float startZ = front ? minimum.z - sz / 2 : minimum.z + float(g.n[2]) * sz + sz / 2;
    for (int y = 0; y < g.n[1]; ++y)
        for (int x = 0; x < g.n[0]; ++x) {
            const float cx = minimum.x + (float(x) + 0.5f) * sx, cy = minimum.y + (float(y) + 0.5f) * sy;
            float sum = 0;
            int hits = 0;
            bool blocked = false;
            for (int oy = -1; oy <= 1 && !blocked; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    // The rays stand at -1/3, 0 and +1/3 of a cell from the column's centre, so
                    // they stay inside the column.
                    const D3DXVECTOR3 start(cx + float(ox) * sx / 3, cy + float(oy) * sy / 3, startZ);
                    const float d = NearestHit(triangles, start, direction);
                    if (d < 0) continue;
                    // One near hit is enough to block the column, whatever the other rays found or
                    // would find.
                    if (d <= sz / 2 + kVoxelSurfaceMargin) {
                        blocked = true;
                        break;
                    }
                    // Taking off the half cell before the grid turns the ray distance into a depth
                    // inside it.
                    sum += d - sz / 2;
                    ++hits;
                }
            if (blocked) continue;
            int carve = g.n[2];
            // With cells 2 deep and a mean depth of 5, (5 - 0.5) / 2 = 2.25 truncates to 2, and
            // adding 1 carves three cells. A shallow depth of 0.2 gives -0.15, which truncates to
            // 0 and still carves one.
            if (hits > 0) carve = std::clamp(int((sum / float(hits) - 0.5f) / sz) + 1, 0, g.n[2]);
            for (int k = 0; k < carve; ++k) g.At(x, y, front ? k : g.n[2] - 1 - k) = kCarved;
        }
}

}  // namespace

// Carves a grid laid over the mesh, merges the remaining cells into boxes and writes their open
// sides. All work is done on copy and shell; the caller's mesh is first touched by the last
// AllocateMeshData, so an earlier failure leaves it as it was.
bool BuildVoxelShellMesh(MeshRecord* mesh, int cellsX, int cellsY, int cellsZ) {
    if (!mesh || cellsX > kMostVoxelCells || cellsY > kMostVoxelCells || cellsZ > kMostVoxelCells) return false;
    MeshRecord copy;
    if (!model::CloneMeshGeometry(&copy, mesh)) return false;
    model::UnindexMesh(&copy);
    model::ComputeMeshBounds(&copy);
    const std::vector<D3DXVECTOR3> triangles = Triangles(copy);
    if (triangles.empty()) return false;
    Grid g{{std::max(cellsX, kFewestVoxelCellsXZ), std::max(cellsY, kFewestVoxelCellsY),
            std::max(cellsZ, kFewestVoxelCellsXZ)},
           {}};
    g.cells.assign(std::size_t(g.n[0]) * std::size_t(g.n[1]) * std::size_t(g.n[2]), kSolid);
    const D3DXVECTOR3 minimum = copy.bounds.minimum, extent = copy.bounds.maximum - copy.bounds.minimum;
    // The least cell size keeps flat meshes from giving cells of no depth, by which CarveColumns
    // would divide. An extent of 2 over 3 cells gives 0.67, raised to 1, and the grid then reaches
    // 1 past the mesh's maximum.
    const D3DXVECTOR3 size(std::max(extent.x / float(g.n[0]), kSmallestVoxelCell),
                           std::max(extent.y / float(g.n[1]), kSmallestVoxelCell),
                           std::max(extent.z / float(g.n[2]), kSmallestVoxelCell));
    // Each pass looks only at the triangles, not at the cells, so the result is what either side
    // carved, in whichever order they run.
    CarveColumns(g, triangles, minimum, size, true);
    CarveColumns(g, triangles, minimum, size, false);
    // Boxes grown slab by slab from every solid cell, and the sides of each that can be seen.
    std::vector<Box> boxes;
    boxes.reserve(32);
    std::vector<model::BoxFaceFlags> exposed;
    for (int z = 0; z < g.n[2]; ++z)
        for (int y = 0; y < g.n[1]; ++y)
            for (int x = 0; x < g.n[0]; ++x) {
                if (g.At(x, y, z) != kSolid) continue;
                Box b{{x, y, z}, {x, y, z}};
                // The first cell is claimed at once, so neither this box's growth nor a later box
                // can take it again.
                g.At(x, y, z) = kTaken;
                // Each pass adds at most one slab a side, so passes repeat until none of the six
                // sides grows. Each growth uses up solid cells, which ends the loop.
                for (bool grew = true; grew;) {
                    grew = false;
                    for (int side = 0; side < 6; ++side) {
                        // Sides 0 to 5 are -x, +x, -y, +y, -z, +z.
                        const int axis = side / 2, sign = side % 2 ? 1 : -1;
                        bool all = true;
                        // The slab is tested whole before any of it is claimed; marking during the
                        // test would leave cells taken by no box when a later cell fails.
                        if (!ForSlab(g, b, axis, sign,
                                     [&](int cx, int cy, int cz) { all &= g.At(cx, cy, cz) == kSolid; }) ||
                            !all)
                            continue;
                        ForSlab(g, b, axis, sign, [&](int cx, int cy, int cz) { g.At(cx, cy, cz) = kTaken; });
                        (sign < 0 ? b.low : b.high)[axis] += sign;
                        grew = true;
                    }
                }
                boxes.push_back(b);
            }
    int sides = 0;
    for (const Box& b : boxes) {
        bool open[6];
        for (int side = 0; side < 6; ++side) {
            bool carved = false;
            // A side is open at the grid's edge or when at least one cell beside it is carved. The
            // call has to stand left of the ||, since it sets carved. All boxes must be finished
            // first, so that no cell is still kSolid.
            open[side] = !ForSlab(g, b, side / 2, side % 2 ? 1 : -1, [&](int cx, int cy, int cz) {
                carved |= g.At(cx, cy, cz) == kCarved;
            }) || carved;
            sides += open[side];
        }
        // The last two flags are swapped: the +z side is passed before the -z side.
        exposed.push_back({open[0], open[1], open[2], open[3], open[5], open[4]});
    }
    const int vertices = sides * 4, indices = sides * 6;
    // 16383 open sides make 65532 vertices and keep 16-bit indices; one side more makes 65536 and
    // needs 32.
    const model::IndexWidth width = vertices > 0xFFFF ? model::IndexWidth::k32 : model::IndexWidth::k16;
    MeshRecord shell;
    // The shell takes the mesh's vertex format because its vertex bytes are swapped into the mesh
    // below.
    shell.fvf = mesh->fvf;
    shell.stride = mesh->stride;
    shell.declaration = mesh->declaration;
    if (!model::AllocateMeshData(&shell, vertices, indices, width)) return false;
    int vertexCursor = 0, indexCursor = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const D3DXVECTOR3 lo(minimum.x + float(b.low[0]) * size.x, minimum.y + float(b.low[1]) * size.y,
                             minimum.z + float(b.low[2]) * size.z);
        // High cell numbers are inclusive, hence the + 1: a box of cell 1 alone, with size 2 and
        // minimum 0, spans 2 to 4.
        const D3DXVECTOR3 hi(minimum.x + float(b.high[0] + 1) * size.x, minimum.y + float(b.high[1] + 1) * size.y,
                             minimum.z + float(b.high[2] + 1) * size.z);
        if (!model::WriteBoxFaces(&shell, vertexCursor, indexCursor, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, model::kWhite,
                                  exposed[i]))
            return false;
    }
    // The mesh is allocated with the shell's counts and index width, so its own fields agree with
    // the buffers swapped in next.
    if (!model::AllocateMeshData(mesh, vertices, indices, width)) return false;
    mesh->vertexData.swap(shell.vertexData);
    mesh->indexData.swap(shell.indexData);
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount / 3;
    mesh->needsRebatch = 1;
    return true;
}

int TestMeshCoverage(const MeshRecord* mesh, int divisionsX, int divisionsY, int divisionsZ) {
    if (!mesh || divisionsX > kMostCoverageDivisions || divisionsY > kMostCoverageDivisions ||
        divisionsZ > kMostCoverageDivisions)
        return 0;
    const int divisions[3] = {std::max(divisionsX, kFewestCoverageDivisions),
                              std::max(divisionsY, kFewestCoverageDivisions),
                              std::max(divisionsZ, kFewestCoverageDivisions)};
    const float low[3] = {mesh->bounds.minimum.x, mesh->bounds.minimum.y, mesh->bounds.minimum.z};
    const float high[3] = {mesh->bounds.maximum.x, mesh->bounds.maximum.y, mesh->bounds.maximum.z};
    float extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = high[a] - low[a];
    // The comparisons are strict, so equal extents keep the earlier axis.
    int axis = 0;
    if (extent[1] < extent[axis]) axis = 1;
    if (extent[2] < extent[axis]) axis = 2;
    float step[3];
    for (int a = 0; a < 3; ++a) {
        step[a] = a == axis ? extent[a] * 1.01f : extent[a] / float(divisions[a]);
        // A flat side would otherwise give a step of 0, and the ray loops would not advance.
        if (step[a] < kSmallestCoverageStep) step[a] = kSmallestCoverageStep;
    }
    const std::vector<D3DXVECTOR3> triangles = Triangles(*mesh);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Rays start two box depths before the low face. A hit counts when it lies less than 12.5 past
    // that face: for a depth of 4, back is 8 and the limit 20.5.
    const float back = std::fabs(2 * extent[axis]);
    D3DXVECTOR3 direction(0, 0, 0);
    (&direction.x)[axis] = 1.0f;
    // The result compares these two: of 81 rays 81 / 20 = 4 is taken off, so at least 78 must hit
    // for a 2.
    int rays = 0, hits = 0;
    // Rays keep one division away from the box's edges. An extent of 30 from 0 in 10 divisions is
    // sampled from 3 to 27.
    const float uFirst = low[u] + extent[u] / float(divisions[u]), uLast = high[u] - extent[u] / float(divisions[u]);
    const float vFirst = low[v] + extent[v] / float(divisions[v]), vLast = high[v] - extent[v] / float(divisions[v]);
    for (float pu = uFirst; pu <= uLast; pu += step[u])
        for (float pv = vFirst; pv <= vLast; pv += step[v]) {
            D3DXVECTOR3 start;
            (&start.x)[axis] = low[axis] - back;
            (&start.x)[u] = pu;
            (&start.x)[v] = pv;
            ++rays;
            bool hit = false;
            for (std::size_t t = 0; t + 2 < triangles.size() && !hit; t += 3) {
                float bu, bv, d;
                hit = D3DXIntersectTri(&triangles[t], &triangles[t + 1], &triangles[t + 2], &start, &direction, &bu,
                                       &bv, &d) &&
                      d < back + kCoverageReachPastBox;
            }
            hits += hit;
        }
    // Every ray hitting counts as covered too: under 20 rays the 5 % allowance is none.
    if (rays > 0 && (hits == rays || hits > rays - rays / 20)) return 2;
    return hits > 0 ? 1 : 0;
}

// The bounds comparison comes first, so rays are cast only for a box that fits; touching faces
// count as inside. One hitting ray is enough for the coverage part.
bool MeshEnclosesBox(const MeshRecord* mesh, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
    if (!mesh) return false;
    const model::BoundsBlock& b = mesh->bounds;
    return low.x >= b.minimum.x && low.y >= b.minimum.y && low.z >= b.minimum.z && high.x <= b.maximum.x &&
           high.y <= b.maximum.y && high.z <= b.maximum.z &&
           TestMeshCoverage(mesh, kEnclosureDivisions, kEnclosureDivisions, kEnclosureDivisions) > 0;
}

}  // namespace vantor::objects::geometry
