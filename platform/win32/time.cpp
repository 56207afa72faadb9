/*
 * Answers tick, counter and sleep requests from one platform clock, so their results stay
 * consistent with each other.
 */
#include "platform/win32/time.h"

#include "platform/testing/clock.h"

// The performance counter ticks in microseconds.
static constexpr LONGLONG kCounterFrequency = 1000000;

// Keeps the low 32 bits, so the count wraps after about 49.7 days; compare times by unsigned
// subtraction.
DWORD timeGetTime() { return static_cast<DWORD>(vantor::platform::ClockMilliseconds()); }

DWORD GetTickCount() { return timeGetTime(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = static_cast<LONGLONG>(vantor::platform::ClockMicroseconds());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

void Sleep(DWORD milliseconds) { vantor::platform::ClockSleep(milliseconds); }
