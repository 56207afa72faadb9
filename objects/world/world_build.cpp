// The build: a grid of 100-unit areas over the world meshes, their meshes and collision
// triangles, neighbour links, the faces walls close, box-shaped nodes grown over open areas
// and the portals where two nodes touch through open faces.
#include <algorithm>
#include <cmath>
#include <new>

#include "objects/geometry/voxel.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/world/static_world.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;

namespace {

// Corner signs of each face quad and its normal (the debug view draws them as strips).
constexpr signed char kFaceCorners[kFaceCount][4][3] = {
    {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},     {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},
};
// Rows follow the face numbering that kFaceCorners and the axis and step tables in BuildNodes use:
// low z, high z, high y, low y, high x, low x. Changing the order in one table means changing it
// in the others.
constexpr float kFaceNormals[kFaceCount][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
constexpr float kCornerUv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};

// Besides filling the drawn quads, this marks all six faces open. Build therefore runs it on the
// areas before CloseFaces; run afterwards, it would reopen the faces that walls have closed.
void MakeDebugFaces(WorldArea& area, std::uint32_t colour) {
    for (int f = 0; f < kFaceCount; ++f) {
        AreaFace& face = area.faces[f];
        for (int c = 0; c < 4; ++c) {
            DebugVertex& v = face.corners[c];
            v.x = area.centre.x + kFaceCorners[f][c][0] * area.halfSize.x;
            v.y = area.centre.y + kFaceCorners[f][c][1] * area.halfSize.y;
            v.z = area.centre.z + kFaceCorners[f][c][2] * area.halfSize.z;
            v.nx = kFaceNormals[f][0];
            v.ny = kFaceNormals[f][1];
            v.nz = kFaceNormals[f][2];
            v.colour = colour;
            v.u = kCornerUv[c][0];
            v.v = kCornerUv[c][1];
        }
        face.open = 1;
        face.drawn = 1;
    }
}

// A stand-alone box for drawing, not part of areas_ or the cell grid. It comes back null when
// memory runs out, and BuildNodes and BuildPortals turn that into a failed build.
std::unique_ptr<WorldArea> MakeDebugBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize, std::uint32_t colour) {
    std::unique_ptr<WorldArea> box(new (std::nothrow) WorldArea);
    if (!box) return box;
    box->centre = centre;
    box->halfSize = halfSize;
    MakeDebugFaces(*box, colour);
    return box;
}

// The result is also a rank: CloseFaces compares classes by size, so a stronger class replaces a
// weaker one on the same face. The coverage test samples the mesh only for kValueBCoverage, and
// its result is taken as the class unchanged.
int MeshClass(MeshRecord* mesh) {
    if (mesh->bounds.worldValueB == kValueBSolid) return kClassSolid;
    if (mesh->bounds.worldValueB == kValueBCoverage)
        return geometry::TestMeshCoverage(mesh, kCoverageSamples, kCoverageSamples, kCoverageSamples);
    return kClassNone;
}

bool Near(float a, float b) { return std::fabs(a - b) <= kFaceMatchTolerance; }

