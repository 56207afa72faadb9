/*
 * Answers programs' questions about the screen, modes, adapters, frame rate and back buffer, and
 * passes gamma and render states to the device. Most of it reads the library's shared
 * DisplayState, and entries that need it do nothing or return a fallback when it or the device is
 * absent. The frame counter, the timer and the held back-buffer lock live here instead, as
 * file-wide values. The frame rate relies on BeginDisplayScene raising newFrame, and the lists go
 * out through the core's checklist: header first, then entries, then the count. Back-buffer values
 * are valid only between the lock and unlock calls.
 */
#include "runtime/display/display_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/time.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_state.h"

using vantor::display::BitsPerPixel;
using vantor::display::DisplayState;
using vantor::display::State;

namespace {

// Frames counted since lastUpdate, and the rate of the last finished span. As lastUpdate starts at
// 0 while the clock is a raw reading, the first counted frame normally ends a span at once: at a
// reading of 5000 seconds the rate is 1/5000, shown as 0.
struct FrameCounter {
    uint32_t frames = 0;
    float lastUpdate = 0.0f;
    float framesPerSecond = 0.0f;
};
FrameCounter frameCounter;

// All times are in seconds on the clock of Now(). While stopped is set, stopTime stands in for the
// clock; baseTime is the zero point for operation 5 and lastElapsed the previous reading for
// operation 6.
struct DisplayTimerState {
    bool frequencyAsked = false;
    LONGLONG frequency = 0;  // 0: no performance counter, timeGetTime instead
    bool stopped = false;
    double stopTime = 0.0;
    double baseTime = 0.0;
    double lastElapsed = 0.0;
};
DisplayTimerState timer;

// Filled from the surface description and the lock together; null bits means that nothing is held.
struct BackBufferLock {
    BYTE* bits = nullptr;
    int width = 0;
    int height = 0;
    int depth = 0;
    int pitch = 0;
};
BackBufferLock heldLock;

char adapterNameBuffer[256] = {};

IDirect3DDevice9* Device() {
    DisplayState* s = State();
    return s ? s->device.Get() : nullptr;
}

CoreRecord* Record() {
    DisplayState* s = State();
    return s ? s->core : nullptr;
}

// Seconds from an arbitrary start, so only differences mean much. The frequency is asked for once;
// a count of 25,000,000 at 10,000,000 a second gives 2.5.
double Now() {
    if (!timer.frequencyAsked) {
        LARGE_INTEGER frequency{};
        timer.frequency = QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
        timer.frequencyAsked = true;
    }
    if (timer.frequency > 0) {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        return static_cast<double>(count.QuadPart) / static_cast<double>(timer.frequency);
    }
    return timeGetTime() * 0.001;
}

// The lock is also dropped when the display surfaces are released for a rebuild; the held
// values only count while the library still holds the locked surface.
bool LockHeld() {
    DisplayState* s = State();
    if (!s || !s->readSurface || !s->readSurfaceLocked) heldLock = {};
    return heldLock.bits != nullptr;
}

// The argument is read before LockHeld() may clear heldLock, but a stale value never gets out: in
// that case the test fails and -1 is returned.
int HeldValue(int value) { return LockHeld() ? value : -1; }

// Without a device the value is dropped, not kept for a later one.
void SetState(D3DRENDERSTATETYPE state, int value) {
    if (IDirect3DDevice9* device = Device()) device->SetRenderState(state, static_cast<DWORD>(value));
}

// Points into the shared state, so the result must not be kept across a change to the adapter
// list. Null means no state or an index out of range.
const std::vector<D3DDISPLAYMODE>* AdapterModes(int adapter) {
    DisplayState* s = State();
    if (!s || adapter < 0 || adapter >= static_cast<int>(s->adapters.size())) return nullptr;
    return &s->adapters[static_cast<size_t>(adapter)].modes;
}

// The 15-bit formats count as 16 and R8G8B8 counts as 32. Any other depth asked for, 24 included,
// matches nothing.
bool HasDepth(D3DFORMAT format, int depth) {
    if (depth == 16) return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
    if (depth == 32) return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R8G8B8;
    return false;
}

void SetChecklistHeader(bool hasValues, bool hasStrings) {
    CoreRecord* record = GetCoreRecord();
    record->checklistHasValues = hasValues ? 1 : 0;
    record->checklistHasStrings = hasStrings ? 1 : 0;
}

// Called after the entries are written, so that the count covers only filled ones; a count of 0
// also marks the checklist as absent.
void SetChecklistCount(int count) {
    CoreRecord* record = GetCoreRecord();
    record->checklistCount = count;
    record->checklistPresent = count > 0 ? 1 : 0;
}

// The display library's own service wins over the core record's, and the built-in allocator is the
// last resort.
StringService Strings() {
    DisplayState* s = State();
    if (s && s->stringService) return s->stringService;
    if (s && s->core && s->core->stringService) return s->core->stringService;
    return AllocOrFreeString;
}

}  // namespace

