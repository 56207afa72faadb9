// The normals of many poses from one grouping of source vertices against the general generator
// run on each pose: the same bits, also where copies of different sources meet at one position
// (coarse positions on a small lattice make that common), where triangles lose their area and
// where vertices belong to no source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/d3dxmath/d3dx_normals.h"

namespace {

TEST(PoseNormals, EveryPoseEqualsTheGeneralGenerator) {
    std::mt19937 random(65);
    for (int model = 0; model < 40; ++model) {
        const std::size_t sources = 4 + random() % 40, triangles = 2 + random() % 60, extra = random() % 3;
        const std::size_t count = triangles * 3 + extra;
        std::vector<std::uint32_t> source(count), corners(triangles * 3);
        for (std::size_t c = 0; c < triangles * 3; ++c) {
            source[c] = std::uint32_t(random() % sources);
            corners[c] = std::uint32_t(c);
        }
        // Vertices of no source: no triangle names them.
        for (std::size_t v = triangles * 3; v < count; ++v) source[v] = std::uint32_t(sources + v);
        vantor::d3dx::PoseNormals plan(source.data(), count, sources, corners.data(), triangles);
        const int lattice = 1 + model % 4;  // few places: sources often meet
        for (int pose = 0; pose < 6; ++pose) {
            std::vector<D3DXVECTOR3> at(sources + count);
            for (auto& p : at)
                p = D3DXVECTOR3(float(random() % lattice), float(random() % lattice), float(random() % 3) * 0.5f);
            std::vector<D3DXVECTOR3> positions(count), start(count);
            for (std::size_t v = 0; v < count; ++v) {
                positions[v] = at[source[v] < sources ? source[v] : sources + v];
                start[v] = (v % 5 == 0) ? D3DXVECTOR3(0, 0, float(v % 2)) : D3DXVECTOR3(0, 0, 0);
            }
            std::vector<D3DXVECTOR3> expected = start, made = start;
            vantor::d3dx::ComputeVertexNormals(positions.data(), count, corners.data(), triangles, expected.data());
            plan.Compute(positions.data(), made.data());
            ASSERT_EQ(0, std::memcmp(expected.data(), made.data(), count * sizeof(D3DXVECTOR3)))
                << "model " << model << " pose " << pose;
        }
    }
}

}  // namespace
