// Curved patches: the control grid refined by repeated midpoint subdivision into a grid of
// 2^k spans per control span, k from the curve's real deviation, kept within 16-bit indices;
// neighbouring patches are given the same k along the spans they share, so no crack opens.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "levels/bsp/bsp_level.h"

namespace vantor::levels::bsp {
namespace {

// Builds triangle grids from odd-sized grids of quadratic control points. For a set of patches the
// calls run in three stages: PatchSubdivision measures each one, MatchSharedPatchEdges raises
// levels where boundary spans coincide, and TessellatePatchAt builds the mesh at the levels it is
// given. TessellatePatch joins the first and last stage for a single patch and does no matching.
// Deviation is measured on file positions, before ToLevelVertex converts the controls, so the
// tolerance is in level units.
bool SamePosition(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Halving a quadratic span quarters its second difference: the levels that bring the span's
// largest distance from its chords, |p0 - 2 p1 + p2| / 4, within the tolerance.
int LevelsFor(float deviation) {
    int k = 0;
    // A deviation of 20 tolerances falls to 5, 1.25 and then 0.3125, so k is 3. An infinite
    // deviation never shrinks and stops at the cap.
    while (k < kPatchMaxSubdivision && !(deviation <= kPatchTolerance)) {
        deviation /= 4;
        ++k;
    }
    return k;
}

// Controls (0,0,0), (1,2,0), (2,0,0) give a second difference of -4 in y and so a distance of 1:
// the curve's middle is at height 1 while its chord lies at 0.
float Deviation(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const float x = p0.x - 2 * p1.x + p2.x, y = p0.y - 2 * p1.y + p2.y, z = p0.z - 2 * p1.z + p2.z;
    return std::sqrt(x * x + y * y + z * z) / 4;
}

// Leaves out.diffuse as it was, so the caller has to set the colour. Averaged normals are not
// brought back to unit length.
void Mid(const LevelVertex& a, const LevelVertex& b, LevelVertex& out) {
    for (int i = 0; i < 3; ++i) {
        out.position[i] = (a.position[i] + b.position[i]) * 0.5f;
        out.normal[i] = (a.normal[i] + b.normal[i]) * 0.5f;
    }
    for (int i = 0; i < 2; ++i) {
        out.texCoord[i] = (a.texCoord[i] + b.texCoord[i]) * 0.5f;
        out.lightmapCoord[i] = (a.lightmapCoord[i] + b.lightmapCoord[i]) * 0.5f;
    }
}

uint32_t AverageColour(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    // Each byte is averaged by itself, so no carry spills into the next channel. Halves round
    // down: FF and 00 give 7F.
    for (int shift = 0; shift < 32; shift += 8) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return out;
}

// Refines the points first, first + stride, ... (count of them) with the given spacing.
void RefineLine(LevelVertex* grid, int first, int stride, int count, int spacing) {
    // With spacing 2 and 5 points, the controls sit at 0, 2 and 4. The pass with s = 2 puts point
    // 2 on the curve and leaves new controls at 1 and 3; the pass with s = 1 then treats 0-1-2 and
    // 2-3-4 as spans and puts 1 and 3 on the curve. Spacing 1 only moves the middle control onto
    // the curve.
    for (int s = spacing; s >= 1; s /= 2) {
        for (int i = 0; i + 2 * s < count; i += 2 * s) {
            LevelVertex& p0 = grid[first + i * stride];
            LevelVertex& p1 = grid[first + (i + s) * stride];
            LevelVertex& p2 = grid[first + (i + 2 * s) * stride];
            // Works on copies because both halves still need the old p1; it is overwritten only
            // after a and b are made.
            LevelVertex a = p1, b = p1, c = p1;
            Mid(p0, p1, a);
            Mid(p1, p2, b);
            Mid(a, b, c);
            // The colour comes from the span's two ends, so the middle control's own colour does
            // not reach the mesh.
            c.diffuse = AverageColour(p0.diffuse, p2.diffuse);
            p1 = c;
            if (s > 1) {
                LevelVertex& left = grid[first + (i + s / 2) * stride];
                LevelVertex& right = grid[first + (i + 3 * s / 2) * stride];
                const uint32_t leftColour = left.diffuse, rightColour = right.diffuse;
                left = a;
                right = b;
                left.diffuse = leftColour;  // set when it is the middle of a smaller span
                right.diffuse = rightColour;
            }
        }
    }
}

}  // namespace

// The largest deviation over the whole grid decides, giving one level per direction. False means
// that in one direction no span has distinct end points, so the patch has no extent there; across
// and down are set even then. The grid must hold width times height points.
bool PatchSubdivision(const FileVertex* control, int width, int height, int& across, int& down) {
    bool foundAcross = false, foundDown = false;
    float acrossDeviation = 0, downDeviation = 0;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col + 2 < width; col += 2) {
            const FileVertex* p = control + row * width + col;
            foundAcross = foundAcross || !SamePosition(p[2].position, p[0].position);
            acrossDeviation = std::fmax(acrossDeviation, Deviation(p[0].position, p[1].position, p[2].position));
        }
    for (int col = 0; col < width; ++col)
        for (int row = 0; row + 2 < height; row += 2) {
            const FileVertex* p = control + row * width + col;
            foundDown = foundDown || !SamePosition(p[2 * width].position, p[0].position);
            downDeviation = std::fmax(downDeviation,
                                      Deviation(p[0].position, p[width].position, p[2 * width].position));
        }
    across = LevelsFor(acrossDeviation);
    down = LevelsFor(downDeviation);
    return foundAcross && foundDown;
}

bool TessellatePatch(const FileVertex* control, int width, int height, PatchMesh& out) {
    int kx = 0, ky = 0;
    // The size is judged before PatchSubdivision reads the grid, and negative sizes are gone
    // before the casts to unsigned below.
    if (width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPatchVertices) return false;
    if (!PatchSubdivision(control, width, height, kx, ky)) return false;
    return TessellatePatchAt(control, width, height, kx, ky, out);
}

bool TessellatePatchAt(const FileVertex* control, int width, int height, int kx, int ky, PatchMesh& out) {
    if (width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0 || kx < 0 || ky < 0) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPatchVertices) return false;
    // Lower the finer direction until the grid fits 16-bit indices.
    kx = kx > 16 ? 16 : kx;
    ky = ky > 16 ? 16 : ky;
    auto side = [](int k, int controls) { return (uint64_t{1} << k) * static_cast<uint64_t>(controls - 1) + 1; };
    // A 3 by 3 patch at levels 7 and 7 would need 257 * 257 = 66049 vertices, too many for 16-bit
    // indices, so kx drops to 6 and leaves 129 * 257 = 33153. The loop ends with neither level
    // negative, since at 0 and 0 the grid is just the controls, whose number was checked above.
    while (side(kx, width) * side(ky, height) > kMaxPatchVertices) {
        if (kx >= ky) --kx;
        else --ky;
    }
    const int gridWidth = static_cast<int>(side(kx, width));
    const int gridHeight = static_cast<int>(side(ky, height));
    const int stepX = 1 << kx, stepY = 1 << ky;

