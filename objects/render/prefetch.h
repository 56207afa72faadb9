// Loops over many objects spend most of their time waiting for each object's records (the
// object, its first frame, that frame's mesh, the mesh's texture slots and buffer slot, the
// device buffers) to come from memory, one after another. Walking a list, this asks for the
// records of the objects a few places ahead, one link of the chain per place, so that each
// link's pointer has already arrived when the next link is asked for.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "objects/model/records.h"
#include "objects/render/buffers.h"

namespace vantor::objects::render {

namespace prefetch_detail {

// A prefetch has no effect the compiler can see, so a function made only of prefetches
// counts as one without effects, and its calls are deleted unused: every function here is
// inlined before that can happen.

// The first lines of a device buffer object: its count, size and place in the GL store.
constexpr std::size_t kDeviceBufferBytes = 192;
// What a draw reads of a frame (its mesh slots, switches, combined and world matrices) and of
// a mesh (its format, slots, switches and material); the rest of each record waits.
constexpr std::size_t kFrameDrawBytes = offsetof(vantor::objects::model::FrameRecord, user);
constexpr std::size_t kMeshDrawBytes = offsetof(MeshRecord, vertexBackup);
// Of an object: its lists and switches, and its placement up to the turn the draw compares.
constexpr std::size_t kObjectHeadBytes = offsetof(ObjectRecord, bounds);
constexpr std::size_t kObjectPlacementBytes = offsetof(vantor::objects::model::PositionBlock, attachTarget);

template <std::size_t Bytes, std::size_t... Line>
[[gnu::always_inline]] inline void LinesOf(const char* c, std::index_sequence<Line...>) {
    (__builtin_prefetch(c + Line * 64), ...);
    // A record seldom starts on a line: its last line may lie past the whole lines counted.
    __builtin_prefetch(c + Bytes - 1);
}

template <std::size_t Bytes>
[[gnu::always_inline]] inline void Lines(const void* p) {
    if (p) LinesOf<Bytes>(static_cast<const char*>(p), std::make_index_sequence<(Bytes + 63) / 64>{});
}

[[gnu::always_inline]] inline void Object(const vantor::objects::model::ObjectRecord* o) {
    Lines<kObjectHeadBytes>(o);
    Lines<kObjectPlacementBytes>(&o->transform);
}

[[gnu::always_inline]] inline const vantor::objects::model::ObjectRecord* Source(
    const vantor::objects::model::ObjectRecord* o) {
    return o->instanceSource ? o->instanceSource : o;
}

[[gnu::always_inline]] inline const vantor::objects::model::FrameRecord* FirstFrame(
    const vantor::objects::model::ObjectRecord* o) {
    const auto* s = Source(o);
    return s->frameList.empty() ? nullptr : s->frameList[0];
}

[[gnu::always_inline]] inline const vantor::objects::model::MeshRecord* FirstMesh(
    const vantor::objects::model::ObjectRecord* o) {
    const auto* f = FirstFrame(o);
    return f ? f->mesh : nullptr;
}

}  // namespace prefetch_detail

// Call Ahead(i) at the top of the visit of list[i].
class ObjectPrefetch {
public:
    static constexpr std::ptrdiff_t kDepth = 6;

    [[gnu::always_inline]] explicit ObjectPrefetch(const std::vector<ObjectRecord*>& list) : list_(list) {
        // The first objects get no head start: their chains are asked for at once.
        for (std::ptrdiff_t i = -kDepth; i < 0; ++i) Ahead(i);
    }

    [[gnu::always_inline]] void Ahead(std::ptrdiff_t i) {
        using namespace prefetch_detail;
        // Each step reads only what the step before asked for, a visit earlier.
        if (const ObjectRecord* o = At(i + 6)) Object(o);
        if (const ObjectRecord* o = At(i + 5)) {
            const ObjectRecord* s = Source(o);
            if (s != o) Object(s);
            Lines<sizeof(void*)>(s->frameList.data());
        }
        if (const ObjectRecord* o = At(i + 4)) Lines<kFrameDrawBytes>(FirstFrame(o));
        if (const ObjectRecord* o = At(i + 3)) Lines<kMeshDrawBytes>(FirstMesh(o));
        if (const ObjectRecord* o = At(i + 2)) {
            if (const MeshRecord* m = FirstMesh(o)) {
                Lines<sizeof(vantor::objects::model::TextureSlot)>(m->textures.data());
                Lines<sizeof(BufferSlot)>(SlotOf(m));
            }
        }
        if (const ObjectRecord* o = At(i + 1)) {
            if (const BufferSlot* slot = SlotOf(FirstMesh(o))) {
                Lines<kDeviceBufferBytes>(slot->vertexBuffer);
                Lines<kDeviceBufferBytes>(slot->indexBuffer);
            }
        }
    }

private:
    [[gnu::always_inline]] const ObjectRecord* At(std::ptrdiff_t i) const {
        return i >= 0 && std::size_t(i) < list_.size() ? list_[std::size_t(i)] : nullptr;
    }
    const std::vector<ObjectRecord*>& list_;
};

}  // namespace vantor::objects::render
