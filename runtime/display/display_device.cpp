// The display library's device side: the interface and adapter information, mode
// validation, the device and the refresh round.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/win32/kernel.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_errors.h"
#include "runtime/display/display_hooks.h"
#include "runtime/display/display_state.h"
#include "runtime/display/window_commands.h"

namespace vantor::display {
namespace {

// Null until Constructor has made it and again after Destructor. A reference taken from it dies
// with the reset, and Constructor replaces it with a new object.
std::unique_ptr<DisplayState> state;

void* LookUpExport(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
ExportLookup exportLookup = LookUpExport;

HWND ParentFromNumber(int id) { return reinterpret_cast<HWND>(static_cast<intptr_t>(id)); }
ParentWindowResolver parentResolver = ParentFromNumber;

constexpr D3DFORMAT kModeFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5,
                                      D3DFMT_A1R5G5B5, D3DFMT_R5G6B5,   D3DFMT_A2R10G10B10};

// D3DFORMAT values in order of preference: FindDepthStencilFormat returns the first one the
// adapter accepts.
constexpr DWORD kDepthStencilCandidates[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 41,
                                             50, 51, 52, 60, 61, 62, 63, 64, 70, 71, 73, 80, 77, 79};

void Fail(const char* text, int code) {
    ShowRuntimeWarning(text);
    ReportRuntimeError(code);
}

// When no candidate fits, the earlier format stays instead of being overwritten with
// D3DFMT_UNKNOWN.
void ChooseDepthStencilFormat(DisplayState& s) {
    D3DFORMAT format = vantor::display::FindDepthStencilFormat(s.d3d.Get(), s.backBufferFormat);
    if (format != D3DFMT_UNKNOWN) s.depthStencilFormat = format;
}

// Searches adapter 0 alone, in list order. Without exact, a mode must be larger in both
// directions: for 1000 by 700, a list of 800x600, 1024x768 and 1280x1024 gives 1024x768, while a
// 1000x768 mode would not do, as its width is only equal. The first fit wins, not the smallest.
// The pointer is into the mode list, so it is invalid once FindHardWareInfo fills the list again.
const D3DDISPLAYMODE* FindMode(const DisplayState& s, int width, int height, int depth, bool exact) {
    if (s.adapters.empty()) return nullptr;
    for (const D3DDISPLAYMODE& mode : s.adapters[0].modes) {
        if (BitsPerPixel(mode.Format) != depth) continue;
        auto w = static_cast<int>(mode.Width);
        auto h = static_cast<int>(mode.Height);
        if (exact ? (w == width && h == height) : (w > width && h > height)) return &mode;
    }
    return nullptr;
}

}  // namespace

DisplayState* State() { return state.get(); }

// Reads the flags the device was set up with, because Setup can drop the lockable flag even when
// s.lockable asks for it.
bool BackBufferLockable() {
    const DisplayState* s = state.get();
    return s && s->device && s->presentParameters &&
           (s->presentParameters->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
}

void SetExportLookup(ExportLookup lookup) { exportLookup = lookup ? lookup : LookUpExport; }

void SetParentWindowResolver(ParentWindowResolver resolver) { parentResolver = resolver ? resolver : ParentFromNumber; }

// Both checks are needed: the first says the format can be a depth surface in this display format,
// the second that it works together with a back buffer of that format. D3DFMT_UNKNOWN means that
// none passed or that there is no interface.
D3DFORMAT FindDepthStencilFormat(IDirect3D9* d3d, D3DFORMAT backBufferFormat) {
    if (!d3d) return D3DFMT_UNKNOWN;
    for (DWORD candidate : kDepthStencilCandidates) {
        auto format = static_cast<D3DFORMAT>(candidate);
        if (SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, backBufferFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, format)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, backBufferFormat, backBufferFormat, format)))
            return format;
    }
    return D3DFMT_UNKNOWN;
}

// Formats not listed here give 0, which no accepted mode request can match. Unused bits count, so
// X1R5G5B5 is 16 and X8R8G8B8 is 32.
int BitsPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_G16R16: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8: return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_A8P8:
        case D3DFMT_P8:
        case D3DFMT_L8:
        case D3DFMT_A4L4: return 8;
        default: return 0;
    }
}

// --- lifecycle -----------------------------------------------------------------------

