// MDL studio models: the header, bones, sequence, textures and strips read, the bones sampled
// and the object built; the skins resampled.
#include <cstdint>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/mdl_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block;
    if (vantor::objects::formats::ConvertMDLBytes(data, size, block)) vantor::fuzz::FinishConvertedObject(block);
    std::vector<vantor::objects::formats::MDLSkinPicture> skins;
    vantor::objects::formats::ReadMDLSkins(data, size, skins);
    return 0;
}