namespace vantor::display {

float DisplayTimer(int operation) {
    // A stopped timer reads as stopTime, except for resuming (1) and the raw clock (4), which need
    // the real time. Stopping twice therefore keeps the first stop time.
    double now = (timer.stopped && operation != 1 && operation != 4) ? timer.stopTime : Now();
    switch (operation) {
        case 0:
            timer.baseTime = now;
            timer.lastElapsed = now;
            return 0.0f;
        case 1:
            // Moves the zero point forward by the length of the pause. With base 4, stopped at 10
            // and resumed at 15, the base becomes 9, so a reading at 16 gives 7: the 6 seconds
            // before the pause and 1 after it.
            if (timer.stopped) timer.baseTime += now - timer.stopTime;
            timer.stopped = false;
            // Keeps the pause out of the next operation 6 result.
            timer.lastElapsed = now;
            return 0.0f;
        case 2:
            timer.stopTime = now;
            timer.stopped = true;
            timer.lastElapsed = now;
            return 0.0f;
        // Steps a stopped timer on by a tenth of a second. On a running timer this has no effect,
        // as operation 2 overwrites stopTime before it is read.
        case 3: timer.stopTime += 0.1; return 0.0f;
        case 4: return static_cast<float>(now);
        // Subtracted as doubles and narrowed afterwards: near 100,000 seconds a float can only
        // step by 1/128 of a second.
        case 5: return static_cast<float>(now - timer.baseTime);
        case 6: {
            double elapsed = now - timer.lastElapsed;
            timer.lastElapsed = now;
            return static_cast<float>(elapsed);
        }
        default: return -1.0f;
    }
}

// Hands the previous string back to the string service with size 0, then asks the same service for
// a new one. The result is null if the service supplies no memory.
char* GetDisplayCardName(char* previous) {
    StringService strings = Strings();
    if (previous) strings(&previous, 0);
    DisplayState* s = State();
    // Without state only the terminator of the empty string is copied, which makes the name empty.
    std::memcpy(adapterNameBuffer, s ? s->currentAdapterName : "", s ? sizeof adapterNameBuffer : 1);
    adapterNameBuffer[sizeof adapterNameBuffer - 1] = 0;
    size_t length = std::strlen(adapterNameBuffer);
    char* result = nullptr;
    strings(&result, static_cast<int>(length + 1));
    if (result) std::memcpy(result, adapterNameBuffer, length + 1);
    return result;
}

}  // namespace vantor::display

int GetScreenWidth() { return Record() ? Record()->displayWidth : 0; }
int GetScreenHeight() { return Record() ? Record()->displayHeight : 0; }
int GetScreenDepth() { return State() ? State()->depth : 0; }

// Counts at most one frame per begun scene, because newFrame is cleared here; further calls in the
// same frame change nothing. The rate is renewed once more than a second has passed: 61 frames in
// 1.02 seconds give 59.8, returned as 59.
int GetScreenFps() {
    DisplayState* s = State();
    if (s && s->newFrame) {
        float t = vantor::display::DisplayTimer(4);
        ++frameCounter.frames;
        if (t - frameCounter.lastUpdate > 1.0f) {
            frameCounter.framesPerSecond = static_cast<float>(frameCounter.frames) / (t - frameCounter.lastUpdate);
            frameCounter.frames = 0;
            frameCounter.lastUpdate = t;
        }
        s->newFrame = false;
    }
    return static_cast<int>(frameCounter.framesPerSecond);
}

// Reading the flag clears it, so one activation is reported to one caller only.
int CheckWindowActivated() {
    CoreRecord* record = Record();
    if (!record || !record->windowActivated) return 0;
    record->windowActivated = 0;
    return 1;
}

int IsWindowedMode() { return State() && State()->windowed == 1 ? 1 : 0; }

int IsHardwareDevice() {
    IDirect3DDevice9* device = Device();
    D3DCAPS9 caps{};
    if (!device || FAILED(device->GetDeviceCaps(&caps))) return 0;
    return caps.DeviceType == D3DDEVTYPE_HAL ? 1 : 0;
}