BYTE Constructor() {
    Destructor();  // a second construction starts from a released device
    // A failed mode change in an earlier display may have left the flag on, which would keep the
    // frame loop from running library passes.
    vantor::core::SetLibrariesReleased(false);
    state = std::make_unique<DisplayState>();
    DisplayState& s = *state;
    s.d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!s.d3d) {
        ShowRuntimeWarning("Unable to create Direct3D interface");
        state.reset();
        return 0;
    }
    s.adapters.resize(s.d3d->GetAdapterCount());
    s.renderWindow = GetForegroundWindow();
    FindHardWareInfo();
    s.currentAdapter = 0;
    if (!s.adapters.empty()) std::memcpy(s.currentAdapterName, s.adapters[0].name, sizeof s.currentAdapterName);
    if (FAILED(s.d3d->GetAdapterDisplayMode(0, &s.desktopMode)))
        ShowRuntimeWarning("Failed to get adapter display mode");
    // The desktop's screen saver is the user's setting; the engine leaves it alone.
    return 1;
}

// Does nothing without a state, which lets Constructor call it first. The order follows ownership:
// surfaces held from the device, then the device, then the interface that made it.
void Destructor() {
    if (!state) return;
    DisplayState& s = *state;
    ReleaseDisplaySurfaces();
    s.presentParameters.reset();
    s.device.Reset();
    s.d3d.Reset();
    state.reset();
}

void SetErrorHandler(int* errorWord) { vantor::core::sharedErrorPointer = errorWord; }

// Works in two steps. Mode 0, used while the window opens, stores the record and its window; mode
// 1 picks up the string service and, if a device exists, clears the display and fetches its
// surfaces. Other modes are ignored. The record is kept by pointer, so it has to outlive its use
// here.
void PassCoreData(CoreRecord* record, int mode) {
    if (!state || (mode != 0 && mode != 1)) return;
    DisplayState& s = *state;
    s.core = record;
    if (mode == 0) {
        s.ownWindow = record ? record->window : nullptr;
        ReadEmbeddingSettings();
        return;
    }
    s.stringService = record ? record->stringService : nullptr;
    if (s.device) {
        ClearDisplay(0, 0, 0);
        RestoreDisplaySurfaces();
    }
}

// Needs a constructed state, which it does not test. A failed query only warns, so the remaining
// fields and adapters are still filled.
void FindHardWareInfo() {
    DisplayState& s = *state;
    if (!s.d3d) {
        ShowRuntimeWarning("Invalid D3D device for FindHardWareInfo");
        return;
    }
    for (size_t a = 0; a < s.adapters.size(); ++a) {
        AdapterRecord& record = s.adapters[a];
        auto adapter = static_cast<UINT>(a);
        if (FAILED(s.d3d->GetAdapterDisplayMode(adapter, &record.desktopMode)))
            ShowRuntimeWarning("Failed to get adapter display mode");
        if (FAILED(s.d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &record.caps)))
            ShowRuntimeWarning("Failed to get device caps");
        if (FAILED(s.d3d->GetAdapterIdentifier(adapter, 0, &record.identifier)))
            ShowRuntimeWarning("Failed to get adapter identifier");
        // At most 255 bytes, so the name is terminated whatever the description holds.
        std::memcpy(record.name, record.identifier.Description, sizeof record.name - 1);
        record.name[sizeof record.name - 1] = 0;

        size_t estimate = 0;
        for (D3DFORMAT format : kModeFormats) estimate += s.d3d->GetAdapterModeCount(adapter, format);
        record.modes.clear();
        record.modes.reserve(estimate);
        // Of a run of modes that differ only in refresh rate, the first is kept.
        for (D3DFORMAT format : kModeFormats) {
            // Starting over for each format keeps the same size under two formats as two entries.
            // Width 0 and -1 bits match no real mode, so the first one counts as different.
            UINT previousWidth = 0, previousHeight = 0;
            int previousBits = -1;
            UINT count = s.d3d->GetAdapterModeCount(adapter, format);
            for (UINT m = 0; m < count && record.modes.size() < estimate; ++m) {
                D3DDISPLAYMODE mode{};
                if (FAILED(s.d3d->EnumAdapterModes(adapter, format, m, &mode))) {
                    ShowRuntimeWarning("Failed to enumerate adapter display modes");
                    continue;
                }
                int bits = BitsPerPixel(mode.Format);
                // Only neighbours are compared: 1024x768 at 60, 75 and 85 Hz in a row leaves one
                // entry, with the 60 Hz rate.
                bool differs = mode.Width != previousWidth || mode.Height != previousHeight || bits != previousBits;
                previousWidth = mode.Width;
                previousHeight = mode.Height;
                previousBits = bits;
                if (differs) record.modes.push_back(mode);
            }
        }
        record.modeCount = static_cast<int>(record.modes.size());
    }
}

