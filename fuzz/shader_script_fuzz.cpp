// The shader-script parser over arbitrary text, parsed twice into one list (the second pass
// meets every name as a duplicate).
#include <cstddef>
#include <cstdint>

#include "levels/shaders/shader_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantor::levels::shaders;
    ShaderList list;
    const char* text = reinterpret_cast<const char*>(data);
    list.Parse(text, size, "fuzz.pk3", "scripts/fuzz.shader");
    list.Parse(text, size, "fuzz.pk3", "scripts/again.shader");
    list.ResetTextureReferences();
    return 0;
}
