// Native object blocks: read, and what reads is written and read again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "objects/formats/vxo_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    if (!vantor::objects::formats::ParseVxoBlock(data, size, object)) return 0;
    std::vector<uint8_t> block;
    if (!vantor::objects::formats::BuildVxoBlock(*object, block)) return 0;
    std::unique_ptr<vantor::objects::model::ObjectRecord> again;
    if (!vantor::objects::formats::ParseVxoBlock(block.data(), block.size(), again)) std::abort();
    return 0;
}
