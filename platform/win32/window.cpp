/*
 * Implements Win32 windows, focus, messages and key state on SDL. Top-level windows own an SDL
 * window, while children exist as records alone. SDL and injected events become messages in an
 * input queue, and PostMessageA fills a separate posted queue. PeekMessageA gathers events, then
 * serves posted messages, input, quit and paint in that order; GetMessageA waits on it and
 * DispatchMessageA calls the window procedure. Moves, resizes and focus changes skip the queues
 * and reach the procedure directly. A class must be registered before its windows, and the shared
 * state is reached through System().
 */
#include "platform/win32/window.h"

#include "platform/base/headless.h"
#include "platform/base/saturating.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/events.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/keys.h"
#include "platform/win32/time.h"
#include "platform/win32/window_styles.h"

// The record behind a window handle: the HWND is its address. WindowSystem::windows owns it, and
// the handle is good for as long as the record stays in that list.
struct HWND__ {
    std::string className;
    std::string text;
    WNDPROC procedure = nullptr;
    // Kept without WS_VISIBLE, which lives in `visible`; GetWindowLongPtrA puts the bit back when
    // it reports the style.
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // window rectangle; screen coordinates, or the parent's client for children
    // May also be set for a top-level window, which is then destroyed along with its parent.
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
    LONG_PTR userData = 0;
    // Null for child windows. DestroyOne destroys it just before the record goes.
    SDL_Window* sdl = nullptr;
    bool visible = false;
    // While set, the client size reads as 0 by 0, but `rect` keeps the size to return to.
    bool minimised = false;
    // Makes PeekMessageA produce WM_PAINT for a visible window until BeginPaint or ValidateRect
    // clears it.
    bool needsPaint = false;
    // Asks the next BeginPaint to send WM_ERASEBKGND first.
    bool needsErase = false;
};

namespace {

// A registered class. FindClass returns pointers into the vector that holds these, so such a
// pointer must not be kept across registering or unregistering a class.
struct WindowClass {
    std::string name;
    UINT style;
    WNDPROC procedure;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
    ATOM atom;
};

struct WindowSystem {
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<HWND__>> windows;  // creation order
    // Served before `input`, which is how the character made by TranslateMessage overtakes keys
    // already waiting.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    // A flag instead of a queued message, so that WM_QUIT is delivered after the matching messages
    // in both queues.
    bool quitPending = false;
    int quitCode = 0;
    HWND active = nullptr;
    HWND focus = nullptr;
    // Starts high in the 16-bit range. An atom passed in place of a class name is recognised by
    // its value fitting in 16 bits.
    ATOM nextAtom = 0xC000;
    // Key state as of the last input message taken (what GetKeyState and TranslateMessage
    // see), and as of the last event queued.
    bool keyDown[256] = {};
    // Flips when Caps Lock goes down, not when it is released.
    bool capsLock = false;
    bool queuedDown[256] = {};
    // Last known cursor position, updated as events are queued. It is stamped into new messages,
    // and button and wheel positions are worked out from it.
    POINT cursorScreen{0, 0};
    int videoState = 0;  // 0 not tried, 1 running, -1 failed
};

WindowSystem& System() {
    static WindowSystem system;
    return system;
}

// Fixed frame metrics, the classic desktop's at 96 dots per inch.
constexpr int kSizingFrame = 8;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 23;

// Returns the thickness of the frame on each side. The widest style wins: sizing frame, then
// dialog frame, then border. A caption with a sizing frame gives 8 left, right and bottom and 8 +
// 23 = 31 on top.
RECT FrameInsets(DWORD style) {
    RECT insets{0, 0, 0, 0};
    if (style & WS_CHILD && !(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME))) return insets;
    int side = 0;
    if (style & WS_THICKFRAME) {
        side = kSizingFrame;
    } else if (style & WS_DLGFRAME) {
        side = kDialogFrame;
    } else if (style & WS_BORDER) {
        side = kBorder;
    }
    insets = {side, side, side, side};
    // WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME bits together, so both must be compared;
    // a plain non-zero test would take a simple border for a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) insets.top += kCaption;
    return insets;
}

// Searches for the address without dereferencing it, so it can be asked about a handle whose
// window has already been destroyed.
bool Registered(HWND window) {
    if (!window) return false;
    for (const auto& w : System().windows) {
        if (w.get() == window) return true;
    }
    return false;
}

// Reads the record, so the handle must be known to be registered.
bool TopLevel(HWND window) { return !(window->style & WS_CHILD); }

// Window corners and sizes are kept within this many pixels of the origin, so sums of a
// corner, a size and a parent's origin never leave the int range.
constexpr int64_t kMaxWindowCoordinate = int64_t(1) << 24;

// Takes 64 bits so that a value can be computed without overflow before it is clamped to 16777216
// either side of zero.
LONG WindowCoordinate(int64_t value) {
    return static_cast<LONG>(std::clamp(value, -kMaxWindowCoordinate, kMaxWindowCoordinate));
}

// Negative sizes become 0, which keeps right and bottom from falling before left and top.
LONG WindowExtent(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, 0, kMaxWindowCoordinate)); }

// Window width less the side frames: 800 wide with a sizing frame leaves 784. A window narrower
// than its frame gives 0.
int ClientWidth(HWND window) {
    if (window->minimised) return 0;
    RECT in = FrameInsets(window->style);
    return std::max<LONG>(0, window->rect.right - window->rect.left - in.left - in.right);
}

// Like ClientWidth, with the caption included in the top inset: 600 high with caption and sizing
// frame leaves 600 - 31 - 8 = 561.
int ClientHeight(HWND window) {
    if (window->minimised) return 0;
    RECT in = FrameInsets(window->style);
    return std::max<LONG>(0, window->rect.bottom - window->rect.top - in.top - in.bottom);
}

