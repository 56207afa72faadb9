/*
 * Puts printed text on one of two back ends: a GDI bitmap in memory, or Direct3D through the
 * functions in the library slots. The choice follows displayConstructed and is looked up when
 * needed, not stored here. SelectPrintBackEnd must run before GDI printing, since it makes the
 * console, and ShutdownPrintBackEnd takes it down. In between, PrintString measures, draws, moves
 * the cursor in the CoreRecord and scrolls at the bottom. GDI drawing reaches only the bitmap: the
 * window is merely marked for repainting, and PrintConsoleContext gives access to the picture.
 */
#include "runtime/core/print_system.h"

#include "platform/base/saturating.h"

#include <string>

#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "runtime/core/core_limits.h"
#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/window.h"

namespace {

using vantor::core::Frame;
using vantor::core::Slots;

constexpr int kHardwareVertexProcessing = 64;
constexpr int kSavedColours = 29;

// previousBitmap is what the context held at first. It goes back in before bitmap is deleted,
// because GDI does not delete a bitmap that is still selected into a context.
struct GdiConsole {
    HDC context = nullptr;
    HBITMAP bitmap = nullptr;
    HBITMAP previousBitmap = nullptr;
    HBRUSH brush = nullptr;
};

struct PrintState {
    GdiConsole console;
    COLORREF savedColours[kSavedColours] = {};
    bool coloursSaved = false;
};

PrintState& State() {
    static PrintState state;
    return state;
}

bool Direct3DBackEnd() { return Frame().displayConstructed != 0; }

void CreateConsole() {
    GdiConsole& c = State().console;
    // A console already there is kept, at the size it was made with, until ShutdownPrintBackEnd
    // empties the handles.
    if (c.context) return;
    c.context = CreateCompatibleDC(nullptr);
    if (!c.context) return;
    c.bitmap = CreateCompatibleBitmap(nullptr, vantor::core::ScreenWidth(), vantor::core::ScreenHeight());
    if (c.bitmap) c.previousBitmap = SelectObject(c.context, c.bitmap);
    c.brush = CreateSolidBrush(RGB(0, 0, 0));
    SetTextColor(c.context, 0x00FFFFFF);
    SetBkColor(c.context, 0);
}

void FillConsole(int left, int top, int right, int bottom) {
    GdiConsole& c = State().console;
    if (!c.context) return;
    RECT area{left, top, right, bottom};
    FillRect(c.context, &area, c.brush);
}

int TextHeight(char* text) {
    auto& text2 = Slots().text;
    return text2.textHeight ? text2.textHeight(text) : 0;
}

int TextWidth(char* text) {
    auto& text2 = Slots().text;
    return text2.textWidth ? text2.textWidth(text) : 0;
}

// Fills a rectangle of the back buffer in the paper colour.
void PaperBox(int left, int top, int right, int bottom) {
    CoreRecord* record = GetCoreRecord();
    if (!Slots().drawing2D.drawBox) return;
    // drawBox takes no colour, so the paper colour stands in as the ink during the call and the
    // ink is put back after it.
    uint32_t ink = record->inkColour;
    record->inkColour = record->paperColour;
    Slots().drawing2D.drawBox(left, top, right, bottom);
    record->inkColour = ink;
}

}  // namespace

namespace vantor::core {

HDC PrintConsoleContext() { return State().console.context; }

}  // namespace vantor::core

void SaveSystemColours() {
    PrintState& s = State();
    for (int i = 0; i < kSavedColours; ++i) s.savedColours[i] = GetSysColor(i);
    s.coloursSaved = true;
}

void RestoreSystemColours() {
    PrintState& s = State();
    // Without a save the array holds zeros, and setting them would turn the colours black for the
    // whole desktop, not just this window. Clearing the flag at the end makes a second restore do
    // nothing.
    if (!s.coloursSaved) return;
    INT indices[kSavedColours];
    for (int i = 0; i < kSavedColours; ++i) indices[i] = i;
    SetSysColors(kSavedColours, indices, s.savedColours);
    s.coloursSaved = false;
}

void SelectPrintBackEnd(int windowType) {
    CoreRecord* record = GetCoreRecord();
    if (Direct3DBackEnd()) {
        auto& display = Slots().display;
        if (display.setModeDirect) {
            display.setModeDirect(record->windowWidth, record->windowHeight,
                                  windowType == vantor::core::kWindowFullScreen ? record->displayDepth : 0,
                                  windowType == vantor::core::kWindowFullScreen ? 0 : 1, kHardwareVertexProcessing, 1);
        }
    } else {
        CreateConsole();
    }
    // Saved for both back ends, since ShutdownPrintBackEnd restores the colours before it looks at
    // which one is in use.
    SaveSystemColours();
}

