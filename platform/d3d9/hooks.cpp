// Test hooks of the device: loss and creation failure on request, present and draw logs,
// frames read back.
#include <cstdio>

#include "platform/base/regular_file.h"
#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9::hooks {

namespace {
// A simulated loss has two flags. ForceDeviceLoss sets the first and clears the second,
// AllowDeviceReset sets the second while a loss is active, and EndLoss clears both.
bool lossActive = false;
bool resetAllowed = false;
vantor::testing::DeviceCreationFailure creationFailure = vantor::testing::DeviceCreationFailure::None;
HRESULT creationFailureResult = D3DERR_NOTAVAILABLE;
std::vector<vantor::testing::PresentRecord> presentLog;
int drawCalls = 0;
SDL_Window* windowOverride = nullptr;
// These are plain pointers without a reference count. DeviceGone must be called before a device
// dies, or the frame readers below would follow a dangling pointer.
Device* lastPresenter = nullptr;
Device* liveDevice = nullptr;
// The last presenter's frame once it is gone. Never destroyed: a device released by another
// static's destructor at exit still writes it.
vantor::testing::FramePixels& keptFrame = *new vantor::testing::FramePixels;
std::function<void(D3DCAPS9&)> capsEdit;
bool dxtDecodeForced = false;
vantor::testing::DxtUploadCounts dxtUploads;
vantor::testing::SurfaceLockTransfers lockTransfers;
bool presentedFramesKept = false;
}  // namespace

bool LossActive() { return lossActive; }
bool ResetAllowed() { return resetAllowed; }
void EndLoss() {
    lossActive = false;
    resetAllowed = false;
}
vantor::testing::DeviceCreationFailure CreationFailure() { return creationFailure; }
HRESULT CreationFailureResult() { return creationFailureResult; }

// A null rectangle is recorded through its flag, so a test can tell a present without a rectangle
// from one with an empty rectangle.
void RecordPresent(const RECT* source, const RECT* dest) {
    vantor::testing::PresentRecord record;
    if (source) {
        record.hasSource = true;
        record.source = *source;
    }
    if (dest) {
        record.hasDest = true;
        record.dest = *dest;
    }
    // Bounded, so that a long headless run does not grow without end.
    if (presentLog.size() >= 4096) presentLog.erase(presentLog.begin(), presentLog.begin() + 2048);
    presentLog.push_back(record);
}

void CountDrawCall() { ++drawCalls; }
SDL_Window* WindowOverride() { return windowOverride; }
void SetLastPresenter(Device* device) { lastPresenter = device; }
void SetLiveDevice(Device* device) { liveDevice = device; }

// Must run while the device can still read its window pixels. The last presenter's final frame is
// copied to keptFrame, which LastPresentedFrame returns from then on until another device
// presents.
void DeviceGone(Device* device) {
    if (device == lastPresenter) {
        keptFrame = device->ReadWindowPixels();
        lastPresenter = nullptr;
    }
    if (device == liveDevice) liveDevice = nullptr;
}

Device* LiveDevice() { return liveDevice; }
void SetLoss(bool active, bool allowReset) {
    lossActive = active;
    resetAllowed = allowReset;
}
void SetCreationFailure(vantor::testing::DeviceCreationFailure failure, HRESULT result) {
    creationFailure = failure;
    creationFailureResult = result;
}
const std::vector<vantor::testing::PresentRecord>& Presents() { return presentLog; }
void ClearPresents() { presentLog.clear(); }
int DrawCalls() { return drawCalls; }
void ClearDrawCalls() { drawCalls = 0; }
void SetWindowOverride(SDL_Window* window) { windowOverride = window; }
Device* LastPresenter() { return lastPresenter; }
// The edit works on a copy, so the adapter's own caps stay as they are. With no edit installed
// they pass through unchanged, and setting an empty function removes an edit.
D3DCAPS9 EffectiveCaps(const D3DCAPS9& adapterCaps) {
    D3DCAPS9 caps = adapterCaps;
    if (capsEdit) capsEdit(caps);
    return caps;
}
void SetCapsEdit(std::function<void(D3DCAPS9&)> edit) { capsEdit = std::move(edit); }
const vantor::testing::FramePixels& KeptFrame() { return keptFrame; }
bool KeepsPresentedFrames() { return presentedFramesKept; }
bool DxtDecodeForced() { return dxtDecodeForced; }
// The conditional picks the counter itself, not its value, so the increment lands in dxtUploads.
void CountDxtUpload(bool compressed) { ++(compressed ? dxtUploads.compressed : dxtUploads.decoded); }
void CountLockTransfer(long long read, long long uploaded) {
    lockTransfers.read += read;
    lockTransfers.uploaded += uploaded;
}

}  // namespace vantor::d3d9::hooks

