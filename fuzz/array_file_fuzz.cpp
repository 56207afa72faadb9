// Array files (binary records, or lines for string arrays) loaded into an array of a shape
// chosen by the first two input bytes; whatever loads must save and load back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/support/arrays.h"

namespace {

// Type codes: element bytes x 10 + element type (2 is a string; 9 cannot be saved).
constexpr int kTypeCodes[] = {11, 21, 41, 42, 43, 81, 84, 85, 19, 10};
int errorWord = 0;

const char* StringAt(DynamicArray array, uint32_t k) {
    char* text;
    std::memcpy(&text, array[k], sizeof text);
    return text ? text : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::core::SetErrorHandler(&errorWord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    using vantor::support::ArrayHeader;
    using vantor::support::kStringElement;
    const int code = kTypeCodes[data[0] % (sizeof kTypeCodes / sizeof kTypeCodes[0])];
    const int last = data[1] % 64;
    std::string path = vantor::fuzz::InputFile("input.arr", data + 2, size - 2);
    std::string again = vantor::fuzz::Scratch().File("again.arr");

    DynamicArray loaded = DimArray(nullptr, code, last);
    DynamicArray reloaded = DimArray(nullptr, code, last);
    if (!loaded || !reloaded) std::abort();
    const DynamicArrayHeader shape = *ArrayHeader(loaded);
    const bool strings = shape.elementType == kStringElement;
    errorWord = 0;
    LoadArrayFromFile(path.c_str(), loaded);
    if (errorWord == 0 && shape.elementType < 9) {
        SaveArrayToFile(again.c_str(), loaded);
        if (errorWord != 0) std::abort();
        LoadArrayFromFile(again.c_str(), reloaded);
        if (errorWord != 0) std::abort();
        for (uint32_t k = 0; k < shape.count; ++k) {
            bool same = strings ? std::strcmp(StringAt(loaded, k), StringAt(reloaded, k)) == 0
                                : std::memcmp(loaded[k], reloaded[k], shape.elementSize) == 0;
            if (!same) std::abort();
        }
    }
    for (DynamicArray array : {loaded, reloaded}) {
        if (strings) {
            for (uint32_t k = 0; k < shape.count; ++k) {
                char* text;
                std::memcpy(&text, array[k], sizeof text);
                if (text) AllocOrFreeString(&text, 0);
            }
        }
        FreeArray(array);
    }
    return 0;
}
