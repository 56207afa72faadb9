// FVF codes and vertex declarations to attribute slots.
#include "platform/d3d9/vertex_input.h"

#include <algorithm>

namespace vantor::d3d9 {

// Turns an FVF code or a list of declaration elements into one VertexLayout that says which
// stream, type and offset feed each slot. LayoutFromFvf works the offsets out by adding up element
// sizes, while LayoutFromDeclaration takes them from the elements. Both then call Finish, which
// derives the signature, stream mask and valid flag from the slots, so it has to run after the
// last slot change. The two type tables answer 0 for a type they don't list.
int DeclTypeComponents(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 1;
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_FLOAT16_2: return 2;
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N: return 3;
        case D3DDECLTYPE_FLOAT4:
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_SHORT4:
        case D3DDECLTYPE_UBYTE4N:
        case D3DDECLTYPE_SHORT4N:
        case D3DDECLTYPE_USHORT4N:
        case D3DDECLTYPE_FLOAT16_4: return 4;
        default: return 0;
    }
}

// Bytes and components are separate questions: D3DDECLTYPE_UDEC3 packs three components into 4
// bytes, and D3DDECLTYPE_D3DCOLOR four into the same 4.
int DeclTypeBytes(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N:
        case D3DDECLTYPE_FLOAT16_2: return 4;
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_SHORT4:
        case D3DDECLTYPE_SHORT4N:
        case D3DDECLTYPE_USHORT4N:
        case D3DDECLTYPE_FLOAT16_4: return 8;
        case D3DDECLTYPE_FLOAT3: return 12;
        case D3DDECLTYPE_FLOAT4: return 16;
        default: return 0;
    }
}

namespace {

void Finish(VertexLayout& layout) {
    uint32_t signature = layout.pretransformed ? 1u : 0u;
    // The order here fixes the signature bits: normal is bit 1, blend indices bit 5, with bit 0
    // taken by pretransformed.
    const int flags[] = {kNormalSlot, kDiffuseSlot, kSpecularSlot, kPointSizeSlot, kBlendIndicesSlot};
    for (int i = 0; i < 5; ++i)
        if (layout.slots[flags[i]].present()) signature |= 2u << i;
    // Three bits per coordinate set, from bit 6 up to bit 29. A layout with position, normal and
    // one two-component set gives 2 + (2 << 6) = 130.
    for (int i = 0; i < 8; ++i) signature |= uint32_t(layout.texSize[i] & 7) << (6 + 3 * i);
    layout.signature = signature;
    layout.streamMask = 0;
    for (const VertexAttribute& a : layout.slots)
        if (a.present()) layout.streamMask |= 1u << a.stream;
    layout.valid = layout.slots[kPositionSlot].present();
}

}  // namespace

