// Public commands of the bitmap library. Bitmap 0 is the screen; others are numbered
// 1..22,000,000. A number above that stores 1001, a missing bitmap 1002; failed queries
// answer 0.
#pragma once

#include "platform/win32/types.h"

void CreateBitmap(int bitmap, int width, int height);
void LoadBitmap(const char* file, int bitmap);
void LoadBitmap(const char* file);
void DeleteBitmap(int bitmap);
void CopyBitmap(int source, int target);
void CopyBitmapArea(int source, int sourceLeft, int sourceTop, int sourceRight, int sourceBottom, int target,
                    int targetLeft, int targetTop, int targetRight, int targetBottom);
void SetCurrentBitmap(int bitmap);
int GetCurrentBitmap();
int BitmapExists(int bitmap);
int BitmapWidth(int bitmap);
int BitmapHeight(int bitmap);
int BitmapDepth(int bitmap);
int BitmapMirrored(int bitmap);
int BitmapFlipped(int bitmap);
int CurrentBitmapExists();
int CurrentBitmapWidth();
int CurrentBitmapHeight();
int CurrentBitmapDepth();
int CurrentBitmapMirrored();
int CurrentBitmapFlipped();
// -1 takes the back buffer's format again.
void SetBitmapFormat(int format);
void ResetScreenBitmap();

// Memory-block services. Mode 1 hands out a new tight array of the bitmap's rows (top row
// first) and its size; a missing bitmap or a failed lock leaves pixels alone. Any other mode
// frees the array in pixels.
void GetBitmapData(int bitmap, int* width, int* height, int* depth, unsigned char** pixels, int* size, int mode);
// Copies height rows of width pixels of depth bits (byteCount bytes at most) into the bitmap,
// remaking bitmaps above 0 at that size first; pixels of another depth than the surface's are
// converted, and rows beyond the surface are cut.
void SetBitmapData(int bitmap, int width, int height, int depth, const unsigned char* pixels, int byteCount);

// Effects, in place on the bitmap's pixels.
void FlipBitmap(int bitmap);
void MirrorBitmap(int bitmap);
void FadeBitmap(int bitmap, int percentage);
void BlurBitmap(int bitmap, int size);