// Needs an exact match of width, height and depth among adapter 0's modes; the refresh rate plays
// no part.
int CheckDisplayMode(int width, int height, int depth) {
    const auto* modes = AdapterModes(0);
    if (!modes) return 0;
    for (const D3DDISPLAYMODE& mode : *modes) {
        if (static_cast<int>(mode.Width) == width && static_cast<int>(mode.Height) == height &&
            HasDepth(mode.Format, depth))
            return 1;
    }
    return 0;
}

int GetDisplayModeCount() {
    const auto* modes = AdapterModes(0);
    return modes ? static_cast<int>(modes->size()) : 0;
}

int GetAdapterCount() {
    DisplayState* s = State();
    return s && s->d3d ? static_cast<int>(s->d3d->GetAdapterCount()) : 0;
}

// The index runs over adapter 0's full mode list, repeats included, not over the shortened list of
// ListDisplayModes. A bad index leaves the text untouched. The caller provides the buffer; 48
// bytes are enough for any line.
void GetDisplayModeText(int index, char* text) {
    const auto* modes = AdapterModes(0);
    if (!text || !modes || index < 0 || index >= static_cast<int>(modes->size())) return;
    const D3DDISPLAYMODE& mode = (*modes)[static_cast<size_t>(index)];
    bool deep = mode.Format == D3DFMT_R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 || mode.Format == D3DFMT_X8R8G8B8;
    char line[48];
    std::snprintf(line, sizeof line, "%ld x %ld x %ld", static_cast<long>(mode.Width), static_cast<long>(mode.Height),
                  deep ? 32L : 16L);
    std::strcpy(text, line);
}

void ListDisplayModes() {
    DisplayState* s = State();
    if (!s) return;
    const auto* source = AdapterModes(s->currentAdapter);
    // A copy, since repeats are struck out below by zeroing their size and the shared list must
    // stay whole.
    std::vector<D3DDISPLAYMODE> modes = source ? *source : std::vector<D3DDISPLAYMODE>{};
    // Of equal modes (they differ only in refresh rate or format) the last one stays.
    for (size_t i = 0; i < modes.size(); ++i) {
        // With three equal modes, the first matches the second and is struck, the second matches
        // the third and is struck, and the third finds no equal left.
        for (size_t j = 0; j < modes.size(); ++j) {
            if (i != j && modes[i].Width == modes[j].Width && modes[i].Height == modes[j].Height &&
                BitsPerPixel(modes[i].Format) == BitsPerPixel(modes[j].Format)) {
                modes[i].Width = modes[i].Height = 0;
                break;
            }
        }
    }
    auto listed = [](const D3DDISPLAYMODE& mode) { return mode.Width != 0 && BitsPerPixel(mode.Format) >= 16; };
    SetChecklistHeader(true, true);
    int count = 0;
    for (const D3DDISPLAYMODE& mode : modes) {
        if (!listed(mode)) continue;
        // Stops at the first entry that cannot be provided; count then still equals the number of
        // entries written.
        if (!EnsureChecklistEntry(static_cast<unsigned>(count), 32)) break;
        ChecklistEntry& entry = GetCoreRecord()->checklist[count];
        int bits = BitsPerPixel(mode.Format);
        entry.valueA = static_cast<int32_t>(mode.Width);
        entry.valueB = static_cast<int32_t>(mode.Height);
        entry.valueC = bits;
        // The capacity excludes the terminator, while snprintf's limit includes it, hence the
        // added one.
        std::snprintf(entry.string, entry.stringCapacity + 1, "%dx%dx%d", entry.valueA, entry.valueB, bits);
        ++count;
    }
    SetChecklistCount(count);
}

void ListDisplayCards() {
    DisplayState* s = State();
    if (!s) return;
    // The longest name is found first so that the room requested for each entry fits any of the
    // names.
    size_t longest = 0;
    for (const auto& adapter : s->adapters) longest = std::max(longest, std::strlen(adapter.name));
    SetChecklistHeader(false, true);
    int count = 0;
    for (const auto& adapter : s->adapters) {
        if (!EnsureChecklistEntry(static_cast<unsigned>(count), static_cast<unsigned>(longest))) break;
        ChecklistEntry& entry = GetCoreRecord()->checklist[count];
        std::snprintf(entry.string, entry.stringCapacity + 1, "%s", adapter.name);
        ++count;
    }
    SetChecklistCount(count);
}

char* GetDisplayCardName() { return vantor::display::GetDisplayCardName(nullptr); }

