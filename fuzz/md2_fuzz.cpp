// MD2 models: the header, sections and frames read and the object built.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/md2_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block;
    const bool converted = vantor::objects::formats::ConvertMD2Bytes(data, size, block);
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    const bool loaded = vantor::objects::formats::ConvertMD2Bytes(data, size, object);
    vantor::fuzz::FinishHandedObject(converted, block, loaded, std::move(object));
    return 0;
}
