// The core's named values and limits: the window types of the main window and the bounds
// of its input line and checklist.
#pragma once

#include <cstddef>

namespace vantor::core {

// The main window's type, as OpenMainWindow takes it and the record keeps it.
enum WindowType : int {
    kWindowHiddenPopup = 0,    // never shown
    kWindowFramed = 1,         // a framed window of the display size, centred
    kWindowWorkAreaPopup = 2,  // a popup covering the work area
    kWindowFullScreen = 3,     // a popup covering the screen, full-screen device
    kWindowScreenPopup = 4,    // a popup covering the screen, windowed device
};

// Characters the input line's edit box takes.
constexpr size_t kEditorTextLimit = 1024;
// Rows the checklist grows to at most: far beyond any list a command makes, and keeps the
// table's byte size within an int.
constexpr unsigned kChecklistMostRows = 1u << 20;

}  // namespace vantor::core