namespace vantor::testing {

using namespace vantor::d3d9;

FramePixels LastPresentedFrame() {
    if (Device* device = hooks::LastPresenter()) return device->ReadWindowPixels();
    return hooks::KeptFrame();
}

// Reads the live device's back buffer, which may hold drawing that was never presented;
// LastPresentedFrame reads the window image instead. With no device, or no back buffer to be had,
// the result is an empty frame.
FramePixels ReadBackBuffer() {
    Device* device = hooks::LiveDevice();
    if (!device) return {};
    ComRef<IDirect3DSurface9> target;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, target.Put())) || !target) return {};
    return device->ReadSurfacePixels(static_cast<Surface*>(target.Get()));
}

// Writes a binary PPM: a text header, then three bytes per pixel. Pixels are 0xAARRGGBB and alpha
// is dropped, so 0xFF204060 is written as 20 40 60. The pixel count is not compared with width and
// height here.
bool WriteFramePpm(const FramePixels& frame, const char* path) {
    std::FILE* file = vantor::platform::OpenRegularFile(path ? path : "", "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", frame.width, frame.height);
    for (uint32_t pixel : frame.pixels) {
        unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    // Buffered bytes may reach the disk only at the close, so a failing close counts as a failed
    // write.
    return std::fclose(file) == 0;
}

void ForceDeviceLoss() { hooks::SetLoss(true, false); }

// Does nothing without an active loss, so a permission cannot be left behind for a later one.
// Forcing a loss again withdraws it.
void AllowDeviceReset() {
    if (hooks::LossActive()) hooks::SetLoss(true, true);
}

bool DeviceLossActive() { return hooks::LossActive(); }

void ForceDeviceCreationFailure(DeviceCreationFailure failure, HRESULT result) {
    hooks::SetCreationFailure(failure, result);
}

// This is the live log, not a copy: later presents change it and may move its records. Copy it to
// compare before and after.
const std::vector<PresentRecord>& PresentLog() { return hooks::Presents(); }
void ClearPresentLog() { hooks::ClearPresents(); }
int DrawCallCount() { return hooks::DrawCalls(); }
void ResetDrawCallCount() { hooks::ClearDrawCalls(); }
void SetDeviceWindowOverride(SDL_Window* window) { hooks::SetWindowOverride(window); }

void OverrideCaps(std::function<void(D3DCAPS9&)> edit) { hooks::SetCapsEdit(std::move(edit)); }

void ForceDxtDecode(bool force) { hooks::dxtDecodeForced = force; }
DxtUploadCounts DxtUploads() { return hooks::dxtUploads; }
void ResetDxtUploads() { hooks::dxtUploads = {}; }
SurfaceLockTransfers LockTransfers() { return hooks::lockTransfers; }
void ResetLockTransfers() { hooks::lockTransfers = {}; }
void KeepPresentedFrames(bool keep) { hooks::presentedFramesKept = keep; }

// The counters below belong to the live device and read as 0 when there is none, so a test cannot
// tell a missing device from an idle one by them.
int ProgramCompileCount() {
    Device* device = hooks::LiveDevice();
    return device ? device->programCompiles() : 0;
}

int WaitingDrawCount() {
    Device* device = hooks::LiveDevice();
    return device ? device->waitingDraws() : 0;
}

bool DrawsIntoWindow() {
    Device* device = hooks::LiveDevice();
    return device && device->drawsIntoWindow();
}

int CachedProgramCount() {
    Device* device = hooks::LiveDevice();
    return device ? device->programCount() : 0;
}

}  // namespace vantor::testing