// Screen position of the client area's top left corner, found by adding up corners and insets
// through the chain of parents. The mouse and coordinate functions all convert through it.
POINT ClientOrigin(HWND window) {
    RECT in = FrameInsets(window->style);
    POINT origin{window->rect.left + in.left, window->rect.top + in.top};
    if (window->parent && Registered(window->parent)) {
        POINT parentOrigin = ClientOrigin(window->parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

WindowClass* FindClass(LPCSTR name) {
    if (!name) return nullptr;
    for (auto& c : System().classes) {
        // A value small enough to be an atom must be compared as a number, since it does not point
        // to a string.
        if (IS_INTRESOURCE(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                 : strcasecmp(c.name.c_str(), name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// Calls the procedure at once, ahead of anything queued. A missing window or procedure answers 0,
// which CreateWindowExA reads as a refusal of WM_NCCREATE.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Registered(window) || !window->procedure) return 0;
    return window->procedure(window, message, wParam, lParam);
}

// Pushes the stored rectangle out to the desktop. SDL measures and places the client area, so the
// frame insets are left out of both size and position.
void SyncSdlGeometry(HWND window) {
    if (!window->sdl) return;
    // The desktop window is never made larger than a display could be, whatever the rect says.
    constexpr int kMaxSdlWindowSize = 16384;
    // SDL does not accept an empty window, so a client area of 0 still becomes one pixel.
    int w = std::clamp(ClientWidth(window), 1, kMaxSdlWindowSize);
    int h = std::clamp(ClientHeight(window), 1, kMaxSdlWindowSize);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(window->sdl, &cw, &ch);
    // Skips the resize request when the size already fits, as it does for a plain move.
    if (cw != w || ch != h) SDL_SetWindowSize(window->sdl, w, h);
    POINT origin = ClientOrigin(window);
    SDL_SetWindowPosition(window->sdl, origin.x, origin.y);
}

void SyncSdlDecoration(HWND window) {
    if (!window->sdl) return;
    bool framed = (window->style & WS_CAPTION) == WS_CAPTION;
    SDL_SetWindowBordered(window->sdl, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->sdl, (window->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

void Activate(HWND window) {
    WindowSystem& s = System();
    // Activating the active window again sends nothing, which also stops a procedure that calls
    // back here from recursing.
    if (s.active == window) return;
    HWND previous = s.active;
    // Recorded before any message goes out, so both procedures see the new active window when they
    // ask.
    s.active = window;
    if (previous && Registered(previous)) {
        Send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    }
    if (window) {
        Send(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
        // Focus moves after WM_ACTIVATE, giving the order: old window inactive, new window active,
        // then the focus messages.
        SetFocus(window);
    }
}

void Deactivate(HWND window) {
    WindowSystem& s = System();
    // If another window has already become active, a late focus-lost event for the old one must
    // not clear it.
    if (s.active != window) return;
    s.active = nullptr;
    Send(window, WM_ACTIVATE, WA_INACTIVE, 0);
    if (s.focus) {
        HWND lost = s.focus;
        // Cleared before the message, so the procedure finds no focus when it calls GetFocus
        // during WM_KILLFOCUS.
        s.focus = nullptr;
        Send(lost, WM_KILLFOCUS, 0, 0);
    }
}

// The window keyboard and injected input go to.
HWND InputTarget() {
    WindowSystem& s = System();
    // Focus comes first, then the active window, then the oldest visible top-level window. The
    // later steps let input arrive when no window has been activated yet.
    if (s.focus && Registered(s.focus)) return s.focus;
    if (s.active && Registered(s.active)) return s.active;
    for (const auto& w : s.windows) {
        if (TopLevel(w.get()) && w->visible) return w.get();
    }
    // As a last resort a hidden window takes the input.
    for (const auto& w : s.windows) {
        if (TopLevel(w.get())) return w.get();
    }
    return nullptr;
}

void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // QueueKey may arrive here without a window; its key state has been updated by then, and just
    // the message is dropped.
    if (!window) return;
    MSG msg{window, message, wParam, lParam, timeGetTime(), System().cursorScreen};
    System().input.push_back(msg);
}

WPARAM MouseKeyState() {
    // Uses the state of queued events, since the message being built belongs to the newest event
    // and not to the last one the program took.
    const bool* k = System().queuedDown;
    WPARAM state = 0;
    if (k[VK_LBUTTON]) state |= MK_LBUTTON;
    if (k[VK_RBUTTON]) state |= MK_RBUTTON;
    if (k[VK_MBUTTON]) state |= MK_MBUTTON;
    if (k[VK_SHIFT]) state |= MK_SHIFT;
    if (k[VK_CONTROL]) state |= MK_CONTROL;
    return state;
}

// Records the key and queues its message. Bits 16 to 23 of lParam carry the scan code, 24 the
// extended flag, 29 Alt, 30 that the key was already down and 31 that it is being released. Scan
// code 0x11D, newly pressed without Alt, gives 0x011D0001.
void QueueKey(HWND window, int virtualKey, int scanCode, bool down, bool repeat) {
    WindowSystem& s = System();
    if (virtualKey <= 0 || virtualKey > 255) return;
    // Has to be read before the new state overwrites it, because bit 30 reports the state before
    // this event.
    bool wasDown = s.queuedDown[virtualKey];
    s.queuedDown[virtualKey] = down;
    bool alt = s.queuedDown[VK_MENU];
    // Alt makes a system key unless Ctrl is held too, as it is for AltGr on many layouts, where
    // the pair types characters. VK_F1 + 9 is F10, a system key even without Alt.
    bool system = (alt && !s.queuedDown[VK_CONTROL]) || virtualKey == VK_F1 + 9;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM lParam = 1 | ((scanCode & 0xFF) << 16);
    if (scanCode & 0x100) lParam |= 1 << 24;
    if (alt) lParam |= 1 << 29;
    if (!down || wasDown || repeat) lParam |= 1 << 30;
    // Shifting an unsigned 1 keeps the top bit from turning into a sign that would fill the upper
    // half of a 64-bit LPARAM.
    if (!down) lParam |= static_cast<LPARAM>(1u << 31);
    PostInput(window, message, static_cast<WPARAM>(virtualKey), lParam);
}

// Takes client coordinates. The stored cursor moves to the matching screen position first, so the
// queued message carries the new place in its own point as well.
void QueueMouseMove(HWND window, int x, int y) {
    POINT origin = ClientOrigin(window);
    System().cursorScreen = {vantor::platform::SaturatingAdd(origin.x, x),
                             vantor::platform::SaturatingAdd(origin.y, y)};
    PostInput(window, WM_MOUSEMOVE, MouseKeyState(), MAKELPARAM(x, y));
}

// Buttons are numbered 0 left, 1 right, 2 middle, and the three tables share that order. The
// position comes from the stored cursor, so a click at a new place needs QueueMouseMove first.
void QueueMouseButton(HWND window, int button, bool down) {
    static const UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static const int kKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (button < 0 || button > 2) return;
    // Updated before MouseKeyState runs, so a press includes its own button among the flags and a
    // release does not.
    System().queuedDown[kKeys[button]] = down;
    POINT origin = ClientOrigin(window);
    LPARAM at = MAKELPARAM(System().cursorScreen.x - origin.x, System().cursorScreen.y - origin.y);
    PostInput(window, down ? kDown[button] : kUp[button], MouseKeyState(), at);
}

void QueueWheel(HWND window, int steps) {
    // The delta is a signed 16-bit word: a flood of notches is cut to the most whole notches it
    // holds rather than wrapping to a turn the other way.
    constexpr int kMostNotches = 32767 / WHEEL_DELTA;
    // With 120 units per notch the limit is 273 notches, or 32760. Unclamped, 400 notches would be
    // 48000 and read back as -17536.
    steps = std::clamp(steps, -kMostNotches, kMostNotches);
    // The trip through WORD keeps a negative turn inside the high half: -1 notch is -120, stored
    // as 0xFF88.
    WPARAM wParam = MouseKeyState() | (static_cast<WPARAM>(static_cast<WORD>(steps * WHEEL_DELTA)) << 16);
    // Wheel messages carry screen coordinates, unlike the move and button messages, which carry
    // client ones.
    PostInput(window, WM_MOUSEWHEEL, wParam, MAKELPARAM(System().cursorScreen.x, System().cursorScreen.y));
}

void TakeInjectedEvents() {
    vantor::testing::InjectedEvent e;
    while (vantor::platform::TakeInjectedEvent(&e)) {
        HWND target = InputTarget();
        // The event has been taken by now, so without a window to receive it, it is dropped and
        // not kept for later.
        if (!target) continue;
        using vantor::testing::InjectedKind;
        switch (e.kind) {
            case InjectedKind::KeyDown:
            case InjectedKind::KeyUp:
                // Takes the same path as a real key. The repeat flag stays false, since QueueKey
                // notices by itself that a key was already down.
                QueueKey(target, e.virtualKey, vantor::platform::ScanCodeFromVirtualKey(e.virtualKey),
                         e.kind == InjectedKind::KeyDown, false);
                break;
            case InjectedKind::MouseMove: QueueMouseMove(target, e.x, e.y); break;
            case InjectedKind::MouseButtonDown: QueueMouseButton(target, e.button, true); break;
            case InjectedKind::MouseButtonUp: QueueMouseButton(target, e.button, false); break;
            // For a wheel event `y` holds the number of notches, not a position.
            case InjectedKind::MouseWheel: QueueWheel(target, e.y); break;
            case InjectedKind::Close: PostInput(target, WM_CLOSE, 0, 0); break;
        }
    }
}

// Applies what the desktop did to a window. Focus, move and size changes call the procedure
// straight away, while a close request is queued, so the program can still handle earlier input
// first.
void HandleSdlWindowEvent(const SDL_WindowEvent& e) {
    HWND window = vantor::platform::FindWindowBySdlId(e.windowID);
    if (!window) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: PostInput(window, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Activate(window); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Deactivate(window); break;
        case SDL_WINDOWEVENT_EXPOSED: InvalidateRect(window, nullptr, FALSE); break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // ShowWindow sets the flag before it asks SDL to minimise, so the event that follows
            // does not send a second WM_SIZE.
            if (!window->minimised) {
                window->minimised = true;
                Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (window->minimised) {
                window->minimised = false;
                Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(window), ClientHeight(window)));
            }
            break;
        case SDL_WINDOWEVENT_MOVED: {
            POINT origin = ClientOrigin(window);
            // SDL also reports moves made by SyncSdlGeometry. The rectangle already matches then,
            // and SetWindowPos sends the WM_MOVE itself.
            if (origin.x == e.data1 && origin.y == e.data2) break;
            RECT in = FrameInsets(window->style);
            // Width and height are saved before the corner changes, so that the window moves
            // without being resized.
            LONG w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
            // The event gives the client corner, so the insets come off: 108, 131 under a caption
            // and sizing frame puts the window at 100, 100.
            window->rect.left = e.data1 - in.left;
            window->rect.top = e.data2 - in.top;
            window->rect.right = window->rect.left + w;
            window->rect.bottom = window->rect.top + h;
            Send(window, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // As with moves, a size this program set itself is not announced twice.
            if (e.data1 == ClientWidth(window) && e.data2 == ClientHeight(window)) break;
            RECT in = FrameInsets(window->style);
            // The insets go back on around the client size: 800 by 600 with caption and sizing
            // frame gives a window of 816 by 639.
            window->rect.right = window->rect.left + e.data1 + in.left + in.right;
            window->rect.bottom = window->rect.top + e.data2 + in.top + in.bottom;
            Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
            InvalidateRect(window, nullptr, TRUE);
            break;
        }
        default: break;
    }
}

void TakeSdlEvents() {
    // Polling does not start video; until EnsureVideo has succeeded there is nothing to read.
    if (System().videoState != 1) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_WINDOWEVENT: HandleSdlWindowEvent(e.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                HWND window = vantor::platform::FindWindowBySdlId(e.key.windowID);
                // A key event that names no known window still goes to the window that would take
                // injected input.
                if (!window) window = InputTarget();
                vantor::platform::KeyCodes codes = vantor::platform::KeyCodesFromSdl(e.key.keysym.scancode,
                                                                                     e.key.keysym.sym);
                QueueKey(window, codes.virtualKey, codes.scanCode, e.type == SDL_KEYDOWN, e.key.repeat != 0);
                break;
            }
            case SDL_MOUSEMOTION: {
                HWND window = vantor::platform::FindWindowBySdlId(e.motion.windowID);
                if (window) QueueMouseMove(window, e.motion.x, e.motion.y);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                HWND window = vantor::platform::FindWindowBySdlId(e.button.windowID);
                int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                             : e.button.button == SDL_BUTTON_RIGHT  ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
                // Buttons other than left, right and middle are ignored.
                if (window && button >= 0) {
                    // Brings the stored cursor to the place of the click, which QueueMouseButton
                    // then reads.
                    QueueMouseMove(window, e.button.x, e.button.y);
                    QueueMouseButton(window, button, e.type == SDL_MOUSEBUTTONDOWN);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                HWND window = vantor::platform::FindWindowBySdlId(e.wheel.windowID);
                if (window) QueueWheel(window, e.wheel.y);
                break;
            }
            default: break;
        }
    }
}

// A null window matches any message, the special handle -1 matches messages posted without a
// window, and other handles match their own. A filter of 0 to 0 lets every message number through.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd) return false;
    } else if (window && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Finds the oldest matching message and leaves those before it in place, so a filtered read does
// not reorder the rest. Without `remove` the message stays queued.
bool TakeFrom(std::deque<MSG>& queue, MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *out = *it;
        if (remove) queue.erase(it);
        return true;
    }
    return false;
}

// The key state follows the input messages as they are taken.
void TakeKeyState(const MSG& msg) {
    WindowSystem& s = System();
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (msg.wParam < 256) {
                // Tested before the key is marked down, so the repeats of a held Caps Lock do not
                // keep flipping it.
                if (msg.wParam == VK_CAPITAL && !s.keyDown[VK_CAPITAL]) s.capsLock = !s.capsLock;
                s.keyDown[msg.wParam] = true;
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (msg.wParam < 256) s.keyDown[msg.wParam] = false;
            break;
        case WM_LBUTTONDOWN: s.keyDown[VK_LBUTTON] = true; break;
        case WM_LBUTTONUP: s.keyDown[VK_LBUTTON] = false; break;
        case WM_RBUTTONDOWN: s.keyDown[VK_RBUTTON] = true; break;
        case WM_RBUTTONUP: s.keyDown[VK_RBUTTON] = false; break;
        case WM_MBUTTONDOWN: s.keyDown[VK_MBUTTON] = true; break;
        case WM_MBUTTONUP: s.keyDown[VK_MBUTTON] = false; break;
        default: break;
    }
}

// Runs while a window is being destroyed, so neither queue can later hand out its dead handle.
void DropMessagesFor(HWND window) {
    auto drop = [window](std::deque<MSG>& q) {
        q.erase(std::remove_if(q.begin(), q.end(), [window](const MSG& m) { return m.hwnd == window; }), q.end());
    };
    drop(System().posted);
    drop(System().input);
}

// Tears a window down in this order: hide, WM_DESTROY, children, WM_NCDESTROY, then the SDL window
// and the record. The record must stay registered until the end, because Send ignores windows that
// are not.
void DestroyOne(HWND window) {
    WindowSystem& s = System();
    // Children go after their parent has had WM_DESTROY, as on Windows.
    if (window->visible) ShowWindow(window, SW_HIDE);
    Send(window, WM_DESTROY, 0, 0);
    // Gathered into a separate list first, since destroying a child erases from the very vector
    // being searched.
    std::vector<HWND> children;
    for (const auto& w : s.windows) {
        if (w->parent == window) children.push_back(w.get());
    }
    for (HWND child : children) {
        // A procedure may have destroyed this child while one of its siblings was going away.
        if (Registered(child)) DestroyOne(child);
    }
    Send(window, WM_NCDESTROY, 0, 0);
    if (s.active == window) s.active = nullptr;
    if (s.focus == window) s.focus = nullptr;
    // Comes after the last message is sent, so that anything the procedure posted while handling
    // it is removed too.
    DropMessagesFor(window);
    if (window->sdl) {
        // The id must be read while the SDL window still exists. Once it is cleared, the next
        // top-level window created takes over the scripted input.
        if (vantor::testing::InputScriptWindow() == SDL_GetWindowID(window->sdl))
            vantor::testing::SetInputScriptWindow(0);
        SDL_DestroyWindow(window->sdl);
    }
    for (auto it = s.windows.begin(); it != s.windows.end(); ++it) {
        if (it->get() == window) {
            s.windows.erase(it);
            break;
        }
    }
}

}  // namespace

namespace vantor::platform {

bool IsHeadless() { return VideoHeadless(); }

// SDL applies these settings when a window is created, so they must be set before
// SDL_CreateWindow, as CreateWindowExA does.
void SetDeviceGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    // The device may draw its back buffer and depth-stencil buffer straight into the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Starts SDL video on first use and remembers the outcome. A failure is remembered as well, so
// later calls return false without another attempt. The hints go first because SDL reads them
// while starting.
bool EnsureVideo() {
    WindowSystem& s = System();
    if (s.videoState != 0) return s.videoState == 1;
    if (IsHeadless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // The desktop's screen saver is the user's business, not ours.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Leaves interrupt and terminate signals to the process, where SDL would otherwise turn them
    // into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the last window must not end the program by itself; that is decided by
    // PostQuitMessage.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    s.videoState = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : -1;
    return s.videoState == 1;
}

SDL_Window* GetSdlWindow(HWND window) { return Registered(window) ? window->sdl : nullptr; }

// Returns a copy in creation order, so a caller can create or destroy windows while walking it.
// Handles in the copy may then have gone stale.
std::vector<HWND> AllWindows() {
    std::vector<HWND> all;
    for (const auto& w : System().windows) all.push_back(w.get());
    return all;
}

// Points at the icon shared by the windows of this class. The address holds until a class is
// registered or unregistered.
HICON* ClassIconSlot(HWND window) {
    if (!Registered(window)) return nullptr;
    WindowClass* c = FindClass(window->className.c_str());
    return c ? &c->icon : nullptr;
}

HWND FindWindowBySdlId(uint32_t sdlWindowId) {
    for (const auto& w : System().windows) {
        if (w->sdl && SDL_GetWindowID(w->sdl) == sdlWindowId) return w.get();
    }
    return nullptr;
}

}  // namespace vantor::platform

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    // Names are compared without regard to case, so "Main" is refused once "MAIN" exists.
    if (FindClass(windowClass->lpszClassName)) return 0;
    WindowSystem& s = System();
    ATOM atom = s.nextAtom++;
    s.classes.push_back({windowClass->lpszClassName, windowClass->style, windowClass->lpfnWndProc,
                         windowClass->hInstance, windowClass->hIcon, windowClass->hCursor, windowClass->hbrBackground,
                         atom});
    return atom;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass) return 0;
    // Widens the older structure to the extended one with no small icon, so that one function does
    // the checking.
    WNDCLASSEXA ex{sizeof(WNDCLASSEXA),       windowClass->style,         windowClass->lpfnWndProc,
                   windowClass->cbClsExtra,   windowClass->cbWndExtra,    windowClass->hInstance,
                   windowClass->hIcon,        windowClass->hCursor,       windowClass->hbrBackground,
                   windowClass->lpszMenuName, windowClass->lpszClassName, nullptr};
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    WindowClass* c = FindClass(className);
    if (!c) return FALSE;
    // A class in use cannot go, because windows look up their cursor, icon and background in it by
    // name.
    for (const auto& w : System().windows) {
        if (strcasecmp(w->className.c_str(), c->name.c_str()) == 0) return FALSE;
    }
    auto& classes = System().classes;
    // Turns the pointer into an index for erase. Later classes shift down, so `c` must not be used
    // after this.
    classes.erase(classes.begin() + (c - classes.data()));
    return TRUE;
}

// Builds the record, creates an SDL window for a top-level one, registers it and then sends
// WM_NCCREATE and WM_CREATE. The window is shown last, and so stays hidden while its procedure
// sets itself up.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClass* c = FindClass(className);
    if (!c) return nullptr;
    // A child is positioned inside its parent, so it cannot exist without a registered one.
    if ((style & WS_CHILD) && !Registered(parent)) return nullptr;
    // Tested on x alone: a default position means 0, 0, whatever y holds. The size works the same
    // way through the width.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    auto record = std::make_unique<HWND__>();
    HWND window = record.get();
    window->className = c->name;
    window->text = windowName ? windowName : "";
    window->procedure = c->procedure;
    // The window is not visible yet; ShowWindow at the end makes the change and sends the messages
    // that go with it.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    const LONG left = WindowCoordinate(x), top = WindowCoordinate(y);
    window->rect = {left, top, left + WindowExtent(width), top + WindowExtent(height)};
    window->parent = Registered(parent) ? parent : nullptr;
    window->instance = instance;
    window->menu = menu;
    if (TopLevel(window)) {
        // Leaving before the record is registered frees it quietly: no message has been sent, so
        // none is owed.
        if (!vantor::platform::EnsureVideo()) return nullptr;
        POINT origin = ClientOrigin(window);
        vantor::platform::SetDeviceGlAttributes();
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
        if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        window->sdl = SDL_CreateWindow(window->text.c_str(), origin.x, origin.y, std::max(1, ClientWidth(window)),
                                       std::max(1, ClientHeight(window)), flags);
        if (!window->sdl) return nullptr;
        // Scripted input goes to the first window, the main one, unless told otherwise.
        if (!vantor::testing::InputScriptWindow()) vantor::testing::SetInputScriptWindow(SDL_GetWindowID(window->sdl));
    }
    // Must come before the first message, because Send finds registered windows and nothing else.
    // The move leaves `record` empty, but `window` still points to the same object.
    System().windows.push_back(std::move(record));
    // Carries the position and size as requested, before clamping, and `param`, through which a
    // procedure usually receives its own object.
    CREATESTRUCTA create{param,           instance, menu, window->parent,           height,
                         width,           y,        x,    static_cast<LONG>(style), windowName,
                         c->name.c_str(), exStyle};
    // A 0 from WM_NCCREATE or a -1 from WM_CREATE refuses the window. It is registered by then, so
    // it goes through the full teardown.
    if (!Send(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        Send(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyOne(window);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent,
                   HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND window) {
    if (!Registered(window)) return FALSE;
    DestroyOne(window);
    return TRUE;
}

// Minimises the window without destroying it. ShowWindow reports earlier visibility, so the second
// test is what makes this TRUE for a window that was hidden.
BOOL CloseWindow(HWND window) { return ShowWindow(window, SW_MINIMIZE) || Registered(window); }

BOOL IsWindow(HWND window) { return Registered(window); }
BOOL IsWindowVisible(HWND window) { return Registered(window) && window->visible; }
BOOL IsIconic(HWND window) { return Registered(window) && window->minimised; }

// Returns whether the window was visible before, not whether the call worked. WM_SHOWWINDOW is
// sent on a real change, while the minimise and restore commands are handled separately below.
BOOL ShowWindow(HWND window, int command) {
    if (!Registered(window)) return FALSE;
    BOOL wasVisible = window->visible;
    bool show = command != SW_HIDE;
    bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                    command == SW_SHOWMAXIMIZED || command == SW_SHOWDEFAULT;
    if (show != window->visible) {
        Send(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        window->visible = show;
        if (window->sdl) show ? SDL_ShowWindow(window->sdl) : SDL_HideWindow(window->sdl);
    }
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE) {
        if (!window->minimised) {
            // Set ahead of the SDL call, so the event SDL sends back finds the work done.
            window->minimised = true;
            if (window->sdl) SDL_MinimizeWindow(window->sdl);
            Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        if (System().active == window) Deactivate(window);
    } else if (show && window->minimised && (command == SW_RESTORE || command == SW_SHOWNORMAL)) {
        // Reached with SW_RESTORE or SW_SHOWNORMAL; SW_SHOW leaves a minimised window as it is.
        window->minimised = false;
        if (window->sdl) SDL_RestoreWindow(window->sdl);
        // The flag is already cleared, so the client size is the real one again and not 0 by 0.
        Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(window), ClientHeight(window)));
    }
    if (show) {
        InvalidateRect(window, nullptr, TRUE);
        // Child windows are shown without becoming active.
        if (activate && TopLevel(window)) Activate(window);
    } else if (System().active == window) {
        Deactivate(window);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    if (!Registered(window)) return FALSE;
    // Calls the procedure directly, so a pending paint does not wait behind queued messages.
    if (window->needsPaint) Send(window, WM_PAINT, 0, 0);
    return TRUE;
}

// Works out the new rectangle, stores it, brings SDL into line, applies show or hide and then
// reports what changed. Procedures and SDL sync both read the stored rectangle, so it is written
// before either runs.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!Registered(window)) return FALSE;
    if (!(flags & SWP_NOZORDER) && TopLevel(window)) vantor::platform::PlaceInZOrder(window, insertAfter);
    RECT old = window->rect;
    RECT next = old;
    if (!(flags & SWP_NOMOVE)) {
        next.left = WindowCoordinate(x);
        next.top = WindowCoordinate(y);
        // A move keeps the old size; the block after this replaces it when a new size is wanted.
        next.right = next.left + (old.right - old.left);
        next.bottom = next.top + (old.bottom - old.top);
    }
    if (!(flags & SWP_NOSIZE)) {
        next.right = next.left + WindowExtent(width);
        next.bottom = next.top + WindowExtent(height);
    }
    bool moved = next.left != old.left || next.top != old.top;
    bool sized = (next.right - next.left) != (old.right - old.left) ||
                 (next.bottom - next.top) != (old.bottom - old.top);
    window->rect = next;
    SyncSdlGeometry(window);
    if (flags & SWP_FRAMECHANGED) SyncSdlDecoration(window);
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    // A changed frame moves the client area even where the rectangle stays put, so WM_MOVE and
    // WM_SIZE are sent for it as well.
    if (moved || (flags & SWP_FRAMECHANGED)) {
        RECT in = FrameInsets(window->style);
        // Reports the client corner, not the window's: a window at 100, 100 with caption and
        // sizing frame reports 108, 131.
        Send(window, WM_MOVE, 0, MAKELPARAM(window->rect.left + in.left, window->rect.top + in.top));
    }
    if (sized || (flags & SWP_FRAMECHANGED)) {
        Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(window), ClientHeight(window)));
        if (!(flags & SWP_NOREDRAW)) InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!Registered(window) || !rect) return FALSE;
    *rect = window->rect;
    // The stored corner is relative to the parent's client area, so its origin is added to reach
    // screen coordinates.
    if (window->parent && Registered(window->parent)) {
        POINT origin = ClientOrigin(window->parent);
        rect->left += origin.x;
        rect->right += origin.x;
        rect->top += origin.y;
        rect->bottom += origin.y;
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!Registered(window) || !rect) return FALSE;
    *rect = {0, 0, ClientWidth(window), ClientHeight(window)};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!Registered(window) || !point) return FALSE;
    POINT origin = ClientOrigin(window);
    point->x = vantor::platform::SaturatingAdd(point->x, origin.x);
    point->y = vantor::platform::SaturatingAdd(point->y, origin.y);
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!Registered(window) || !point) return FALSE;
    POINT origin = ClientOrigin(window);
    // Negated in 64 bits and added with saturation, so an extreme point stops at the limit and
    // does not wrap.
    point->x = vantor::platform::SaturatingAdd(point->x, -int64_t(origin.x));
    point->y = vantor::platform::SaturatingAdd(point->y, -int64_t(origin.y));
    return TRUE;
}

// The reverse of ClientWidth and ClientHeight: it grows a client rectangle by the frame. With
// caption and sizing frame, 0, 0, 800, 600 becomes -8, -31, 808, 608. The menu flag does not
// affect the result.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD) {
    if (!rect) return FALSE;
    RECT in = FrameInsets(style);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!Registered(window)) return FALSE;
    // Goes through the procedure, so a window may handle its own title. The text is stored when
    // the message reaches DefWindowProcA.
    return Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    if (!Registered(window) || !buffer || size <= 0) return 0;
    return static_cast<int>(Send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
    if (!Registered(window)) return 0;
    return static_cast<int>(Send(window, WM_GETTEXTLENGTH, 0, 0));
}

// Returns the oldest top-level window that fits. A null class or title matches anything, and both
// compare without regard to case.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    for (const auto& w : System().windows) {
        if (!TopLevel(w.get())) continue;
        if (className && !IS_INTRESOURCE(className) && strcasecmp(w->className.c_str(), className) != 0) continue;
        if (className && IS_INTRESOURCE(className)) {
            // Given an atom, the class name has to be looked up first, because windows remember
            // their class by name.
            WindowClass* c = FindClass(className);
            if (!c || strcasecmp(c->name.c_str(), w->className.c_str()) != 0) continue;
        }
        if (windowName && strcasecmp(w->text.c_str(), windowName) != 0) continue;
        return w.get();
    }
    return nullptr;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    if (!Registered(window)) return 0;
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
        case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
        case GWL_STYLE:
            // Adds back the visible bit that the stored style leaves out.
            return static_cast<LONG_PTR>(static_cast<LONG>(window->style | (window->visible ? WS_VISIBLE : 0)));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(window->exStyle);
        case GWLP_USERDATA: return window->userData;
        default: return 0;
    }
}

