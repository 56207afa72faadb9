// Module levels the world tests build: 100-unit cells on one storey (y 0 to 100), each a room
// cell ('.') with a floor and a ceiling, or solid ('#', no geometry of its own). A wall panel
// stands wherever a room cell meets a solid cell or the edge of the map, and wherever the
// level names one between two room cells (a solid wall, or a grille of bars). Cell (c, r)
// spans x from 100 c - 100 to 100 c and z from 100 r - 100 to 100 r, so a map of at least
// 2 x 2 cells covers the least space a build lays out and the areas are exactly the map.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "objects/world/static_world.h"
#include "tests/objects/render/render_test_support.h"
#include "tests/objects/world/world_panels.h"

namespace world_test {

namespace model = vantor::objects::model;
using vantor::objects::world::StaticWorld;
using vantor::objects::world::WorldNode;
using world_panels::FillPanel;
using world_panels::kColourVertexFvf;

inline StaticWorld& World() { return *vantor::objects::object::GetStaticWorld(); }

inline model::ObjectRecord* MakePanel(int object, D3DXVECTOR3 low, D3DXVECTOR3 high, DWORD colour) {
    model::ObjectRecord* r = model::NewObject(object, "panel");
    if (!r || !FillPanel(r->root->mesh, low, high, colour)) return nullptr;
    if (!vantor::objects::object::FinishNewObject(object, 1)) return nullptr;
    return model::FindObjectRecord(object);
}

// One object of several limbs, one panel each (low, high pairs).
inline model::ObjectRecord* MakePanels(int object, const std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& panels) {
    model::ObjectRecord* r = model::NewObjectWithFrames(object, "panels", int(panels.size()));
    if (!r) return nullptr;
    model::FrameRecord* f = r->root;
    for (const auto& p : panels) {
        if (!f || !FillPanel(f->mesh, p.first, p.second, 0xFFFFFFFFu)) return nullptr;
        f = f->child;
    }
    if (!vantor::objects::object::FinishNewObject(object, 1)) return nullptr;
    return model::FindObjectRecord(object);
}

// A grille: four bars across a face, its bounds the whole face.
inline model::ObjectRecord* MakeGrille(int object, D3DXVECTOR3 low, D3DXVECTOR3 high, DWORD colour) {
    model::ObjectRecord* r = model::NewObject(object, "grille");
    if (!r) return nullptr;
    model::MeshRecord* m = r->root->mesh;
    constexpr int kBars = 4;
    if (!model::SetupMesh(m, kColourVertexFvf, 4 * kBars, 6 * kBars)) return nullptr;
    const int flat = low.x == high.x ? 0 : low.y == high.y ? 1 : 2;
    const int u = flat == 0 ? 2 : 0;  // the bars run along this axis
    const int v = 1;                  // and are stacked up this one
    const float barLow[kBars] = {0, 30, 60, 95}, barHigh[kBars] = {5, 35, 65, 100};
    for (int b = 0; b < kBars; ++b) {
        for (int c = 0; c < 4; ++c) {
            float p[3] = {low.x, low.y, low.z};
            p[u] = (c & 1) ? (&high.x)[u] : (&low.x)[u];
            p[v] = (&low.x)[v] + ((c & 2) ? barHigh[b] : barLow[b]);
            model::WriteMeshVertex(m, 4 * b + c, p[0], p[1], p[2], 1, 0, 0, colour, 0, 0);
        }
        const std::uint32_t q = std::uint32_t(4 * b);
        const std::uint32_t indices[6] = {q, q + 1, q + 2, q + 2, q + 1, q + 3};
        std::copy(indices, indices + 6, m->indexData.begin() + 6 * b);
    }
    m->drawVertexCount = 4 * kBars;
    m->drawPrimitiveCount = 2 * kBars;
    m->lighting = 0;
    m->culling = 0;
    m->textures.assign(1, model::TextureSlot{});
    m->textureCount = 1;
    model::ComputeMeshBounds(m);
    if (!vantor::objects::object::FinishNewObject(object, 1)) return nullptr;
    return model::FindObjectRecord(object);
}

// A wall between room cell (c, r) and its neighbour on side +x (face 4) or +z (face 1).
struct InnerWall {
    int column, row, face;
    int valueB = vantor::objects::world::kValueBSolid;  // 1: a grille
};

struct ModuleLevel {
    std::vector<std::string> rows;  // row r is z, column c is x
    std::vector<InnerWall> walls = {};
    DWORD floorColour = 0xFF808080u, wallColour = 0xFF4060A0u;
};

inline bool RoomCell(const ModuleLevel& level, int c, int r) {
    return r >= 0 && r < int(level.rows.size()) && c >= 0 && c < int(level.rows[std::size_t(r)].size()) &&
           level.rows[std::size_t(r)][std::size_t(c)] == '.';
}

inline float CellLowX(int c) { return 100.0f * float(c) - 100.0f; }
inline float CellLowZ(int r) { return 100.0f * float(r) - 100.0f; }
inline D3DXVECTOR3 CellCentre(int c, int r) { return {CellLowX(c) + 50, 50, CellLowZ(r) + 50}; }

// Adds the level's panels to the world as objects from firstObject up; the next free number.
inline int AddModuleLevel(const ModuleLevel& level, int firstObject = 1000) {
    int next = firstObject;
    auto add = [&](model::ObjectRecord* r, int valueB) {
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(AddStaticObject(next, 0, next, 0, valueB), 1) << "panel " << next;
        ++next;
    };
    for (int r = 0; r < int(level.rows.size()); ++r)
        for (int c = 0; c < int(level.rows[std::size_t(r)].size()); ++c) {
            if (!RoomCell(level, c, r)) continue;
            const float x0 = CellLowX(c), z0 = CellLowZ(r), x1 = x0 + 100, z1 = z0 + 100;
            add(MakePanel(next, {x0, 0, z0}, {x1, 0, z1}, level.floorColour), 2);
            add(MakePanel(next, {x0, 100, z0}, {x1, 100, z1}, level.floorColour), 2);
            if (!RoomCell(level, c - 1, r)) add(MakePanel(next, {x0, 0, z0}, {x0, 100, z1}, level.wallColour), 2);
            if (!RoomCell(level, c + 1, r)) add(MakePanel(next, {x1, 0, z0}, {x1, 100, z1}, level.wallColour), 2);
            if (!RoomCell(level, c, r - 1)) add(MakePanel(next, {x0, 0, z0}, {x1, 100, z0}, level.wallColour), 2);
            if (!RoomCell(level, c, r + 1)) add(MakePanel(next, {x0, 0, z1}, {x1, 100, z1}, level.wallColour), 2);
        }
    for (const InnerWall& w : level.walls) {
        const float x0 = CellLowX(w.column), z0 = CellLowZ(w.row), x1 = x0 + 100, z1 = z0 + 100;
        const D3DXVECTOR3 low = w.face == 4 ? D3DXVECTOR3(x1, 0, z0) : D3DXVECTOR3(x0, 0, z1);
        const D3DXVECTOR3 high = w.face == 4 ? D3DXVECTOR3(x1, 100, z1) : D3DXVECTOR3(x1, 100, z1);
        add(w.valueB == 1 ? MakeGrille(next, low, high, level.wallColour)
                          : MakePanel(next, low, high, level.wallColour),
            w.valueB);
    }
    return next;
}

// The index of the node holding a point (bounds included), -1 for none.
inline int NodeAt(const D3DXVECTOR3& p) {
    const auto& nodes = World().Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const WorldNode& n = *nodes[i];
        if (p.x > n.minimum.x && p.y > n.minimum.y && p.z > n.minimum.z && p.x < n.maximum.x && p.y < n.maximum.y &&
            p.z < n.maximum.z)
            return int(i);
    }
    return -1;
}

inline std::set<int> VisitedNodes() {
    std::set<int> out;
    const auto& nodes = World().Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->visited) out.insert(int(i));
    return out;
}

class WorldTest : public render_test::RenderTest {
public:
    void SetUp() override {
        render_test::RenderTest::SetUp();
        ASSERT_NE(vantor::objects::object::GetStaticWorld(), nullptr);
    }
    // Camera 0 at eye looking toward target, 90 degrees wide, far enough for the level.
    static void LookFrom(const D3DXVECTOR3& eye, float angleY, float angleX = 0) {
        PositionCamera(0, eye.x, eye.y, eye.z);
        SetCameraAngles(0, angleX, angleY, 0);
        SetCameraRange(0, 1, 5000);
    }
};

}  // namespace world_test
