// Window commands of the display library: the style, size, place, show state, title and
// z-order of the window the device presents into, the switch between a framed window and
// full screen, and rendering into a child window of another program.
#pragma once

// Style types: 1 framed; 2, 3 and 4 popups of the work-area, full-screen and screen-popup
// kinds; anything else a plain popup. The caption flag adds a caption, the icon flag
// keeps the class icon.
void SetWindowLayout(int styleType, int caption, int icon);
void SetWindowPosition(int x, int y);
// The size of the client area.
void SetWindowSize(int width, int height);
void HideWindow();
void ShowEngineWindow();
void MinimizeWindow();
void MaximizeWindow();
void RestoreWindow();
// At most 255 characters are kept.
void SetWindowTitle(const char* text);
// 1 when a top-level window has exactly this title.
int WindowExists(const char* title);
void SendWindowToBack();
void BringWindowToFront();
void BringWindowToFrontByTitle(const char* title);
void SendWindowToBackByTitle(const char* title);
// Both change the window and the device: a framed window on a windowed device, or a
// screen-sized popup on a full-screen device.
void SetWindowedMode();
void SetFullScreenMode();
// A screen-sized popup on the device as it is.
void StretchWindowToScreen();

namespace vantor::display {

// restyle 0 only applies the show command; otherwise title, style, place, size, show
// command and class icon. Nothing while embedded in a parent window.
void ApplyWindowStyle(int restyle, int invalidateAll);
// Reads "<program>.ini", section "External"; a child window of the named main window whose
// title equals "Child Window" becomes the render window.
void ReadEmbeddingSettings();

}  // namespace vantor::display
