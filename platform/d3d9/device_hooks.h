// Test hooks of the Direct3D 9 device: frames read back as pixels, forced device loss and
// creation failure, a log of presents and draw calls, a caps override, a count of program
// compiles, a recording decorator of the device and a switch forcing the DXT decode path. Used only by tests and
// headless runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct SDL_Window;

namespace vantor::testing {

// Pixels as D3DCOLOR values (0xAARRGGBB), top row first, width * height of them.
struct FramePixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The largest difference of two colours in one of their red, green and blue channels.
inline int ChannelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int apart = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        most = std::max(most, apart < 0 ? -apart : apart);
    }
    return most;
}

// The window contents after the last Present of any device (empty before the first one). A
// device drawing straight into its window keeps them only until it draws the next frame
// (empty after that), unless presented frames are kept.
FramePixels LastPresentedFrame();
// While on, a device drawing straight into its window copies each frame it presents (one
// frame-sized copy in GL), so LastPresentedFrame still answers with it after the next frame has
// begun, as a program reading it between its frames needs. Off by default.
void KeepPresentedFrames(bool keep);
// The current back buffer of the live device (empty without one).
FramePixels ReadBackBuffer();
// Writes a frame as a PNG-free portable pixmap (P6), for looking at a failing test.
bool WriteFramePpm(const FramePixels& frame, const char* path);
// Writes a frame as an 8-bit RGB PNG (what VANTOR_CAPTURE writes for each presented frame).
bool WriteFramePng(const FramePixels& frame, const char* path);
// Writes the window image of the device that presented last to the folder VANTOR_CAPTURE
// names, as frame-<number in six digits>.png (the folder is made when its parent exists);
// false when no folder is named or nothing was presented. Headless runs call it once a frame.
bool CaptureWindowFrame(int number);

// Device loss: after ForceDeviceLoss every device reports D3DERR_DEVICELOST from Present and
// TestCooperativeLevel, and CreateDevice/Reset fail with it; after AllowDeviceReset they
// report D3DERR_DEVICENOTRESET and a Reset or a new device ends the loss.
void ForceDeviceLoss();
void AllowDeviceReset();
bool DeviceLossActive();

enum class DeviceCreationFailure {
    None,
    All,                      // every CreateDevice fails
    HardwareVertexProcessing  // only devices asking for hardware (or mixed) vertex processing fail
};
// Makes CreateDevice fail with the given result until set back to None.
void ForceDeviceCreationFailure(DeviceCreationFailure failure, HRESULT result = D3DERR_NOTAVAILABLE);

struct PresentRecord {
    bool hasSource = false;
    RECT source{};
    bool hasDest = false;
    RECT dest{};
};
// Every Present since the last ClearPresentLog, successful or not, with its rectangles (the
// latest few thousand).
const std::vector<PresentRecord>& PresentLog();
void ClearPresentLog();

// DrawPrimitive, DrawIndexedPrimitive and the UP forms counted since the last reset.
int DrawCallCount();
void ResetDrawCallCount();

// The window a device draws to when its HWND has no SDL window of its own (null: the device
// makes a hidden one of the back buffer's size).
void SetDeviceWindowOverride(SDL_Window* window);

// Whether the live device now draws its back buffer straight into its window's framebuffer
// (a real window of the back buffer's size whose swaps keep their buffers) rather than into a
// framebuffer object copied at each present.
bool DrawsIntoWindow();

// Fixed-function programs generated and kept so far by the live device.
int CachedProgramCount();
// Programs the live device has compiled and linked since it was made (its warm-up included).
int ProgramCompileCount();
// Indexed draws the live device holds back, to be drawn together at the next state change.
int WaitingDrawCount();

// One call to a device: its method and its arguments as text (pointers as addresses, matrices,
// rectangles and viewports as their values).
struct DeviceCall {
    std::string method;
    std::vector<std::string> arguments;
};
// A device that forwards every call to `inner` and appends it to `log` first; it holds a
// reference to `inner` until its own last release.
IDirect3DDevice9* CreateRecordingDevice(IDirect3DDevice9* inner, std::vector<DeviceCall>* log);

// Edits the capabilities every Direct3D interface and device reports and obeys (texture size
// limits, power-of-two textures, ...), so that a caller's paths for weaker hardware can be
// tested; an empty function restores the adapter's own caps.
void OverrideCaps(std::function<void(D3DCAPS9&)> edit);

// DXT textures made while forced keep only decoded 32-bit texels in GL, as on a context
// without S3TC; otherwise they keep their blocks where the context offers S3TC.
void ForceDxtDecode(bool force);
// Uploads of DXT texture levels to GL since the last reset, by the form they went up in.
struct DxtUploadCounts {
    int compressed = 0;
    int decoded = 0;
};
DxtUploadCounts DxtUploads();
void ResetDxtUploads();

// Pixels that locks of GL-backed render targets read back from GL and uploaded at their
// unlocks, since the last reset.
struct SurfaceLockTransfers {
    long long read = 0;
    long long uploaded = 0;
};
SurfaceLockTransfers LockTransfers();
void ResetLockTransfers();

}  // namespace vantor::testing
