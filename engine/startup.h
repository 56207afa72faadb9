// The road from the process entry to the game's main function, and the teardown.
#pragma once

#include <string>

#include "engine/game_main.h"
#include "platform/win32/types.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);
void StartEngine();
// 0 when the engine started, 1 when the main window or the display could not be set up.
int InitEngine();
int WireLibraries();
int ShutdownCore();

// The command line the process entry kept (never null).
const char* StoredCommandLine();
void KeepCommandLine(const char* commandLine);

namespace vantor::startup {

// The result of the last InitEngine.
int LastStartResult();

// VANTOR_CLOCK=manual (or manual:N) runs the program on the manual clock, N milliseconds a
// message pump (1 by default), so a scripted run takes the same course on any machine.
// False when the variable is unset or not understood (the real clock stays).
bool ApplyClockSwitch();

// What a headless run that nobody drives says at its start (the process entry prints it): one
// line naming the variables that drive or stop it. Empty when a window is shown or when
// VANTOR_FRAMES or VANTOR_INPUT is set.
std::string HeadlessNotice();

}  // namespace vantor::startup
