/*
 * Opens the main window or takes over one already in the core record, sets up the display and the
 * libraries on it, and turns window messages into state that other code polls. MainWindowProc puts
 * keys and the quit flag in the WindowState singleton, and mouse position, mouse buttons and typed
 * text in the core record. PumpMessages feeds it the queued messages and remembers a WM_QUIT,
 * while KeepRunning tests the separate quit flag. The exit and break words belong to the caller;
 * until their addresses are set, writes through them are skipped. SendToEditor passes data to an
 * editor window through shared memory.
 */
#include "runtime/core/window.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing/clock.h"
#include "platform/win32/com.h"
#include "platform/win32/gdi.h"
#include "platform/win32/input_script_hooks.h"
#include "platform/win32/kernel.h"
#include "platform/win32/time.h"
#include "platform/win32/window.h"
#include "runtime/core/core_limits.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_chain.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/media_links.h"
#include "runtime/core/print_system.h"

namespace vantor::core {

WindowState& Window() {
    static WindowState state;
    return state;
}

WORD LastKey() { return Window().lastKey; }
BYTE LastTypedCharacter() { return Window().lastCharacter; }
int ScreenWidth() { return Window().screenWidth; }
int ScreenHeight() { return Window().screenHeight; }

}  // namespace vantor::core

namespace {

using vantor::core::Frame;
using vantor::core::Slots;
using vantor::core::Window;

constexpr int kEditorMessage = WM_USER + 10;
constexpr int kEditorTextCode = 31;
using vantor::core::kEditorTextLimit;

// Two signals are needed: KeepRunning reads the flag, while PumpMessages ends on the posted
// WM_QUIT.
void RequestQuit() {
    Window().quit = 1;
    PostQuitMessage(0);
}

void LoadPointerShapes() {
    auto& w = Window();
    w.shapes[0] = LoadCursorFromFileA("arrow.cur");
    if (!w.shapes[0]) w.shapes[0] = LoadCursorA(nullptr, IDC_ARROW);
    w.shapes[1] = LoadCursorFromFileA("hourglass.cur");
    if (!w.shapes[1]) w.shapes[1] = LoadCursorA(nullptr, IDC_WAIT);
    // Unlike the first two shapes, these have no system fallback: a missing pointer2.cur leaves a
    // null entry, and choosing it makes SetCursor hide the pointer.
    for (int i = 2; i < vantor::core::kPointerShapes; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pointer%d.cur", i);
        w.shapes[i] = LoadCursorFromFileA(name);
    }
}

void AppendTypedCharacter(BYTE character) {
    auto& w = Window();
    CoreRecord* record = GetCoreRecord();
    // A reader may consume the text by zeroing its first byte; the next character then starts
    // again at position 0.
    if (record->typedCharacters && record->typedCharacters[0] == 0) w.typedLength = 0;
    w.appendingCharacter = character;
    w.lastCharacter = character;
    if (!record->typedCharacters) {
        record->typedCharacters = static_cast<char*>(std::calloc(32, 1));
        if (!record->typedCharacters) return;
        w.typedCapacity = 32;
        w.typedLength = 0;
    }
    // Grows early enough to keep room for the character and its terminator: with 32 bytes, the
    // buffer doubles to 64 once the length reaches 29. If that allocation fails the character is
    // not appended, though lastCharacter already holds it.
    if (w.typedLength > w.typedCapacity - 4) {
        char* grown = static_cast<char*>(std::calloc(static_cast<size_t>(w.typedCapacity) * 2, 1));
        if (!grown) return;
        std::memcpy(grown, record->typedCharacters, static_cast<size_t>(w.typedLength));
        std::free(record->typedCharacters);
        record->typedCharacters = grown;
        w.typedCapacity *= 2;
    }
    record->typedCharacters[w.typedLength++] = static_cast<char>(character);
    record->typedCharacters[w.typedLength] = 0;
}

// Scales from client pixels to the record's window size, truncating: with a windowWidth of 640 and
// a client area 320 wide, x = 100 is stored as 200.
void TrackMouse(HWND window, LPARAM lParam) {
    CoreRecord* record = GetCoreRecord();
    RECT client;
    if (!GetClientRect(window, &client)) return;
    int clientWidth = client.right - client.left;
    int clientHeight = client.bottom - client.top;
    // A minimised window has no client area; the last position stands.
    if (clientWidth <= 0 || clientHeight <= 0) return;
    unsigned x = LOWORD(lParam);
    unsigned y = HIWORD(lParam);
    float scaleX = static_cast<float>(record->windowWidth) / static_cast<float>(clientWidth);
    float scaleY = static_cast<float>(record->windowHeight) / static_cast<float>(clientHeight);
    record->mouseX = static_cast<int>(static_cast<float>(x) * scaleX);
    record->mouseY = static_cast<int>(static_cast<float>(y) * scaleY);
}

// "PARENT|" followed by a window number adopts the embedding parent.
bool HandleEmbeddingText(HWND window, const char* text) {
    CoreRecord* record = GetCoreRecord();
    if (record->embeddedParentId == 0) {
        // The length test demands at least one character after the prefix. "PARENT|1234" stores
        // 1234; text without digits there stores 0, so the id still counts as unset.
        if (text && std::strlen(text) > 7 && strncasecmp(text, "PARENT|", 7) == 0) {
            record->embeddedParentId = static_cast<int>(std::strtol(text + 7, nullptr, 10));
            return true;
        }
        return false;
    }
    // Once a parent is known, text for the main window goes to the forwarding module's hook;
    // without a module or hook, false leaves the text to DefWindowProcA.
    if (window == record->window && record->textForwardingModule) {
        using TextHook = void (*)(char*);
        auto hook = reinterpret_cast<TextHook>(GetProcAddress(record->textForwardingModule, "IglAddSetTextString"));
        if (hook) {
            hook(const_cast<char*>(text));
            return true;
        }
    }
    return false;
}

void Repaint(HWND window) {
    CoreRecord* record = GetCoreRecord();
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    if (HDC console = vantor::core::PrintConsoleContext()) {
        BitBlt(dc, 0, 0, client.right, client.bottom, console, 0, 0, SRCCOPY);
    } else if (record->excludedRectCount > 0) {
        RECT grown{client.left - 5, client.top - 5, client.right + 5, client.bottom + 5};
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(dc, &grown, face);
        DeleteObject(face);
    }
    EndPaint(window, &paint);
    auto& display = Slots().display;
    if (record->windowType == vantor::core::kWindowFramed && display.endDisplayScene && display.presentDisplay &&
        display.beginDisplayScene) {
        // Direct3D 9 must not present inside an open scene, so the scene is closed for the present
        // and opened again for the drawing that follows.
        display.endDisplayScene();
        display.presentDisplay();
        display.beginDisplayScene();
    }
}

}  // namespace