// --- modes and the device ------------------------------------------------------------

namespace {

// Width and height are those of the adapter mode to use; the surplus is what they exceed the
// request by. A request for 1000 by 700 met by 1024 by 768 has surpluses 24 and 68, and both are 0
// for an exact match.
struct ModeChoice {
    int width, height, depth, surplusWidth, surplusHeight, vertexProcessing;
};

// Checks a requested mode and resolves it against the adapter's modes; reports the refusal
// and changes nothing else.
bool CheckMode(const DisplayState& s, int vertexProcessing, int width, int height, int depth, int windowed,
               int lockable, ModeChoice& choice) {
    if (width < 1 || height < 1) {
        Fail("Invalid display resolution", kErrorInvalidResolution);
        return false;
    }
    // Depth 0 asks for the desktop's current depth. If the query fails it stays 0 and is refused
    // by the 16 or 32 test below.
    if (depth == 0) {
        D3DDISPLAYMODE current{};
        if (s.d3d && SUCCEEDED(s.d3d->GetAdapterDisplayMode(0, &current))) depth = BitsPerPixel(current.Format);
    }
    if (depth == 24) {
        Fail("Invalid bit depth specified", kErrorDepth24);
        return false;
    }
    if (depth != 16 && depth != 32) {
        Fail("Invalid bit depth specified", kErrorInvalidDepth);
        return false;
    }
    if (windowed > 1 || windowed < 0) {
        Fail("Invalid display mode specified", kErrorInvalidWindowedFlag);
        return false;
    }
    int surplusWidth = 0, surplusHeight = 0;
    // Windowed requests go through the same search, so their size too must equal a listed adapter
    // mode or be smaller than one in both directions.
    if (!FindMode(s, width, height, depth, true)) {
        // No exact mode: the first larger one, presented with the requested area stretched.
        const D3DDISPLAYMODE* larger = FindMode(s, width, height, depth, false);
        if (!larger) {
            Fail("Display mode not supported", depth == 16 ? kErrorNo16BitMode : kErrorNo32BitMode);
            return false;
        }
        surplusWidth = static_cast<int>(larger->Width) - width;
        surplusHeight = static_cast<int>(larger->Height) - height;
        width = static_cast<int>(larger->Width);
        height = static_cast<int>(larger->Height);
    }
    // Takes either the Direct3D flags or the short numbers: 0 becomes hardware, 1 and 2 become
    // software processing.
    switch (vertexProcessing) {
        case D3DCREATE_HARDWARE_VERTEXPROCESSING:
        case D3DCREATE_SOFTWARE_VERTEXPROCESSING: break;
        case 0: vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING; break;
        case 1:
        case 2: vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING; break;
        default: Fail("Unknown vertex processing mode", kErrorVertexProcessing); return false;
    }
    if (lockable > 1 || lockable < 0) {
        Fail("Invalid lockable flag", kErrorInvalidLockable);
        return false;
    }
    choice = ModeChoice{width, height, depth, surplusWidth, surplusHeight, vertexProcessing};
    return true;
}

// Without the library set up there are no modes, so the checks end at the mode search.
const DisplayState& StateOrEmpty() {
    static DisplayState unconstructed;
    return state ? *state : unconstructed;
}

}  // namespace

