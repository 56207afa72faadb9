// The rest of the window system the display's window commands use: class icons, the
// z-order of top-level windows and enumeration in it, and settings files read with the
// profile-string rules.
#pragma once

#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);

// Get/SetClassLong indices.
#define GCL_HICON (-14)
#define GCLP_HICON (-14)
#define GCL_HICONSM (-34)

// Class values of a window's class; only the icon is kept per class.
ULONG_PTR GetClassLongPtrA(HWND window, int index);
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);
// The 32-bit forms cannot carry a handle on a 64-bit system; they give 0 for handles.
DWORD GetClassLongA(HWND window, int index);
DWORD SetClassLongA(HWND window, int index, LONG value);

// Top-level windows from the top of the z-order down; the callback returns FALSE to stop.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// Every descendant of the parent, each child followed by its own children.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);

// Settings files: "[section]" lines and "key=value" lines; names match in any case,
// blanks around names and values are dropped, a value in matching quotes loses them, and
// lines starting with ';' are comments. Copies at most size - 1 characters and a
// terminator; returns the number of characters copied. A missing file, section or key
// gives the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);

#define GetClassLongPtr GetClassLongPtrA
#define SetClassLongPtr SetClassLongPtrA
#define GetClassLong GetClassLongA
#define SetClassLong SetClassLongA
#define GetPrivateProfileString GetPrivateProfileStringA

namespace vantor::platform {

// Moves a top-level window in the z-order as SetWindowPos's insert-after handle asks
// (HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST, or the window to go below).
void PlaceInZOrder(HWND window, HWND insertAfter);
// Live top-level windows, top first. New windows start at the top.
std::vector<HWND> TopLevelWindowsInZOrder();

// Kept by the window system: its windows in creation order, and the icon slot of the
// class a window belongs to (null for an unknown window).
std::vector<HWND> AllWindows();
HICON* ClassIconSlot(HWND window);

}  // namespace vantor::platform
