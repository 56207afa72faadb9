// Integer arithmetic that stops at the ends of the int range instead of overflowing:
// positions, sizes and movement totals come from callers and devices and may be extreme.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantor::platform {

constexpr int ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Truncates toward zero as a cast would; NaN gives 0.
inline int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

constexpr int SaturatingAdd(int a, int64_t b) { return ClampToInt(static_cast<int64_t>(a) + b); }

}  // namespace vantor::platform
