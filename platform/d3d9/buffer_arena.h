// Shared GL stores for static vertex and index buffers: each buffer takes a range of a few
// large GL buffers, so that drawing one mesh after another binds nothing new and a draw
// differs from the last only in its base vertex and index offset. Dynamic and large buffers
// keep GL buffers of their own.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::d3d9 {

// Bytes of one shared store, and the largest buffer placed in one.
constexpr uint32_t kArenaStoreBytes = 4u << 20;
constexpr uint32_t kArenaLargestBuffer = 256u << 10;

class BufferArena {
public:
    struct Range {
        GLuint buffer = 0;  // the store's GL name; 0 for no range
        uint32_t offset = 0;
        uint32_t size = 0;
        int store = -1;
    };

    // A range of size bytes starting at a multiple of alignment, filled from bytes; false when
    // the buffer is too large for a shared store.
    bool Place(uint32_t size, uint32_t alignment, const void* bytes, Range& out);
    void Free(Range& range);
    // The stores' GL buffers deleted (their context still current); every range is void.
    void ReleaseGl();

private:
    struct Store {
        GLuint buffer = 0;
        std::vector<std::pair<uint32_t, uint32_t>> free;  // (offset, size), by offset
    };
    std::vector<Store> stores_;
};

}  // namespace vantor::d3d9
