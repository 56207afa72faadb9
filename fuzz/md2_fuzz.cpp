// MD2 models: the header, sections and frames read and the object built.
#include <cstdint>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/md2_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block;
    if (vantor::objects::formats::ConvertMD2Bytes(data, size, block)) vantor::fuzz::FinishConvertedObject(block);
    return 0;
}
