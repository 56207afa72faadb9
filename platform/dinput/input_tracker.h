// Keyboard and mouse state kept from every SDL event (real or pushed) by an event watch, so
// devices read it whether or not anyone pumps the message queue in between.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

namespace vantor::platform::tracker {

// Installs the event watch once (initialising SDL's event subsystem when needed).
bool EnsureTracking();

// Key bytes by scan code (0x80 = down).
void ReadKeys(BYTE keys[256]);

struct MouseTotals {
    int64_t x = 0, y = 0, z = 0;  // all movement since tracking began
    BYTE buttons[8] = {};
};
MouseTotals ReadMouse();

// Buffered input: every key and mouse change gets a sequence number.
struct InputEvent {
    bool keyboard = false;
    DWORD offset = 0;
    DWORD data = 0;
    DWORD timeStamp = 0;
    uint64_t sequence = 0;
};
uint64_t NextSequence();
// Events with sequence >= from (oldest first); overflowed is set when some were dropped.
std::vector<InputEvent> EventsSince(uint64_t from, bool keyboard, bool& overflowed);

// Focus of an SDL window by id (windows never seen lose or gain focus count as focused).
bool WindowHasFocus(uint32_t windowId);

// While set, pointer motion is not counted as mouse movement (pointer warps).
void SetWarping(bool warping);

}  // namespace vantor::platform::tracker