// Runs the checks, stores the resolved mode in the state, lets Setup create the device from it and
// opens a scene. It does not tell the libraries to release their objects; ChangeDisplayMode wraps
// it with that round.
bool ValidateAndSetMode(int vertexProcessing, int width, int height, int depth, int windowed, int lockable) {
    ModeChoice choice{};
    if (!CheckMode(StateOrEmpty(), vertexProcessing, width, height, depth, windowed, lockable, choice)) return false;
    if (!state) return false;
    DisplayState& s = *state;
    if (depth == 0 && s.core) s.core->displayDepth = choice.depth;
    // Saved before the parameters are overwritten. The goodWidth, goodHeight and goodDepth fields
    // get the requested values, so RetryPendingRebuild repeats the request and the mode search
    // runs afresh.
    const int requestedWidth = width, requestedHeight = height, requestedDepth = depth;
    width = choice.width;
    height = choice.height;
    depth = choice.depth;
    vertexProcessing = choice.vertexProcessing;
    s.surplusWidth = choice.surplusWidth;
    s.surplusHeight = choice.surplusHeight;
    s.presentParameters.reset();
    s.width = width;
    s.height = height;
    s.depth = depth;
    s.windowed = windowed;
    s.backBufferCount = 1;
    s.behaviourFlags = static_cast<DWORD>(vertexProcessing) | D3DCREATE_MULTITHREADED;
    s.lockable = lockable != 0;
    // A failure here comes after the state has taken the new size, while goodWidth and its
    // companions still describe the last mode that worked.
    if (!Setup()) {
        ShowRuntimeWarning("Unable to setup 3D device");
        return false;
    }
    if (s.core) FitWindowAfterModeSet();
    BeginDisplayScene();
    if (s.notFirstMode && s.core && s.core->embeddedParentId != 0) {
        // Tells the embedding program that the picture was rebuilt.
        HWND parent = parentResolver(s.core->embeddedParentId);
        if (parent) SendMessageA(parent, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("EMBEDME"));
    }
    s.notFirstMode = true;
    s.goodWidth = requestedWidth;
    s.goodHeight = requestedHeight;
    s.goodDepth = requestedDepth;
    return true;
}

bool Setup() {
    DisplayState* sp = state.get();
    if (!sp || !sp->d3d) {
        Fail("Invalid D3D pointer for Setup ( )", kErrorNoInterface);
        return false;
    }
    DisplayState& s = *sp;
    // The copy swap effect allows a single back buffer, which is why the count below is 1.
    s.swapEffect = D3DSWAPEFFECT_COPY;
    s.autoDepthStencil = true;
    s.presentParameters.reset(new (std::nothrow) D3DPRESENT_PARAMETERS{});
    if (!s.presentParameters) {
        ShowRuntimeWarning("Failed to allocate display mode parameters");
        return false;
    }
    D3DPRESENT_PARAMETERS& p = *s.presentParameters;
    p.BackBufferWidth = static_cast<UINT>(s.width);
    p.BackBufferHeight = static_cast<UINT>(s.height);
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.MultiSampleQuality = 0;
    p.SwapEffect = s.swapEffect;
    p.EnableAutoDepthStencil = 1;
    p.Flags = s.lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    p.FullScreen_RefreshRateInHz = 0;
    if (!s.windowed) {
        // Used when no mode matches. The loop does not stop at a match, so if two formats of one
        // depth offer the size, the later in the list is used.
        s.backBufferFormat = D3DFMT_R8G8B8;
        if (!s.adapters.empty()) {
            for (const D3DDISPLAYMODE& mode : s.adapters[0].modes) {
                if (static_cast<int>(mode.Width) == s.width && static_cast<int>(mode.Height) == s.height &&
                    BitsPerPixel(mode.Format) == s.depth)
                    s.backBufferFormat = mode.Format;
            }
        }
        ChooseDepthStencilFormat(s);
        p.Windowed = 0;
    } else {
        p.Windowed = 1;
        s.backBufferFormat = s.desktopMode.Format;
        ChooseDepthStencilFormat(s);
        if (s.depthStencilFormat == D3DFMT_UNKNOWN) ShowRuntimeWarning("Failed to find valid stencil buffer");
        // That driver family wants a discarded, multisampled swap chain in a window.
        if (std::strlen(s.currentAdapterName) > 6 && std::strncmp(s.currentAdapterName, "NVIDIA", 6) == 0) {
            // Multisampling requires the discard swap effect. Assigning Flags also removes the
            // lockable bit, and BackBufferLockable then returns false.
            p.SwapEffect = D3DSWAPEFFECT_DISCARD;
            p.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
            p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
            p.MultiSampleQuality = 0;
        }
    }
    p.BackBufferFormat = s.backBufferFormat;
    p.AutoDepthStencilFormat = s.depthStencilFormat;
    p.PresentationInterval = s.verticalSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!CreateDisplayDevice(&p, s.renderWindow)) return false;
    if (!s.device) {
        ReportRuntimeError(kErrorDeviceInvalidCall);
        return false;
    }
    return true;
}