// Returns the previous value, or 0 when it fails; a previous value of 0 looks the same.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (!Registered(window)) return 0;
    LONG_PTR previous = GetWindowLongPtrA(window, index);
    switch (index) {
        // Takes effect with the next message. The old procedure is returned so that the new one
        // can pass messages on through CallWindowProcA.
        case GWLP_WNDPROC: window->procedure = reinterpret_cast<WNDPROC>(value); break;
        case GWL_HINSTANCE: window->instance = reinterpret_cast<HINSTANCE>(value); break;
        case GWL_STYLE: {
            // The window rectangle stays; the client area follows the new frame.
            DWORD style = static_cast<DWORD>(value);
            window->style = style & ~WS_VISIBLE;
            SyncSdlDecoration(window);
            SyncSdlGeometry(window);
            // Setting the visible bit shows the window without activating it.
            if ((style & WS_VISIBLE) && !window->visible) ShowWindow(window, SW_SHOWNA);
            break;
        }
        case GWL_EXSTYLE: window->exStyle = static_cast<DWORD>(value); break;
        case GWLP_USERDATA: window->userData = value; break;
        default: return 0;
    }
    return previous;
}

LONG GetWindowLongA(HWND window, int index) {
    // A 32-bit value cannot hold a procedure address; GetWindowLongPtr gives those.
    if (index == GWLP_WNDPROC) return 0;
    // Values are cut to 32 bits, user data included, so a pointer stored there has to be read with
    // GetWindowLongPtrA.
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    if (index == GWLP_WNDPROC) return 0;
    return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

HWND GetParent(HWND window) { return Registered(window) ? window->parent : nullptr; }
HWND GetDesktopWindow() { return nullptr; }
// Knows this program's windows alone, so the answer is null while none of them is active.
HWND GetForegroundWindow() { return System().active; }

BOOL SetForegroundWindow(HWND window) {
    if (!Registered(window)) return FALSE;
    Activate(window);
    return TRUE;
}

HWND GetActiveWindow() { return System().active; }

HWND SetActiveWindow(HWND window) {
    HWND previous = System().active;
    if (Registered(window)) Activate(window);
    return previous;
}

HWND GetFocus() { return System().focus; }

// Moves the keyboard focus, with null meaning no window. The new focus is stored before the
// messages go out, and setting the same window again sends nothing. The old window hears of it
// first.
HWND SetFocus(HWND window) {
    WindowSystem& s = System();
    HWND previous = s.focus;
    if (window && !Registered(window)) return nullptr;
    if (previous == window) return previous;
    s.focus = window;
    if (previous && Registered(previous)) Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window) Send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

// The rectangle is ignored and the whole client area is marked. A null window marks every window.
BOOL InvalidateRect(HWND window, const RECT*, BOOL erase) {
    if (!window) {
        for (const auto& w : System().windows) InvalidateRect(w.get(), nullptr, erase);
        return TRUE;
    }
    if (!Registered(window)) return FALSE;
    window->needsPaint = true;
    // A later call without `erase` does not cancel an erase already asked for.
    if (erase) window->needsErase = true;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*) {
    if (!Registered(window)) return FALSE;
    window->needsPaint = false;
    window->needsErase = false;
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!Registered(window) || !paint) return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    bool erase = window->needsErase;
    // Cleared before WM_ERASEBKGND is sent, so a window invalidated while handling it still gets
    // another paint.
    window->needsPaint = false;
    window->needsErase = false;
    // fErase is TRUE when the procedure did not erase, which leaves the background to the caller.
    if (erase) paint->fErase = Send(window, WM_ERASEBKGND, 0, 0) ? FALSE : TRUE;
    paint->rcPaint = {0, 0, ClientWidth(window), ClientHeight(window)};
    return nullptr;
}

