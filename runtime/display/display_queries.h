// Display queries: screen size and depth, frame rate, the mode and adapter lists (into the
// Checklist), gamma, shortcuts for a few device render states and reading the back
// buffer's pixels in place. Commands that need the device do nothing (or give 0) without
// one.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct CoreRecord;

int GetScreenWidth();
int GetScreenHeight();
int GetScreenDepth();  // 16 or 32
// Frames per second, counting the frames during which it was asked at least once.
int GetScreenFps();
// 1 once after the window was activated.
int CheckWindowActivated();
int IsWindowedMode();
int IsHardwareDevice();
// 1 when adapter 0 offers a mode of that size at depth 16 or 32.
int CheckDisplayMode(int width, int height, int depth);
// The modes GetDisplayModeText numbers from 0.
int GetDisplayModeCount();
int GetAdapterCount();
// "width x height x depth" of mode number index; nothing for an index outside the list.
void GetDisplayModeText(int index, char* text);
void ListDisplayModes();
void ListDisplayCards();
// A new string from the record's string service.
char* GetDisplayCardName();

// Each channel's ramp rises to value x 255; 255 is the identity.
void SetGamma(int red, int green, int blue);
void GetGamma(int* red, int* green, int* blue);

void SetDitherState(int value);
void SetShadeState(int value);
void SetLightingState(int value);
void SetCullState(int value);
void SetSpecularState(int value);
void SetRenderStateValue(int state, int value);

// The back buffer locked in place; the getters give the held lock's values, -1 without one.
void LockBackBufferForReading();
void UnlockBackBufferForReading();
// The address of the locked pixels as a 64-bit value.
int64_t GetBackBufferPointer();
int GetBackBufferWidth();
int GetBackBufferHeight();
int GetBackBufferDepth();
int GetBackBufferPitch();

bool SetDisplayDebug();
void DisplayNoOp();
// Not supported here: each stores error 116.
void UnsupportedDisplayCommand1();
void UnsupportedDisplayCommand2();
void UnsupportedDisplayCommand3();
int UnsupportedDisplayQuery();  // gives 0

// The record the display library was given.
CoreRecord* GetDisplayCoreRecord();

namespace vantor::display {

// The display timer: 0 reset, 1 start, 2 stop, 3 advance 0.1 s while stopped, 4 absolute
// time, 5 time since reset, 6 time since the last call of 6; -1 for other operations.
// Seconds.
float DisplayTimer(int operation);
// GetDisplayCardName with a previous string to free first.
char* GetDisplayCardName(char* previous);

}  // namespace vantor::display