    std::vector<LevelVertex> grid(static_cast<std::size_t>(gridWidth) * gridHeight);
    // Controls are spread out with room for the refined points: at kx = 2 a width of 3 lands in
    // columns 0, 4 and 8 of 9.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid[static_cast<std::size_t>(r) * stepY * gridWidth + c * stepX] = ToLevelVertex(control[r * width + c]);
    // Columns go first, and only those holding controls. That fills the control positions of the
    // rows in between, which the row pass needs; in the other order those rows would be refined
    // from empty vertices.
    for (int c = 0; c < width; ++c) RefineLine(grid.data(), c * stepX, gridWidth, gridHeight, stepY);
    for (int r = 0; r < gridHeight; ++r) RefineLine(grid.data(), r * gridWidth, 1, gridWidth, stepX);

    const int rows = gridHeight - 1, columns = gridWidth - 1;
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(6) * rows * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int here = r * gridWidth + c, below = (r + 1) * gridWidth + c;
            // Two triangles per cell, sharing the diagonal from here + 1 to below. In a grid 5
            // wide, the first cell gives 0, 5, 1 and 1, 5, 6.
            for (int index : {here, below, here + 1, here + 1, below, below + 1})
                indices.push_back(static_cast<uint16_t>(index));
        }
    out.vertices = std::move(grid);
    out.indices = std::move(indices);
    out.columns = gridWidth;
    out.rows = gridHeight;
    return true;
}

void MatchSharedPatchEdges(const std::vector<const FileVertex*>& controls, const std::vector<int>& widths,
                           const std::vector<int>& heights, std::vector<std::array<int, 2>>& levels) {
    // A boundary span by its three control positions, the same key from either end.
    using Key = std::array<float, 9>;
    std::map<Key, std::vector<std::pair<std::size_t, int>>> spans;
    auto add = [&](std::size_t patch, int direction, const Vec3& a, const Vec3& b, const Vec3& c) {
        Key forward{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}, backward{c.x, c.y, c.z, b.x, b.y, b.z, a.x, a.y, a.z};
        // The smaller of the two orders is the key, so patches running opposite ways along an edge
        // meet in one entry. The floats are compared exactly: positions that differ in the last
        // bit are not treated as shared.
        spans[std::min(forward, backward)].push_back({patch, direction});
    };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const FileVertex* p = controls[i];
        const int w = widths[i], h = heights[i];
        // Only the outer rows and columns can touch a neighbour. Direction 0 is across and 1 is
        // down, the same order as in the level pairs.
        for (int row : {0, h - 1})
            for (int col = 0; col + 2 < w; col += 2)
                add(i, 0, p[row * w + col].position, p[row * w + col + 1].position, p[row * w + col + 2].position);
        for (int col : {0, w - 1})
            for (int row = 0; row + 2 < h; row += 2)
                add(i, 1, p[row * w + col].position, p[(row + 1) * w + col].position, p[(row + 2) * w + col].position);
    }
    // Raised to the finest of each shared span until no span differs (levels only grow).
    for (bool changed = true; changed;) {
        // One pass may not be enough. Raising a patch for one neighbour also raises its opposite
        // edge, which may now differ from a span already visited. Each change raises a level and
        // none passes the finest at the start, so the loop ends.
        changed = false;
        for (const auto& [key, users] : spans) {
            if (users.size() < 2) continue;
            int finest = 0;
            for (const auto& [patch, direction] : users) finest = std::max(finest, levels[patch][direction]);
            for (const auto& [patch, direction] : users)
                if (levels[patch][direction] != finest) {
                    levels[patch][direction] = finest;
                    changed = true;
                }
        }
    }
}

}  // namespace vantor::levels::bsp