// A case that returns ends the handling there; one that breaks goes on to DefWindowProcA as well,
// so swapping the two changes what Windows does with the message.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& w = Window();
    CoreRecord* record = GetCoreRecord();
    switch (message) {
        case WM_DESTROY: RequestQuit(); break;
        // Returning keeps DefWindowProcA from destroying the window at once; it stays until the
        // game's loop has seen the quit.
        case WM_CLOSE: RequestQuit(); return 1;
        case WM_KEYDOWN:
            w.lastKey = LOWORD(wParam);
            if (w.lastKey == VK_ESCAPE) {
                // Escape raises the caller's exit word even when escapeEnds is off; only the quit
                // depends on that setting.
                if (w.exitRequest) *w.exitRequest = 1;
                if (record->escapeEnds) RequestQuit();
            }
            return 1;
        case WM_KEYUP:
            // A release clears both, so LastKey and LastTypedCharacter fall to 0 even if another
            // key is still held.
            w.lastCharacter = 0;
            w.lastKey = 0;
            return 1;
        // Goes on to the default handling, which is what turns Alt+F4 into WM_CLOSE.
        case WM_SYSKEYDOWN: w.lastKey = LOWORD(wParam); break;
        case WM_SYSKEYUP: w.lastKey = 0; return 1;
        case WM_CHAR: AppendTypedCharacter(static_cast<BYTE>(wParam & 0xFF)); return 1;
        case WM_MOUSEMOVE:
            TrackMouse(window, lParam);
            // The class registered in OpenMainWindow has no cursor of its own, so the chosen shape
            // is set again on each move.
            SetCursor(w.currentShape);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            record->mouseButtons |= message == WM_LBUTTONDOWN ? 1 : 2;
            if (GetFocus() != window) SetFocus(window);
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // A release clears the button, whether or not its press was seen.
            record->mouseButtons &= ~(message == WM_LBUTTONUP ? 1 : 2);
            break;
        case WM_ACTIVATE:
            if ((lParam == 0 || reinterpret_cast<HWND>(lParam) == window) &&
                (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE)) {
                record->windowActivated = 1;
            }
            break;
        case WM_SETTEXT:
            if (HandleEmbeddingText(window, reinterpret_cast<const char*>(lParam))) return 0;
            break;
        case WM_PAINT:
        case WM_MOVE:
        case WM_SIZE:
        case WM_SIZING:
        // While the user drags or sizes the window, Windows runs its own message loop and the
        // game's loop waits, so the picture is renewed from these messages.
        case WM_MOVING: Repaint(window); return 1;
        case WM_ERASEBKGND: return 1;
        // ShowCursor keeps a count, so two hides need two shows before the pointer is back.
        case WM_USER + 1:
            if (wParam == 0) ShowCursor(FALSE);
            if (wParam == 1) ShowCursor(TRUE);
            return 1;
        default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int PumpMessages() {
    auto& w = Window();
    // The manual clock moves on every pass, so loops that pump until a time has passed end.
    vantor::platform::ClockPumpTick();
    // A headless run's scripted input (VANTOR_INPUT) arrives on the pass it is due.
    vantor::testing::RunInputScript();
    // Once a quit has been seen, later calls return 1 without dispatching, though the clock and
    // input script above still advance.
    if (w.quitMessageSeen) return 1;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            w.quitMessageSeen = 1;
            return 1;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (Frame().idleSleep) Sleep(1);
    return 0;
}

bool KeepRunning() {
    if (Window().quit) {
        // Posted again because a pump may already have taken the first WM_QUIT from the queue.
        PostQuitMessage(0);
        return false;
    }
    return true;
}

void SetCursorShape(int shape) {
    auto& w = Window();
    if (shape >= 0 && shape < vantor::core::kPointerShapes) w.currentShape = w.shapes[shape];
    SetCursor(w.currentShape);
}

void ClearTypedCharacters() {
    CoreRecord* record = GetCoreRecord();
    if (!record->typedCharacters) return;
    record->typedCharacters[0] = 0;
    Window().typedLength = 0;
    Window().appendingCharacter = 0;
}

int ShowExitMessage() {
    auto& w = Window();
    CoreRecord* record = GetCoreRecord();
    // Set before the box opens, so a PumpMessages call from here on reports the quit. The exit
    // word gets 2, where Escape and RequestExit write 1.
    w.quitMessageSeen = 1;
    if (w.exitRequest) *w.exitRequest = 2;
    if (record->exitMessageText) {
        MessageBoxA(nullptr, record->exitMessageText, record->exitMessageCaption, MB_OK);
        AllocOrFreeString(&record->exitMessageText, 0);
        AllocOrFreeString(&record->exitMessageCaption, 0);
        record->exitMessageText = nullptr;
        record->exitMessageCaption = nullptr;
    }
    return 0;
}

void SetExitRequestPointer(int* word) { Window().exitRequest = word; }
void SetBreakRequestPointer(int* word) { Window().breakRequest = word; }

void RequestExit() {
    if (Window().exitRequest) *Window().exitRequest = 1;
}

// A break word of 1 is consumed: it is replaced with value, and 1 is returned without servicing
// messages. Other values go on to ServiceMessages.
int ServiceMessagesOrBreak(int value) {
    int* word = Window().breakRequest;
    if (word && *word == 1) {
        *word = value;
        return 1;
    }
    return ServiceMessages();
}

int SendToEditor(int code, const void* data, int size) {
    if (size < 0 || (size > 0 && !data)) return 0;
    // Four extra bytes hold the length in front of the data: 5 bytes of text make a 9-byte mapping
    // that starts with the number 5.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size) + 4,
                                        "VANTOREDITORMESSAGE");
    if (!mapping) return 0;
    int result = 0;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size) + 4);
    if (view) {
        int32_t length = size;
        std::memcpy(view, &length, 4);
        if (size > 0) std::memcpy(static_cast<char*>(view) + 4, data, static_cast<size_t>(size));
        HWND editor = FindWindowA(nullptr, "VantorDebugger");
        // SendMessageA waits until the editor has dealt with the message, so the mapping still
        // exists while it reads. A posted message could arrive after the unmapping below.
        if (editor) result = static_cast<int>(SendMessageA(editor, kEditorMessage, static_cast<WPARAM>(code), 0));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return result;
}