// The mesh's triangles that lie in the area's box: a floor on the ground layer's bottom face
// or one wider than an area holds in every area it lies in.
void AppendTriangles(WorldArea& area, const MeshRecord& mesh, int value) {
    // The test below uses the triangle's bounding box against the area's box, so a slanted
    // triangle can be listed in an area that only its box reaches.
    const D3DXVECTOR3 low = area.centre - area.halfSize, high = area.centre + area.halfSize;
    const bool indexed = mesh.indexCount > 0;
    const int corners = indexed ? mesh.indexCount : mesh.vertexCount;
    // Unindexed meshes take three consecutive vertices per triangle. One or two corners left over
    // at the end are ignored: 8 corners give 2 triangles.
    for (int t = 0; t + 2 < corners; t += 3) {
        WorldTriangle tri;
        D3DXVECTOR3 p[3];
        for (int c = 0; c < 3; ++c) {
            const int v = indexed ? int(mesh.indexData[std::size_t(t + c)]) : t + c;
            // An index outside the vertices ends the work on this mesh for this area; the
            // triangles added before it stay.
            if (v < 0 || v >= mesh.vertexCount) return;
            p[c] = model::VertexPosition(mesh, v);
            // Corners are stored divided by the slide radii, one radius per axis, while the
            // overlap test uses the undivided positions in p. ComputeTriangleBoxes multiplies by
            // the same radii to get back to world units.
            tri.corners[c] = {p[c].x / kSlideRadii[0], p[c].y / kSlideRadii[1], p[c].z / kSlideRadii[2]};
        }
        bool overlaps = true;
        for (int k = 0; k < 3 && overlaps; ++k) {
            const float lowest = std::min({Axis(p[0], k), Axis(p[1], k), Axis(p[2], k)});
            const float highest = std::max({Axis(p[0], k), Axis(p[1], k), Axis(p[2], k)});
            // Flat on an axis, a triangle on the face two areas share lies in both.
            overlaps = lowest == highest ? Axis(low, k) <= lowest && lowest <= Axis(high, k)
                                         : lowest < Axis(high, k) && highest > Axis(low, k);
        }
        if (!overlaps) continue;
        tri.value = value;
        // The triangle is copied into each area it overlaps, so one that crosses a border appears
        // in several lists. With a box from 0 to 100, a triangle spanning 100 to 150 on x is left
        // out, but one flat at x = 100 is kept here and in the next area too.
        area.triangles.push_back(tri);
    }
}

}  // namespace

int StaticWorld::CellIndexOf(float centre, int axis) const {
    // Floor, not truncation, keeps the cells on the two sides of zero apart. With 10 cells on an
    // axis, halfCells_ is 5: a centre at 50 gives 0 + 5 = 5 and one at -50 gives -1 + 5 = 4, where
    // truncation would give 5 for both.
    return int(std::floor(centre / kCellSize)) + halfCells_[axis];
}

bool StaticWorld::CellOpen(int ix, int iy, int iz, int face) const {
    const WorldArea* area = AreaAtCell(ix, iy, iz);
    // A cell without an area counts as closed, so nodes cannot grow into it.
    return area && area->faces[face].open;
}

void StaticWorld::ClearBuild() {
    // Nodes and the grid hold plain pointers into areas_, so they are emptied together with it.
    // The meshes stay, since the next build starts from them.
    nodes_.clear();
    cellGrid_.clear();
    cellDrawn_.clear();
    areas_.clear();
    areaCount_ = 0;
    cellCount_ = 0;
    statistics_.nodeCount = 0;
    statistics_.cameraNode = 0;
    for (const auto& mesh : meshes_) mesh->worldFrameStamp = 0;
}

// A second build starts again from the meshes: the areas, grid and nodes of the first go.
bool StaticWorld::Build() {
    // Without a root there is no size for the grid; the call returns before ClearBuild, so an
    // earlier build is left as it was.
    if (!root_) return false;
    built_ = 1;
    ClearBuild();
    // Classes must be known before CloseFaces, which reads worldClass rather than testing the
    // meshes again for each area they reach.
    for (const auto& mesh : meshes_) mesh->worldClass = MeshClass(mesh.get());
    boundsMaximum_ = {kUnsetBoundsMaximum, kUnsetBoundsMaximum, kUnsetBoundsMaximum};
    boundsMinimum_ = {kUnsetBoundsMinimum, kUnsetBoundsMinimum, kUnsetBoundsMinimum};
    for (const auto& mesh : meshes_) {
        D3DXVec3Maximize(&boundsMaximum_, &boundsMaximum_, &mesh->bounds.maximum);
        D3DXVec3Minimize(&boundsMinimum_, &boundsMinimum_, &mesh->bounds.minimum);
    }
    // The bounds are widened to cover at least the box given by the two kLeastBounds tables, so a
    // world with few or no meshes still has room for areas.
    for (int a = 0; a < 3; ++a) {
        Axis(boundsMinimum_, a) = std::min(Axis(boundsMinimum_, a), kLeastBoundsMinimum[a]);
        Axis(boundsMaximum_, a) = std::max(Axis(boundsMaximum_, a), kLeastBoundsMaximum[a]);
    }
    if (!BuildAreas()) {
        // BuildAreas may have filled part of the grid before failing; clearing here leaves no
        // half-built state behind. The later failure below does the same.
        ClearBuild();
        return false;
    }
    // The order of these steps matters: CloseFaces walks the mesh lists made here, BuildNodes
    // grows only through faces still open after CloseFaces, and BuildPortals needs the finished
    // node boxes.
    AssignMeshes();
    for (int a = 0; a < areaCount_; ++a) MakeDebugFaces(areas_[std::size_t(a)], kDebugAreaColour);
    CloseFaces();
    if (!BuildNodes() || !BuildPortals()) {
        ClearBuild();
        return false;
    }
    ComputeTriangleBoxes();
    return true;
}

