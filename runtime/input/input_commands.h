// The input library's public commands: keyboard, typed text, mouse, game controllers, force
// feedback, clipboard and registry.
#pragma once

// Keyboard (the device is read at every call; 1 while the key is down, else 0).
int IsUpKeyDown();
int IsDownKeyDown();
int IsLeftKeyDown();
int IsRightKeyDown();
int IsControlKeyDown();
int IsShiftKeyDown();
int IsSpaceKeyDown();
int IsEscapeKeyDown();
int IsReturnKeyDown();
int IsKeyDown(int scanCode);
int GetScanCode();

// Typed text.
char* GetEntry();
void ClearEntryBuffer();

// Mouse.
int GetMouseX();
int GetMouseY();
int GetMouseZ();
int GetMouseMoveX();
int GetMouseMoveY();
int GetMouseMoveZ();
int GetMouseClick();
void PositionMouse(int x, int y);
void HideMouse();
void ShowMouse();
void ChangeMouseCursor(int cursor);

// Game controllers.
void SetControlDevice(const char* productName);
char* GetControlDeviceName();
void ListControlDevices();
int JoystickUp();
int JoystickDown();
int JoystickLeft();
int JoystickRight();
int JoystickX();
int JoystickY();
int JoystickZ();
int JoystickFireA();
int JoystickFireB();
int JoystickFireC();
int JoystickFireD();
int JoystickFireX(int button);
int JoystickSliderA();
int JoystickSliderB();
int JoystickSliderC();
int JoystickSliderD();
int JoystickTwistX();
int JoystickTwistY();
int JoystickTwistZ();
int JoystickHatAngle(int hat);
int GetControlDeviceX();
int GetControlDeviceY();
int GetControlDeviceZ();

// Force feedback: magnitudes 0 to 100, durations in milliseconds (0 plays until stopped).
void ForceUp(int magnitude);
void ForceDown(int magnitude);
void ForceLeft(int magnitude);
void ForceRight(int magnitude);
void ForceAngle(int magnitude, int angle, int duration);
void ForcePeriodicFast(int magnitude, int duration);
void ForceConstant(int magnitude, int duration);
void ForcePeriodicSlow(int magnitude, int duration);
void ForceDamper(int magnitude, int duration);
void ForceNoEffect();
void ForceAutoCenterOn();
void ForceAutoCenterOff();

// Clipboard and registry (keys under HKEY_LOCAL_MACHINE).
int WriteClipboard(const char* text);
char* ReadClipboard();
void WriteRegistryDword(const char* keyPath, const char* valueName, int value);
int ReadRegistryDword(const char* keyPath, const char* valueName);
void WriteRegistryString(const char* keyPath, const char* valueName, const char* text);
char* ReadRegistryString(const char* keyPath, const char* valueName);
