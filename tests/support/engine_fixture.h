// Starting the engine in tests: headless video, the manual clock, a settable game main
// function, and recording stand-ins for the libraries' slots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/library_slots.h"

namespace vantor::testing {

// What GameMain runs (null: return at once) and how often it was called.
void SetGameMain(std::function<int()> body);
int GameMainCalls();

// Offscreen video and the manual clock (msPerPump per message pump); call before starting.
void UseHeadlessRun(uint32_t msPerPump = 1);

// UseHeadlessRun, then the engine's start (wiring, main window, every library) without a
// game; the result of the start (0 when it succeeded).
int StartHeadlessEngine(uint32_t msPerPump = 1);
// For programs of many benchmarks: the engine starts once per process (offscreen, silent);
// later calls answer the first call's result.
int StartHeadlessEngineOnce();

// Every recording stand-in appends its name ("input.Constructor", "frame.DrawSprites", ...).
std::vector<std::string>& CallLog();
void Record(const std::string& call);
// The names in the log that start with prefix, in order.
std::vector<std::string> CallsStartingWith(const std::string& prefix);

// Fills every empty slot but the display's with a recording stand-in (lifecycle entries as
// "<library>.<Entry>", per-frame entries as "frame.<Entry>").
void InstallRecordingStandIns(vantor::core::LibrarySlotTable& table);
// Replaces the display entries with stand-ins that record ("display.<Entry>") and then call
// the entries that were there (none when the slot was empty). constructorResult, when not
// -1, is what the display Constructor answers; the real entries are then never called.
void WrapDisplayEntries(vantor::core::LibrarySlotTable& table, int constructorResult = -1);

// Cameras the camera stand-in walks through each frame, in list order (default: camera 0).
void SetStandInCameras(std::vector<int> cameras);

}  // namespace vantor::testing
