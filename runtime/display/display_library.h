// The display library: the engine's one Direct3D 9 interface and device, display modes,
// the frame's scene and present, and the release/restore round over every library that
// holds device objects.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/types.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/display/display_commands.h"

struct CoreRecord;
struct IDirect3D9;
struct IDirect3DDevice9;

// Services the core and the drawing libraries call.
IDirect3DDevice9* GetD3DDevice();  // null until a mode set succeeds, and after one fails
IDirect3D9* GetD3DInterface();
void ClearDisplay(int red, int green, int blue);
void BeginDisplayScene();
void EndDisplayScene();
void PresentDisplay();
// Writes the frame just presented as capture `number` when VANTOR_CAPTURE names a folder.
void CaptureDisplayFrame(int number);
// Puts a full-screen device back into a window in place (no refresh round).
void ForceWindowedDevice();

namespace vantor::display {

// Lifecycle entries, called by the start-up chain.
BYTE Constructor();  // 1 on success; 0 stops the engine's start-up
void Destructor();
void SetErrorHandler(int* errorWord);
// Mode 0 keeps the record and the engine's own window; mode 1 also restores the display
// surfaces when a device exists.
void PassCoreData(CoreRecord* record, int mode);

// The refresh list: one slot per library that keeps device objects, called in slot order
// with 0 before the device is rebuilt and with 1 after. Libraries register their
// RefreshD3D entry in the core (from their Wire function); empty slots are skipped.
using vantor::core::RefreshEntry;
using vantor::core::RefreshSlot;
using enum vantor::core::RefreshSlot;
using vantor::core::ClearRefreshEntries;
using vantor::core::RegisterRefreshEntry;
// Bits a pixel of a surface format takes; 0 for formats without a fixed size.
int BitsPerPixel(D3DFORMAT format);
// Whether the device's back buffer was made lockable (false without a device).
bool BackBufferLockable();

// The first depth-stencil format of the engine's candidate list that adapter 0 offers with
// the given back-buffer format; D3DFMT_UNKNOWN when none does.
D3DFORMAT FindDepthStencilFormat(IDirect3D9* d3d, D3DFORMAT backBufferFormat);

// Copies the registered entries into the refresh list (done anew on every round).
void WireRefreshEntries();
void RefreshAllLibraries(int mode);

// Validates a mode and creates the device for it; false (with the error number stored)
// when the mode is refused or the device cannot be made.
bool ValidateAndSetMode(int vertexProcessing, int width, int height, int depth, int windowed, int lockable);
// The refresh round around ValidateAndSetMode.
void ChangeDisplayMode(int width, int height, int depth);

// State the frame loop and the tests read.
bool IsSceneOpen();
// Extra width and height when a larger mode than the requested one was taken.
int ModeSurplusWidth();
int ModeSurplusHeight();
// Vertical sync selects D3DPRESENT_INTERVAL_ONE (on by default).
void SetVerticalSync(bool on);

}  // namespace vantor::display
