// The process entry. Kept apart so that only programs that start the engine this way need
// a GameMain.
#include <cstdio>
#include <string>

#include "engine/startup.h"

int WinMain(HINSTANCE, HINSTANCE, char* commandLine, int) {
    KeepCommandLine(commandLine);
    vantor::startup::ApplyClockSwitch();
    const std::string notice = vantor::startup::HeadlessNotice();
    // A notice, not a fault: it goes to the output stream, which the error stream's readers skip.
    if (!notice.empty()) {
        std::fputs(notice.c_str(), stdout);
        std::fflush(stdout);
    }
    StartEngine();
    GameMain();
    return 0;
}
