// State shared by the display library's files (device, modes, window fitting, presenting).
// One instance, made by the Constructor; tests read it to check what a command did.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/display/display_library.h"

namespace vantor::display {

struct AdapterRecord {
    char name[256] = {};  // the identifier's description, always terminated
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    std::vector<D3DDISPLAYMODE> modes;  // usable modes, one per size and depth
    int modeCount = 0;
};

struct DisplayState {
    ComRef<IDirect3D9> d3d;
    ComRef<IDirect3DDevice9> device;

    std::vector<AdapterRecord> adapters;
    int currentAdapter = 0;
    char currentAdapterName[256] = {};
    D3DDISPLAYMODE desktopMode{};

    // Requested mode.
    int width = 0;
    int height = 0;
    int depth = 0;
    int windowed = 1;
    DWORD behaviourFlags = 0;
    bool lockable = false;
    int backBufferCount = 1;

    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
    int surplusWidth = 0;
    int surplusHeight = 0;

    std::unique_ptr<D3DPRESENT_PARAMETERS> presentParameters;
    D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT_COPY;
    bool autoDepthStencil = true;
    bool verticalSync = true;

    bool sceneOpen = false;
    bool notFirstMode = false;

    // The last mode set that succeeded, as it was asked for; a mode set that lost its device
    // leaves the libraries released (vantor::core::LibrariesReleased) and is rebuilt with it
    // once a device can be made again.
    int goodWidth = 0;
    int goodHeight = 0;
    int goodDepth = 0;
    bool rebuildPending = false;

    bool presentRectangleMode = false;
    std::vector<RECT> presentRectangles;

    CoreRecord* core = nullptr;
    StringService stringService = nullptr;

    RefreshEntry refreshList[kRefreshSlotCount] = {};

    // Window state (window fitting and the window commands).
    HWND renderWindow = nullptr;
    HWND ownWindow = nullptr;
    char title[256] = {};
    DWORD style = 0x00CF0000;  // WS_OVERLAPPEDWINDOW
    int showCommand = 10;      // SW_SHOWDEFAULT
    int clientWidth = 0;
    int clientHeight = 0;
    int borderWidth = 0;
    int borderHeight = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    HICON classIcon = nullptr;
    HICON iconInUse = nullptr;
    bool windowedStyle = true;
    bool firstFit = true;
    bool embedded = false;

    // Queries and gamma.
    int gammaRed = 255;
    int gammaGreen = 255;
    int gammaBlue = 255;
    bool newFrame = true;
    ComRef<IDirect3DSurface9> readSurface;  // back buffer held for reading
    bool readSurfaceLocked = false;
};

// The library's state; null before the Constructor and after the Destructor.
DisplayState* State();

// Internal steps, reachable by the tests.
bool Setup();
// Retries a mode set that lost its device, with the last mode that succeeded, once a device
// can be made again (each present asks while one is pending).
void RetryPendingRebuild();
bool CreateDisplayDevice(D3DPRESENT_PARAMETERS* parameters, HWND window);
void ReleaseDisplaySurfaces();
void RestoreDisplaySurfaces();
void FitWindowAfterModeSet();
void FindHardWareInfo();

// The user-library table the record points at: module handles, then their active bytes.
struct UserLibraryTable {
    HMODULE modules[256];
    BYTE active[256];
};

}  // namespace vantor::display
