// Curved patches: the control grid refined by repeated midpoint subdivision into a grid of
// 2^k spans per control span, kept within 16-bit indices.
#include <cmath>
#include <cstdint>

#include "levels/bsp/bsp_level.h"

namespace vantor::levels::bsp {
namespace {

bool SamePosition(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

int SubdivisionOf(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 c{(p0.x + 2 * p1.x + p2.x) / 4, (p0.y + 2 * p1.y + p2.y) / 4, (p0.z + 2 * p1.z + p2.z) / 4};
    if (DistanceSquared(c, p1) < kPatchFlatness) return 0;
    const double d = DistanceSquared(c, p0);
    int j = 1;
    while (j < kPatchMaxSubdivision && !(d / std::pow(16.0, j) < kPatchFlatness)) ++j;
    return j;
}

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
    for (int shift = 0; shift < 32; shift += 8) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return out;
}

// Refines the points first, first + stride, ... (count of them) with the given spacing.
void RefineLine(LevelVertex* grid, int first, int stride, int count, int spacing) {
    for (int s = spacing; s >= 1; s /= 2) {
        for (int i = 0; i + 2 * s < count; i += 2 * s) {
            LevelVertex& p0 = grid[first + i * stride];
            LevelVertex& p1 = grid[first + (i + s) * stride];
            LevelVertex& p2 = grid[first + (i + 2 * s) * stride];
            LevelVertex a = p1, b = p1, c = p1;
            Mid(p0, p1, a);
            Mid(p1, p2, b);
            Mid(a, b, c);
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

bool PatchSubdivision(const FileVertex* control, int width, int height, int& across, int& down) {
    bool foundAcross = false, foundDown = false;
    for (int row = 0; row < height && !foundAcross; ++row)
        for (int col = 0; col + 2 < width && !foundAcross; col += 2) {
            const FileVertex* p = control + row * width + col;
            if (SamePosition(p[2].position, p[0].position)) continue;
            across = SubdivisionOf(p[0].position, p[1].position, p[2].position);
            foundAcross = true;
        }
    for (int col = 0; col < width && !foundDown; ++col)
        for (int row = 0; row + 2 < height && !foundDown; row += 2) {
            const FileVertex* p = control + row * width + col;
            if (SamePosition(p[2 * width].position, p[0].position)) continue;
            down = SubdivisionOf(p[0].position, p[width].position, p[2 * width].position);
            foundDown = true;
        }
    return foundAcross && foundDown;
}

bool TessellatePatch(const FileVertex* control, int width, int height, PatchMesh& out) {
    if (width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPatchVertices) return false;
    int kx = 0, ky = 0;
    if (!PatchSubdivision(control, width, height, kx, ky)) return false;
    // Lower the finer direction until the grid fits 16-bit indices.
    kx = kx > 16 ? 16 : kx;
    ky = ky > 16 ? 16 : ky;
    auto side = [](int k, int controls) { return (uint64_t{1} << k) * static_cast<uint64_t>(controls - 1) + 1; };
    while (side(kx, width) * side(ky, height) > kMaxPatchVertices) {
        if (kx >= ky) --kx;
        else --ky;
    }
    const int gridWidth = static_cast<int>(side(kx, width));
    const int gridHeight = static_cast<int>(side(ky, height));
    const int stepX = 1 << kx, stepY = 1 << ky;

    std::vector<LevelVertex> grid(static_cast<std::size_t>(gridWidth) * gridHeight);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid[static_cast<std::size_t>(r) * stepY * gridWidth + c * stepX] = ToLevelVertex(control[r * width + c]);
    for (int c = 0; c < width; ++c) RefineLine(grid.data(), c * stepX, gridWidth, gridHeight, stepY);
    for (int r = 0; r < gridHeight; ++r) RefineLine(grid.data(), r * gridWidth, 1, gridWidth, stepX);

    const int rows = gridHeight - 1, columns = gridWidth - 1;
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(6) * rows * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int here = r * gridWidth + c, below = (r + 1) * gridWidth + c;
            for (int index : {here, below, here + 1, here + 1, below, below + 1})
                indices.push_back(static_cast<uint16_t>(index));
        }
    out.vertices = std::move(grid);
    out.indices = std::move(indices);
    return true;
}

}  // namespace vantor::levels::bsp
