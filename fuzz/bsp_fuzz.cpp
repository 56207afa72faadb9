// The BSP level reader over arbitrary bytes: a level either reads, and then every face and
// patch index it holds is walked, or is refused.
#include <cstddef>
#include <cstdint>

#include "levels/bsp/bsp_level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantor::levels::bsp;
    LevelData level;
    if (ReadBspLevel(data, size, level) != BspError::kNone) return 0;
    // What a read level promises: every index lies inside its table.
    unsigned sum = 0;
    for (const WorldFace& face : level.worldFaces) {
        for (int32_t i = 0; i < face.vertexCount; ++i) sum += level.vertices[face.firstVertex + i].diffuse;
        for (int32_t i = 0; i < face.indexCount; ++i)
            sum += level.vertices[face.firstVertex + level.indices[face.firstIndex + i]].diffuse;
        if (face.patch >= 0)
            for (uint16_t index : level.patches[face.patch].indices)
                sum += level.patches[face.patch].vertices[index].diffuse;
    }
    for (const Leaf& leaf : level.leaves)
        for (int32_t i = 0; i < leaf.leafFaceCount; ++i)
            sum += level.worldFaces[level.leafFaces[leaf.firstLeafFace + i]].type;
    GroupFaces(level.worldFaces);
    return static_cast<int>(sum & 0);
}