VertexLayout LayoutFromFvf(DWORD fvf) {
    VertexLayout layout;
    // An FVF vertex lies in stream 0 with no padding, so each put starts where the previous one
    // ended and the order of calls is the memory order.
    auto put = [&](int slot, BYTE type, UINT& offset) {
        layout.slots[slot] = {0, type, offset};
        offset += UINT(DeclTypeBytes(type));
    };
    UINT offset = 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
        case D3DFVF_XYZ: put(kPositionSlot, D3DDECLTYPE_FLOAT3, offset); break;
        case D3DFVF_XYZRHW:
            layout.pretransformed = true;
            put(kPositionSlot, D3DDECLTYPE_FLOAT4, offset);
            break;
        case D3DFVF_XYZW: put(kPositionSlot, D3DDECLTYPE_FLOAT4, offset); break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5: {
            put(kPositionSlot, D3DDECLTYPE_FLOAT3, offset);
            int betas = int((position - D3DFVF_XYZRHW) / 2);  // XYZB1 is 6, XYZB5 is 14
            bool indexed = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            // With a LASTBETA flag the last beta holds the indices, not a weight. XYZB4 with
            // LASTBETA_UBYTE4 has three weights at 12, indices at 24, and the next element at 28.
            int weights = indexed ? betas - 1 : betas;
            if (weights > 0) {
                layout.blendWeights = std::min(weights, 4);
                // Relies on D3DDECLTYPE_FLOAT1 to FLOAT4 being consecutive values.
                layout.slots[kBlendWeightSlot] = {0, BYTE(D3DDECLTYPE_FLOAT1 + layout.blendWeights - 1), offset};
            }
            // Steps over the unclamped count: XYZB5 without indices feeds four weights but still
            // occupies 20 bytes.
            offset += UINT(4 * weights);
            if (indexed) {
                BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
                put(kBlendIndicesSlot, type, offset);
            }
            break;
        }
        // Returns before Finish, so valid stays false and the signature 0.
        default: return layout;  // no position: nothing to draw
    }
    if (fvf & D3DFVF_NORMAL) put(kNormalSlot, D3DDECLTYPE_FLOAT3, offset);
    if (fvf & D3DFVF_PSIZE) put(kPointSizeSlot, D3DDECLTYPE_FLOAT1, offset);
    if (fvf & D3DFVF_DIFFUSE) put(kDiffuseSlot, D3DDECLTYPE_D3DCOLOR, offset);
    if (fvf & D3DFVF_SPECULAR) put(kSpecularSlot, D3DDECLTYPE_D3DCOLOR, offset);
    // The count field can hold up to 15; the clamp keeps texSize and the texture slots in bounds.
    int texCount = std::min(8, int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT));
    for (int i = 0; i < texCount; ++i) {
        // Indexed by the set's two-bit format code, where 0 means two floats and 3 means one.
        static const int sizes[4] = {2, 3, 4, 1};
        layout.texSize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        put(kTexSlot0 + i, BYTE(D3DDECLTYPE_FLOAT1 + layout.texSize[i] - 1), offset);
    }
    layout.fvfSize = offset;
    Finish(layout);
    return layout;
}

VertexLayout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
    VertexLayout layout;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // Stream 0xFF marks the end of a declaration; elements after it are ignored.
        if (e.Stream == 0xFF) break;
        int slot = -1;
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITIONT: layout.pretransformed = true; [[fallthrough]];
            case D3DDECLUSAGE_POSITION: slot = e.UsageIndex == 0 ? kPositionSlot : -1; break;
            case D3DDECLUSAGE_NORMAL: slot = e.UsageIndex == 0 ? kNormalSlot : -1; break;
            case D3DDECLUSAGE_PSIZE: slot = kPointSizeSlot; break;
            case D3DDECLUSAGE_COLOR:
                slot = e.UsageIndex == 0 ? kDiffuseSlot : e.UsageIndex == 1 ? kSpecularSlot : -1;
                break;
            case D3DDECLUSAGE_TEXCOORD:
                // Higher indices have neither a slot nor a texSize entry, so they are dropped.
                if (e.UsageIndex < 8) {
                    slot = kTexSlot0 + e.UsageIndex;
                    layout.texSize[e.UsageIndex] = DeclTypeComponents(e.Type);
                }
                break;
            case D3DDECLUSAGE_BLENDWEIGHT:
                slot = kBlendWeightSlot;
                layout.blendWeights = DeclTypeComponents(e.Type);
                break;
            case D3DDECLUSAGE_BLENDINDICES: slot = kBlendIndicesSlot; break;
            case D3DDECLUSAGE_TANGENT: slot = e.UsageIndex == 0 ? kTangentSlot : -1; break;
            case D3DDECLUSAGE_BINORMAL: slot = e.UsageIndex == 0 ? kBinormalSlot : -1; break;
            default: break;  // the rest no program reads
        }
        // When two elements map to the same slot, the later one wins.
        if (slot >= 0) layout.slots[slot] = {int(e.Stream), e.Type, e.Offset};
    }
    // Done before Finish so that a dropped binormal doesn't add its stream to the mask.
    if (layout.slots[kPointSizeSlot].present()) layout.slots[kBinormalSlot] = {};
    Finish(layout);
    return layout;
}

}  // namespace vantor::d3d9