bool StaticWorld::BuildAreas() {
    int half[3];
    long long cells = 1;
    for (int a = 0; a < 3; ++a) {
        const double h = std::trunc(double(Axis(root_->halfSize, a)));
        // Written as a negated comparison so that a NaN size fails too. The limit is checked on
        // the double, before the conversion to int, so a huge or infinite size cannot overflow it.
        if (!(h >= 0) || h / kCellHalf > double(kMaxCells)) return false;
        half[a] = int(h);
        cells_[a] = half[a] / int(kCellHalf);
        halfCells_[a] = cells_[a] / 2;
        // An axis with no cells counts as one, so it does not turn the product into zero and hide
        // the size of the other axes. Checking the limit after each axis keeps the product well
        // within long long.
        cells *= std::max(cells_[a], 1);
        if (cells > kMaxCells) return false;
    }
    // Centres run downwards as i grows, while grid indices run upwards. With half = 500, i = 0
    // gives 450, which CellIndexOf maps to cell 9, and i = 9 gives -450, which it maps to cell 0.
    auto centreOf = [&](int axis, int i) { return float(half[axis]) - kCellHalf - kCellSize * float(i); };
    auto inside = [&](const D3DXVECTOR3& c) {
        for (int a = 0; a < 3; ++a)
            if (Axis(c, a) < Axis(boundsMinimum_, a) || Axis(c, a) > Axis(boundsMaximum_, a)) return false;
        return true;
    };
    // Only the cells inside the bounds are visited: the others are counted out per axis.
    int first[3], last[3];
    for (int a = 0; a < 3; ++a) {
        // An empty range to start with: if no centre on this axis lies within the bounds, last
        // stays below first and the build goes on with no areas, which counts as success.
        first[a] = cells_[a];
        last[a] = -1;
        for (int i = 0; i < cells_[a]; ++i) {
            const float c = centreOf(a, i);
            if (c < Axis(boundsMinimum_, a) || c > Axis(boundsMaximum_, a)) continue;
            first[a] = std::min(first[a], i);
            last[a] = std::max(last[a], i);
        }
    }
    areaCount_ = 0;
    for (int a = 0; a < 3; ++a)
        if (last[a] < first[a]) return true;
    const long long count = (long long)(last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1);
    try {
        // The vector gets its full size here, before any pointer into it is taken. The grid, the
        // neighbour links and the nodes point at its elements, so it must not be resized while
        // they are in use. Only the first areaCount_ elements are real areas.
        areas_.resize(std::size_t(count) + 1);
        cellCount_ = int(cells);
        cellGrid_.assign(std::size_t(cells), nullptr);
        cellDrawn_.assign(std::size_t(cells), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    D3DXVECTOR3 sum(0, 0, 0);
    for (int iy = first[1]; iy <= last[1]; ++iy)
        for (int ix = first[0]; ix <= last[0]; ++ix)
            for (int iz = first[2]; iz <= last[2]; ++iz) {
                const D3DXVECTOR3 c(centreOf(0, ix), centreOf(1, iy), centreOf(2, iz));
                if (!inside(c)) continue;
                const int gx = CellIndexOf(c.x, 0), gy = CellIndexOf(c.y, 1), gz = CellIndexOf(c.z, 2);
                // Keeps the slot inside cellGrid_. A cell skipped here takes no place in areas_,
                // so areaCount_ can end below the count reserved, and its grid slot stays null.
                if (gx < 0 || gy < 0 || gz < 0 || gx >= cells_[0] || gy >= cells_[1] || gz >= cells_[2]) continue;
                WorldArea& area = areas_[std::size_t(areaCount_++)];
                area.centre = c;
                area.halfSize = {kCellHalf, kCellHalf, kCellHalf};
                area.cellIndex = CellSlot(gx, gy, gz);
                cellGrid_[std::size_t(area.cellIndex)] = &area;
                sum += c;
            }
    if (areaCount_ > 0) averageCellCentre_ = sum / float(areaCount_);
    // Neighbours are the areas 100 units away on each side: the next cells of the grid.
    for (int a = 0; a < areaCount_; ++a) {
        WorldArea& area = areas_[std::size_t(a)];
        // Takes the slot number apart again, x running fastest, then y, then z. In a grid of 10 by
        // 10 by 10, slot 345 is x 5, y 4, z 3. BuildNodes relies on the same numbering.
        const int gx = area.cellIndex % cells_[0], gy = (area.cellIndex / cells_[0]) % cells_[1],
                  gz = area.cellIndex / (cells_[0] * cells_[1]);
        for (int f = 0; f < kFaceCount; ++f)
            area.neighbours[f] = CellArea(gx + kFaceStep[f][0], gy + kFaceStep[f][1], gz + kFaceStep[f][2]);
    }
    return true;
}

void StaticWorld::AssignMeshes() {
    // The index m is shared: collisionModes_ and collisionMeshView_ run parallel to meshes_, so
    // the three must keep the same order and length.
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
        MeshRecord* mesh = meshes_[m].get();
        const model::BoundsBlock& b = mesh->bounds;
        for (int a = 0; a < areaCount_; ++a) {
            WorldArea& area = areas_[std::size_t(a)];
            const D3DXVECTOR3 low = area.centre - area.halfSize, high = area.centre + area.halfSize;
            bool overlaps = true;
            for (int k = 0; k < 3; ++k)
                overlaps = overlaps && Axis(low, k) < Axis(b.maximum, k) + kAreaMeshMargin &&
                           Axis(high, k) > Axis(b.minimum, k) - kAreaMeshMargin;
            // The mesh's box is widened by the margin before the strict comparison, so a wall
            // lying on the face between two areas is listed in both. Collision triangles are taken
            // only in areas that pass this test, even when a separate collision mesh reaches
            // further.
            if (!overlaps) continue;
            area.meshes.push_back(mesh);
            area.meshCount += 1;
            area.totalVertices += mesh->vertexCount;
            const int mode = collisionModes_[m];
            // Box and voxel shell modes use the separate collision mesh if there is one and the
            // mesh itself otherwise; the value stored with the triangles comes from the drawn mesh
            // either way. Modes not named here add no triangles, though the mesh stays listed in
            // the area.
            if (mode == kCollisionBox || mode == kCollisionVoxelShell) {
                const MeshRecord* collision = collisionMeshView_[m] ? collisionMeshView_[m] : mesh;
                AppendTriangles(area, *collision, b.worldValueA);
            } else if (mode == kCollisionNone) {
                AppendTriangles(area, *mesh, b.worldValueA);
            }
        }
    }
}

void StaticWorld::CloseFaces() {
    for (int a = 0; a < areaCount_; ++a) {
        WorldArea& area = areas_[std::size_t(a)];
        const D3DXVECTOR3 low = area.centre - area.halfSize, high = area.centre + area.halfSize;
        for (MeshRecord* mesh : area.meshes) {
            const int cls = mesh->worldClass;
            if (cls <= kClassNone) continue;
            const model::BoundsBlock& b = mesh->bounds;
            // An axis matches when the mesh runs from one side of the area to the other on it,
            // within the tolerance. Two matching axes make the mesh a wall across the third.
            bool match[3];
            for (int k = 0; k < 3; ++k)
                match[k] = Near(Axis(b.minimum, k), Axis(low, k)) && Near(Axis(b.maximum, k), Axis(high, k));
            int face = -1;
            // The side is picked by the mesh's centre, a tie going to the plus side. For an area
            // centred at 50, a mesh filling x and z with its centre at y = 100 closes the plus y
            // face. If all three axes match, the last test wins and the mesh counts as an x wall.
            if (match[0] && match[2]) face = b.centre.y >= area.centre.y ? kFacePlusY : kFaceMinusY;
            if (match[0] && match[1]) face = b.centre.z >= area.centre.z ? kFacePlusZ : kFaceMinusZ;
            if (match[1] && match[2]) face = b.centre.x >= area.centre.x ? kFacePlusX : kFaceMinusX;
            // Only a higher class replaces what a face has; between equals the first mesh in the
            // list stays.
            if (face < 0 || area.faces[face].value >= cls) continue;
            auto close = [&](AreaFace& f) {
                f.value = cls;
                f.closingMesh = mesh;
                // A partial wall is recorded on the face but leaves it open: nodes can grow
                // through it, and a portal there is marked by its value.
                f.open = cls == kClassPartial ? 1 : 0;
            };
            close(area.faces[face]);
            // The face is stored twice, once in each of the two areas sharing it. Writing both
            // together keeps them equal, which is why comparing the class on one side is enough.
            if (WorldArea* next = area.neighbours[face]) close(next->faces[OppositeFace(face)]);
        }
    }
}

bool StaticWorld::BuildNodes() {
    struct Range {
        int low[3], high[3];
    };
    // Cell ranges of the finished nodes, both ends included. New boxes are tested against them so
    // that two nodes do not claim the same cell.
    std::vector<Range> ranges;
    const int n[3] = {cells_[0], cells_[1], cells_[2]};
    // Per face: the axis it moves along and the step.
    constexpr int kAxisOf[kFaceCount] = {2, 2, 1, 1, 0, 0};
    constexpr int kStepOf[kFaceCount] = {-1, 1, 1, -1, 1, -1};
    auto open = [&](const int c[3], int face) { return CellOpen(c[0], c[1], c[2], face); };
    for (int a = 0; a < areaCount_; ++a) {
        // The first area not yet in a node seeds the next one, so the shape of the nodes depends
        // on the order of areas_.
        if (areas_[std::size_t(a)].taken) continue;
        const int slot = areas_[std::size_t(a)].cellIndex;
        Range box;
        box.low[0] = box.high[0] = slot % n[0];
        box.low[1] = box.high[1] = (slot / n[0]) % n[1];
        box.low[2] = box.high[2] = slot / (n[0] * n[1]);
        // Each direction is pushed until it is blocked and is not tried again after the box has
        // widened in a later one. The box thus grows along z first, then y, then x.
        for (int d = 0; d < kFaceCount; ++d) {
            const int axis = kAxisOf[d], step = kStepOf[d];
            const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;  // the layer's two other axes
            for (;;) {
                const int edge = step < 0 ? box.low[axis] : box.high[axis];
                // The layer at the edge of the grid has nothing beyond it.
                if (step < 0 ? edge == 0 : edge == n[axis] - 1) break;
                bool grows = true;
                for (int i = box.low[u]; grows && i <= box.high[u]; ++i)
                    for (int j = box.low[v]; grows && j <= box.high[v]; ++j) {
                        int c[3];
                        c[axis] = edge;
                        c[u] = i;
                        c[v] = j;
                        int beyond[3] = {c[0], c[1], c[2]};
                        beyond[axis] += step;
                        // The step needs the face open from both sides for the whole layer. As
                        // CellOpen is false where there is no area, a grown box contains no empty
                        // cells.
                        grows = open(c, d) && open(beyond, OppositeFace(d));
                        if (!grows) break;
                        // Within the new layer its cells must join each other.
                        if (axis != 2) {
                            if (c[2] > box.low[2] && c[2] < box.high[2]) {
                                int prev[3] = {beyond[0], beyond[1], beyond[2] - 1};
                                grows = open(beyond, kFaceMinusZ) && open(prev, kFacePlusZ);
                            }
                        }
                        if (grows && axis == 0 && c[1] > box.low[1] && c[1] < box.high[1]) {
                            int above[3] = {beyond[0], beyond[1] + 1, beyond[2]};
                            grows = open(beyond, kFacePlusY) && open(above, kFaceMinusY);
                        }
                    }
                if (!grows) break;
                // The step is tried on a copy, so a blocked one leaves the box as it was. With a
                // finished node at x cells 4 to 6, and the two meeting on the other axes, a box
                // ending at x 3 would grow to 4, overlap it and stop at 3.
                Range grown = box;
                (step < 0 ? grown.low[axis] : grown.high[axis]) += step;
                const bool overlaps = std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
                    for (int k = 0; k < 3; ++k)
                        if (r.low[k] > grown.high[k] || r.high[k] < grown.low[k]) return false;
                    return true;
                });
                if (overlaps) break;
                box = grown;
            }
        }
        std::unique_ptr<WorldNode> node(new (std::nothrow) WorldNode);
        if (!node) return false;
        D3DXVECTOR3 sum(0, 0, 0);
        for (int b = 0; b < areaCount_; ++b) {
            WorldArea& area = areas_[std::size_t(b)];
            if (area.taken) continue;
            const int s = area.cellIndex;
            const int c[3] = {s % n[0], (s / n[0]) % n[1], s / (n[0] * n[1])};
            bool in = true;
            for (int k = 0; k < 3; ++k) in = in && c[k] >= box.low[k] && c[k] <= box.high[k];
            if (!in) continue;
            // The seed area lies in its own box, so it is taken here at the latest; the outer loop
            // moves on and the node has at least one area.
            area.taken = 1;
            node->areas.push_back(&area);
            const D3DXVECTOR3 low = area.centre - area.halfSize, high = area.centre + area.halfSize;
            D3DXVec3Minimize(&node->minimum, &node->minimum, &low);
            D3DXVec3Maximize(&node->maximum, &node->maximum, &high);
            // The eight corners of an area add up to eight times its centre, so they need not be
            // visited singly. Areas centred at x 50 and 150 give 400 + 1200 = 1600 over 16
            // corners, a node centre of 100.
            sum += area.centre * 8.0f;
            node->cornerCount += 8;
        }
        if (node->cornerCount > 0) node->centre = sum / float(node->cornerCount);
        node->debugBox = MakeDebugBox(node->centre, (node->maximum - node->minimum) * 0.5f, kDebugAreaColour);
        if (!node->debugBox) return false;
        Range taken;
        for (int k = 0; k < 3; ++k) {
            // Half a cell inwards from the node's sides are the centres of its outermost cells.
            // With halfCells_ at 5, a node from 0 to 200 gives centres 50 and 150, thus cells 5 to
            // 6.
            taken.low[k] = CellIndexOf(Axis(node->minimum, k) + kCellHalf, k);
            taken.high[k] = CellIndexOf(Axis(node->maximum, k) - kCellHalf, k);
        }
        ranges.push_back(taken);
        try {
            nodes_.push_back(std::move(node));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    statistics_.nodeCount = int(nodes_.size());
    return true;
}

bool StaticWorld::BuildPortals() {
    // Pairs are visited in both orders, so an opening between two nodes gives a portal in each of
    // them, facing opposite ways.
    for (std::size_t o = 0; o < nodes_.size(); ++o) {
        WorldNode& own = *nodes_[o];
        own.portals.clear();
        own.portalCount = 0;
        int lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            // Whole numbers make the test for a shared plane exact. Nothing is lost, since
            // BuildAreas truncates the root's half size before placing the 100-unit cells.
            lo[k] = int(Axis(own.minimum, k));
            hi[k] = int(Axis(own.maximum, k));
        }
        for (std::size_t t = 0; t < nodes_.size(); ++t) {
            if (t == o) continue;
            const WorldNode& other = *nodes_[t];
            int olo[3], ohi[3];
            for (int k = 0; k < 3; ++k) {
                olo[k] = int(Axis(other.minimum, k));
                ohi[k] = int(Axis(other.maximum, k));
            }
            // The shared plane: axis, its coordinate, and which side the other node is on.
            int axis = -1, plane = 0, side = 0;
            // Boxes that meet only along an edge or corner can match on several axes, the last one
            // winning, but their common rectangle then has no width and the loops below make no
            // portal. Two boxes that share a real piece of face match on one axis only.
            for (int k : {2, 0, 1}) {
                const int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
                const bool across = olo[u] <= hi[u] && ohi[u] >= lo[u] && olo[v] <= hi[v] && ohi[v] >= lo[v];
                if (!across) continue;
                if (lo[k] == ohi[k]) {
                    axis = k;
                    plane = lo[k];
                    side = -1;
                } else if (hi[k] == olo[k]) {
                    axis = k;
                    plane = hi[k];
                    side = 1;
                }
            }
            if (axis < 0) continue;
            // From this node into the other: its face toward the other, the facing of the portal.
            int face, facing;
            if (axis == 2) {
                face = side > 0 ? kFacePlusZ : kFaceMinusZ;
                facing = side > 0 ? 0 : 1;
            } else if (axis == 0) {
                face = side > 0 ? kFacePlusX : kFaceMinusX;
                facing = side > 0 ? 5 : 4;
            } else {
                face = side > 0 ? kFacePlusY : kFaceMinusY;
                facing = side > 0 ? 2 : 3;
            }
            const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
            const int ulo = std::max(lo[u], olo[u]), uhi = std::min(hi[u], ohi[u]);
            const int vlo = std::max(lo[v], olo[v]), vhi = std::min(hi[v], ohi[v]);
            bool growing = false;
            WorldPortal current;
            // Turns the run gathered in current into a portal owned by this node. False means
            // memory ran out, and the callers pass it up so that Build clears everything.
            auto endPortal = [&]() -> bool {
                growing = false;
                std::unique_ptr<WorldPortal> p(new (std::nothrow) WorldPortal);
                if (!p) return false;
                // The target is an index into nodes_, so the nodes must keep their order once
                // portals exist.
                p->target = int(t);
                p->facing = facing;
                p->value = current.value;
                p->minimum = current.minimum;
                p->maximum = current.maximum;
                p->centre = (p->minimum + p->maximum) * 0.5f;
                p->halfSize = (p->maximum - p->minimum) * 0.5f;
                const D3DXVECTOR3& mn = p->minimum;
                const D3DXVECTOR3& mx = p->maximum;
                const float pl = float(plane);
                // The corner order turns with the facing, so that the cross product of the first
                // two edges points from this node into the target. For facing 0 the edges run
                // along -x and then -y, whose product is +z.
                switch (facing) {
                    case 0:
                        p->corners[0] = {mx.x, mx.y, pl}, p->corners[1] = {mn.x, mx.y, pl};
                        p->corners[2] = {mn.x, mn.y, pl}, p->corners[3] = {mx.x, mn.y, pl};
                        break;
                    case 1:
                        p->corners[0] = {mn.x, mx.y, pl}, p->corners[1] = {mx.x, mx.y, pl};
                        p->corners[2] = {mx.x, mn.y, pl}, p->corners[3] = {mn.x, mn.y, pl};
                        break;
                    case 2:
                        p->corners[0] = {mn.x, pl, mx.z}, p->corners[1] = {mx.x, pl, mx.z};
                        p->corners[2] = {mx.x, pl, mn.z}, p->corners[3] = {mn.x, pl, mn.z};
                        break;
                    case 3:
                        p->corners[0] = {mx.x, pl, mx.z}, p->corners[1] = {mn.x, pl, mx.z};
                        p->corners[2] = {mn.x, pl, mn.z}, p->corners[3] = {mx.x, pl, mn.z};
                        break;
                    case 4:
                        p->corners[0] = {pl, mx.y, mx.z}, p->corners[1] = {pl, mx.y, mn.z};
                        p->corners[2] = {pl, mn.y, mn.z}, p->corners[3] = {pl, mn.y, mx.z};
                        break;
                    default:
                        p->corners[0] = {pl, mx.y, mn.z}, p->corners[1] = {pl, mx.y, mx.z};
                        p->corners[2] = {pl, mn.y, mx.z}, p->corners[3] = {pl, mn.y, mn.z};
                        break;
                }
                p->debugBox = MakeDebugBox(p->centre, p->halfSize,
                                           p->value == 1 ? kDebugPartialPortalColour : kDebugPortalColour);
                if (!p->debugBox) return false;
                try {
                    own.portals.push_back(std::move(p));
                } catch (const std::bad_alloc&) {
                    return false;
                }
                own.portalCount += 1;
                return true;
            };
            // Steps over the rectangle, the first of the two other axes outer (z, x, y order).
            const int outer = axis == 2 ? 0 : 2, inner = axis == 1 ? 0 : 1;
            // The rectangle was computed for the axes u and v; here its limits are handed to
            // whichever of them is the outer and the inner loop.
            const int olow = outer == u ? ulo : vlo, ohigh = outer == u ? uhi : vhi;
            const int ilow = inner == u ? ulo : vlo, ihigh = inner == u ? uhi : vhi;
            // The upper limit is left out because p and q are the low corners of cells. A run goes
            // on from one outer step to the next, so a fully open rectangle of 2 by 3 cells gives
            // a single portal of 200 by 300.
            for (int p = olow; p < ohigh; p += int(kCellSize))
                for (int q = ilow; q < ihigh; q += int(kCellSize)) {
                    int mine[3], theirs[3];
                    float corner[3];
                    corner[axis] = float(plane);
                    corner[outer] = float(p);
                    corner[inner] = float(q);
                    for (int k = 0; k < 3; ++k)
                        mine[k] = int(std::floor((corner[k] + kCellHalf) / kCellSize)) + halfCells_[k];
                    // On the portal's own axis the plane lies between two cells, so the point is
                    // moved half a cell back into this node. With the plane at 100, side 1 and
                    // halfCells_ at 5, it is 50 and gives cell 5; the other node's cell is then 6.
                    mine[axis] = int(std::floor((float(plane) - side * kCellHalf) / kCellSize)) + halfCells_[axis];
                    for (int k = 0; k < 3; ++k) theirs[k] = mine[k];
                    theirs[axis] = mine[axis] + side;
                    const WorldArea* a = AreaAtCell(mine[0], mine[1], mine[2]);
                    const WorldArea* b = AreaAtCell(theirs[0], theirs[1], theirs[2]);
                    const bool through = a && b && a->faces[face].open && b->faces[OppositeFace(face)].open;
                    if (!through) {
                        // A blocked cell ends the run, and the next open one starts a new portal.
                        if (growing && !endPortal()) return false;
                        continue;
                    }
                    if (!growing) {
                        growing = true;
                        current.minimum = {kPortalUnsetMinimum, kPortalUnsetMinimum, kPortalUnsetMinimum};
                        // The box starts inside out, so the first open cell sets both of its ends.
                        current.maximum = -current.minimum;
                    }
                    D3DXVECTOR3 low, high;
                    Axis(low, axis) = Axis(high, axis) = float(plane);
                    Axis(low, outer) = float(p);
                    Axis(high, outer) = float(p) + kCellSize;
                    Axis(low, inner) = float(q);
                    Axis(high, inner) = float(q) + kCellSize;
                    D3DXVec3Minimize(&current.minimum, &current.minimum, &low);
                    D3DXVec3Maximize(&current.maximum, &current.maximum, &high);
                    // Value 1 stands for a passage through a partially closing wall on either
                    // side; endPortal uses it to pick the debug colour.
                    current.value = (a->faces[face].value == kClassPartial ||
                                     b->faces[OppositeFace(face)].value == kClassPartial)
                                        ? 1
                                        : 0;
                }
            // A run still going at the end of the rectangle is finished here, before the next pair
            // of nodes is looked at.
            if (growing && !endPortal()) return false;
        }
    }
    return true;
}

void StaticWorld::ComputeTriangleBoxes() {
    for (int a = 0; a < areaCount_; ++a) {
        WorldArea& area = areas_[std::size_t(a)];
        // The box is rebuilt from its empty state, so calling this again after the first build
        // gives the same result. An area with no triangles keeps that empty box.
        area.triangleMinimum = {kEmptyTriangleBoxMinimum, kEmptyTriangleBoxMinimum, kEmptyTriangleBoxMinimum};
        area.triangleMaximum = -area.triangleMinimum;
        for (const WorldTriangle& t : area.triangles)
            for (const D3DXVECTOR3& c : t.corners) {
                // Undoes the division by the slide radii made in AppendTriangles, so the box is in
                // world units like the area itself.
                const D3DXVECTOR3 p(c.x * kSlideRadii[0], c.y * kSlideRadii[1], c.z * kSlideRadii[2]);
                D3DXVec3Minimize(&area.triangleMinimum, &area.triangleMinimum, &p);
                D3DXVec3Maximize(&area.triangleMaximum, &area.triangleMaximum, &p);
            }
    }
}

}  // namespace vantor::objects::world
