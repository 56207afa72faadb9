// MD3 part files: read, and what reads names only vertices it has; then converted as each
// part of a character.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/object_finish.h"
#include "objects/formats/md3_converter.h"
#include "objects/formats/md3_reader.h"

// The input must pass the part reader first, so the three-part conversion below runs only on bytes
// that form one readable part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::objects::formats::MD3Part part;
    if (!vantor::objects::formats::ReadMD3Part(data, size, part)) return 0;
    // Tags are stored per frame: 2 frames of 3 tags need 6 entries. Widening each count before
    // multiplying keeps the product out of 32-bit int arithmetic.
    if (part.tags.size() != std::size_t(part.frameCount) * std::size_t(part.tagCount)) std::abort();
    for (const auto& s : part.surfaces) {
        if (s.positions.size() != std::size_t(s.frameCount)) std::abort();
        for (const auto& t : s.triangles) {
            for (int32_t corner : t) {
                // Corners are signed, so both ends are tested: with 24 vertices, 0 to 23 pass and
                // -1 or 24 abort.
                if (corner < 0 || corner >= s.vertexCount) std::abort();
            }
        }
    }
    // The same bytes serve as all three parts, so one input reaches the conversion of each.
    const vantor::objects::formats::MD3PartBytes parts[3] = {{data, size}, {data, size}, {data, size}};
    std::vector<uint8_t> block;
    const bool converted = vantor::objects::formats::ConvertMD3Parts(parts, "models/fuzz", block);
    std::unique_ptr<vantor::objects::model::ObjectRecord> object;
    const bool loaded = vantor::objects::formats::ConvertMD3Parts(parts, "models/fuzz", object);
    vantor::fuzz::FinishHandedObject(converted, block, loaded, std::move(object));
    return 0;
}
