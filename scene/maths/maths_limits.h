// Error numbers and texts of the 3D maths library.
#pragma once

namespace vantor::maths {

constexpr int kErrorVector = 7801;  // kind mismatch, or a missing vector operand
constexpr int kErrorMatrix = 7802;  // a missing matrix operand of a matrix command

constexpr const char* kFailedVector = "Failed to create vector";
constexpr const char* kFailedMatrix = "Failed to create matrix";

}  // namespace vantor::maths
