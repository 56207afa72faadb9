// The record pool: places taken lowest first, whole lines, blocks given back when empty; the
// object records made through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "objects/model/record_pool.h"
#include "objects/model/records.h"

namespace {

using vantor::objects::model::RecordPool;

// Distances are taken between integers, because subtracting pointers to separate objects is
// undefined.
std::uintptr_t At(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(RecordPool, RecordsMadeInTurnLieInTurnAndFreedPlacesAreTakenLowestFirst) {
    // Lines are 64 bytes, so 100 becomes 128, the distance checked between neighbours below.
    RecordPool pool(100);  // rounded up to two lines
    std::vector<void*> taken;
    for (int i = 0; i < 10; ++i) taken.push_back(pool.Take());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(At(taken[size_t(i)]) % 64, 0u);
        if (i > 0) {
            EXPECT_EQ(At(taken[size_t(i)]) - At(taken[size_t(i - 1)]), 128u) << i;
        }
    }
    pool.Give(taken[7]);
    pool.Give(taken[3]);
    // The count of 8 shows that the repeated give was not counted. Were the place listed as free
    // twice, two later calls could receive the same memory.
    pool.Give(taken[3]);  // a second give of the same place changes nothing
    EXPECT_EQ(pool.Count(), 8u);
    EXPECT_EQ(pool.Take(), taken[3]);
    EXPECT_EQ(pool.Take(), taken[7]);
    // Both gaps are filled by now, so the next place is the one behind the tenth.
    EXPECT_EQ(At(pool.Take()), At(taken[9]) + 128);
    EXPECT_EQ(pool.Count(), 11u);
}

TEST(RecordPool, PlacesFreedInFullBlocksAreTakenLowestFirstBeforeNewOnes) {
    RecordPool pool(64);
    std::vector<void*> taken;
    for (int i = 0; i < 512; ++i) taken.push_back(pool.Take());  // two blocks, full
    // Blocks come from the heap in no fixed order, so lowest first means lowest by address, not by
    // the order of taking.
    std::sort(taken.begin(), taken.end());
    pool.Give(taken[300]);
    pool.Give(taken[0]);
    EXPECT_EQ(pool.Take(), taken[0]);
    EXPECT_EQ(pool.Take(), taken[300]);
    // Both blocks of 256 are full again, so this place must come from a new block.
    void* fresh = pool.Take();
    EXPECT_EQ(std::find(taken.begin(), taken.end(), fresh), taken.end());
    EXPECT_EQ(pool.Count(), 513u);
}

TEST(RecordPool, ManyBlocksGivenBackInAnyOrderAreTakenAgainLowestFirst) {
    RecordPool pool(sizeof(std::uint64_t));
    std::vector<void*> taken;
    // At 256 places to a block this spreads over eight blocks.
    for (int i = 0; i < 2000; ++i) {
        auto* p = static_cast<std::uint64_t*>(pool.Take());
        ASSERT_NE(p, nullptr);
        *p = std::uint64_t(i);  // each place is its own
        taken.push_back(p);
    }
    // Read back after every place has been written, so two records sharing memory would show as an
    // overwritten number.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(*static_cast<std::uint64_t*>(taken[size_t(i)]), std::uint64_t(i));
    std::vector<void*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::shuffle(taken.begin(), taken.end(), std::mt19937(7));
    for (void* p : taken) pool.Give(p);
    EXPECT_EQ(pool.Count(), 0u);
    // One block is kept; the others went back to the heap. Places come ascending again.
    void* previous = pool.Take();
    for (int i = 1; i < 300; ++i) {
        void* next = pool.Take();
        // Places 255 and 256 lie in different blocks, and the distance between blocks is up to the
        // heap, so that step is not checked.
        if (i % 256 != 0) {
            EXPECT_EQ(At(next) - At(previous), 64u) << i;
        }
        previous = next;
    }
    EXPECT_EQ(pool.Count(), 300u);
    pool.Give(nullptr);
    int local = 0;
    // The pool must recognise its own addresses before it touches a place, since this pointer
    // belongs to none of its blocks.
    pool.Give(&local);  // not the pool's: left alone
    EXPECT_EQ(pool.Count(), 300u);
}

#if !VANTOR_RECORD_POOL_OFF
// Built only while the pool is on; otherwise nothing would place the records side by side.
TEST(RecordPool, ObjectFrameAndMeshRecordsMadeInTurnLieInTurn) {
    using namespace vantor::objects::model;
    std::vector<std::unique_ptr<ObjectRecord>> objects;
    std::vector<std::unique_ptr<FrameRecord>> frames;
    std::vector<std::unique_ptr<MeshRecord>> meshes;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(std::make_unique<ObjectRecord>());
        frames.push_back(std::make_unique<FrameRecord>());
        // The nothrow form of new is a separate operator, so it needs its own route into the pool.
        meshes.push_back(std::unique_ptr<MeshRecord>(new (std::nothrow) MeshRecord));
    }
    for (int i = 1; i < 4; ++i) {
        // Sizes are rounded up to whole lines: a record of 100 bytes would take (100 + 63) / 64 *
        // 64 = 128.
        EXPECT_EQ(At(objects[size_t(i)].get()) - At(objects[size_t(i - 1)].get()),
                  (sizeof(ObjectRecord) + 63) / 64 * 64);
        EXPECT_EQ(At(frames[size_t(i)].get()) - At(frames[size_t(i - 1)].get()), (sizeof(FrameRecord) + 63) / 64 * 64);
        EXPECT_EQ(At(meshes[size_t(i)].get()) - At(meshes[size_t(i - 1)].get()), (sizeof(MeshRecord) + 63) / 64 * 64);
    }
    EXPECT_EQ(meshes[2]->lighting, 1);  // constructed in place as ever
    void* freed = objects[1].get();
    objects[1].reset();
    // The temporary lives until the end of the expression, so its address is compared while it
    // still holds the freed place.
    EXPECT_EQ(static_cast<void*>(std::make_unique<ObjectRecord>().get()), freed);
}
#endif

}  // namespace
