// Static-world companion files: read into a world without meshes, and what reads is written
// back byte for byte; what is refused leaves the world as it was.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "objects/world/static_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::objects::world::StaticWorld world;
    if (!world.ReadCompanionBytes(data, size)) {
        if (world.RootArea() || !world.Nodes().empty() || world.AreaCount() != 0) std::abort();
        return 0;
    }
    std::vector<uint8_t> again;
    world.WriteCompanionBytes(again);
    if (again != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}
