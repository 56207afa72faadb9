// Public commands of the 2D drawing library. Colours are 0xAARRGGBB; shapes draw in the
// ink colour of the core record. Pixel commands write 2- or 4-byte pixels of the current
// render surface and skip anything outside it (and, on the screen, outside the display).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

void ClearScreen(DWORD colour);
void SetInk(DWORD foreground, DWORD background);
void DrawBox(int left, int top, int right, int bottom);
void DrawLine(int x1, int y1, int x2, int y2);
void DrawGradientBox(int left, int top, int right, int bottom, DWORD leftBottom, DWORD leftTop, DWORD rightBottom,
                     DWORD rightTop);
DWORD MakeRgb(int red, int green, int blue);
int GetRgbRed(DWORD colour);
int GetRgbGreen(DWORD colour);
int GetRgbBlue(DWORD colour);
int GetScreenBytesPerPixel();
void LockPixels();
void UnlockPixels();
// The address of the last lock's pixels, as a 64-bit value.
intptr_t GetLockedPixels();
int GetLockedPitch();
void DrawDot(int x, int y);
void DrawDotWithColour(int x, int y, DWORD colour);
DWORD GetPixelColour(int x, int y);
void DrawCircle(int centreX, int centreY, int radius);
void DrawEllipse(int centreX, int centreY, int radiusX, int radiusY);
void CopyScreenArea(int destX, int destY, int width, int height, int sourceX, int sourceY);
