// The platform clock behind timeGetTime, GetTickCount, the performance counter and Sleep.
// Real by default; tests and headless runs switch it to a manual clock that only moves when
// told to, or by a fixed step on every message pump, so waits and rate limits never hang.
#pragma once

#include <cstdint>

namespace vantor::platform {

// Milliseconds and microseconds since the clock started (manual: the set value).
uint64_t ClockMilliseconds();
uint64_t ClockMicroseconds();
// Sleeps on the real clock; advances the manual clock by the same time instead.
void ClockSleep(uint32_t milliseconds);
// Called by the message pump once per pass: advances a manual clock by its pump step.
void ClockPumpTick();

}  // namespace vantor::platform

namespace vantor::testing {

// Switches to the manual clock at startMs; every message pump then adds msPerPump.
void UseManualClock(uint64_t startMs = 0, uint32_t msPerPump = 1);
void UseRealClock();
bool ManualClockActive();
void AdvanceClock(uint64_t milliseconds);
void SetClockMicroseconds(uint64_t microseconds);
void SetClockPumpStep(uint32_t msPerPump);

}  // namespace vantor::testing
