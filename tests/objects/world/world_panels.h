// Wall and floor panels of module levels, for the world tests and benchmarks: one quad a mesh,
// unlit, drawn from both sides, in one colour.
#pragma once

#include <algorithm>
#include <cstdint>

#include "objects/model/mesh_data.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"

namespace world_panels {

namespace model = vantor::objects::model;

constexpr DWORD kColourVertexFvf = 0x152;  // position, normal, colour, one texture set

// A quad spanning low..high, flat on the axis where they are equal: unlit, both sides drawn,
// in one colour.
inline bool FillPanel(model::MeshRecord* m, D3DXVECTOR3 low, D3DXVECTOR3 high, DWORD colour) {
    if (!model::SetupMesh(m, kColourVertexFvf, 4, 6)) return false;
    const int flat = low.x == high.x ? 0 : low.y == high.y ? 1 : 2;
    const int u = flat == 0 ? 1 : 0, v = flat == 2 ? 1 : 2;
    float n[3] = {0, 0, 0};
    n[flat] = 1;
    for (int c = 0; c < 4; ++c) {
        float p[3] = {low.x, low.y, low.z};
        p[u] = (c & 1) ? (&high.x)[u] : (&low.x)[u];
        p[v] = (c & 2) ? (&high.x)[v] : (&low.x)[v];
        model::WriteMeshVertex(m, c, p[0], p[1], p[2], n[0], n[1], n[2], colour, float(c & 1), float(c >> 1));
    }
    const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, m->indexData.begin());
    m->drawVertexCount = 4;
    m->drawPrimitiveCount = 2;
    m->lighting = 0;
    m->culling = 0;
    m->textures.assign(1, model::TextureSlot{});
    m->textureCount = 1;
    model::ComputeMeshBounds(m);
    return true;
}

// One panel added to the world as a passing object (made, added, deleted), with the entry's
// value A and B; the object number moves on to the next.
inline void AddPanelToWorld(int& object, D3DXVECTOR3 low, D3DXVECTOR3 high, DWORD colour, int valueA, int valueB) {
    model::ObjectRecord* r = model::NewObject(object, "panel");
    if (!r) return;
    FillPanel(r->root->mesh, low, high, colour);
    vantor::objects::object::FinishNewObject(object, 1);
    AddStaticObject(object, 0, valueA, 0, valueB);
    DeleteObject(object);
    ++object;
}

}  // namespace world_panels
