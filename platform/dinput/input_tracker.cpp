/*
 * Records keyboard, mouse and window focus changes as SDL reports them, so that several readers
 * can look at the same input independently. EnsureTracking registers Watch, which SDL calls for
 * each event; Watch updates the shared State and logs each change through AddEvent. Readers either
 * copy the current state with ReadKeys and ReadMouse, or remember a number from NextSequence and
 * later pass it to EventsSince. Reading removes nothing from the log. One mutex guards the State,
 * since SDL may call Watch on a different thread from the readers.
 */
#include "platform/dinput/input_tracker.h"

#include "platform/base/saturating.h"

#include <SDL2/SDL.h>

#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/dinput/dinput.h"
#include "platform/win32/time.h"

namespace vantor::platform::tracker {
namespace {

// Enough for several seconds of fast input between two reads.
constexpr size_t kKeptEvents = 4096;

// The single process-wide record. The log in events is bounded, while nextSequence keeps counting,
// so a gap between a reader's number and the oldest entry shows that entries were dropped.
struct State {
    std::mutex mutex;
    bool installed = false;
    BYTE keys[256] = {};
    MouseTotals mouse;
    std::deque<InputEvent> events;
    uint64_t nextSequence = 0;
    std::unordered_map<uint32_t, bool> focus;
    bool warping = false;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe, so a call from another file's static initialisation works too.
State& Tracker() {
    static State state;
    return state;
}

// Called with the mutex held.
void AddEvent(State& s, bool keyboard, DWORD offset, DWORD data) {
    InputEvent e;
    e.keyboard = keyboard;
    e.offset = offset;
    e.data = data;
    e.timeStamp = timeGetTime();
    e.sequence = s.nextSequence++;
    s.events.push_back(e);
    // Dropping the oldest entry keeps the newest input. The 4097th event pushes out sequence 0,
    // leaving 1 to 4096.
    if (s.events.size() > kKeptEvents) s.events.pop_front();
}

int MouseButtonIndex(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
    }
}

int Watch(void*, SDL_Event* event) {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            BYTE code = ScanCodeFromSdl(event->key.keysym.scancode);
            if (code == 0) break;
            BYTE value = event->type == SDL_KEYDOWN ? 0x80 : 0x00;
            // SDL repeats SDL_KEYDOWN while a key is held. Comparing with the stored byte logs the
            // press once and ignores the repeats.
            if (s.keys[code] != value) {
                s.keys[code] = value;
                AddEvent(s, true, code, value);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (s.warping || event->motion.which == SDL_TOUCH_MOUSEID) break;
            if (event->motion.xrel) {
                s.mouse.x += event->motion.xrel;
                // The signed step is stored in an unsigned field: -3 becomes 0xFFFFFFFD, and a
                // reader gets -3 back by casting to a signed 32-bit type.
                AddEvent(s, false, DIMOFS_X, static_cast<DWORD>(event->motion.xrel));
            }
            if (event->motion.yrel) {
                s.mouse.y += event->motion.yrel;
                AddEvent(s, false, DIMOFS_Y, static_cast<DWORD>(event->motion.yrel));
            }
            break;
        case SDL_MOUSEWHEEL: {
            // One notch is 120 counts; SDL's y is positive away from the user.
            int64_t notches = event->wheel.y;
            // A flipped wheel reports the opposite sign, so y = -2 becomes 2 notches and adds 240
            // to z.
            if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches) {
                s.mouse.z += notches * 120;
                AddEvent(s, false, DIMOFS_Z, static_cast<DWORD>(vantor::platform::ClampToInt(notches * 120)));
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int index = MouseButtonIndex(event->button.button);
            if (index < 0) break;
            BYTE value = event->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0x00;
            if (s.mouse.buttons[index] != value) {
                s.mouse.buttons[index] = value;
                AddEvent(s, false, DIMOFS_BUTTON0 + index, value);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                s.focus[event->window.windowID] = true;
            } else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Held keys are released here and logged as releases, so a reader of the log does
                // not keep a key down after the focus has gone.
                s.focus[event->window.windowID] = false;
                // Keys released while another window has the focus are never seen.
                for (int code = 0; code < 256; ++code) {
                    if (s.keys[code]) {
                        s.keys[code] = 0;
                        AddEvent(s, true, code, 0);
                    }
                }
            }
            break;
        default: break;
    }
    return 0;
}

}  // namespace

bool EnsureTracking() {
    State& s = Tracker();
    {
        // The lock ends with this block, before SDL is called. Watch takes the same mutex from
        // inside SDL, so holding it across the calls below could deadlock.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.installed && SDL_WasInit(SDL_INIT_EVENTS)) return true;
    }
    // Our own reference keeps the event subsystem (and with it the watch) alive when others
    // shut theirs down; should it have been shut down all the same, the watch is set again.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    // Removing the watch first keeps it from being registered twice, which would count each mouse
    // movement double.
    SDL_DelEventWatch(Watch, nullptr);
    SDL_AddEventWatch(Watch, nullptr);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.installed = true;
    return true;
}

void ReadKeys(BYTE keys[256]) {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int i = 0; i < 256; ++i) keys[i] = s.keys[i];
}

MouseTotals ReadMouse() {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.mouse;
}

uint64_t NextSequence() {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nextSequence;
}

std::vector<InputEvent> EventsSince(uint64_t from, bool keyboard, bool& overflowed) {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With from = 10 and 12 as the oldest kept sequence, events 10 and 11 are gone. The test
    // covers both kinds of input, so a keyboard reader may be told of an overflow when the lost
    // entries were mouse events.
    overflowed = !s.events.empty() && s.events.front().sequence > from;
    std::vector<InputEvent> result;
    for (const InputEvent& e : s.events)
        if (e.sequence >= from && e.keyboard == keyboard) result.push_back(e);
    return result;
}

bool WindowHasFocus(uint32_t windowId) {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.focus.find(windowId);
    return it == s.focus.end() || it->second;
}

void SetWarping(bool warping) {
    State& s = Tracker();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.warping = warping;
}

}  // namespace vantor::platform::tracker
