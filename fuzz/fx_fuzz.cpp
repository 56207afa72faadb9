// Effect text through the front end: parsed, or refused with messages of the compiler's form.
#include <cstdint>
#include <string>

#include "platform/d3dxeffect/fx_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::d3dxeffect::FxEffect effect;
    std::string errors;
    bool parsed = vantor::d3dxeffect::ParseEffect("fuzz.fx", data, size, effect, errors);
    if (!parsed && errors.find("fuzz.fx(") != 0) __builtin_trap();
    if (parsed && !errors.empty()) __builtin_trap();
    return 0;
}
