// What loading does with a converter's object after the conversion, without a device: the
// object finished as a new object is (frame list, bones bound, animation keys prepared,
// vertices kept, bounds), so the fuzzer reaches the costs a converted file puts on the load;
// and the object a load is handed checked against the converter's block.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "objects/formats/vxo_format.h"
#include "objects/model/bounds.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"

namespace vantor::fuzz {

inline void FinishObject(std::unique_ptr<vantor::objects::model::ObjectRecord> object) {
    namespace model = vantor::objects::model;
    if (!model::BuildFrameList(object.get()) || object->frameList.empty()) return;
    model::ResetMeshListBoneLinks(object.get());
    model::BindMeshListBones(object.get(), object->root);
    model::PrepareObjectAnimation(object.get());
    for (model::MeshRecord* m : object->meshList) model::BackupMeshVertices(m);
    model::ComputeObjectBounds(object.get());
}

// The object a load is handed (the converter run a second time) takes the file exactly when
// the block does and writes that block's bytes; then it is finished as a load finishes it.
inline void FinishHandedObject(bool converted, const std::vector<uint8_t>& block, bool loaded,
                               std::unique_ptr<vantor::objects::model::ObjectRecord> object) {
    if (converted != loaded) std::abort();
    if (!loaded) return;
    std::vector<uint8_t> written;
    if (!vantor::objects::formats::BuildVxoBlock(*object, written) || written != block) std::abort();
    FinishObject(std::move(object));
}

}  // namespace vantor::fuzz
