// Test hooks of the window system: the VANTOR_INPUT script, timed input events for headless
// runs, pushed as SDL events at their times on the platform clock, so they reach the window
// system and the input devices exactly as a user's would. One event a line,
// "<time> <event> [arguments]"; the time is in milliseconds from the script's start, or
// "+<ms>" after the previous line; '#' starts a comment; times never go back.
//   keydown <scan code>, keyup <scan code>    set-1 scan codes, decimal or 0x hex
//   text <characters>                         printable ASCII, one key press per message pump
//   move <x> <y>, moveby <dx> <dy>            the pointer in client pixels, absolute or relative
//   buttondown <button>, buttonup <button>    left, right, middle or 0, 1, 2
//   wheel <steps>                             positive away from the user
//   close                                     the window's close box
#pragma once

#include <cstdint>
#include <string>

namespace vantor::testing {

// Replaces the script by the given text. Lines that do not parse are skipped and described
// in *errors ("line <n>: ..."); false when there were any. The good lines still play.
bool LoadInputScript(const std::string& text, std::string* errors = nullptr);
bool LoadInputScriptFile(const char* path, std::string* errors = nullptr);
void ClearInputScript();
// Pushes the events that are due. The first call after a load starts the script's time; on
// the very first call the file named by VANTOR_INPUT, when set, is loaded. The core's message
// pump calls it once per pass.
void RunInputScript();
// True when no event is left to push.
bool InputScriptFinished();
// The SDL window the events are addressed to (0: the first window the window system made).
void SetInputScriptWindow(uint32_t sdlWindowId);
uint32_t InputScriptWindow();

}  // namespace vantor::testing
