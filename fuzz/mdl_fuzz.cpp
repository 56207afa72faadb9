// MDL studio models: the header, bones, sequence, textures and strips read, the bones sampled
// and the object built; the skins resampled.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/mdl_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block;
    const bool converted = vantor::objects::formats::ConvertMDLBytes(data, size, block);
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    const bool loaded = vantor::objects::formats::ConvertMDLBytes(data, size, object);
    vantor::fuzz::FinishHandedObject(converted, block, loaded, std::move(object));
    std::vector<vantor::objects::formats::MDLSkinPicture> skins;
    vantor::objects::formats::ReadMDLSkins(data, size, skins);
    return 0;
}
