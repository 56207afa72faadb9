/*
 * Keeps one process-wide queue of made-up window messages. The inject functions append at the back
 * and TakeInjectedEvent removes from the front, so a key press comes out as its down and then its
 * up, in two takes.
 */
#include "platform/testing/events.h"

#include <deque>

namespace {

// Built on first use, so the order in which files initialise their statics does not matter.
std::deque<vantor::testing::InjectedEvent>& Queue() {
    static std::deque<vantor::testing::InjectedEvent> queue;
    return queue;
}

void Push(vantor::testing::InjectedKind kind, int key, int x, int y, int button) {
    Queue().push_back({kind, key, x, y, button});
}

}  // namespace

namespace vantor::testing {

void InjectKeyDown(int virtualKey) { Push(InjectedKind::KeyDown, virtualKey, 0, 0, 0); }
void InjectKeyUp(int virtualKey) { Push(InjectedKind::KeyUp, virtualKey, 0, 0, 0); }
void InjectKeyPress(int virtualKey) {
    InjectKeyDown(virtualKey);
    InjectKeyUp(virtualKey);
}
void InjectMouseMove(int x, int y) { Push(InjectedKind::MouseMove, 0, x, y, 0); }
void InjectMouseButton(int button, bool down) {
    Push(down ? InjectedKind::MouseButtonDown : InjectedKind::MouseButtonUp, 0, 0, 0, button);
}
void InjectMouseWheel(int steps) { Push(InjectedKind::MouseWheel, 0, 0, steps, 0); }
void InjectWindowClose() { Push(InjectedKind::Close, 0, 0, 0, 0); }
void ClearInjectedEvents() { Queue().clear(); }

}  // namespace vantor::testing

namespace vantor::platform {

bool TakeInjectedEvent(vantor::testing::InjectedEvent* event) {
    // On an empty queue *event is left untouched, so its contents count only after true.
    if (Queue().empty()) return false;
    *event = Queue().front();
    Queue().pop_front();
    return true;
}

}  // namespace vantor::platform
