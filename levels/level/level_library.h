// Lifecycle entries and wiring of the level library. The level takes no part in device
// refreshes: its textures are all managed.
#pragma once

#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"

namespace vantor::levels::level {

void Constructor(HMODULE first, HMODULE second, HMODULE third, HMODULE fourth);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void WorldPrePass();
void WorldRenderPass();
void WorldPostPass();

void Wire(vantor::core::LibrarySlotTable& table);

// For tests: the world type, the level-present flag and the loaded record's counts.
int WorldType();
bool LevelPresent();
struct LevelCounts {
    std::size_t faces, vertices, lightmaps, shaders, leaves, groups, textures;
};
LevelCounts CurrentLevelCounts();

}  // namespace vantor::levels::level
