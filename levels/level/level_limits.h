// Error numbers and limits of the level library, named once.
#pragma once

#include <cstddef>

namespace vantor::levels::level {

inline constexpr int kErrorLoadFailed = 7151;  // no loader attempt read the level
inline constexpr int kErrorIllegalSlot = 7154;

inline constexpr int kSlotCount = 25;  // 0..24; only the sphere commands take slot 0
inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 24;
inline constexpr float kDefaultTolerance = 0.003f;
// Folders this far below the level's folder are not searched for packages.
inline constexpr int kMaxPackageSearchDepth = 175;
// The package search reads at most this many folder entries and keeps this many packages.
inline constexpr std::size_t kMaxPackageSearchEntries = 100000;
inline constexpr std::size_t kMaxFoundPackages = 4096;

inline constexpr int kWorldNone = 0;
inline constexpr int kWorldPackage = 3;

}  // namespace vantor::levels::level