void SendTextToEditor(const char* text) {
    // The text is cut to fit the buffer rather than written past it.
    char buffer[kEditorTextLimit];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    // The length is measured after the cut and leaves out the terminator.
    SendToEditor(kEditorTextCode, buffer, static_cast<int>(std::strlen(buffer)));
    RequestExit();
}

// Returns 0 once the window is ready, or 1 with the quit flag set when window, display or print
// back end fails. The display gets the record and window before the print back end is chosen, and
// the services are in the record before the libraries are constructed.
int OpenMainWindow(int type, int width, int height, int depth, HINSTANCE module, const char* title) {
    auto& w = Window();
    auto& frame = Frame();
    CoreRecord* record = GetCoreRecord();
    w.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    w.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Window and display start at the requested size, and the types below change only the window:
    // a full-screen 640 by 480 request on a 1920 by 1080 screen keeps a 640 by 480 display size
    // with a 1920 by 1080 window.
    record->windowWidth = record->displayWidth = width;
    record->windowHeight = record->displayHeight = height;
    record->displayDepth = depth;
    record->windowX = 0;
    record->windowY = 0;
    bool show = true;
    using namespace vantor::core;
    if (type == kWindowWorkAreaPopup) {
        RECT area{0, 0, w.screenWidth, w.screenHeight};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        record->windowWidth = area.right - area.left;
        record->windowHeight = area.bottom - area.top;
    } else if (type >= kWindowFullScreen) {
        record->windowWidth = w.screenWidth;
        record->windowHeight = w.screenHeight;
    }
    DWORD style = 0;
    if (type == kWindowHiddenPopup) {
        style = WS_POPUP;
        show = false;
    } else if (type == kWindowFramed) {
        style = WS_OVERLAPPEDWINDOW;
    } else if (type >= kWindowWorkAreaPopup && type <= kWindowScreenPopup) {
        style = WS_POPUP;
    }
    w.icon = LoadIconA(module, MAKEINTRESOURCEA(101));
    LoadPointerShapes();
    std::string windowTitle = title ? title : "Vantor Application";
    std::string className = windowTitle + "12345";
    // Null means no window yet. A window already there keeps its class and only has its procedure
    // replaced further down.
    if (!record->window) {
        WNDCLASSA windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = MainWindowProc;
        windowClass.hInstance = module;
        windowClass.hIcon = w.icon;
        windowClass.lpszClassName = className.c_str();
        RegisterClassA(&windowClass);
    }
    w.currentShape = w.shapes[0];
    w.cursorBeforeWindow = SetCursor(w.shapes[0]);
    if (type == kWindowFramed) {
        record->windowX = (w.screenWidth - record->windowWidth) / 2;
        record->windowY = (w.screenHeight - record->windowHeight) / 2;
    }
    record->module = module;
    if (record->window) {
        SetWindowLongPtrA(record->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindowProc));
    } else {
        record->window = CreateWindowExA(0, className.c_str(), windowTitle.c_str(), style, record->windowX,
                                         record->windowY, record->windowWidth, record->windowHeight, nullptr, nullptr,
                                         module, nullptr);
    }
    auto& display = Slots().display;
    // Without a window (no video at all) there is nothing to set up on.
    if (!record->window || !display.constructor || !display.constructor()) {
        w.quit = 1;
        return 1;
    }
    if (display.passCoreData) display.passCoreData(record, 0);
    if (display.setErrorHandler) display.setErrorHandler(record->errorWord);
    frame.displayConstructed = 1;
    if (display.overrideHWND) display.overrideHWND(record->window);
    CoInitialize(nullptr);
    record->windowType = type;
    SelectPrintBackEnd(type);
    if (record->errorWord && *record->errorWord != 0) {
        w.quit = 1;
        return 1;
    }
    record->stringService = AllocOrFreeString;
    record->messagePump = PumpMessages;
    record->printService = PrintString;
    // The support library's hooks, published when it was wired.
    const auto& media = vantor::core::GetMediaFileLinks();
    record->mediaLookup = media.lookup;
    record->mediaUnscramble = media.unscramble;
    record->mediaRescramble = media.rescramble;
    record->cursorService = SetCursorShape;
    ConstructGraphicsLibraries();
    ConstructLibraries(module);
    if (show) {
        if (record->embeddedParentId) {
            if (display.clearDisplay) display.clearDisplay(255, 255, 255);
            // An embedded window is shown at the origin with a fixed 640 by 480 size, whatever
            // size was requested.
            SetWindowPos(record->window, nullptr, 0, 0, 640, 480, SWP_ASYNCWINDOWPOS | SWP_SHOWWINDOW);
        } else {
            ClearPrintArea();
            InvalidateRect(record->window, nullptr, TRUE);
            UpdateWindow(record->window);
            ShowWindow(record->window, SW_SHOW);
        }
    }
    frame.displayReady = 1;
    SetPrintFont();
    DWORD start = timeGetTime();
    // Unsigned subtraction stays right when the counter wraps: a start of 0xFFFFFFF0 and a reading
    // of 0x10 are 32 ms apart.
    while (timeGetTime() - start < 100) {
        if (frame.displayConstructed) DrawFrame();
        ServiceMessages();
    }
    // The window has settled: the game's frames start.
    frame.countingFrames = 1;
    frame.framesPresented = 0;
    return 0;
}
