// Where each vertex element lies: the layout an FVF code or a vertex declaration describes,
// as GL attribute slots, streams and offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9 {

// The vertex elements a layout places; each but the binormal's is also its GL attribute
// location. Tangents and binormals feed shaders only.
enum AttributeSlot : int {
    kPositionSlot = 0,
    kNormalSlot = 1,
    kDiffuseSlot = 2,
    kSpecularSlot = 3,
    kPointSizeSlot = 4,
    kTexSlot0 = 5,  // to 12
    kBlendWeightSlot = 13,
    kBlendIndicesSlot = 14,
    kTangentSlot = 15,
    kBinormalSlot = 16,
    kSlotCount = 17
};

// GL guarantees 16 attribute locations, one fewer than the slots: the binormal shares the
// point size's, and a declaration that has both feeds the point size there.
inline constexpr int kAttributeLocations = 16;
constexpr int AttributeLocation(int slot) { return slot == kBinormalSlot ? int(kPointSizeSlot) : slot; }

struct VertexAttribute {
    int stream = -1;  // -1: absent
    BYTE type = D3DDECLTYPE_UNUSED;
    UINT offset = 0;
    bool present() const { return stream >= 0; }
};

struct VertexLayout {
    bool valid = false;
    bool pretransformed = false;
    VertexAttribute slots[kSlotCount];
    int texSize[8] = {};     // components of each coordinate set, 0 when absent
    int blendWeights = 0;    // floats of blend weight per vertex
    UINT streamMask = 0;     // streams read
    UINT fvfSize = 0;        // bytes of an FVF vertex (0 for declarations)
    uint32_t signature = 0;  // the program-relevant part, for the program key
};

VertexLayout LayoutFromFvf(DWORD fvf);
VertexLayout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements);
// Components of a declaration type (0 for unknown types).
int DeclTypeComponents(BYTE type);
int DeclTypeBytes(BYTE type);

}  // namespace vantor::d3d9
