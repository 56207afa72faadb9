/*
 * Serves time either from the steady clock, counted from static initialisation, or from an atomic
 * microsecond counter, as a flag selects. With the flag set, sleeps and pump ticks add to the
 * counter and return at once. Switching does not carry the time over, so readings can jump either
 * way.
 */
#include "platform/testing/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point clockStart = SteadyClock::now();
// Atomics: audio and decoder threads read the clock too.
std::atomic<bool> manualActive{false};
std::atomic<uint64_t> manualMicros{0};
std::atomic<uint32_t> manualPumpStepMs{1};

}  // namespace

namespace vantor::platform {

uint64_t ClockMicroseconds() {
    if (manualActive.load(std::memory_order_acquire)) {
        return manualMicros.load(std::memory_order_acquire);
    }
    auto elapsed = SteadyClock::now() - clockStart;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

uint64_t ClockMilliseconds() { return ClockMicroseconds() / 1000; }

void ClockSleep(uint32_t milliseconds) {
    if (manualActive.load(std::memory_order_acquire)) {
        // Widened before multiplying, as a 32-bit product would wrap from 4294968 ms, about 71
        // minutes.
        manualMicros.fetch_add(uint64_t(milliseconds) * 1000, std::memory_order_acq_rel);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ClockPumpTick() {
    if (manualActive.load(std::memory_order_acquire)) {
        manualMicros.fetch_add(uint64_t(manualPumpStepMs.load()) * 1000, std::memory_order_acq_rel);
    }
}

}  // namespace vantor::platform

namespace vantor::testing {

void UseManualClock(uint64_t startMs, uint32_t msPerPump) {
    manualMicros.store(startMs * 1000, std::memory_order_release);
    manualPumpStepMs.store(msPerPump);
    // Stored last with release order, so a thread that sees the flag set also sees the new start
    // time and pump step.
    manualActive.store(true, std::memory_order_release);
}

void UseRealClock() { manualActive.store(false, std::memory_order_release); }

bool ManualClockActive() { return manualActive.load(std::memory_order_acquire); }

// Adds even while the real clock is in use, but UseManualClock then overwrites the counter.
void AdvanceClock(uint64_t milliseconds) { manualMicros.fetch_add(milliseconds * 1000, std::memory_order_acq_rel); }

void SetClockMicroseconds(uint64_t microseconds) { manualMicros.store(microseconds, std::memory_order_release); }

void SetClockPumpStep(uint32_t msPerPump) { manualPumpStepMs.store(msPerPump); }

}  // namespace vantor::testing