bool CreateDisplayDevice(D3DPRESENT_PARAMETERS* parameters, HWND window) {
    DisplayState& s = *state;
    // The scene is closed and the old device released before the new one is requested, so the two
    // do not overlap on the window. Device pointers obtained earlier are stale from here.
    EndDisplayScene();
    s.device.Reset();
    parameters->hDeviceWindow = window;
    if (s.core) s.core->softwareVertexProcessing = 0;
    HRESULT result = s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, s.behaviourFlags, parameters, s.device.Put());
    if (FAILED(result)) {
        s.device.Reset();
        // Second try with software vertex processing, for adapters that refuse the requested
        // flags. Only this path sets softwareVertexProcessing in the record to 1.
        result = s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters,
                                     s.device.Put());
        if (FAILED(result)) {
            s.device.Reset();
            ShowRuntimeWarning("Unable to create device");
            if (result == D3DERR_INVALIDCALL) ReportRuntimeError(kErrorDeviceInvalidCall);
            else if (result == D3DERR_NOTAVAILABLE) ReportRuntimeError(kErrorDeviceNotAvailable);
            else if (result == D3DERR_OUTOFVIDEOMEMORY) ReportRuntimeError(kErrorDeviceOutOfVideoMemory);
            return false;
        }
        if (s.core) s.core->softwareVertexProcessing = 1;
    }
    if (s.embedded && s.core) s.core->window = s.ownWindow;
    if (!s.device) return true;  // Setup reports a device that did not come
    IDirect3DDevice9* d = s.device.Get();
    // A new device starts with Direct3D's defaults, so these states have to be set after every
    // creation.
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetRenderState(D3DRS_DITHERENABLE, 1);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF323232);
    if (!s.core || s.core->embeddedParentId == 0) ClearDisplay(0, 0, 0);
    return true;
}

void ChangeDisplayMode(int width, int height, int depth) {
    if (!state) return;
    DisplayState& s = *state;
    // A refused mode is refused before anything is released: the display stays as it was.
    ModeChoice choice{};
    if (!CheckMode(s, D3DCREATE_HARDWARE_VERTEXPROCESSING, width, height, depth, s.windowed, 1, choice)) return;
    // After a failed change the libraries are already released; this test keeps them from getting
    // a second release without a restore between.
    if (!vantor::core::LibrariesReleased()) RefreshAllLibraries(0);
    vantor::core::SetLibrariesReleased(true);
    s.rebuildPending = false;
    if (s.core) {
        // The record gets the requested size even when a larger mode is used; the difference is
        // kept in the surplus fields.
        s.core->windowWidth = width;
        s.core->windowHeight = height;
        s.core->displayWidth = width;
        s.core->displayHeight = height;
    }
    s.width = width;
    s.height = height;
    bool ok = ValidateAndSetMode(D3DCREATE_HARDWARE_VERTEXPROCESSING, width, height, depth, s.windowed, 1);
    if (s.core) {
        // The local depth is still 0 here, as the called functions resolve only their own copies,
        // so it is looked up again for the record.
        if (depth == 0) {
            D3DDISPLAYMODE current{};
            if (s.d3d && SUCCEEDED(s.d3d->GetAdapterDisplayMode(0, &current))) depth = BitsPerPixel(current.Format);
        }
        s.core->displayDepth = depth;
    }
    if (!ok) {
        // The libraries stay released; a device lost meanwhile is rebuilt later.
        s.rebuildPending = s.goodWidth > 0;
        return;
    }
    RefreshAllLibraries(1);
    // Cleared only after the restore round, so the libraries count as released until their entries
    // have run.
    vantor::core::SetLibrariesReleased(false);
    if (!s.core || s.core->embeddedParentId == 0) ClearDisplay(0, 0, 0);
}

void RetryPendingRebuild() {
    if (!state || !state->rebuildPending || state->device || !state->d3d || !state->presentParameters) return;
    DisplayState& s = *state;
    // Asked quietly first: while no device can be made the mode set would only warn again.
    D3DPRESENT_PARAMETERS probe = *s.presentParameters;
    ComRef<IDirect3DDevice9> device;
    if (FAILED(s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, s.renderWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &probe,
                                   device.Put())) ||
        !device) {
        return;
    }
    // The test device has to go before ChangeDisplayMode makes the real one. The mode asked for is
    // the last that worked, not the one that failed.
    device.Reset();
    ChangeDisplayMode(s.goodWidth, s.goodHeight, s.goodDepth);
}

