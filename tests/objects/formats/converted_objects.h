// The object a converter's native block holds, as the loader makes it (frame lists built),
// and the floats of one of its vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"

namespace converted_objects {

// Null when the conversion failed or its block does not parse.
inline std::unique_ptr<vantor::objects::model::ObjectRecord> ObjectOfBlock(bool converted,
                                                                           const std::vector<uint8_t>& block) {
    if (!converted) return nullptr;
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    if (!vantor::objects::formats::ParseVxoBlock(block.data(), block.size(), object)) return nullptr;
    vantor::objects::model::BuildFrameList(object.get());
    return object;
}

inline const float* Vertex(const vantor::objects::model::MeshRecord& mesh, int v) {
    return reinterpret_cast<const float*>(mesh.vertexData.data() + std::size_t(v) * std::size_t(mesh.stride));
}

}  // namespace converted_objects