// The values are stored even without a device, so GetGamma reports them either way. Each ramp
// entry is its index times the value: 256 gives 65280 at index 255, while 300 reaches the 65535
// limit from index 219 on.
void SetGamma(int red, int green, int blue) {
    DisplayState* s = State();
    if (!s) return;
    s->gammaRed = red;
    s->gammaGreen = green;
    s->gammaBlue = blue;
    if (!s->device) return;
    // Entries beyond the 16-bit range stay at its ends rather than wrapping round.
    auto entry = [](int i, int value) {
        // Widened before multiplying, as 255 times a large int would overflow an int.
        long long v = static_cast<long long>(i) * value;
        return static_cast<WORD>(std::clamp<long long>(v, 0, 65535));
    };
    D3DGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = entry(i, red);
        ramp.green[i] = entry(i, green);
        ramp.blue[i] = entry(i, blue);
    }
    s->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// One null pointer is enough to refuse the call, and then none of the three is written.
void GetGamma(int* red, int* green, int* blue) {
    if (!red || !green || !blue) {
        ShowRuntimeWarning("Invalid pointers passed to GetGamma");
        return;
    }
    DisplayState* s = State();
    if (!s) return;
    *red = s->gammaRed;
    *green = s->gammaGreen;
    *blue = s->gammaBlue;
}

void SetDitherState(int value) { SetState(D3DRS_DITHERENABLE, value); }
void SetShadeState(int value) { SetState(D3DRS_SHADEMODE, value); }
void SetLightingState(int value) { SetState(D3DRS_LIGHTING, value); }
void SetCullState(int value) { SetState(D3DRS_CULLMODE, value); }
void SetSpecularState(int value) { SetState(D3DRS_SPECULARENABLE, value); }
void SetRenderStateValue(int state, int value) { SetState(static_cast<D3DRENDERSTATETYPE>(state), value); }

// Does nothing while a surface is already held, so a second call keeps the first lock. On failure
// nothing is stored and the getters go on returning -1. Direct3D 9 refuses the lock unless the
// back buffer was made lockable.
void LockBackBufferForReading() {
    DisplayState* s = State();
    if (!s || !s->device || s->readSurface) return;
    ComRef<IDirect3DSurface9> surface;
    if (FAILED(s->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface.Put())) || !surface) return;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK)) ||
        !locked.pBits)
        return;
    // Stored only once the lock has succeeded, because LockHeld() takes the surface and its flag
    // as proof that the pointer is valid.
    s->readSurface = std::move(surface);
    s->readSurfaceLocked = true;
    heldLock.bits = static_cast<BYTE*>(locked.pBits);
    heldLock.width = static_cast<int>(desc.Width);
    heldLock.height = static_cast<int>(desc.Height);
    heldLock.depth = BitsPerPixel(desc.Format);
    // Bytes from one row to the next, which may exceed width times pixel size; row y starts at
    // bits plus y times pitch.
    heldLock.pitch = locked.Pitch;
}

void UnlockBackBufferForReading() {
    DisplayState* s = State();
    if (!s || !s->readSurface) return;
    // Must come before the reference is dropped below, as the unlock goes through that surface.
    if (s->readSurfaceLocked) s->readSurface->UnlockRect();
    s->readSurfaceLocked = false;
    heldLock = {};
    s->readSurface.Reset();
}

// The 64-bit result holds a pointer of either build width; -1 means no lock, as with the other
// back-buffer getters.
int64_t GetBackBufferPointer() {
    return LockHeld() ? static_cast<int64_t>(reinterpret_cast<intptr_t>(heldLock.bits)) : -1;
}
int GetBackBufferWidth() { return HeldValue(heldLock.width); }
int GetBackBufferHeight() { return HeldValue(heldLock.height); }
int GetBackBufferDepth() { return HeldValue(heldLock.depth); }
int GetBackBufferPitch() { return HeldValue(heldLock.pitch); }

bool SetDisplayDebug() {
    ShowRuntimeWarning("SetDisplayDebug mode disabled");
    return true;
}

void DisplayNoOp() {}

void UnsupportedDisplayCommand1() { ReportRuntimeError(vantor::core::kErrorNotSupported); }
void UnsupportedDisplayCommand2() { ReportRuntimeError(vantor::core::kErrorNotSupported); }
void UnsupportedDisplayCommand3() { ReportRuntimeError(vantor::core::kErrorNotSupported); }
int UnsupportedDisplayQuery() {
    ReportRuntimeError(vantor::core::kErrorNotSupported);
    return 0;
}

CoreRecord* GetDisplayCoreRecord() { return Record(); }