void ForceWindowedDevice() {
    if (!vantor::display::State()) return;
    DisplayState& s = *vantor::display::State();
    if (!s.presentParameters || !s.device || s.presentParameters->Windowed) return;
    s.presentParameters->Windowed = 1;
    // Direct3D 9 refuses a Reset while surfaces such as the back buffer are held, so these
    // references are dropped before it and fetched again after.
    ReleaseDisplaySurfaces();
    s.device->Reset(s.presentParameters.get());
    RestoreDisplaySurfaces();
}

// --- the refresh round ---------------------------------------------------------------

void WireRefreshEntries() {
    if (!state) return;
    const RefreshEntry* registered = vantor::core::RegisteredRefreshEntries();
    std::copy(registered, registered + kRefreshSlotCount, state->refreshList);
}

void RefreshAllLibraries(int mode) {
    if (!state) return;
    WireRefreshEntries();
    DisplayState& s = *state;
    if (!s.core) return;
    // The display's own surfaces are handled before the libraries' entries in both directions, so
    // on a restore the entries find the back buffer in the record.
    if (mode == 0) ReleaseDisplaySurfaces();
    else if (mode == 1) RestoreDisplaySurfaces();
    for (RefreshEntry entry : s.refreshList) {
        if (entry) entry(mode);
    }
    if (auto* table = static_cast<UserLibraryTable*>(s.core->userLibraryTable)) {
        // Slot 0 is skipped and the first empty module ends the walk, so the table must be filled
        // without gaps from 1. Inactive modules are passed over, as are those without the export.
        for (int i = 1; i < 256 && table->modules[i]; ++i) {
            if (table->active[i] != 1) continue;
            auto refresh = reinterpret_cast<void (*)(int)>(exportLookup(table->modules[i], "?RefreshD3D@@YAXH@Z"));
            if (refresh) refresh(mode);
        }
    }
}

void ReleaseDisplaySurfaces() {
    if (!state) return;
    DisplayState& s = *state;
    if (s.readSurface) {
        if (s.readSurfaceLocked) s.readSurface->UnlockRect();
        s.readSurfaceLocked = false;
        s.readSurface.Reset();
    }
    if (!s.core) return;
    // The render surface is only a copy of one of these; it must not outlive them. The core
    // record is plain shared data, so its two held surfaces are released by hand.
    if (s.core->currentRenderSurface == s.core->backBufferSurface) s.core->currentRenderSurface = nullptr;
    ReleaseInterface(s.core->backBufferSurface);    // by hand: the core record is plain data
    ReleaseInterface(s.core->depthStencilSurface);  // by hand: the core record is plain data
}

void RestoreDisplaySurfaces() {
    if (!state || !state->device || !state->core) return;
    DisplayState& s = *state;
    CoreRecord& core = *s.core;
    // Dropping the old references first lets this run twice in a row without leaking them.
    if (core.currentRenderSurface == core.backBufferSurface) core.currentRenderSurface = nullptr;
    ReleaseInterface(core.backBufferSurface);    // by hand: the core record is plain data
    ReleaseInterface(core.depthStencilSurface);  // by hand: the core record is plain data
    // Both calls add a reference that the record holds until ReleaseInterface. The first returns
    // whatever target is set, which on a new device is the back buffer.
    s.device->GetRenderTarget(0, &core.backBufferSurface);
    s.device->GetDepthStencilSurface(&core.depthStencilSurface);
    s.device->SetRenderTarget(0, core.backBufferSurface);
    s.device->SetDepthStencilSurface(core.depthStencilSurface);
    core.currentRenderSurface = core.backBufferSurface;
    core.currentBitmap = 0;
}

bool IsSceneOpen() { return state && state->sceneOpen; }
int ModeSurplusWidth() { return state ? state->surplusWidth : 0; }
int ModeSurplusHeight() { return state ? state->surplusHeight : 0; }
// Takes effect at the next mode set, when Setup reads it for the presentation interval; the
// present device is unchanged.
void SetVerticalSync(bool on) {
    if (state) state->verticalSync = on;
}

}  // namespace vantor::display

// Do not keep the pointer across a mode set, which replaces the device. Null means no state or no
// device.
IDirect3DDevice9* GetD3DDevice() {
    auto* s = vantor::display::State();
    return s ? s->device.Get() : nullptr;
}

IDirect3D9* GetD3DInterface() {
    auto* s = vantor::display::State();
    return s ? s->d3d.Get() : nullptr;
}

void ForceWindowedDevice() { vantor::display::ForceWindowedDevice(); }
