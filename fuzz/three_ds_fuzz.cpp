// 3DS files: the chunk tree read into X text, and the text through the X converter.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/x_converter.h"

// Turns the input into X text once, then runs that text through both forms of the X converter, one
// filling a byte block and one an object record. Both results go with their success flags to the
// shared finishing step. Input the 3DS reader refuses ends there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::objects::formats::Set3DSTrace(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (!vantor::objects::formats::Convert3DSToXText(data, size, text)) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> block;
    const bool converted = vantor::objects::formats::ConvertXBytes(bytes, text.size(), block);
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    const bool loaded = vantor::objects::formats::ConvertXBytes(bytes, text.size(), object);
    vantor::fuzz::FinishHandedObject(converted, block, loaded, std::move(object));
    return 0;
}
