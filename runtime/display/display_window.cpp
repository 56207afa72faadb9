// The window the device presents into: which one it is, and fitting it to a new mode.
#include "platform/win32/window.h"
#include "platform/win32/window_styles.h"
#include "runtime/core/core_limits.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_state.h"

using vantor::display::DisplayState;
using vantor::display::State;

void OverrideHWND(HWND window) {
    DisplayState* s = State();
    if (!window) ShowRuntimeWarning("Invalid window handle passed to OverrideHWND");
    // Before the Constructor or after the Destructor there is no state to hold the handle, so the
    // call then leaves nothing behind.
    if (s) s->renderWindow = window;
}

namespace vantor::display {

namespace {

// SWP_NOMOVE makes the two zeros ignored, so the window keeps its position. SWP_NOZORDER is not
// passed, so HWND_TOP takes effect and the window is raised within its z-order.
void Resize(HWND window, int width, int height, UINT extraFlags) {
    SetWindowPos(window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | extraFlags);
}

}  // namespace

// Picks the client and frame sizes by the record's window type, stores them in the state, then
// resizes the window to match. A window embedded in a parent has its sizes recorded but is not
// resized, except in the full-screen case.
void FitWindowAfterModeSet() {
    DisplayState* sp = State();
    if (!sp || !sp->core) return;
    DisplayState& s = *sp;
    CoreRecord& core = *s.core;
    HWND window = core.window;
    bool embeddedInParent = core.embeddedParentId != 0;
    s.classIcon = s.iconInUse = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
    switch (core.windowType) {
        case vantor::core::kWindowFramed: {
            RECT client{};
            GetClientRect(window, &client);
            s.clientWidth = core.displayWidth;
            s.clientHeight = core.displayHeight;
            // With a display width of 800 and a client width of 784, the frame takes 16, so the
            // window below becomes 816 wide and its client area the full 800. Later fits reuse the
            // stored frame, since by then the window no longer has the display size on the
            // outside.
            if (s.frameWidth == 0 && s.firstFit) {
                // Measured once: the window was opened at the display size, frame included.
                s.frameWidth = core.displayWidth - client.right;
                s.frameHeight = core.displayHeight - client.bottom;
            }
            s.borderWidth = s.frameWidth;
            s.borderHeight = s.frameHeight;
            if (!embeddedInParent)
                Resize(window, core.displayWidth + s.frameWidth, core.displayHeight + s.frameHeight, SWP_SHOWWINDOW);
            break;
        }
        // The work area is the primary screen without the taskbar. Its edges are subtracted
        // because the area need not start at 0.
        case vantor::core::kWindowWorkAreaPopup: {
            RECT work{};
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
            s.clientWidth = work.right - work.left;
            s.clientHeight = work.bottom - work.top;
            s.frameWidth = s.frameHeight = s.borderWidth = s.borderHeight = 0;
            if (!embeddedInParent) Resize(window, s.clientWidth, s.clientHeight, 0);
            break;
        }
        // Uses the requested mode's size from the state, not the record's display size.
        case vantor::core::kWindowFullScreen:
            s.clientWidth = s.width;
            s.clientHeight = s.height;
            s.frameWidth = s.frameHeight = s.borderWidth = s.borderHeight = 0;
            Resize(window, s.clientWidth, s.clientHeight, 0);
            break;
        // Both types record the whole primary screen as the client size, but a hidden popup keeps
        // its window as it is.
        case vantor::core::kWindowHiddenPopup:
        case vantor::core::kWindowScreenPopup:
            s.clientWidth = GetSystemMetrics(SM_CXSCREEN);
            s.clientHeight = GetSystemMetrics(SM_CYSCREEN);
            s.frameWidth = s.frameHeight = s.borderWidth = s.borderHeight = 0;
            if (core.windowType == vantor::core::kWindowScreenPopup && !embeddedInParent)
                Resize(window, s.clientWidth, s.clientHeight, 0);
            break;
        default: break;
    }
    // Cleared for every window type, so the frame is measured only when the first fit is of a
    // framed window.
    s.firstFit = false;
}

}  // namespace vantor::display
