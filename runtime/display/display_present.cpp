// The frame's scene and presenting: whole frames, chosen rectangles, or the display less
// the rectangles a video picture covers.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/d3d9/device_hooks.h"
#include "platform/win32/window.h"
#include "runtime/display/display_state.h"
#include "runtime/display/present_pieces.h"

using vantor::display::DisplayState;
using vantor::display::State;

namespace {

struct Scale {
    float x = 1.0f;
    float y = 1.0f;
};

// A lost device is checked again; one ready for a reset is rebuilt by that check.
bool IsLoss(HRESULT result) { return result == D3DERR_DEVICELOST || result == D3DERR_DEVICENOTRESET; }

// Display coordinates to window client coordinates; false when either size is unknown.
bool ClientScale(const DisplayState& s, Scale& scale) {
    if (!s.core || s.core->displayWidth <= 0 || s.core->displayHeight <= 0) return false;
    RECT client{};
    if (!GetClientRect(s.core->window, &client)) return false;
    scale.x = static_cast<float>(client.right - client.left) / static_cast<float>(s.core->displayWidth);
    scale.y = static_cast<float>(client.bottom - client.top) / static_cast<float>(s.core->displayHeight);
    return true;
}

// Truncated toward zero like the integer cast, but kept within range for any input.
LONG ScaledEdge(LONG edge, float factor) {
    float value = static_cast<float>(edge) * factor;
    if (!(value > -2147483648.0f)) return INT32_MIN;  // also NaN
    if (value >= 2147483648.0f) return INT32_MAX;
    return static_cast<LONG>(value);
}

RECT Scaled(const RECT& r, const Scale& scale) {
    return {ScaledEdge(r.left, scale.x), ScaledEdge(r.top, scale.y), ScaledEdge(r.right, scale.x),
            ScaledEdge(r.bottom, scale.y)};
}

// Presents each rectangle at its scaled place; true when one of them found the device lost.
bool PresentPieces(IDirect3DDevice9* device, const std::vector<RECT>& pieces, const Scale& scale) {
    bool lost = false;
    for (const RECT& piece : pieces) {
        RECT dest = Scaled(piece, scale);
        if (IsLoss(device->Present(&piece, &dest, nullptr, nullptr))) lost = true;
    }
    return lost;
}

}  // namespace

void ClearDisplay(int red, int green, int blue) {
    DisplayState* s = State();
    if (!s || !s->device) return;
    D3DCOLOR colour = 0xFF000000u | (static_cast<DWORD>(red & 0xFF) << 16) | (static_cast<DWORD>(green & 0xFF) << 8) |
                      static_cast<DWORD>(blue & 0xFF);
    DWORD flags = D3DCLEAR_TARGET | (s->autoDepthStencil ? D3DCLEAR_ZBUFFER : 0);
    s->device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

void BeginDisplayScene() {
    DisplayState* s = State();
    if (!s) return;
    s->newFrame = true;
    // While the picture goes to another program's window, the engine's own stays hidden.
    if (s->embedded && s->ownWindow) ShowWindow(s->ownWindow, SW_HIDE);
    if (s->device && SUCCEEDED(s->device->BeginScene())) s->sceneOpen = true;
}

void EndDisplayScene() {
    DisplayState* s = State();
    if (!s) return;
    if (s->device && s->sceneOpen) s->device->EndScene();
    s->sceneOpen = false;
}

void PresentDisplay() {
    DisplayState* s = State();
    if (s && !s->device) vantor::display::RetryPendingRebuild();
    if (!s || !s->device) return;
    IDirect3DDevice9* device = s->device.Get();
    CoreRecord* core = s->core;
    bool lost = false;
    Scale scale;
    bool scaled = ClientScale(*s, scale);

    if (s->presentRectangleMode) {
        if (scaled) {
            // Only the part of each rectangle on the display can be shown.
            std::vector<RECT> onDisplay;
            for (const RECT& r : s->presentRectangles) {
                RECT clipped{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                             std::min<LONG>(r.right, core->displayWidth),
                             std::min<LONG>(r.bottom, core->displayHeight)};
                if (clipped.left < clipped.right && clipped.top < clipped.bottom) onDisplay.push_back(clipped);
            }
            lost = PresentPieces(device, onDisplay, scale);
        }
    } else if (scaled && core && core->excludedRectCount > 0 && core->excludedRects) {
        auto pieces = vantor::display::CutAroundExcluded(core->excludedRects, core->excludedRectCount,
                                                         core->displayWidth, core->displayHeight);
        lost = PresentPieces(device, pieces, scale);
    } else if (scaled && core && core->excludedRect[2] != 0) {
        RECT excluded{core->excludedRect[0], core->excludedRect[1], core->excludedRect[2], core->excludedRect[3]};
        auto pieces = vantor::display::CutAroundExcluded(&excluded, 1, core->displayWidth, core->displayHeight);
        lost = PresentPieces(device, pieces, scale);
    } else if ((s->surplusWidth != 0 || s->surplusHeight != 0) && core) {
        // A larger mode than asked for: the requested area fills the whole window.
        RECT source{0, 0, core->displayWidth, core->displayHeight};
        lost = IsLoss(device->Present(&source, nullptr, nullptr, nullptr));
    } else {
        lost = IsLoss(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    if (lost) CheckDeviceLost();
}

void CaptureDisplayFrame(int number) {
    DisplayState* s = State();
    if (s && s->device) vantor::testing::CaptureWindowFrame(number);
}

void SetPresentRectangleMode(BYTE flag) {
    if (DisplayState* s = State()) s->presentRectangleMode = flag != 0;
}

void AddPresentRectangle(RECT rectangle) {
    if (DisplayState* s = State()) s->presentRectangles.push_back(rectangle);
}

void ClearPresentRectangles() {
    if (DisplayState* s = State()) s->presentRectangles.clear();
}

void CheckDeviceLost() {
    DisplayState* s = State();
    if (!s || !s->device) return;
    HRESULT level = s->device->TestCooperativeLevel();
    // A device still lost is tried again at the next present; one that can be reset is
    // rebuilt from scratch, with every library released and restored around it.
    if (level == D3DERR_DEVICENOTRESET && s->core)
        vantor::display::ChangeDisplayMode(s->core->displayWidth, s->core->displayHeight, s->core->displayDepth);
}
