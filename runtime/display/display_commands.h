// Public commands of the display library: modes, presenting and the lost-device check.
#pragma once

#include "platform/win32/types.h"

// Full mode change: every library on the refresh list releases its device objects, the
// device is created anew and the libraries rebuild.
void SetDisplayMode(int width, int height, int depth);

// Mode sets without the refresh round (the print back end uses the six-argument form at
// start-up). Each returns true when the device was created.
bool SetModeDirect(int width, int height, int depth, int windowed, int vertexProcessing, int lockable);
bool SetModeDirect3(int width, int height, int depth);
bool SetModeDirect4(int width, int height, int depth, int windowed);
bool SetModeDirect5(int width, int height, int depth, int windowed, int vertexProcessing);
bool SetModeDirect16(int width, int height);

// Rebuilds the device once it can be reset again after a loss.
void CheckDeviceLost();

// With the mode on, presenting shows only the listed rectangles (display coordinates).
void SetPresentRectangleMode(BYTE flag);
void AddPresentRectangle(RECT rectangle);
void ClearPresentRectangles();

// The window the device is created on and presents into.
void OverrideHWND(HWND window);
