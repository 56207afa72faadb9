// 3DS files: the chunk tree read into X text, and the text through the X converter.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/x_converter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::objects::formats::Set3DSTrace(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (!vantor::objects::formats::Convert3DSToXText(data, size, text)) return 0;
    std::vector<uint8_t> block;
    if (vantor::objects::formats::ConvertXBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), block))
        vantor::fuzz::FinishConvertedObject(block);
    return 0;
}
