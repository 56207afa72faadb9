// Test hook of the light mapper: the lumel blocks of each mesh as its faces were lit, before
// the atlas packs (and softens) them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "objects/model/records.h"

namespace vantor::testing {

// blocks: one block of lumelSize x lumelSize colours a face, rows of lumelSize; flags: 1 for
// a face with a shadowed lumel. Null: no observer.
using LumelObserver =
    std::function<void(const vantor::objects::model::MeshRecord* mesh, int lumelSize,
                       const std::vector<std::uint32_t>& blocks, const std::vector<std::uint8_t>& flags)>;
void SetLumelObserver(LumelObserver observer);

}  // namespace vantor::testing
