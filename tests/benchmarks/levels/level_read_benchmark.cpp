// Level costs a user feels: reading every OpenArena level's member bytes into a level record,
// and the per-frame visible-face walk from a level's first player start.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/render/level_render.h"
#include "levels/zip/pk3.h"
#include "platform/d3dx/d3dx_math.h"
#include "tests/levels/bsp/bsp_fixtures.h"

namespace {

using namespace vantor::levels;

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The lambda runs on the first call only, so the archive reads happen once and both benchmarks
// share the result, ahead of their timed loops. A member whose read does not return 1 is left out,
// so an empty list is how callers learn there is nothing to measure.
const std::vector<Member>& RealLevels() {
    static const std::vector<Member> levels = [] {
        std::vector<Member> out;
        for (const char* package : {"pak1-maps.pk3", "pak6-patch085.pk3"}) {
            const std::string path = std::string("/usr/share/games/openarena/baseoa/") + package;
            zip::MemberList list;
            zip::ListPk3Members(path.c_str(), ".bsp", list);
            for (const auto& m : list.members) {
                Member member{m.memberName, {}};
                uint32_t size = 0;
                if (zip::ReadPk3Member(path.c_str(), m.memberName.c_str(), member.bytes, size) == 1) {
                    // Trims the buffer to the length the read reported, because the benchmarks
                    // pass bytes.size() to the parser as the level's length.
                    member.bytes.resize(size);
                    out.push_back(std::move(member));
                }
            }
        }
        return out;
    }();
    return levels;
}

void BM_ReadEveryLevel(benchmark::State& state) {
    const auto& levels = RealLevels();
    if (levels.empty()) return state.SkipWithError("openarena-data is not installed");
    // Grows across all iterations, so it is no per-level figure; it only gives the parsed faces a
    // use that DoNotOptimize can hold on to.
    std::size_t faces = 0;
    for (auto _ : state) {
        for (const Member& m : levels) {
            // A fresh record per level puts its allocation and destruction inside the measured
            // time.
            bsp::LevelData level;
            bsp::ReadBspLevel(m.bytes.data(), m.bytes.size(), level);
            faces += level.worldFaces.size();
        }
    }
    // One iteration parses the whole set, so divide the reported time by this counter for an
    // average per level.
    state.counters["levels"] = static_cast<double>(levels.size());
    benchmark::DoNotOptimize(faces);
}
BENCHMARK(BM_ReadEveryLevel)->Unit(benchmark::kMillisecond);

void BM_VisibleFaceWalk(benchmark::State& state) {
    const auto& levels = RealLevels();
    if (levels.empty()) return state.SkipWithError("openarena-data is not installed");
    bsp::LevelData level;
    for (const Member& m : levels)
        if (m.name == "maps/oa_dm4.bsp") bsp::ReadBspLevel(m.bytes.data(), m.bytes.size(), level);
    float origin[3], angle = 0;
    // Leaves stay empty when no member had the wanted name. The test runs first, and origin is
    // uninitialised until FirstPlayerStart succeeds.
    if (level.leaves.empty() || !vantor::testing::bsp::FirstPlayerStart(level.entities, origin, &angle))
        return state.SkipWithError("maps/oa_dm4.bsp is missing");
    // The first player start at eye height, facing its way, as a player sees the level first.
    const bsp::Vec3 eye{origin[0], origin[1], origin[2] + 40};
    // The view matrix is built in engine space, where y is up, while the walk below still takes
    // the eye in level space.
    const bsp::Vec3 engineEye = bsp::LevelToEnginePoint(eye);
    // The angle is in degrees: 0 looks along engine +x and 90 along +z. The direction stays
    // horizontal, so it can never be parallel to the up vector.
    const float radians = angle * D3DX_PI / 180.0f;
    const D3DXVECTOR3 from(engineEye.x, engineEye.y, engineEye.z),
        at = from + D3DXVECTOR3(std::cos(radians), 0, std::sin(radians)), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &from, &at, &up);
    const render::CullPlane plane = render::CullPlaneOfView(view);
    shaders::ShaderList none;
    // Declared outside the loop so that its storage can carry over from one walk to the next.
    std::vector<uint8_t> marks;
    for (auto _ : state) {
        render::MarkVisibleFaces(level, none, eye, plane, marks);
        benchmark::DoNotOptimize(marks.data());
    }
    std::size_t marked = 0;
    for (uint8_t m : marks) marked += m;
    state.counters["faces"] = static_cast<double>(marks.size());
    state.counters["marked"] = static_cast<double>(marked);
}
BENCHMARK(BM_VisibleFaceWalk);

}  // namespace
