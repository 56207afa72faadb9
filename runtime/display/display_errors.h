// The display library's error numbers and limits, named once. Each error follows the
// warning text the library shows for it.
#pragma once

namespace vantor::display {

constexpr int kErrorInvalidResolution = 1501;       // "Invalid display resolution"
constexpr int kErrorInvalidDepth = 1502;            // "Invalid bit depth specified"
constexpr int kErrorInvalidWindowedFlag = 1503;     // "Invalid display mode specified"
constexpr int kErrorNo16BitMode = 1505;             // "Display mode not supported"
constexpr int kErrorNo32BitMode = 1507;             // "Display mode not supported"
constexpr int kErrorVertexProcessing = 1508;        // "Unknown vertex processing mode"
constexpr int kErrorInvalidLockable = 1509;         // "Invalid lockable flag"
constexpr int kErrorNoInterface = 1510;             // "Invalid D3D pointer for Setup ( )"
constexpr int kErrorDeviceInvalidCall = 1511;       // "Unable to create device", or no device
constexpr int kErrorDeviceNotAvailable = 1512;      // "Unable to create device"
constexpr int kErrorDeviceOutOfVideoMemory = 1513;  // "Unable to create device"
constexpr int kErrorDepth24 = 1514;                 // "Invalid bit depth specified"

// Window titles longer than this are cut.
constexpr int kTitleLength = 259;
// Excluded rectangles beyond this many are ignored: the cut grows with every overlapping pair.
constexpr int kMaxExcludedRectangles = 256;

}  // namespace vantor::display
