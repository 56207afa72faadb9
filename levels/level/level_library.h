// Lifecycle entries and wiring of the level library. The level takes no part in device
// refreshes: its textures are all managed.
#pragma once

#include "levels/bsp/bsp_level.h"
#include "levels/shaders/shader_scripts.h"
#include "levels/textures/level_textures.h"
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
// What the BSP reader said of the last member it read.
bsp::BspError LastLevelReadError();
struct LevelCounts {
    std::size_t faces, vertices, lightmaps, shaders, leaves, groups, textures;
};
LevelCounts CurrentLevelCounts();
// For benchmarks: the loaded level, its shader list and textures, as the level pass sees them.
struct LevelView {
    const bsp::LevelData* level;
    const shaders::ShaderList* shaders;
    const textures::LevelTextureManager* textures;
};
LevelView CurrentLevelView();

}  // namespace vantor::levels::level
