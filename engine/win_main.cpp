// The process entry. Kept apart so that only programs that start the engine this way need
// a GameMain.
#include "engine/startup.h"

int WinMain(HINSTANCE, HINSTANCE, char* commandLine, int) {
    KeepCommandLine(commandLine);
    vantor::startup::ApplyClockSwitch();
    StartEngine();
    GameMain();
    return 0;
}
