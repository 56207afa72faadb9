// The game's main function. Until the strategy game exists it runs the bare loop.
#include "engine/vantor.h"

int GameMain() {
    while (KeepRunning()) StepFrame();
    return 0;
}
