// What loading does with a converter's block after the conversion, without a device: the
// block read into an object and the object finished as a new object is (frame list, bones
// bound, animation keys prepared, vertices kept, bounds), so the fuzzer reaches the costs a
// converted file puts on the load.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objects/formats/vxo_format.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"

namespace vantor::fuzz {

inline void FinishConvertedObject(const std::vector<uint8_t>& block) {
    namespace model = vantor::objects::model;
    std::unique_ptr<model::ObjectRecord> object;
    if (block.empty() || !vantor::objects::formats::ParseVxoBlock(block.data(), block.size(), object)) return;
    if (!model::BuildFrameList(object.get()) || object->frameList.empty()) return;
    model::ResetMeshListBoneLinks(object.get());
    model::BindMeshListBones(object.get(), object->root);
    model::PrepareObjectAnimation(object.get());
    for (model::MeshRecord* m : object->meshList) model::BackupMeshVertices(m);
    model::ComputeObjectBounds(object.get());
}

}  // namespace vantor::fuzz