void ShutdownPrintBackEnd() {
    RestoreSystemColours();
    if (Direct3DBackEnd()) {
        if (Slots().display.forceWindowedDevice) Slots().display.forceWindowedDevice();
        return;
    }
    GdiConsole& c = State().console;
    if (c.brush) DeleteObject(c.brush);
    if (c.context && c.previousBitmap) SelectObject(c.context, c.previousBitmap);
    if (c.bitmap) DeleteObject(c.bitmap);
    if (c.context) DeleteDC(c.context);
    c = GdiConsole{};
}

void SetPrintFont() {
    if (Direct3DBackEnd() && Slots().text.setFont) Slots().text.setFont(const_cast<char*>("Fixedsys"), 0);
}

void ClearPrintArea() {
    if (Direct3DBackEnd()) {
        if (Slots().display.clearDisplay) Slots().display.clearDisplay(0, 0, 0);
        return;
    }
    FillConsole(0, 0, vantor::core::ScreenWidth(), vantor::core::ScreenHeight());
    InvalidateRect(GetCoreRecord()->window, nullptr, TRUE);
}

SIZE MeasureText(char* text) {
    if (Direct3DBackEnd()) return SIZE{TextWidth(text), TextHeight(text)};
    SIZE size{0, 0};
    if (text)
        GetTextExtentPoint32A(State().console.context, text, static_cast<int>(std::char_traits<char>::length(text)),
                              &size);
    return size;
}

void EraseSpan(int fromX, int toX) {
    CoreRecord* record = GetCoreRecord();
    const int top = record->printCursorY;
    if (Direct3DBackEnd()) {
        PaperBox(fromX, top, toX, vantor::platform::SaturatingAdd(top, TextHeight(const_cast<char*>("_"))));
        return;
    }
    FillConsole(fromX, top, toX, vantor::platform::SaturatingAdd(top, MeasureText(const_cast<char*>(" ")).cy));
    InvalidateRect(record->window, nullptr, TRUE);
}

void ScrollPrintArea(int dy) {
    int width = vantor::core::ScreenWidth();
    int height = vantor::core::ScreenHeight();
    if (Direct3DBackEnd()) {
        if (Slots().drawing2D.copyScreenArea) Slots().drawing2D.copyScreenArea(0, 0, width, height, 0, dy);
        return;
    }
    HDC console = State().console.context;
    // Row dy lands on row 0, so the picture moves up. The bottom dy rows get no new picture from
    // this, so PrintString fills from its last line down after the call.
    if (console) BitBlt(console, 0, 0, width, height, console, 0, dy, SRCCOPY);
}

void PrintString(char* text, BYTE newLine) {
    if (!text) return;
    CoreRecord* record = GetCoreRecord();
    const bool direct3D = Direct3DBackEnd();
    if (!direct3D && !State().console.context) return;
    SIZE size = MeasureText(text);
    int h = size.cy;
    // Empty text can measure no height, but ending a line must still move down, so a blank's
    // height is used.
    if (h == 0) h = MeasureText(const_cast<char*>(" ")).cy;
    if (direct3D) {
        if (Slots().text.drawTextAt) Slots().text.drawTextAt(record->printCursorX, record->printCursorY, text);
    } else {
        TextOutA(State().console.context, record->printCursorX, record->printCursorY, text,
                 static_cast<int>(std::char_traits<char>::length(text)));
    }
    if (!newLine) {
        record->printCursorX = vantor::platform::SaturatingAdd(record->printCursorX, size.cx);
    } else {
        record->printCursorY = vantor::platform::SaturatingAdd(record->printCursorY, h);
        record->printCursorX = 0;
        RECT client{}, frame{};
        GetClientRect(record->window, &client);
        GetWindowRect(record->window, &frame);
        // For Direct3D the bottom is windowHeight less what the frame takes beyond the client
        // area: client 450, frame 480 and windowHeight 480 give 450. The sum is made in 64 bits
        // and then clamped, so it cannot overflow an int.
        const int bottom = direct3D ? vantor::platform::ClampToInt(int64_t(client.bottom) + record->windowHeight -
                                                                   (int64_t(frame.bottom) - frame.top))
                                    : client.bottom;
        const int lastLine = vantor::platform::SaturatingAdd(bottom, -int64_t(h));
        // lastLine is the lowest top at which a full line still fits. With bottom 480 and h 16 it
        // is 464: moving from 448 to 464 scrolls nothing, while moving from 464 to 480 scrolls by
        // 16, clears from 464 down and leaves the cursor at 464.
        if (record->printCursorY > lastLine) {
            ScrollPrintArea(vantor::platform::ClampToInt(int64_t(record->printCursorY) - lastLine));
            if (direct3D) {
                PaperBox(0, lastLine, vantor::core::ScreenWidth(), vantor::core::ScreenHeight());
            } else {
                FillConsole(0, lastLine, vantor::core::ScreenWidth(), vantor::core::ScreenHeight());
            }
            record->printCursorY = lastLine;
        }
    }
    // FALSE asks for no background erase, so adding text does not first blank what the window
    // shows.
    if (!direct3D) InvalidateRect(record->window, nullptr, FALSE);
}
