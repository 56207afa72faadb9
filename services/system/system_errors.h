// Error numbers and limits of the system library.
#pragma once

namespace vantor::system {

inline constexpr int kErrorChecklistNotThere = 9001;  // index below 1 or above the capacity
inline constexpr int kErrorChecklistIndex = 9002;     // index above the count
inline constexpr int kErrorChecklistNoStrings = 9003;
inline constexpr int kErrorChecklistNoValues = 9004;
inline constexpr int kErrorNoChecklist = 9005;
inline constexpr int kErrorDllLoad = 9701;  // soft
inline constexpr int kErrorDllSlotEmpty = 9702;
inline constexpr int kErrorDllSlotInUse = 9703;
inline constexpr int kErrorDllNoFunction = 9704;
inline constexpr int kErrorDllSlot = 9705;

inline constexpr int kHighestDllSlot = 255;
inline constexpr int kMaxDllArguments = 10;
inline constexpr int kMaxDllName = 259;

}  // namespace vantor::system