// Nothing is left to do, as BeginPaint has already marked the window as painted.
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Registered(window)) return 0;
    switch (message) {
        // Creation goes on only after a non-zero answer, so procedures that pass this message here
        // get their window.
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // Validates the window even though nothing is drawn; otherwise PeekMessageA would
            // report the same WM_PAINT for ever.
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND: {
            WindowClass* c = FindClass(window->className.c_str());
            return c && c->background ? 1 : 0;
        }
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            window->text = text ? text : "";
            if (window->sdl) SDL_SetWindowTitle(window->sdl, window->text.c_str());
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buffer = reinterpret_cast<char*>(lParam);
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminating zero: with a size of 5, "Editor" comes back as "Edit"
            // and the result is 4.
            size_t n = std::min(window->text.size(), static_cast<size_t>(wParam) - 1);
            std::memcpy(buffer, window->text.data(), n);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
        case WM_SETCURSOR: {
            WindowClass* c = FindClass(window->className.c_str());
            if (c && c->cursor) SetCursor(c->cursor);
            return FALSE;
        }
        case WM_SYSKEYDOWN:
            // VK_F1 + 3 is F4 and bit 29 means Alt is held. The close is posted, so it runs from
            // the message loop and not inside this key's handling.
            if (wParam == VK_F1 + 3 && (lParam & (1 << 29))) PostMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        default: return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Returns the first match from posted messages, input, quit and paint, in that order. Gathering
// SDL events can already call window procedures, even when no message is returned.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    WindowSystem& s = System();
    bool remove = (removeFlags & PM_REMOVE) != 0;
    TakeSdlEvents();
    TakeInjectedEvents();
    if (TakeFrom(s.posted, msg, window, filterMin, filterMax, remove)) return TRUE;
    if (TakeFrom(s.input, msg, window, filterMin, filterMax, remove)) {
        // A message that is merely looked at leaves the key state alone, so it changes once per
        // message.
        if (remove) TakeKeyState(*msg);
        return TRUE;
    }
    bool quitInRange = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
    // Quit ignores the window filter, so a loop that reads for a single window still learns that
    // the program is ending.
    if (s.quitPending && quitInRange) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, timeGetTime(), s.cursorScreen};
        if (remove) s.quitPending = false;
        return TRUE;
    }
    bool paintInRange = (filterMin == 0 && filterMax == 0) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax);
    if (paintInRange) {
        for (const auto& w : s.windows) {
            // Paint requests are made up on the spot from the flags, and a hidden window keeps its
            // request until it is shown.
            if (!w->needsPaint || !w->visible) continue;
            if (window && window != reinterpret_cast<HWND>(-1) && w.get() != window) continue;
            // WM_PAINT stays pending until the window validates itself.
            *msg = MSG{w.get(), WM_PAINT, 0, 0, timeGetTime(), s.cursorScreen};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    while (!PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) {
        if (System().videoState == 1) {
            // The null pointer leaves the event in SDL's queue for the next PeekMessageA. The 10
            // ms limit matters because injected events do not wake SDL.
            SDL_WaitEventTimeout(nullptr, 10);
        } else {
            Sleep(10);
        }
    }
    // FALSE is kept for WM_QUIT, which ends the usual message loop.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const bool* k = System().keyDown;
    // Shift, Ctrl and Caps Lock are read as they stood when this key was taken, so fast typing
    // keeps its capitals. Ctrl counts only without Alt, leaving AltGr free to type symbols.
    int character = vantor::platform::CharacterFromVirtualKey(static_cast<int>(msg->wParam), k[VK_SHIFT],
                                                              System().capsLock, k[VK_CONTROL] && !k[VK_MENU]);
    if (character == 0) return FALSE;
    // The character is the next message the window sees.
    UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // Goes to the front of the queue that is served first. It borrows the key's time and point, so
    // it looks like part of the same key press.
    System().posted.push_front(
        MSG{msg->hwnd, charMessage, static_cast<WPARAM>(character), msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    // The window may have been destroyed since the message was taken, and a message posted without
    // a window has no procedure to call.
    if (!msg || !Registered(msg->hwnd)) return 0;
    return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted: the message loop sees such a message, but DispatchMessageA does
    // not deliver it.
    if (window && !Registered(window)) return FALSE;
    System().posted.push_back(MSG{window, message, wParam, lParam, timeGetTime(), System().cursorScreen});
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    // Calling this again before WM_QUIT is taken replaces the exit code and does not produce a
    // second quit.
    System().quitPending = true;
    System().quitCode = exitCode;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // The top bit makes the result negative while the key is down. For Caps Lock the lowest bit
    // also tells whether it is switched on.
    SHORT state = System().keyDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
    if (virtualKey == VK_CAPITAL && System().capsLock) state |= 1;
    return state;
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // Reads the state as of the newest queued event, so a key can show as down here before its
    // message has been taken.
    return System().queuedDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = System().cursorScreen;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Stored at once, so GetCursorPos agrees without waiting for SDL to report the movement.
    System().cursorScreen = {x, y};
    for (const auto& w : System().windows) {
        // The real pointer is moved through the active window alone, and SDL wants the position
        // relative to that window's client area.
        if (w->sdl && System().active == w.get()) {
            POINT origin = ClientOrigin(w.get());
            SDL_WarpMouseInWindow(w->sdl, vantor::platform::SaturatingAdd(x, -int64_t(origin.x)),
                                  vantor::platform::SaturatingAdd(y, -int64_t(origin.y)));
        }
    }
    return TRUE;
}
