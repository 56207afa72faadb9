// The core's public commands: the frame loop's modes, rate and passes, the game loop's quit
// test, the pointer shape, the typed characters, the exit and break requests of an
// embedding host and the host editor link.
#pragma once

// The frame loop.
void StepFrame();
void DrawFrameOnly();
void SetManualFrames();
void SetAutomaticFrames();
void SetFrameRate(int rate);
void SetCameraMask(unsigned mask);
void SwapSceneAfterCameras();
void SwapSceneBeforeCameras();
void DrawSpritesAfterBackdrop();
void DrawSpritesBeforeBackdrop();
void ResumeFrames();
void ClearResumeFlag();

// The main window.
bool KeepRunning();
void SetCursorShape(int shape);
void ClearTypedCharacters();
int ShowExitMessage();
void SetExitRequestPointer(int* word);
void SetBreakRequestPointer(int* word);
void RequestExit();
int ServiceMessagesOrBreak(int value);
// The host editor link.
int SendToEditor(int code, const void* data, int size);
void SendTextToEditor(const char* text);
