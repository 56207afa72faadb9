// The game's main function. Until the strategy game exists it runs the bare loop.
#include "runtime/core/frame.h"
#include "runtime/core/window.h"
#include "engine/startup.h"

int GameMain() {
    while (KeepRunning()) StepFrame();
    return 0;
}
